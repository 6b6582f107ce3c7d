/*
 * Reaches the program's own files and folders inside a destination through descriptors, without
 * following links, and puts errno values into words for the user. openFolder with a name gives the
 * descriptor that openFile, read, names and remove then take as dir. Each of these calls takes one
 * plain name checked by isOneName, so no call walks a path below its descriptor. refusal and
 * isRefusal deal in the same errno values that the openers set.
 */
#include "Files/OwnFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Files/FileNames.h"

namespace talonby::OwnFiles {

namespace fs = std::filesystem;

namespace {

// Whether `name` is one plain name (not empty, ".", "..", and no slash or NUL).
bool isOneName(std::string_view name) {
    // The explicit length 2 keeps the NUL in the set; without it the view would stop at the NUL
    // and search only for the slash.
    return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\0", 2)) ==
                                                                 std::string_view::npos;
}

}  // namespace

UniqueFd openFolder(const fs::path& folder, int& error) {
    // An O_PATH descriptor serves only as a base for the *at calls and for fstat; error is 0 on
    // success.
    UniqueFd fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    error = fd.valid() ? 0 : errno;
    return fd;
}

UniqueFd openFolder(const fs::path& destination, std::string_view name, bool create, int& error) {
    if (!isOneName(name)) {
        error = EINVAL;
        return {};
    }
    UniqueFd base = openFolder(destination, error);
    // Only a destination that is missing is made; an error from create_directories is dropped
    // because the second open reports it.
    if (!base.valid() && create && error == ENOENT) {
        // A destination not there yet is made as named (it is the user's).
        std::error_code ec;
        std::filesystem::create_directories(destination, ec);
        base = openFolder(destination, error);
    }
    if (!base.valid()) return {};
    const std::string entry(name);
    // EEXIST is accepted, so an existing entry goes on to the openat below, which refuses it if it
    // is not a folder.
    if (create && ::mkdirat(base.get(), entry.c_str(), 0755) != 0 && errno != EEXIST) {
        error = errno;
        return {};
    }
    UniqueFd fd(::openat(base.get(), entry.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.valid()) return fd;
    error = errno;
    if (error == ENOTDIR) {
        // O_PATH with O_NOFOLLOW opens a link itself rather than failing: tell a link apart.
        struct stat st;
        // A plain file stays ENOTDIR while a link becomes ELOOP, so refusal gives each its own
        // sentence.
        if (::fstatat(base.get(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) error = ELOOP;
    }
    return {};
}

UniqueFd openFile(int dir, std::string_view name, int flags, bool singleLink, int& error, mode_t mode) {
    if (!isOneName(name)) {
        error = EINVAL;
        return {};
    }
    const std::string entry(name);
    UniqueFd fd;
    // An open interrupted by a signal is tried again; O_NONBLOCK keeps a pipe or device from
    // making the open wait.
    do fd.reset(::openat(dir, entry.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode));
    while (!fd.valid() && errno == EINTR);
    if (!fd.valid()) {
        // O_NOFOLLOW says ELOOP for a link (O_CREAT | O_EXCL, EEXIST); a pipe opened for writing
        // without a reader, ENXIO: it is no regular file either.
        error = errno == ENXIO ? EINVAL : errno;
        return {};
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) {
        error = errno;
        return {};
    }
    // A folder in a file's place can lead nowhere: it is refused as writing to it is (EISDIR).
    error = S_ISDIR(st.st_mode) ? EISDIR : !S_ISREG(st.st_mode) ? EINVAL : singleLink && st.st_nlink != 1 ? EMLINK : 0;
    if (error) return {};
    // Reads and writes of a regular file go as usual.
    const int status = ::fcntl(fd.get(), F_GETFL);
    // O_NONBLOCK is cleared again so later reads and writes block.
    if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
        error = errno;
        return {};
    }
    return fd;
}

std::optional<std::string> read(int dir, std::string_view name, std::uintmax_t limit, int& error) {
    const UniqueFd fd = openFile(dir, name, O_RDONLY, false, error);
    if (!fd.valid()) return std::nullopt;
    struct stat st;
    // A file above the limit is refused from its stat size alone, before any byte is read.
    if (::fstat(fd.get(), &st) != 0 || static_cast<std::uintmax_t>(st.st_size) > limit) {
        error = EFBIG;
        return std::nullopt;
    }
    std::string text;
    text.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            return std::nullopt;
        }
        if (n == 0) break;
        // A file that grows while it is read is held to the bound all the same.
        if (text.size() + static_cast<std::size_t>(n) > limit) {
            error = EFBIG;
            return std::nullopt;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    error = 0;
    return text;
}

void forEachLine(int fd, std::size_t limit, const std::function<bool(std::string_view)>& line, bool lastLine) {
    std::string pending;
    bool overlong = false;  // the line under way passed the bound: passed over to its end
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // End of file or a read error ends the walk; an unterminated last line is handed on only
        // with lastLine and when it stayed within the bound.
        if (n <= 0) {
            if (lastLine && !overlong && !pending.empty()) (void)line(pending);
            return;
        }
        std::string_view chunk(buffer, static_cast<std::size_t>(n));
        while (!chunk.empty()) {
            const std::size_t end = chunk.find('\n');
            const std::string_view part = chunk.substr(0, end);
            // The test is strictly greater, so a line of exactly limit bytes passes. With limit 5,
            // "abcdefg\nxy\n" skips "abcdefg" and hands on "xy"; the skipped text is freed, not
            // kept.
            if (!overlong && pending.size() + part.size() > limit) {
                overlong = true;
                pending.clear();
                pending.shrink_to_fit();
            }
            if (!overlong) pending.append(part);
            // With no line feed in the rest of the chunk, that part stays pending until the next
            // read.
            if (end == std::string_view::npos) break;
            chunk.remove_prefix(end + 1);
            if (!overlong && !line(pending)) return;
            // Each line feed clears the skip, so the next line starts afresh.
            overlong = false;
            pending.clear();
        }
    }
}

int remove(int dir, std::string_view name) {
    if (!isOneName(name)) return EINVAL;
    const std::string entry(name);
    struct stat st;
    // The entry is examined without following links, so a link is removed itself and never what it
    // names.
    if (::fstatat(dir, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    return ::unlinkat(dir, entry.c_str(), 0) == 0 ? 0 : errno;
}

std::vector<std::string> names(int dir) {
    std::vector<std::string> found;
    // "." is opened again for reading because dir may be an O_PATH descriptor, which cannot be
    // listed; the new descriptor also lets closedir close it without touching dir. When fdopendir
    // fails, it is closed here.
    const int listed = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) return found;
    DIR* stream = ::fdopendir(listed);
    if (!stream) {
        ::close(listed);
        return found;
    }
    while (const dirent* entry = ::readdir(stream)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") found.emplace_back(name);
    }
    ::closedir(stream);
    return found;
}

bool isRefusal(int error) {
    // EISDIR and ENOENT are not refusals by this test.
    return error == ELOOP || error == ENOTDIR || error == EINVAL || error == EMLINK || error == EFBIG;
}

std::string refusal(std::string_view item, const fs::path& where, int error) {
    std::string what;
    switch (error) {
    case ELOOP: what = "is a symbolic link to another place"; break;
    case ENOTDIR: what = "is not a folder"; break;
    case EMLINK: what = "is a hard link, one name of a file that has others"; break;
    case EFBIG: what = "is far larger than any file Talonby writes"; break;
    // Any other error, EINVAL among them, gets the sentence for a file that is not plain.
    default: what = "is not a plain file (a pipe, a device or a socket)"; break;
    }
    const std::string name = "\u201C" + std::string(item) + "\u201D";
    const std::string folder = "\u201C" + FileNames::folderName(where) + "\u201D";
    return name + " in " + folder + " " + what +
           ", so Talonby did nothing through it: it keeps its records and review files only in files and folders "
           "of its own. Move " + name + " out of " + folder + ", then sort again.";
}

}  // namespace talonby::OwnFiles
