#include "Files/WriteRefusal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace talonby::WriteRefusal {

namespace {

bool isRefusal(int err) { return err == EACCES || err == EPERM || err == EROFS; }

}  // namespace

bool refuses(const std::filesystem::path& folder) {
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return isRefusal(errno);
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    return isRefusal(errno);
}

}  // namespace talonby::WriteRefusal
