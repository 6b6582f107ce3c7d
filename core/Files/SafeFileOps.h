#pragma once
// File operations for a photographer's only copies: nothing is ever overwritten and nothing is
// left half-written.
//
// - `copyItem` never replaces an existing item. It clones the file where the volume can, else
//   copies it with every write checked and syncs it; the copy is written as an unnamed file and
//   only linked under its name once complete, so a failure (a full disk, a read error) leaves
//   nothing behind. Where the volume has no unnamed files (FAT, exFAT, network volumes) it
//   writes under a hidden temporary name (`temporaryPrefix` ... `temporarySuffix`) in the same
//   folder and renames it, without replacing anything, once complete; a failure removes it, and
//   one left by a killed process is never taken for a photograph (scans skip hidden names) and
//   is removed by `removeTemporaries`. The copy keeps the original's permission bits and its
//   access and modification times.
// - `moveItem` renames within a volume atomically without replacing anything; across volumes it
//   copies as above and then removes the original (a file or a symbolic link; folders cannot
//   cross volumes). When the original cannot be removed the copy is removed again, so a failed
//   move leaves the original where it was and nothing at the target.
// - `createDirectories` creates a folder and its missing parents; existing folders are fine.
//
// Failures are errors of domain posix whose code is the errno of the failing call and whose
// message is a full sentence naming the item, such as
// "“IMG_0042.CR2” couldn't be copied because there isn't enough space."
#include <filesystem>
#include <string_view>
#include <vector>

#include "Models/Error.h"

namespace talonby::SafeFileOps {

// The name of a copy in progress on a volume without unnamed files: the prefix, six random
// characters, the suffix.
inline constexpr std::string_view temporaryPrefix = ".talonby-";
inline constexpr std::string_view temporarySuffix = ".partial";

// Removes the copies in progress that a killed process left in `folder` and its subfolders;
// gives how many it removed.
int removeTemporaries(const std::filesystem::path& folder);

// When a copy may be relied on. `synced`: the copy and its name are on the disk when the call
// returns, so the original may be removed. `written`: every byte is written (each write checked,
// a full volume fails the copy) and the disk is left to catch up in its own time, which is much
// faster where the original stays; `syncItems` makes such a copy durable later.
enum class Durability { synced, written };

// Copies the regular file `from` (symbolic links followed) to the new path `to`.
Status copyItem(const std::filesystem::path& from, const std::filesystem::path& to,
                Durability durability = Durability::synced);

// Gives the unnamed file `fd` (opened with O_TMPFILE) the name `to`, never replacing anything:
// 0, or the errno of the failure (EEXIST when the name is taken).
int linkUnnamed(int fd, const std::filesystem::path& to);

// Puts the files `items` and their names on the disk: each file, then each of their folders
// once. Stops at the first failure.
Status syncItems(const std::vector<std::filesystem::path>& items);

// Puts the names in `folder` on the disk (a failure to open or sync the folder is not reported).
void syncFolder(const std::filesystem::path& folder);
// The same for the folder open as `dir` (an O_PATH descriptor will do).
void syncFolderAt(int dir);

// Moves the item `from` to the new path `to`.
Status moveItem(const std::filesystem::path& from, const std::filesystem::path& to);

// Creates `folder` with its intermediate folders (permissions 0777 less the umask).
Status createDirectories(const std::filesystem::path& folder);

// True for the errno values that mean the volume is out of space (the one test, in Models/Error.h).
using talonby::isOutOfSpaceErrno;

namespace detail {
// `copyItem` as it runs on volumes without unnamed files (FAT, exFAT, some network volumes):
// written under a hidden temporary name, renamed once complete. For tests.
Status copyItemWrittenInPlace(const std::filesystem::path& from, const std::filesystem::path& to);
}  // namespace detail

}  // namespace talonby::SafeFileOps
