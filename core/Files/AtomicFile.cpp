/*
 * Writes a whole file by creating a randomly named hidden file beside the target, writing it,
 * optionally syncing it, then renaming it over the target through the same folder descriptor.
 * replace opens the target's folder and hands over to replaceAt. removeTemporaries sweeps up
 * hidden files that an interrupted replace left, matching exactly the prefix and eight hexadecimal
 * digits that createBeside produces.
 */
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

#include "Files/OwnFiles.h"
#include "Files/SafeFileOps.h"
#include "Util/UniqueFd.h"
#include "Util/WriteAll.h"

namespace talonby::AtomicFile {

namespace fs = std::filesystem;

namespace {

// The folder `target` stands in ("." for a bare name).
fs::path folderOf(const fs::path& target) {
    return target.parent_path().empty() ? fs::path(".") : target.parent_path();
}

// Creates a new file in `dir` named "." + `name` + a random suffix; -1 with errno set.
int createBeside(int dir, std::string_view name, std::string& temp) {
    std::random_device rd;
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::array<char, 16> suffix{};
        // "%08x" gives exactly eight lowercase hexadecimal digits, the only shape
        // removeTemporariesAt removes; ".", eight digits and the terminator fit in the 16 bytes.
        std::snprintf(suffix.data(), suffix.size(), ".%08x", static_cast<unsigned>(rd()));
        temp = "." + std::string(name) + suffix.data();
        // O_EXCL turns a name clash into EEXIST rather than reusing a file, and O_NOFOLLOW refuses
        // a link at that name; up to 16 random names are tried before failing with EEXIST.
        const int fd = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

Status replace(const fs::path& target, std::string_view bytes, std::optional<mode_t> permissions,
               SafeFileOps::Durability durability) {
    int err = 0;
    const UniqueFd dir = OwnFiles::openFolder(folderOf(target), err);
    if (!dir.valid()) return Error::posix(err, "Could not write " + target.filename().string() + ": " + std::strerror(err));
    return replaceAt(dir.get(), target.filename().native(), bytes, permissions, durability);
}

Status replaceAt(int dir, std::string_view name, std::string_view bytes, std::optional<mode_t> permissions,
                 SafeFileOps::Durability durability) {
    const bool sync = durability == SafeFileOps::Durability::synced;
    const auto failure = [&](int err) {
        return Error::posix(err, "Could not write " + std::string(name) + ": " + std::strerror(err));
    };
    std::string temp;
    UniqueFd fd(createBeside(dir, name, temp));
    if (!fd.valid()) return failure(errno);

    int err = 0;
    if (!writeAll(fd.get(), bytes)) err = errno;
    if (!err && permissions && ::fchmod(fd.get(), *permissions) != 0) err = errno;
    if (!err && sync && ::fsync(fd.get()) != 0) err = errno;
    // The result of close counts as well, since a write error can surface only there; the first
    // error found is the one reported.
    if (const int closeErr = fd.close(); closeErr && !err) err = closeErr;
    if (!err && ::renameat(dir, temp.c_str(), dir, std::string(name).c_str()) != 0) err = errno;
    // On any failure the hidden file is unlinked, so only the older target, if any, remains.
    if (err) {
        ::unlinkat(dir, temp.c_str(), 0);
        return failure(err);
    }
    if (!sync) return ok();
    // Syncing the folder after the rename puts the new name itself on the disk; its result is not
    // checked.
    SafeFileOps::syncFolderAt(dir);
    return ok();
}

int removeTemporaries(const fs::path& target) {
    int err = 0;
    const UniqueFd dir = OwnFiles::openFolder(folderOf(target), err);
    // A folder that cannot be opened counts as nothing removed.
    return dir.valid() ? removeTemporariesAt(dir.get(), target.filename().native()) : 0;
}

int removeTemporariesAt(int dir, std::string_view name) {
    const std::string prefix = "." + std::string(name) + ".";
    int removed = 0;
    for (const std::string& entry : OwnFiles::names(dir)) {
        // Worked: for "page.html" the prefix is ".page.html.", and ".page.html.0a1b2c3d" is
        // exactly eight characters longer, so it goes on to the digit check.
        if (entry.size() != prefix.size() + 8 || !entry.starts_with(prefix)) continue;
        if (entry.find_first_not_of("0123456789abcdef", prefix.size()) != std::string::npos) continue;
        struct stat st;
        // AT_SYMLINK_NOFOLLOW with S_ISREG leaves a link or a folder of that name alone.
        if (::fstatat(dir, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            ::unlinkat(dir, entry.c_str(), 0) == 0)
            ++removed;
    }
    return removed;
}

}  // namespace talonby::AtomicFile
