/*
 * Carries out the calls declared in InsideFolder.h. Each public call first checks the relative
 * path with isPlain, then opens the outer folder by its own name and reaches the target through
 * openFolder. openFolder tries openat2 confined beneath that descriptor and, when the kernel
 * cannot do that, falls back to walkTo, which opens one component at a time with O_NOFOLLOW. The
 * changing calls go through parentOf and act on the final name with *at calls relative to the
 * parent descriptor, checking its type without following a link. openat2Missing is the one piece
 * of state shared between calls.
 */
#include "Files/InsideFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

#include "Files/SafeFileOps.h"

namespace talonby::InsideFolder {

namespace fs = std::filesystem;

namespace {

// Whether the kernel answers openat2 (it may be missing, or refused by a sandbox).
std::atomic<bool> openat2Missing{false};

// `relative` beneath `base` without following a link, by openat2; -1 with errno, ENOSYS when the
// kernel cannot do it.
int openBeneath(int base, const fs::path& relative, int flags) {
#ifdef SYS_openat2
    // Once any call has seen ENOSYS, EPERM or E2BIG, the flag stays set for the rest of the
    // process, and later calls go straight to the walk.
    if (!openat2Missing.load(std::memory_order_relaxed)) {
        struct open_how how {};
        // O_CLOEXEC is added here for every caller, so no descriptor opened this way is inherited
        // across exec.
        how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
        // RESOLVE_BENEATH fails with EXDEV when resolution would leave base, as through ".." or an
        // absolute link. RESOLVE_NO_SYMLINKS fails with ELOOP on a link at any component, the last
        // included.
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        long fd;
        // Retries only while the call is interrupted; any other failure leaves errno for the test
        // below.
        while ((fd = ::syscall(SYS_openat2, base, relative.c_str(), &how, sizeof how)) < 0 && errno == EINTR) {
        }
        // A real answer goes back to the caller: success, or an ordinary error such as ENOENT or
        // ELOOP. Only the three codes that mean the syscall itself is unavailable or rejected mark
        // it missing.
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM && errno != E2BIG)) return static_cast<int>(fd);
        openat2Missing.store(true, std::memory_order_relaxed);
    }
#endif
    // Also reached when the build has no SYS_openat2; ENOSYS is the signal for openFolder to use
    // walkTo.
    errno = ENOSYS;
    return -1;
}

// The entry `name` of the folder `dir` as a folder, not followed when it is a link.
UniqueFd stepInto(int dir, const std::string& name, int& error) {
    // O_PATH with O_NOFOLLOW opens a final symbolic link itself rather than its target, so the
    // fstat below sees the link and can refuse it.
    UniqueFd fd(::openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
        error = errno;
        return {};
    }
    // A link gives ELOOP and any other non-folder gives ENOTDIR, the same errors openat2 gives in
    // those cases.
    if (!S_ISDIR(st.st_mode)) {
        error = S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
        return {};
    }
    return fd;
}

// The folder holding the place `relative` inside `folder`, and the place's own name.
struct Parent {
    UniqueFd fd;
    std::string name;
};

// Rejects a path that is not plain before touching the file system. For "a/b/c.jpg" it opens "a/b"
// and keeps "c.jpg". For a single name the parent path is empty, so the parent is the folder
// itself.
Parent parentOf(const fs::path& folder, const fs::path& relative, int& error) {
    if (!isPlain(relative)) {
        error = EINVAL;
        return {};
    }
    return Parent{openFolder(folder, relative.parent_path(), error), relative.filename().string()};
}

// Counts only files actually unlinked; a folder that cannot be listed contributes 0 rather than an
// error.
int removeTemporariesIn(int dir) {
    // Reopens dir as "." with O_RDONLY because the descriptors from openFolder and stepInto are
    // O_PATH and cannot be listed.
    const int listed = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) return 0;
    DIR* stream = ::fdopendir(listed);
    if (!stream) {
        ::close(listed);
        return 0;
    }
    // Names are gathered first and acted on after closedir, so unlinking does not disturb the open
    // stream and recursion holds no stream for this level.
    std::vector<std::string> temporaries, folders;
    while (const dirent* entry = ::readdir(stream)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        // Without following links, a link to a folder counts as neither folder nor regular file,
        // so it is neither entered nor removed.
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // A temporary must match exactly: the prefix, then six characters, then the suffix, with
        // nothing else.
        if (S_ISDIR(st.st_mode)) folders.push_back(name);
        else if (S_ISREG(st.st_mode) &&
                 name.size() == SafeFileOps::temporaryPrefix.size() + 6 + SafeFileOps::temporarySuffix.size() &&
                 name.starts_with(SafeFileOps::temporaryPrefix) && name.ends_with(SafeFileOps::temporarySuffix))
            temporaries.push_back(name);
    }
    ::closedir(stream);
    int removed = 0;
    for (const std::string& name : temporaries)
        if (::unlinkat(dir, name.c_str(), 0) == 0) ++removed;
    for (const std::string& name : folders) {
        int error = 0;
        // Subfolders are entered through stepInto, which refuses a link put in place since the
        // listing; a subfolder that cannot be entered is skipped silently.
        if (const UniqueFd sub = stepInto(dir, name, error); sub.valid()) removed += removeTemporariesIn(sub.get());
    }
    return removed;
}

}  // namespace

