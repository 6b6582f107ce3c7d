#include "Util/UniqueFd.h"

#include <unistd.h>

#include <cerrno>

namespace talonby {

void UniqueFd::reset(int fd) {
    const int old = fd_;
    fd_ = fd;
    if (old < 0 || old == fd) return;
    const int saved = errno;  // callers read errno of the failure that ended their work
    ::close(old);
    errno = saved;
}

int UniqueFd::close() {
    const int fd = release();
    if (fd < 0) return 0;
    return ::close(fd) == 0 ? 0 : errno;
}

}  // namespace talonby
