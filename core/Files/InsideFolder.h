#pragma once
// Places inside a folder named by a path that came from outside the program (a record kept in a
// destination that another person, disk or archive may have handed over), and what is done there
// without ever leaving the folder.
//
// Such a path names a place by plain names (`isPlain`): relative, and no empty, "." or ".."
// component. Every call here reaches the place from the folder's own descriptor and follows no
// symbolic link below the folder (openat2 with RESOLVE_BENEATH and RESOLVE_NO_SYMLINKS, or, where
// the kernel has no openat2, a walk of one component at a time that opens none through a link),
// so a link inside the folder, to a folder elsewhere or to a file, is never passed through. The
// folder itself is opened as it is named. A call given a path that is not plain does nothing and
// fails with EINVAL.
//
// Failures are errno values (0 for success): ELOOP when a symbolic link stands on the way or at
// the place, ENOTDIR when a file stands where a folder would, ENOENT when something on the way is
// missing.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>

#include "Util/UniqueFd.h"

namespace talonby::InsideFolder {

// Whether `relative` names a place by plain names: not empty, not absolute, and every component a
// name (not empty, not "." or "..", no NUL).
bool isPlain(const std::filesystem::path& relative);

// The folder `relative` (plain, or empty for `folder` itself) inside `folder`, opened as a
// descriptor for the *at calls (O_PATH); invalid on failure, with `error` set.
UniqueFd openFolder(const std::filesystem::path& folder, const std::filesystem::path& relative, int& error);

// Whether the place `relative` inside `folder` could lead out of it: the path is not plain, or a
// symbolic link (or a file) stands where one of the folders on its way is. A path whose folders
// are missing from some point on leads nowhere else (they would be made as real folders).
bool leadsOut(const std::filesystem::path& folder, const std::filesystem::path& relative);

// Removes the regular file at `relative` inside `folder` when `isIt` (given its entry, not
// followed) says it is the file meant; ESTALE when it is not, EISDIR or ELOOP when something else
// stands there.
int removeFile(const std::filesystem::path& folder, const std::filesystem::path& relative,
               const std::function<bool(const struct stat&)>& isIt = {});

// Removes the folder at `relative` inside `folder` when it is empty (ENOTEMPTY otherwise).
int removeEmptyFolder(const std::filesystem::path& folder, const std::filesystem::path& relative);

// Cuts the regular file at `relative` inside `folder` to `size` bytes when it is longer; EMLINK,
// and nothing cut, when the file has other links.
int truncateFile(const std::filesystem::path& folder, const std::filesystem::path& relative, std::uintmax_t size);

// Removes the copies in progress that a killed process left (SafeFileOps::temporaryPrefix ...
// temporarySuffix, regular files only) in the folder at `relative` inside `folder` and in its
// subfolders (a link to a folder is not entered); gives how many went.
int removeTemporaries(const std::filesystem::path& folder, const std::filesystem::path& relative);

namespace detail {
// `openFolder` as it runs where the kernel has no openat2: a walk from `base`, one component at
// a time, that opens nothing through a symbolic link. For tests.
UniqueFd walkTo(int base, const std::filesystem::path& relative, int& error);
}  // namespace detail

}  // namespace talonby::InsideFolder
