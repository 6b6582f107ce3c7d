/*
 * Answers volume questions for a path on Linux. values stats the path for its device and free
 * space, then replaces the identity for btrfs and probes the folder for reflink cloning. It names
 * the volume from its mount: mountOf parses /proc/self/mountinfo, and labelOf asks the file system
 * for its label, else matches the udev by-label links. sharedFacts keeps one LinuxVolumeFacts
 * behind shared.
 */
#include "Files/LinuxVolumeFacts.h"

#include <fcntl.h>
#include <linux/btrfs.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "Util/UniqueFd.h"

namespace talonby {

namespace fs = std::filesystem;

namespace {

// mountinfo escapes blanks, tabs, newlines and backslashes as \ooo (octal).
std::string unescapeOctal(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a backslash followed by three octal digits becomes one byte: "\040" gives 0*64 +
        // 4*8 + 0 = 32, a blank. Any other backslash is copied as it is.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '7' && text[i + 2] >= '0' && text[i + 2] <= '7' &&
            text[i + 3] >= '0' && text[i + 3] <= '7') {
            out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

// udev's by-label names escape unsafe bytes as \xHH.
std::string unescapeHex(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // "\x2f" becomes the byte 0x2f ('/'); a backslash not followed by x and two hex digits is
        // kept as it is.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

struct Mount {
    fs::path point;
    std::string source;
};

// The mount that holds `real` (a resolved path) on device `dev`: the longest mount point that
// is a prefix of the path, preferring mounts of that device.
std::optional<Mount> mountOf(const fs::path& real, dev_t dev) {
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    std::optional<Mount> best;
    bool bestMatchesDevice = false;
    std::size_t bestLength = 0;
    const std::string text = real.string();
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, majorMinor, root, point;
        // A line begins with the mount id, the parent id, major:minor, the root inside the file
        // system and the mount point. Optional fields follow up to a lone "-", then the type and
        // the source.
        if (!(fields >> id >> parent >> majorMinor >> root >> point)) continue;
        point = unescapeOctal(point);
        std::string field, type, source;
        // Skips mount options and optional fields up to the "-" separator.
        while (fields >> field && field != "-") {
        }
        fields >> type >> source;
        // Matches whole components: "/mnt/a" holds "/mnt/a/x" but not "/mnt/ab", and "/" holds
        // every path.
        bool prefix = text == point || point == "/" ||
                      (text.size() > point.size() && text.compare(0, point.size(), point) == 0 &&
                       text[point.size()] == '/');
        if (!prefix) continue;
        unsigned major = 0, minor = 0;
        bool sameDevice = std::sscanf(majorMinor.c_str(), "%u:%u", &major, &minor) == 2 &&
                          ::makedev(major, minor) == dev;
        // Later lines mount over earlier ones at the same point.
        bool better = (sameDevice && !bestMatchesDevice) ||
                      (sameDevice == bestMatchesDevice && point.size() >= bestLength);
        if (better) {
            best = Mount{point, unescapeOctal(source)};
            bestMatchesDevice = sameDevice;
            bestLength = point.size();
        }
    }
    return best;
}

std::optional<std::string> labelOf(const Mount& mount) {
    UniqueFd dir(::open(mount.point.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) {
        // One byte beyond FSLABEL_MAX, zero-filled, keeps the label terminated; an empty label
        // falls through to the by-label search.
        char label[FSLABEL_MAX + 1] = {};
        if (::ioctl(dir.get(), FS_IOC_GETFSLABEL, label) == 0 && label[0] != '\0') return std::string(label);
    }
    // Only a source that is a path can match a by-label link; a source such as "tmpfs" ends the
    // search here.
    if (mount.source.empty() || mount.source[0] != '/') return std::nullopt;
    std::error_code ec;
    fs::path device = fs::canonical(mount.source, ec);
    if (ec) return std::nullopt;
    for (fs::directory_iterator it("/dev/disk/by-label", ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code linkError;
        // Both sides are resolved, so a label link still matches when the mount names its device
        // by another alias.
        if (fs::canonical(it->path(), linkError) == device && !linkError)
            return unescapeHex(it->path().filename().string());
    }
    return std::nullopt;
}

// The identity of a btrfs file system: its fsid folded to 64 bits, with the top bit set so that
// it never equals a device number. Each subvolume has a device number of its own, but all of
// them share the file system's free space and clone files between one another.
std::optional<std::uint64_t> btrfsIdentity(const fs::path& folder) {
    struct statfs s;
    if (::statfs(folder.c_str(), &s) != 0 || static_cast<unsigned long>(s.f_type) != BTRFS_SUPER_MAGIC)
        return std::nullopt;
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return std::nullopt;
    struct btrfs_ioctl_fs_info_args info {};
    if (::ioctl(dir.get(), BTRFS_IOC_FS_INFO, &info) != 0) return std::nullopt;
    std::uint64_t folded = 0;
    for (std::size_t i = 0; i < sizeof info.fsid; ++i)
        folded ^= static_cast<std::uint64_t>(info.fsid[i]) << (8 * (i % 8));
    return folded | (std::uint64_t{1} << 63);
}

bool probeCloning(const fs::path& folder) {
    // O_TMPFILE makes an unnamed file in the folder, so the probe leaves no visible entry behind.
    UniqueFd source(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!source.valid()) {
        // When no unnamed file can be made there, as without write access, a btrfs folder is still
        // reported as able to clone.
        struct statfs s;
        return ::statfs(folder.c_str(), &s) == 0 && static_cast<unsigned long>(s.f_type) == BTRFS_SUPER_MAGIC;
    }
    UniqueFd target(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!target.valid()) return false;
    // FICLONE shares the source's data with the target; it fails on file systems without reflinks.
    return ::ioctl(target.get(), FICLONE, source.get()) == 0;
}

}  // namespace

std::optional<VolumeValues> LinuxVolumeFacts::values(const fs::path& path) const {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    struct statvfs vfs;
    if (::statvfs(path.c_str(), &vfs) != 0) return std::nullopt;

    VolumeValues values;
    values.identity = static_cast<std::uint64_t>(st.st_dev);
    // f_bavail counts the blocks free to unprivileged users, in f_frsize units: 1000 blocks of
    // 4096 bytes give 4,096,000. The same figure fills both fields.
    const auto available = static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
    values.availableBytes = available;
    values.importantUsageBytes = available;

    std::error_code ec;
    fs::path real = fs::canonical(path, ec);
    // When the path cannot be resolved it is used as given, so mount matching sees it unresolved.
    if (ec) real = path;
    // For a file, the clone probe and btrfs lookup use the folder holding it.
    const fs::path folder = S_ISDIR(st.st_mode) ? real : real.parent_path();
    values.supportsCloning = probeCloning(folder);
    if (auto fileSystem = btrfsIdentity(folder)) values.identity = *fileSystem;

    // The label is preferred, then the mount point's last name; the root mount "/" has no relative
    // path, so no name comes from it.
    if (auto mount = mountOf(real, st.st_dev)) {
        if (auto label = labelOf(*mount))
            values.name = *label;
        else if (mount->point.has_relative_path())
            values.name = mount->point.filename().string();
    }
    return values;
}

ProcessWide<std::shared_ptr<const VolumeFacts>>& LinuxVolumeFacts::sharedFacts() {
    // The static is built on the first call; the lambda creates the LinuxVolumeFacts it starts
    // with.
    static ProcessWide<std::shared_ptr<const VolumeFacts>> facts(
        [] { return std::shared_ptr<const VolumeFacts>(std::make_shared<LinuxVolumeFacts>()); });
    return facts;
}

const VolumeFacts& LinuxVolumeFacts::shared() { return *sharedFacts().get(); }

}  // namespace talonby
