/*
 * Reads and writes whole files through plain POSIX calls, turning each failure's errno into an
 * error that names the file and the system's reason.
 */
#include "Files/FileBytes.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Util/UniqueFd.h"
#include "Util/WriteAll.h"

namespace talonby::FileBytes {

Error readError(const std::filesystem::path& file, int err) {
    return Error::posix(err, "The file \u201c" + file.filename().string() +
                                 "\u201d couldn't be read: " + std::strerror(err) + ".");
}

Expected<std::string> read(const std::filesystem::path& file) {
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return readError(file, errno);
    struct stat st {};
    // Opening a directory read-only can succeed, so fstat catches it and reports EISDIR; if fstat
    // itself fails, reading goes ahead.
    if (::fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode)) return readError(file, EISDIR);
    std::string out;
    // The size only reserves space; reading continues to the end, so a file reporting size 0 is
    // still read in full.
    if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return readError(file, errno);
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

Status write(const std::filesystem::path& file, std::string_view bytes) {
    auto fail = [&](int err) {
        return Error::posix(err, "The file \u201c" + file.filename().string() +
                                     "\u201d couldn't be written: " + std::strerror(err) + ".");
    };
    // O_TRUNC empties an existing file before writing, so no old bytes remain past the new end.
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.valid()) return fail(errno);
    if (!writeAll(fd.get(), bytes)) return fail(errno);
    // A write error can surface only when the file is closed, so the close result is checked as
    // well.
    if (const int err = fd.close()) return fail(err);
    return ok();
}

}  // namespace talonby::FileBytes
