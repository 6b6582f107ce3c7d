#include "Files/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "Files/SafeFileOps.h"
#include "Util/UniqueFd.h"
#include "Util/WriteAll.h"

namespace talonby::AtomicFile {

namespace fs = std::filesystem;

namespace {

// Creates a new file beside `target` named "." + its name + a random suffix; -1 with errno set.
int createBeside(const fs::path& target, fs::path& temp) {
    std::random_device rd;
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::array<char, 16> suffix{};
        std::snprintf(suffix.data(), suffix.size(), ".%08x", static_cast<unsigned>(rd()));
        temp = target.parent_path() / ("." + target.filename().string() + suffix.data());
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

Status replace(const fs::path& target, std::string_view bytes, std::optional<mode_t> permissions,
               SafeFileOps::Durability durability) {
    const bool sync = durability == SafeFileOps::Durability::synced;
    const auto failure = [&](int err) {
        return Error::posix(err, "Could not write " + target.filename().string() + ": " + std::strerror(err));
    };
    fs::path temp;
    UniqueFd fd(createBeside(target, temp));
    if (!fd.valid()) return failure(errno);

    int err = 0;
    if (!writeAll(fd.get(), bytes)) err = errno;
    if (!err && permissions && ::fchmod(fd.get(), *permissions) != 0) err = errno;
    if (!err && sync && ::fsync(fd.get()) != 0) err = errno;
    if (const int closeErr = fd.close(); closeErr && !err) err = closeErr;
    if (!err && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
    if (err) {
        ::unlink(temp.c_str());
        return failure(err);
    }
    if (!sync) return ok();
    SafeFileOps::syncFolder(target.parent_path());
    return ok();
}

int removeTemporaries(const fs::path& target) {
    const std::string prefix = "." + target.filename().string() + ".";
    int removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(target.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() != prefix.size() + 8 || !name.starts_with(prefix)) continue;
        if (name.find_first_not_of("0123456789abcdef", prefix.size()) != std::string::npos) continue;
        if (it->symlink_status(ec).type() == fs::file_type::regular && ::unlink(it->path().c_str()) == 0) ++removed;
    }
    return removed;
}

}  // namespace talonby::AtomicFile
