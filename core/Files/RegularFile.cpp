/*
 * Opens a path read-only and non-blocking, keeps the descriptor only when fstat shows a regular
 * file, then clears O_NONBLOCK.
 */
#include "Files/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace talonby::RegularFile {

UniqueFd open(const std::filesystem::path& path) {
    UniqueFd fd;
    // Retries the open while a signal interrupts it.
    do fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    while (!fd.valid() && errno == EINTR);
    if (!fd.valid()) return fd;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return UniqueFd();
    if (!S_ISREG(st.st_mode)) {
        fd.reset();
        errno = EINVAL;
        return fd;
    }
    // Reads of a regular file wait for its data as usual.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    // Failing to clear O_NONBLOCK discards the descriptor.
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return UniqueFd();
    return fd;
}

std::string nameOf(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace talonby::RegularFile
