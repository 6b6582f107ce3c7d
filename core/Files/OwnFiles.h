#pragma once
// The program's own folders and files in a destination (`_Paused` and what stands in it, the
// review spreadsheet, the record of a pasted decision in flight), reached the one way that holds
// up when the destination came from elsewhere (a shared disk, a copied archive, a drive handed
// over) and any of them may be a symbolic link, a pipe, a device or a sparse file of any size.
//
// A folder of its own is opened from the destination's descriptor without following a link
// (O_PATH | O_DIRECTORY | O_NOFOLLOW) and its files from the folder's descriptor the same way
// (O_NOFOLLOW | O_NONBLOCK, so that a pipe or a device never makes the open wait); a file is used
// only when `fstat` on the descriptor opened says it is a regular file, and, where the program
// appends to it, cuts it or rewrites it in place, one with a single link. What is read whole is
// bounded: a file above the bound is refused unread.
//
// Failures are errno values: ELOOP for a link where a file or folder of its own stands, ENOTDIR
// for anything but a folder where a folder stands, EISDIR for a folder and EINVAL for anything
// else but a regular file (a pipe, a device, a socket) where a file stands, EMLINK for a file
// with other links, EFBIG for a file above its bound, ENOENT when nothing is there.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Models/Error.h"
#include "Util/UniqueFd.h"

namespace talonby::OwnFiles {

// The most a record or a list of waiting rows read whole may hold: far more than any the program
// writes for a run of hundreds of thousands of photographs.
inline constexpr std::uintmax_t recordLimit = std::uintmax_t{64} << 20;
// The longest line (or review spreadsheet row) read from a journal or the review spreadsheet.
inline constexpr std::size_t lineLimit = std::size_t{1} << 20;

// The folder `name` (one plain name) inside `destination` (opened as named), as a descriptor for
// the *at calls; with `create`, made first (0755) when nothing is there (and the destination too,
// as named). Invalid on failure, with `error` set.
UniqueFd openFolder(const std::filesystem::path& destination, std::string_view name, bool create, int& error);
// The folder `folder`, opened as named (a user's folder, such as `_Uncertain`, may be a link).
UniqueFd openFolder(const std::filesystem::path& folder, int& error);

// The regular file `name` in the folder `dir`, opened with `flags` (O_RDONLY, O_WRONLY | O_APPEND,
// with O_CREAT | O_EXCL for a new one ...) and never through a link or waiting on what stands
// there; `singleLink`: refused (EMLINK) when it has other links. Reads and writes then block as
// usual. Invalid on failure, with `error` set.
UniqueFd openFile(int dir, std::string_view name, int flags, bool singleLink, int& error, mode_t mode = 0644);

// The whole of the regular file `name` in the folder `dir`, when it holds at most `limit` bytes;
// none with `error` set otherwise.
std::optional<std::string> read(int dir, std::string_view name, std::uintmax_t limit, int& error);

// Each line of the open file `fd`, from where it stands, without its line feed; a line longer
// than `limit` is passed over, and so is a last line without its line feed unless `lastLine`.
// `line` gives false to stop.
void forEachLine(int fd, std::size_t limit, const std::function<bool(std::string_view)>& line, bool lastLine = false);

// Removes the entry `name` of the folder `dir` when it is not a folder (a link goes itself, never
// what it names); 0 or the errno.
int remove(int dir, std::string_view name);

// The names in the folder `dir` (not "." and ".."); empty when it cannot be listed.
std::vector<std::string> names(int dir);

// The user's sentence for the program's own `item` ("_Paused", "review.csv") in `where` (the
// folder it stands in) that could not be used because of `error` (one of those above): what it
// is, that nothing was done through it, and what to do.
std::string refusal(std::string_view item, const std::filesystem::path& where, int error);
// Whether `error` is one of the refusals above (the item is there but is not what the program
// would have made).
bool isRefusal(int error);

}  // namespace talonby::OwnFiles
