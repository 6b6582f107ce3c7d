/*
 * Copies, moves and creates folders without ever replacing an existing entry or leaving a partial
 * file under a final name. copyFile is the core: it checks that the target name is free, fills an
 * O_TMPFILE file (or a mkostemps temporary in the target folder) through copyData, then names it
 * with linkUnnamed or renameWithoutReplacing. moveItem renames with RENAME_NOREPLACE, falling back
 * to a hard link or to moveAcrossVolumes, which reuses copyFile and only then unlinks the
 * original. Every failure goes through failure, whose sentence depends on the errno and on whether
 * the source or the target side failed.
 */
#include "Files/SafeFileOps.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Util/UniqueFd.h"
#include "Util/WriteAll.h"

namespace talonby::SafeFileOps {

namespace fs = std::filesystem;

namespace {

enum class Verb { copied, moved, created };

// Which side of the operation a failure belongs to, for the wording of the sentence.
enum class Side { item, target };

const char* verbText(Verb verb) {
    switch (verb) {
        case Verb::copied: return "copied";
        case Verb::moved: return "moved";
        case Verb::created: return "created";
    }
    // Reached only for a value outside the enum, so every path still returns text.
    return "copied";
}

std::string quoted(const std::string& name) { return "\u201C" + name + "\u201D"; }

// A path ending in a slash has an empty filename, so its parent's name is used; a root such as "/"
// falls back to the whole path.
std::string displayName(const fs::path& p) {
    fs::path name = p.filename();
    if (name.empty()) name = p.parent_path().filename();
    if (name.empty()) name = p;
    return name.string();
}

// The folder that holds `p`, for opening unnamed files and for the wording of errors.
fs::path folderOf(const fs::path& p) {
    // A bare name has an empty parent, so "." is returned to keep open and the messages working.
    fs::path parent = p.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

// Side matters only for ENOENT and EACCES/EPERM, where the target side names the folder of target:
// ENOENT on the target "/a/b/x.jpg" gives "“x.jpg” couldn't be copied because the folder “b”
// doesn't exist."
Error failure(int err, Verb verb, const fs::path& item, Side side, const fs::path& target) {
    std::string sentence = quoted(displayName(item)) + " couldn't be " + verbText(verb);
    switch (err) {
        case ENOSPC:
        case EDQUOT:
            sentence += " because there isn't enough space.";
            break;
        case EEXIST:
        case ENOTEMPTY:
            sentence += " because an item with the same name already exists.";
            break;
        case ENOENT:
            if (side == Side::item)
                sentence += " because there is no such file.";
            else
                sentence += " because the folder " + quoted(displayName(folderOf(target))) + " doesn't exist.";
            break;
        case EACCES:
        case EPERM:
            if (side == Side::item)
                sentence += " because you don't have permission to access it.";
            else
                sentence += " because you don't have permission to access " +
                            quoted(displayName(folderOf(target))) + ".";
            break;
        case EROFS:
            sentence += " because the volume is read only.";
            break;
        case EISDIR:
            sentence += " because it is a folder.";
            break;
        case ENOTDIR:
            sentence += " because a file is in the way of its folder.";
            break;
        case ENAMETOOLONG:
            sentence += " because its name is too long.";
            break;
        case EXDEV:
            sentence += " because it cannot be moved to another volume.";
            break;
        default:
            sentence += " because of an unexpected error (" + std::string(std::strerror(err)) + ").";
            break;
    }
    return Error::posix(err, std::move(sentence));
}

// Errors after which copyData stops using copy_file_range and copies through a buffer instead.
bool isFallbackErrno(int err) {
    return err == EXDEV || err == EOPNOTSUPP || err == ENOSYS || err == EINVAL || err == ENOTTY ||
           err == EBADF || err == ETXTBSY;
}

// Writes all of `src` into the empty file `dst`; returns 0 or the errno of the failure.
int copyData(int src, int dst) {
    // A clone shares the blocks and costs no space.
    if (::ioctl(dst, FICLONE, src) == 0) return 0;
    // A clone refused for lack of space fails at once; any other clone failure falls through to
    // copying.
    if (isOutOfSpaceErrno(errno)) return errno;

    // done is the offset both files have reached; in and out are fresh copies, so the descriptors'
    // own positions are never used.
    off_t done = 0;
    bool kernelCopy = true;
    while (kernelCopy) {
        off_t in = done, out = done;
        // Asks for up to 1 GiB per call; the kernel may copy less and the loop resumes from done.
        ssize_t n = ::copy_file_range(src, &in, dst, &out, 1 << 30, 0);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n == 0) break;  // end of file, or a file system that copies nothing: read to be sure
        if (errno == EINTR) continue;
        // A fallback error leaves done unchanged, so the buffered loop carries on from the same
        // offset.
        if (!isFallbackErrno(errno)) return errno;
        kernelCopy = false;
    }

    // Also runs after a copy_file_range that returned 0, reading in 1 MiB chunks to confirm end of
    // file.
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t got = ::pread(src, buffer.data(), buffer.size(), done);
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (got == 0) return 0;
        if (!writeAllAt(dst, std::string_view(buffer.data(), static_cast<std::size_t>(got)), done)) return errno;
        done += got;
    }
}

// Gives the file `from` the new name `to` in the same folder without replacing anything: a
// no-replace rename, else a hard link and unlink, else (volumes with neither, such as FAT
// through some drivers) a rename after checking that the name is free. Returns 0 or an errno.
int renameWithoutReplacing(const std::string& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    int err = errno;
    // Only "not supported" answers try the next method; EEXIST and any other error are returned as
    // they are.
    if (err != EINVAL && err != ENOSYS) return err;
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    err = errno;
    if (err != EPERM && err != EOPNOTSUPP && err != ENOSYS) return err;
    struct stat existing;
    // A plain rename would replace an existing entry, so a taken name is answered with EEXIST
    // first.
    if (::lstat(to.c_str(), &existing) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// allowUnnamed false forces the temporary-name path; sync false (copyItem with
// Durability::written) skips the fsync of the file and of its folder.
Status copyFile(const fs::path& from, const fs::path& to, Verb verb, bool allowUnnamed = true, bool sync = true) {
    struct stat existing;
    // Fails on an existing target before anything is read; naming the copy later refuses to
    // replace as well.
    if (::lstat(to.c_str(), &existing) == 0) return failure(EEXIST, verb, from, Side::target, to);

    // O_NONBLOCK keeps opening a FIFO or device from blocking; such files are rejected just below.
    UniqueFd src(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!src.valid()) return failure(errno, verb, from, Side::item, to);
    struct stat st;
    if (::fstat(src.get(), &st) != 0) return failure(errno, verb, from, Side::item, to);
    if (S_ISDIR(st.st_mode)) return failure(EISDIR, verb, from, Side::item, to);
    if (!S_ISREG(st.st_mode)) return failure(EINVAL, verb, from, Side::item, to);

    // Prefer an unnamed file: it vanishes by itself if anything below fails or the process dies.
    // Without one the copy is written under a hidden temporary name in the same folder and given
    // its own name only once complete, so no partial file ever carries a photograph's name.
    std::string temporary;
    // When allowUnnamed is false errno is not set here, which is why EOPNOTSUPP is substituted
    // below.
    int fd = allowUnnamed ? ::open(folderOf(to).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600) : -1;
    if (fd < 0) {
        int err = allowUnnamed ? errno : EOPNOTSUPP;
        // Only answers meaning O_TMPFILE is unsupported lead to a temporary name; a missing
        // folder, no permission or no space fails the copy.
        if (err != EOPNOTSUPP && err != EISDIR && err != EINVAL)
            return failure(err, verb, from, Side::target, to);
        temporary = (folderOf(to) / (std::string(temporaryPrefix) + "XXXXXX" + std::string(temporarySuffix))).string();
        // mkostemps replaces the six X before the suffix with random characters and creates the
        // file exclusively.
        fd = ::mkostemps(temporary.data(), static_cast<int>(temporarySuffix.size()), O_CLOEXEC);
        if (fd < 0) return failure(errno, verb, from, Side::target, to);
    }
    // The temporary-name path must unlink its file on every failure; an unnamed file disappears
    // when its descriptor closes.
    const bool named = !temporary.empty();
    UniqueFd dst(fd);

    auto fail = [&](int err) -> Status {
        dst.close();
        if (named) ::unlink(temporary.c_str());
        return failure(err, verb, from, Side::target, to);
    };

    if (int err = copyData(src.get(), dst.get())) return fail(err);
    // Permission bits and times are kept where the volume allows; they carry no data.
    (void)::fchmod(dst.get(), st.st_mode & 0777);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    (void)::futimens(dst.get(), times);
    if (sync && ::fsync(dst.get()) != 0) return fail(errno);
    if (!named) {
        // linkUnnamed never replaces, so a target created since the first check fails here with
        // EEXIST.
        if (int err = linkUnnamed(dst.get(), to)) return fail(err);
    }
    // close can report a late write error; an unnamed copy already has its name by then, so that
    // name is removed.
    if (int err = dst.close()) {
        if (!named) ::unlink(to.c_str());
        return fail(err);
    }
    if (named) {
        if (int err = renameWithoutReplacing(temporary, to)) {
            ::unlink(temporary.c_str());
            return failure(err, verb, from, Side::target, to);
        }
    }
    // Syncs the folder so that the new name itself is durable.
    if (sync) syncFolder(folderOf(to));
    return ok();
}

// Called when a rename fails with EXDEV: a symbolic link is recreated with the same target text, a
// regular file goes through a synced copyFile, and anything else fails with EXDEV; the original is
// unlinked only after that succeeds.
Status moveAcrossVolumes(const fs::path& from, const fs::path& to) {
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0) return failure(errno, Verb::moved, from, Side::item, to);
    if (S_ISLNK(st.st_mode)) {
        // A link's st_size is the length of its target text; 0 falls back to PATH_MAX, plus a byte
        // for the terminator readlink does not write.
        std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        ssize_t n = ::readlink(from.c_str(), target.data(), target.size() - 1);
        if (n < 0) return failure(errno, Verb::moved, from, Side::item, to);
        target[static_cast<size_t>(n)] = '\0';
        if (::symlink(target.data(), to.c_str()) != 0) return failure(errno, Verb::moved, from, Side::target, to);
    } else if (S_ISREG(st.st_mode)) {
        Status copied = copyFile(from, to, Verb::moved);
        if (!copied) return copied;
    } else {
        return failure(EXDEV, Verb::moved, from, Side::item, to);
    }
    // If the original cannot be removed the copy is removed, so the item stays only at from.
    if (::unlink(from.c_str()) != 0) {
        int err = errno;
        ::unlink(to.c_str());
        return failure(err, Verb::moved, from, Side::item, to);
    }
    // Makes the removal of the original durable; for a regular file copyFile has already synced
    // the target folder.
    syncFolder(folderOf(from));
    return ok();
}

}  // namespace

void syncFolder(const fs::path& folder) {
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) ::fsync(dir.get());
}

