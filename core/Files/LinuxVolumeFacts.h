#pragma once
// Volume facts on Linux:
// - identity: the device number of the location (stat's st_dev); on btrfs the file system's
//   fsid (BTRFS_IOC_FS_INFO), so that all subvolumes of one file system are one volume;
// - available and important-usage bytes: statvfs's blocks available to unprivileged users;
// - name: the file system's label (FS_IOC_GETFSLABEL, else /dev/disk/by-label), else the last
//   component of the mount point; the root file system without a label has none;
// - cloning: whether the file system clones files, found by cloning one unnamed empty file into
//   another in the location's folder (O_TMPFILE: nothing is ever visible or left behind); where
//   unnamed files cannot be made there, true only for btrfs.
#include <memory>

#include "Files/VolumeFacts.h"
#include "Util/ProcessWide.h"

namespace talonby {

class LinuxVolumeFacts : public VolumeFacts {
public:
    std::optional<VolumeValues> values(const std::filesystem::path& path) const override;

    // The volume facts used wherever none are given: one LinuxVolumeFacts, unless a test put
    // facts of its own in place (ProcessWide::Replacement over sharedFacts()).
    static const VolumeFacts& shared();
    static ProcessWide<std::shared_ptr<const VolumeFacts>>& sharedFacts();
};

}  // namespace talonby