// Splits on '/' and rejects any empty component. For example, "a//b", "/a" and "a/" fail, "x/./y"
// fails at ".", and "x/y.jpg" passes.
bool isPlain(const fs::path& relative) {
    const std::string& text = relative.native();
    if (text.empty() || text.front() == '/' || text.back() == '/' || text.find('\0') != std::string::npos)
        return false;
    std::size_t start = 0;
    // Using <= lets the loop read the last component; after it, start becomes size + 1 and the
    // loop stops.
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view part(text.data() + start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

UniqueFd detail::walkTo(int base, const fs::path& relative, int& error) {
    // Starts from a fresh O_PATH descriptor of base, so the caller keeps its own descriptor
    // untouched.
    UniqueFd at(::openat(base, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!at.valid()) {
        error = errno;
        return {};
    }
    // The first step that fails ends the walk, leaving that step's errno in error.
    for (const fs::path& part : relative) {
        at = stepInto(at.get(), part.string(), error);
        if (!at.valid()) return {};
    }
    return at;
}

UniqueFd openFolder(const fs::path& folder, const fs::path& relative, int& error) {
    // Cleared first, so error reads 0 after any success.
    error = 0;
    if (!relative.empty() && !isPlain(relative)) {
        error = EINVAL;
        return {};
    }
    // The outer folder is opened by its full name and may be reached through links; only what lies
    // below it is confined.
    UniqueFd base(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!base.valid()) {
        error = errno;
        return {};
    }
    if (relative.empty()) return base;
    UniqueFd fd(openBeneath(base.get(), relative, O_PATH | O_DIRECTORY));
    if (fd.valid()) return fd;
    // ENOSYS means openat2 is unusable, so the walk is tried; any other errno is openat2's own
    // answer about the path.
    if (errno != ENOSYS) {
        // A link on the way says ELOOP (or EXDEV for one that would leave); a file, ENOTDIR.
        error = errno == EXDEV ? ELOOP : errno;
        return {};
    }
    return detail::walkTo(base.get(), relative, error);
}

bool leadsOut(const fs::path& folder, const fs::path& relative) {
    if (!isPlain(relative)) return true;
    int error = 0;
    const UniqueFd parent = openFolder(folder, relative.parent_path(), error);
    // ENOENT from any step counts as not leading out, since missing folders would be made as real
    // ones. Any other failure, such as ELOOP, ENOTDIR or an unopenable outer folder, counts as
    // leading out.
    return !parent.valid() && error != ENOENT;
}

int removeFile(const fs::path& folder, const fs::path& relative, const std::function<bool(const struct stat&)>& isIt) {
    int error = 0;
    const Parent parent = parentOf(folder, relative, error);
    if (!parent.fd.valid()) return error;
    struct stat st;
    // The entry is read without following links, so a link at the place gives ELOOP instead of
    // being removed or judged by its target.
    if (::fstatat(parent.fd.get(), parent.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (S_ISLNK(st.st_mode)) return ELOOP;
    if (!S_ISREG(st.st_mode)) return EISDIR;
    // isIt sees the same stat that was just read; when it rejects the file, ESTALE comes back and
    // nothing is removed.
    if (isIt && !isIt(st)) return ESTALE;
    return ::unlinkat(parent.fd.get(), parent.name.c_str(), 0) == 0 ? 0 : errno;
}

int removeEmptyFolder(const fs::path& folder, const fs::path& relative) {
    int error = 0;
    const Parent parent = parentOf(folder, relative, error);
    if (!parent.fd.valid()) return error;
    struct stat st;
    if (::fstatat(parent.fd.get(), parent.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
    // AT_REMOVEDIR removes only an empty directory; for a non-empty one the kernel's error is
    // returned.
    return ::unlinkat(parent.fd.get(), parent.name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

int truncateFile(const fs::path& folder, const fs::path& relative, std::uintmax_t size) {
    int error = 0;
    const Parent parent = parentOf(folder, relative, error);
    if (!parent.fd.valid()) return error;
    // O_NOFOLLOW makes a link at the place fail, and O_NONBLOCK keeps the open from blocking on a
    // FIFO; non-regular files are refused after the fstat.
    const UniqueFd fd(::openat(parent.fd.get(), parent.name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return errno;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return EISDIR;
    // A file with other names would be cut under those too.
    if (st.st_nlink != 1) return EMLINK;
    // Never lengthens a file: asked for 100 bytes, an 80-byte file is left as it is and 0 is
    // returned.
    if (static_cast<std::uintmax_t>(st.st_size) <= size) return 0;
    return ::ftruncate(fd.get(), static_cast<off_t>(size)) == 0 ? 0 : errno;
}

int removeTemporaries(const fs::path& folder, const fs::path& relative) {
    int error = 0;
    const UniqueFd dir = openFolder(folder, relative, error);
    // A folder that cannot be opened counts as nothing removed; its error is dropped.
    return dir.valid() ? removeTemporariesIn(dir.get()) : 0;
}

}  // namespace talonby::InsideFolder
