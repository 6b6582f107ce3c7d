#pragma once
// A small file system mounted for one test: a tmpfs of a given size, or an image file formatted
// as ext4, xfs (with reflinks), btrfs or exFAT and loop-mounted (exFAT through FUSE, with
// exfat-fuse, on a loop device of its own); on btrfs, subvolumes, also mounted on their own.
// Needs root; the destructor
// unmounts it (also when the test fails) before its folder is removed.
//
//   std::string why;
//   auto volume = ScratchVolume::tmpfs("1m", &why);
//   TALONBY_REQUIRE_VOLUME(volume, why);   // skips the test, saying why, when it is not mounted
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace talonby::test {

class ScratchVolume {
public:
    // A tmpfs of `size` (mount's size= option, e.g. "1m").
    static std::unique_ptr<ScratchVolume> tmpfs(const std::string& size, std::string* whyNot = nullptr) {
        auto volume = std::unique_ptr<ScratchVolume>(new ScratchVolume);
        if (!volume->prepare(whyNot)) return nullptr;
        std::string options = "size=" + size + ",mode=0755";
        if (::mount("tmpfs", volume->path_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            if (whyNot) *whyNot = std::string("mounting a tmpfs failed: ") + std::strerror(errno);
            return nullptr;
        }
        volume->mounted_ = true;
        return volume;
    }

    // An image of `megabytes` formatted as `type` ("ext4", "xfs", "btrfs"), loop-mounted;
    // `mkfsOptions` are added to the mkfs command (for example "-L 'Card 1'" or "-m reflink=0").
    static std::unique_ptr<ScratchVolume> image(const std::string& type, int megabytes,
                                                std::string* whyNot = nullptr,
                                                const std::string& mkfsOptions = "") {
        auto volume = std::unique_ptr<ScratchVolume>(new ScratchVolume);
        if (!volume->prepare(whyNot)) return nullptr;
        std::filesystem::path image = volume->dir_.path() / "volume.img";
        std::string mkfs;
        if (type == "ext4") mkfs = "mkfs.ext4 -q -F";
        else if (type == "xfs")
            mkfs = mkfsOptions.find("reflink") == std::string::npos ? "mkfs.xfs -q -f -m reflink=1" : "mkfs.xfs -q -f";
        else if (type == "btrfs") mkfs = "mkfs.btrfs -q -f";
        else if (type == "exfat") mkfs = "mkfs.exfat";
        else {
            if (whyNot) *whyNot = "unknown file system type " + type;
            return nullptr;
        }
        std::string make = "truncate -s " + std::to_string(megabytes) + "M '" + image.string() + "' && " + mkfs +
                           " " + mkfsOptions + " '" + image.string() + "' >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0) {
            if (whyNot) *whyNot = "could not make a " + type + " image (is its mkfs installed?)";
            return nullptr;
        }
        if (type == "exfat") {
            // No exFAT in this kernel: the FUSE driver mounts a loop device.
            const std::filesystem::path device = volume->dir_.path() / "loop-device";
            std::string attach = "losetup -f --show '" + image.string() + "' > '" + device.string() + "' 2>/dev/null";
            if (std::system(attach.c_str()) != 0) {
                if (whyNot) *whyNot = "could not attach a loop device to the exFAT image";
                return nullptr;
            }
            std::ifstream(device) >> volume->loopDevice_;
            std::string mount = "mount.exfat-fuse '" + volume->loopDevice_ + "' '" + volume->path_.string() +
                                "' >/dev/null 2>&1";
            if (volume->loopDevice_.empty() || std::system(mount.c_str()) != 0) {
                if (whyNot) *whyNot = "could not mount the exFAT image (is exfat-fuse installed, /dev/fuse there?)";
                return nullptr;
            }
            volume->mounted_ = true;
            return volume;
        }
        std::string mount = "mount -o loop '" + image.string() + "' '" + volume->path_.string() + "' >/dev/null 2>&1";
        if (std::system(mount.c_str()) != 0) {
            if (whyNot) *whyNot = "could not loop-mount a " + type + " image";
            return nullptr;
        }
        volume->mounted_ = true;
        return volume;
    }

    // On a btrfs volume: creates the subvolume `name` at the top of the volume (true on success).
    bool createSubvolume(const std::string& name) {
        const std::string make = "btrfs subvolume create '" + (path_ / name).string() + "' >/dev/null 2>&1";
        return std::system(make.c_str()) == 0;
    }

    // On a btrfs volume: mounts its subvolume `name` a second time, at a mount point of its own
    // (as a distribution mounts /home), and gives that mount point; unmounted with the volume.
    std::optional<std::filesystem::path> mountSubvolume(const std::string& name, std::string* whyNot = nullptr) {
        std::ifstream in("/proc/self/mountinfo");
        std::string line, device;
        while (device.empty() && std::getline(in, line)) {
            std::istringstream fields(line);
            std::string id, parent, majorMinor, root, point, field, type, source;
            if (!(fields >> id >> parent >> majorMinor >> root >> point) || point != path_.string()) continue;
            while (fields >> field && field != "-") {
            }
            if (fields >> type >> source && type == "btrfs") device = source;
        }
        if (device.empty()) {
            if (whyNot) *whyNot = "the volume is not a mounted btrfs";
            return std::nullopt;
        }
        std::filesystem::path point = dir_.path() / ("subvolume-" + name);
        std::filesystem::create_directory(point);
        const std::string options = "subvol=" + name;
        if (::mount(device.c_str(), point.c_str(), "btrfs", 0, options.c_str()) != 0) {
            if (whyNot) *whyNot = std::string("mounting the subvolume failed: ") + std::strerror(errno);
            return std::nullopt;
        }
        extraMounts_.push_back(point);
        return point;
    }

    ~ScratchVolume() {
        for (auto it = extraMounts_.rbegin(); it != extraMounts_.rend(); ++it)
            if (::umount2(it->c_str(), 0) != 0) ::umount2(it->c_str(), MNT_DETACH);
        if (mounted_) {
            ::sync();
            if (::umount2(path_.c_str(), 0) != 0) ::umount2(path_.c_str(), MNT_DETACH);
        }
        if (!loopDevice_.empty()) {
            const std::string detach = "losetup -d '" + loopDevice_ + "' >/dev/null 2>&1";
            if (std::system(detach.c_str()) != 0) {
            }
        }
    }
    ScratchVolume(const ScratchVolume&) = delete;
    ScratchVolume& operator=(const ScratchVolume&) = delete;

    // The mount point.
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

    // Writes `contents` to `relative` on the volume (creating its folders); gives the full path.
    std::filesystem::path write(std::string_view relative, std::string_view contents) const {
        return writeFile(path_, relative, contents);
    }

    // Remounts read-only (true on success).
    bool remountReadOnly() {
        return ::mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    ScratchVolume() = default;

    bool prepare(std::string* whyNot) {
        if (::geteuid() != 0) {
            if (whyNot) *whyNot = "mounting a scratch volume needs root";
            return false;
        }
        path_ = dir_.path() / "mnt";
        std::filesystem::create_directory(path_);
        return true;
    }

    TempDir dir_;
    std::filesystem::path path_;
    bool mounted_ = false;
    std::vector<std::filesystem::path> extraMounts_;
    std::string loopDevice_;  // the loop device of a FUSE-mounted image
};

}  // namespace talonby::test

// Skips the current test, with the reason, when `volume` (a unique_ptr from ScratchVolume) is null.
#define TALONBY_REQUIRE_VOLUME(volume, whyNot)                                        \
    do {                                                                              \
        if (!(volume)) GTEST_SKIP() << "scratch volume not available: " << (whyNot); \
    } while (0)
