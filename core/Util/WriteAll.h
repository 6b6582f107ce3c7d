#pragma once
// Writing every byte of a buffer to an open file: a write that takes only part of it is followed
// by one for the rest, and one interrupted by a signal is made again.
#include <string_view>
#include <sys/types.h>

namespace talonby {

// Writes all of `bytes` at the file position of `fd`; false with errno set on failure (EIO when
// the file takes no byte).
bool writeAll(int fd, std::string_view bytes);

// Writes all of `bytes` at `offset` in `fd` (pwrite: the file position stays); false with errno
// set on failure (EIO when the file takes no byte).
bool writeAllAt(int fd, std::string_view bytes, off_t offset);

}  // namespace talonby
