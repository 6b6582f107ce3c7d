#include "Files/Trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "Files/FileNames.h"
#include "Files/SafeFileOps.h"
#include "Util/BaseDirectories.h"
#include "Util/WriteAll.h"

namespace talonby::Trash {

namespace fs = std::filesystem;

std::string Failure::localizedDescription() const {
    return "Kept " + path + " \u2014 couldn't move it to the Trash: " + underlying;
}

Error Failure::error(std::optional<Error> cause) const {
    Error e = Error::app(notTrashableCode, localizedDescription());
    return cause ? e.causedBy(std::move(*cause)) : e;
}

namespace {

constexpr int noTrashCode = ENOTSUP;

std::string quoted(const std::string& name) { return "\u201C" + name + "\u201D"; }

// The sentence for a failed step on the item named `name`.
Error cause(int err, const std::string& name) {
    std::string text;
    switch (err) {
        case ENOENT: text = "The file " + quoted(name) + " doesn't exist."; break;
        case EACCES:
        case EPERM: text = "You don't have permission to move " + quoted(name) + "."; break;
        case EROFS: text = "The volume is read only."; break;
        case ENOSPC:
        case EDQUOT: text = "There isn't enough space for the Trash's record of " + quoted(name) + "."; break;
        case noTrashCode: text = "There is no Trash on the volume that holds " + quoted(name) + "."; break;
        default: text = "The operation couldn't be completed. (" + std::string(std::strerror(err)) + ")"; break;
    }
    return Error::posix(err, std::move(text));
}

struct Place {
    fs::path folder;       // the Trash folder holding files/ and info/
    fs::path topdir;       // for a volume's Trash: the volume's top folder; empty for the home Trash
};

// The device of `p`, or of its nearest existing ancestor.
std::optional<dev_t> deviceOf(fs::path p) {
    for (;;) {
        struct stat st;
        if (::stat(p.c_str(), &st) == 0) return st.st_dev;
        fs::path parent = p.parent_path();
        if (parent == p || parent.empty()) return std::nullopt;
        p = parent;
    }
}

// Creates `p` and its missing parents with mode 0700; true when it is a folder afterwards.
bool makeFolders(const fs::path& p) {
    struct stat st;
    if (::stat(p.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    fs::path parent = p.parent_path();
    if (parent != p && !parent.empty() && !makeFolders(parent)) return false;
    if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// True when `p` is a real folder (not a link) owned by this user, creating it (0700) if missing.
bool ownFolder(const fs::path& p) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) {
        if (errno != ENOENT || ::mkdir(p.c_str(), 0700) != 0) return false;
        if (::lstat(p.c_str(), &st) != 0) return false;
    }
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

// The top folder of the volume that holds the folder `folder` (of device `dev`).
fs::path topdirOf(fs::path folder, dev_t dev) {
    for (;;) {
        fs::path parent = folder.parent_path();
        struct stat st;
        if (parent == folder || parent.empty() || ::stat(parent.c_str(), &st) != 0 || st.st_dev != dev) return folder;
        folder = parent;
    }
}

// The Trash folder for an item of device `dev` in the folder `folder` (resolved), or the errno.
Expected<Place> placeFor(const fs::path& folder, dev_t dev) {
    if (auto home = BaseDirectories::dataHome()) {
        fs::path trash = *home / "Trash";
        if (deviceOf(trash) == dev) {
            if (!makeFolders(trash)) return Error::posix(errno ? errno : EACCES, "");
            return Place{trash, {}};
        }
    }
    const fs::path topdir = topdirOf(folder, dev);
    const std::string uid = std::to_string(::getuid());
    struct stat st;
    const fs::path shared = topdir / ".Trash";
    if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        if (ownFolder(shared / uid)) return Place{shared / uid, topdir};
    }
    const fs::path own = topdir / (".Trash-" + uid);
    if (ownFolder(own)) return Place{own, topdir};
    int err = errno == EROFS || errno == EACCES || errno == EPERM ? errno : noTrashCode;
    return Error::posix(err, "");
}

// The path as a .trashinfo file writes it: bytes outside the unreserved set and "/" as %XX.
std::string escapePath(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string deletionDate() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// Candidate names in the Trash: the item's own name, then "stem.2.ext", "stem.3.ext", ...
// shortened so that name + ".trashinfo" fits in one directory entry.
std::string candidateName(const std::string& name, int n) {
    std::string stem = FileNames::stem(name);
    std::string ext = FileNames::extension(name);
    std::string suffix = (n > 1 ? "." + std::to_string(n) : "") + (ext.empty() ? "" : "." + ext);
    const std::size_t limit = 255 - std::strlen(".trashinfo");
    if (stem.size() + suffix.size() > limit) {
        std::size_t keep = suffix.size() < limit ? limit - suffix.size() : 1;
        stem.resize(std::min(stem.size(), keep));
        // Do not end inside a UTF-8 sequence.
        while (!stem.empty() && (static_cast<unsigned char>(stem.back()) & 0xC0) == 0x80) stem.pop_back();
        if (!stem.empty() && (static_cast<unsigned char>(stem.back()) & 0x80)) stem.pop_back();
        if (suffix.size() >= limit) suffix = n > 1 ? "." + std::to_string(n) : "";
    }
    return stem + suffix;
}

}  // namespace

Expected<std::optional<fs::path>> trash(const fs::path& url) {
    std::error_code ec;
    fs::path item = (url.is_absolute() ? url : fs::absolute(url, ec)).lexically_normal();
    if (!item.has_filename()) item = item.parent_path();
    const std::string name = item.filename().string();
    Failure failure{Failure::Kind::notTrashable, name.empty() ? url.string() : name, ""};
    auto fail = [&](int err) -> Error {
        Error why = cause(err, failure.path);
        failure.underlying = why.message;
        return failure.error(why);
    };

    struct stat st;
    if (name.empty() || item == item.root_path()) return fail(EINVAL);
    if (::lstat(item.c_str(), &st) != 0) return fail(errno);
    // An item on a read-only mount cannot leave its folder, whichever Trash would take it.
    if (struct statvfs vfs; ::statvfs(item.parent_path().c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY)) {
        std::string folderName = item.parent_path().filename().string();
        if (folderName.empty()) folderName = item.parent_path().string();
        Error why = Error::posix(EROFS, "The folder \u201C" + folderName + "\u201D is on a read-only volume.");
        failure.underlying = why.message;
        return failure.error(why);
    }

    // The item's folder with links resolved, so its volume is found from where it really is.
    char* real = ::realpath(item.parent_path().c_str(), nullptr);
    if (!real) return fail(errno);
    const fs::path folder = real;
    std::free(real);
    const fs::path original = folder / name;

    auto place = placeFor(folder, st.st_dev);
    if (!place) return fail(place.error().code);
    const fs::path trashFolder = place->folder;
    // The Trash itself, or a folder holding it, cannot go into it.
    std::string trashText = trashFolder.string() + "/", originalText = original.string() + "/";
    if (trashText.compare(0, originalText.size(), originalText) == 0) return fail(EINVAL);

    const fs::path files = trashFolder / "files", info = trashFolder / "info";
    for (const fs::path& p : {files, info})
        if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) return fail(errno);

    // Paths in a volume's Trash are relative to the volume's top folder.
    std::string recorded = place->topdir.empty() ? original.string() : original.lexically_relative(place->topdir).string();
    const std::string record =
        "[Trash Info]\nPath=" + escapePath(recorded) + "\nDeletionDate=" + deletionDate() + "\n";

    // The record is written first as an unnamed file where the volume has them, else under a
    // hidden temporary name (which no Trash reader takes for a record); the item then moves into
    // files/ without replacing anything, and only then does the record get its name, again
    // without replacing anything. A process killed at any point leaves no record without its
    // item: at worst an item in files/ without its record, or (only on volumes without unnamed
    // files) the hidden temporary file.
    std::string temporary;
    int fd = ::open(info.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return fail(errno);
        temporary = (info / ".talonby-XXXXXX.partial").string();
        fd = ::mkostemps(temporary.data(), 8, O_CLOEXEC);
        if (fd < 0) return fail(errno);
    }
    const bool unnamed = temporary.empty();
    auto dropRecord = [&] {
        if (fd >= 0) ::close(fd);
        fd = -1;
        if (!unnamed) ::unlink(temporary.c_str());
    };
    {
        bool written = writeAll(fd, record);
        int err = errno;
        if (written && ::fsync(fd) != 0) written = false, err = errno;
        if (!unnamed && ::close(fd) != 0 && written) written = false, err = errno;
        if (!unnamed) fd = -1;
        if (!written) {
            dropRecord();
            return fail(err);
        }
    }
    auto giveUp = [&](int err) {
        dropRecord();
        return fail(err);
    };
    // Gives `from` the free name `to` without replacing anything; 0 or an errno.
    auto renameFree = [](const fs::path& from, const fs::path& to, bool directory) {
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
        if (errno != EINVAL || directory) return errno;
        // A volume without no-replace renames: link, then unlink the old name.
        if (::link(from.c_str(), to.c_str()) != 0) return errno;
        if (::unlink(from.c_str()) != 0) {
            const int err = errno;
            ::unlink(to.c_str());
            return err;
        }
        return 0;
    };
    // Names the record `to`; 0 or an errno (EEXIST when the name is taken).
    auto nameRecord = [&](const fs::path& to) {
        if (unnamed) return SafeFileOps::linkUnnamed(fd, to);
        int err = ::link(temporary.c_str(), to.c_str()) == 0 ? 0 : errno;
        if (err == EPERM || err == EOPNOTSUPP || err == ENOSYS) err = renameFree(temporary, to, false);
        return err;
    };

    for (int n = 1; n < 10000; ++n) {
        const std::string candidate = candidateName(name, n);
        const fs::path infoPath = info / (candidate + ".trashinfo");
        const fs::path target = files / candidate;
        struct stat taken;
        if (::lstat(infoPath.c_str(), &taken) == 0) continue;  // a record of another item
        if (int err = renameFree(item, target, S_ISDIR(st.st_mode))) {
            if (err == EEXIST || err == ENOTEMPTY) continue;  // a leftover without its record
            return giveUp(err);
        }
        const int err = nameRecord(infoPath);
        if (err == 0) {
            dropRecord();
            if (int dir = ::open(info.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
                ::fsync(dir);
                ::close(dir);
            }
            return std::optional<fs::path>(target);
        }
        // The record's name was taken meanwhile, or could not be given: the item goes back.
        if (renameFree(target, item, S_ISDIR(st.st_mode)) != 0) {
            // It cannot go back: it stays in the Trash, found by its name there.
            dropRecord();
            return std::optional<fs::path>(target);
        }
        if (err == EEXIST) continue;
        return giveUp(err);
    }
    dropRecord();
    return fail(EEXIST);
}

}  // namespace talonby::Trash