// Opens "." relative to dir to get a readable descriptor, since fsync refuses an O_PATH
// descriptor.
void syncFolderAt(int dir) {
    if (const UniqueFd listed(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)); listed.valid())
        (void)::fsync(listed.get());
}

int linkUnnamed(int fd, const fs::path& to) {
    if (::linkat(fd, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH) == 0) return 0;
    int err = errno;
    // These are the answers when AT_EMPTY_PATH is refused; EEXIST and other errors are returned as
    // they are.
    if (err != ENOENT && err != EPERM && err != EINVAL) return err;
    // Without the capability for AT_EMPTY_PATH: link through the descriptor's /proc entry.
    std::string proc = "/proc/self/fd/" + std::to_string(fd);
    // AT_SYMLINK_FOLLOW links the file the /proc entry points to rather than the entry itself.
    if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    return errno;
}

int removeTemporaries(const fs::path& folder) {
    int removed = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The name must be prefix, exactly six characters, suffix (9 + 6 + 8 = 23 characters);
        // symlink_status keeps a matching symbolic link from being removed.
        if (name.size() == temporaryPrefix.size() + 6 + temporarySuffix.size() && name.starts_with(temporaryPrefix) &&
            name.ends_with(temporarySuffix) && it->symlink_status(ec).type() == fs::file_type::regular &&
            ::unlink(it->path().c_str()) == 0)
            ++removed;
    }
    return removed;
}

