/*
 * Repeats partial writes until a buffer is fully written; the two entry points differ only in
 * their lambda, and the pwrite one adds the bytes done so far to its starting offset.
 */
#include "Util/WriteAll.h"

#include <cerrno>
#include <unistd.h>

namespace talonby {

namespace {

// Calls `write(data, size, done)` until all of `bytes` is written.
template <class Write>
bool writeEvery(std::string_view bytes, Write write) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = write(bytes.data() + done, bytes.size() - done, done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write that takes no bytes would loop forever, so it ends the loop with EIO.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool writeAll(int fd, std::string_view bytes) {
    return writeEvery(bytes, [fd](const char* data, std::size_t size, std::size_t) { return ::write(fd, data, size); });
}

bool writeAllAt(int fd, std::string_view bytes, off_t offset) {
    return writeEvery(bytes, [fd, offset](const char* data, std::size_t size, std::size_t done) {
        // For example, with offset 100 and 40 bytes already done, the rest is written at 140.
        return ::pwrite(fd, data, size, offset + static_cast<off_t>(done));
    });
}

}  // namespace talonby
