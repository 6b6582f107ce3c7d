#pragma once
// Opening a file of a source for reading without ever waiting on it. Other programs share a
// photographer's folders (sync tools, scripts): a FIFO, a device or a socket may stand where a
// photograph was listed, and opening one of those for reading can wait for ever. The file is
// opened without blocking and kept only when it is a regular file, whose reads then go as usual.
#include <filesystem>
#include <string>

#include "Util/UniqueFd.h"

namespace talonby::RegularFile {

// The regular file at `path`, opened read-only (close-on-exec); nothing (an invalid descriptor,
// with errno set: EINVAL for anything but a regular file) when it cannot be opened or is not a
// regular file. Never blocks on what stands at the path.
UniqueFd open(const std::filesystem::path& path);

// A name by which a library that opens files by name opens the very file `fd` holds (its entry
// in /proc/self/fd); it names that file only while `fd` stays open.
std::string nameOf(int fd);

}  // namespace talonby::RegularFile