Status copyItem(const fs::path& from, const fs::path& to, Durability durability) {
    return copyFile(from, to, Verb::copied, true, durability == Durability::synced);
}

Status syncItems(const std::vector<fs::path>& items) {
    std::vector<fs::path> folders;
    for (const fs::path& item : items) {
        UniqueFd fd(::open(item.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        // ENOENT is worded on the target side, as the folder of item missing.
        if (!fd.valid() || ::fsync(fd.get()) != 0) return failure(errno, Verb::copied, item, Side::target, item);
        // Each folder is synced once, in the order first seen.
        if (std::find(folders.begin(), folders.end(), folderOf(item)) == folders.end())
            folders.push_back(folderOf(item));
    }
    for (const fs::path& folder : folders) syncFolder(folder);
    return ok();
}

Status detail::copyItemWrittenInPlace(const fs::path& from, const fs::path& to) {
    return copyFile(from, to, Verb::copied, false);
}

Status moveItem(const fs::path& from, const fs::path& to) {
    // Atomic within a volume; an existing target fails with EEXIST rather than being replaced.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return ok();
    int err = errno;
    if (err == EXDEV) return moveAcrossVolumes(from, to);
    if (err == EINVAL || err == ENOSYS) {
        // A file system without no-replace renames: a hard link never replaces either.
        struct stat st;
        // Folders cannot be hard-linked, so they go to the generic failure below.
        if (::lstat(from.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
            if (::link(from.c_str(), to.c_str()) != 0) {
                int linkErr = errno;
                // If hard links are unsupported too, the original rename error is reported; EEXIST
                // blames the target, other link errors the item.
                return failure(linkErr == EPERM || linkErr == EOPNOTSUPP ? err : linkErr, Verb::moved, from,
                               linkErr == EEXIST ? Side::target : Side::item, to);
            }
            if (::unlink(from.c_str()) != 0) {
                int unlinkErr = errno;
                ::unlink(to.c_str());
                return failure(unlinkErr, Verb::moved, from, Side::item, to);
            }
            return ok();
        }
    }
    // Tell a missing original from a missing target folder.
    struct stat st;
    // ENOENT while from still exists means the target's folder is missing; EEXIST and ENOTEMPTY
    // are also on the target side.
    Side side = (err == ENOENT && ::lstat(from.c_str(), &st) == 0) || err == EEXIST || err == ENOTEMPTY
                    ? Side::target
                    : Side::item;
    return failure(err, Verb::moved, from, side, to);
}

// For "/a/b" the parts are "/", "a", "b" and current grows to "/", "/a", "/a/b"; the root and the
// empty part of a trailing slash are skipped.
Status createDirectories(const fs::path& folder) {
    if (folder.empty()) return failure(ENOENT, Verb::created, folder, Side::item, folder);
    fs::path current;
    for (const fs::path& part : folder) {
        current /= part;
        if (part == "/" || part.empty()) continue;
        if (::mkdir(current.c_str(), 0777) == 0) continue;
        int err = errno;
        struct stat st;
        if (err == EEXIST) {
            // An existing entry that is not a folder fails, naming that component.
            if (::stat(current.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
            return failure(EEXIST, Verb::created, current, Side::item, current);
        }
        // A folder that exists but cannot be created again (read-only volume, no permission).
        if (::stat(current.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        return failure(err, Verb::created, current, Side::target, current);
    }
    return ok();
}

}  // namespace talonby::SafeFileOps
