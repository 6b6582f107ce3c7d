#include "Files/Trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "Files/FileNames.h"
#include "Files/SafeFileOps.h"
#include "Util/BaseDirectories.h"
#include "Util/FolderPath.h"
#include "Util/UniqueFd.h"
#include "Util/WriteAll.h"

namespace talonby::Trash {

namespace fs = std::filesystem;

std::string Failure::localizedDescription() const {
    return "Kept " + path + " \u2014 couldn't move it to the Trash: " + underlying;
}

Error Failure::error(std::optional<Error> cause) const {
    Error e = Error::app(notTrashableCode, localizedDescription());
    return cause ? e.causedBy(std::move(*cause)) : e;
}

namespace {

constexpr int noTrashCode = ENOTSUP;

std::string quoted(const std::string& name) { return "\u201C" + name + "\u201D"; }

// The sentence for a failed step on the item named `name`.
Error cause(int err, const std::string& name) {
    std::string text;
    switch (err) {
        case ENOENT: text = "The file " + quoted(name) + " doesn't exist."; break;
        case EACCES:
        case EPERM: text = "You don't have permission to move " + quoted(name) + "."; break;
        case EROFS: text = "The volume is read only."; break;
        case ENOSPC:
        case EDQUOT: text = "There isn't enough space for the Trash's record of " + quoted(name) + "."; break;
        case noTrashCode: text = "There is no Trash on the volume that holds " + quoted(name) + "."; break;
        default: text = "The operation couldn't be completed. (" + std::string(std::strerror(err)) + ")"; break;
    }
    return Error::posix(err, std::move(text));
}

struct Place {
    fs::path folder;       // the Trash folder holding files/ and info/
    fs::path topdir;       // for a volume's Trash: the volume's top folder; empty for the home Trash
};

// The device of `p`, or of its nearest existing ancestor.
std::optional<dev_t> deviceOf(fs::path p) {
    for (;;) {
        struct stat st;
        if (::stat(p.c_str(), &st) == 0) return st.st_dev;
        fs::path parent = p.parent_path();
        if (parent == p || parent.empty()) return std::nullopt;
        p = parent;
    }
}

// Creates `p` and its missing parents with mode 0700; true when it is a folder afterwards.
bool makeFolders(const fs::path& p) {
    struct stat st;
    if (::stat(p.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    fs::path parent = p.parent_path();
    if (parent != p && !parent.empty() && !makeFolders(parent)) return false;
    if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// True when `p` is a real folder (not a link) owned by this user, creating it (0700) if missing.
bool ownFolder(const fs::path& p) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) {
        if (errno != ENOENT || ::mkdir(p.c_str(), 0700) != 0) return false;
        if (::lstat(p.c_str(), &st) != 0) return false;
    }
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

// The top folder of the volume that holds the folder `folder` (of device `dev`).
fs::path topdirOf(fs::path folder, dev_t dev) {
    for (;;) {
        fs::path parent = folder.parent_path();
        struct stat st;
        if (parent == folder || parent.empty() || ::stat(parent.c_str(), &st) != 0 || st.st_dev != dev) return folder;
        folder = parent;
    }
}

// The Trash folder for an item of device `dev` in the folder `folder` (resolved), or the errno.
Expected<Place> placeFor(const fs::path& folder, dev_t dev) {
    if (auto home = BaseDirectories::dataHome()) {
        fs::path trash = *home / "Trash";
        if (deviceOf(trash) == dev) {
            if (!makeFolders(trash)) return Error::posix(errno ? errno : EACCES, "");
            return Place{trash, {}};
        }
    }
    const fs::path topdir = topdirOf(folder, dev);
    const std::string uid = std::to_string(::getuid());
    struct stat st;
    const fs::path shared = topdir / ".Trash";
    if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        if (ownFolder(shared / uid)) return Place{shared / uid, topdir};
    }
    const fs::path own = topdir / (".Trash-" + uid);
    if (ownFolder(own)) return Place{own, topdir};
    int err = errno == EROFS || errno == EACCES || errno == EPERM ? errno : noTrashCode;
    return Error::posix(err, "");
}

// The path as a .trashinfo file writes it: bytes outside the unreserved set and "/" as %XX.
std::string escapePath(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string deletionDate() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// Candidate names in the Trash: the item's own name, then "stem.2.ext", "stem.3.ext", ...
// shortened so that name + ".trashinfo" fits in one directory entry.
std::string candidateName(const std::string& name, int n) {
    std::string stem = FileNames::stem(name);
    std::string ext = FileNames::extension(name);
    std::string suffix = (n > 1 ? "." + std::to_string(n) : "") + (ext.empty() ? "" : "." + ext);
    const std::size_t limit = 255 - std::strlen(".trashinfo");
    if (stem.size() + suffix.size() > limit) {
        std::size_t keep = suffix.size() < limit ? limit - suffix.size() : 1;
        stem.resize(std::min(stem.size(), keep));
        // Do not end inside a UTF-8 sequence.
        while (!stem.empty() && (static_cast<unsigned char>(stem.back()) & 0xC0) == 0x80) stem.pop_back();
        if (!stem.empty() && (static_cast<unsigned char>(stem.back()) & 0x80)) stem.pop_back();
        if (suffix.size() >= limit) suffix = n > 1 ? "." + std::to_string(n) : "";
    }
    return stem + suffix;
}

// Gives `from` the free name `to` without replacing anything; 0 or an errno.
int renameFree(const fs::path& from, const fs::path& to, bool directory) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL || directory) return errno;
    // A volume without no-replace renames: link, then unlink the old name.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    if (::unlink(from.c_str()) != 0) {
        const int err = errno;
        ::unlink(to.c_str());
        return err;
    }
    return 0;
}

// The record of an item, written whole before it gets its name: an unnamed file in info/ where
// the volume has them, else a file under a hidden temporary name there (which no Trash reader
// takes for a record). It is named before the item moves into files/, as the Trash standard
// orders it, so a process killed at any point leaves no item in files/ without its record.
// Ending it drops whatever is left of it: the unnamed file, or the temporary name.
class PendingRecord {
public:
    PendingRecord() = default;
    PendingRecord(const PendingRecord&) = delete;
    PendingRecord& operator=(const PendingRecord&) = delete;
    ~PendingRecord() { drop(); }

    // Writes `text` into a new record in the folder `info`, synced; 0 or the errno of the failure.
    int write(const fs::path& info, const std::string& text) {
        fd_.reset(::open(info.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
        if (!fd_.valid()) {
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
            temporary_ = (info / ".talonby-XXXXXX.partial").string();
            fd_.reset(::mkostemps(temporary_.data(), 8, O_CLOEXEC));
            if (!fd_.valid()) {
                const int err = errno;
                temporary_.clear();
                return err;
            }
        }
        if (!writeAll(fd_.get(), text) || ::fsync(fd_.get()) != 0) return errno;
        // A named record is complete once closed; an unnamed one stays open until it is named.
        if (!temporary_.empty()) return fd_.close();
        return 0;
    }

    // Names the record `to` without replacing anything; 0 or an errno (EEXIST when the name is
    // taken).
    int name(const fs::path& to) const {
        if (temporary_.empty()) return SafeFileOps::linkUnnamed(fd_.get(), to);
        int err = ::link(temporary_.c_str(), to.c_str()) == 0 ? 0 : errno;
        if (err == EPERM || err == EOPNOTSUPP || err == ENOSYS) err = renameFree(temporary_, to, false);
        return err;
    }

    // Closes the unnamed file, or removes the temporary name.
    void drop() {
        fd_.reset();
        if (!temporary_.empty()) ::unlink(temporary_.c_str());
        temporary_.clear();
    }

private:
    UniqueFd fd_;
    std::string temporary_;  // empty for an unnamed record
};

// Where a move into the Trash ended: the item's path there, or the errno of the failure (the
// item is then where it was, and no record of it is left).
struct Moved {
    std::optional<fs::path> target;
    int err = 0;
};

// Whether the record `infoPath` is one that a move of the same item left behind when its process
// died between naming it and moving the item: it records `pathLine` and files/ holds nothing
// under its name.
bool leftBehindFor(const fs::path& infoPath, const fs::path& target, const std::string& pathLine) {
    struct stat st;
    if (::lstat(target.c_str(), &st) == 0 || errno != ENOENT) return false;
    UniqueFd fd(::open(infoPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 65536) return false;
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    if (::read(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) return false;
    return text.find("\n" + pathLine + "\n") != std::string::npos;
}

// Names `record` after the first candidate name that is free both as a record in `info` and in
// `files`, then moves `item` into `files` under that name. A record that the same item's
// interrupted move left behind is taken over; where the item cannot move, its record goes again.
Moved moveIn(const fs::path& item, bool directory, const fs::path& files, const fs::path& info,
             PendingRecord& record, const std::string& pathLine) {
    const std::string name = item.filename().string();
    for (int n = 1; n < 10000; ++n) {
        const std::string candidate = candidateName(name, n);
        const fs::path infoPath = info / (candidate + ".trashinfo");
        const fs::path target = files / candidate;
        struct stat taken;
        if (::lstat(target.c_str(), &taken) == 0) continue;  // another item, or a leftover without its record
        int err = record.name(infoPath);
        if (err == EEXIST && leftBehindFor(infoPath, target, pathLine) && ::unlink(infoPath.c_str()) == 0)
            err = record.name(infoPath);
        if (err == EEXIST) continue;  // a record of another item
        if (err) return {std::nullopt, err};
        SafeFileOps::syncFolder(info);
        if (int moved = renameFree(item, target, directory)) {
            ::unlink(infoPath.c_str());
            if (moved == EEXIST || moved == ENOTEMPTY) continue;  // taken meanwhile
            return {std::nullopt, moved};
        }
        return {target, 0};
    }
    return {std::nullopt, EEXIST};
}

// The Trash folders that may hold an item of device `dev` in the folder `folder` (resolved), as
// placeFor picks them, those that exist only; nothing is made.
std::vector<Place> existingPlacesFor(const fs::path& folder, dev_t dev) {
    std::vector<Place> places;
    struct stat st;
    if (auto home = BaseDirectories::dataHome()) {
        const fs::path trash = *home / "Trash";
        if (deviceOf(trash) == dev) {
            if (::lstat(trash.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) places.push_back(Place{trash, {}});
            return places;
        }
    }
    const fs::path topdir = topdirOf(folder, dev);
    const std::string uid = std::to_string(::getuid());
    for (const fs::path& trash : {topdir / ".Trash" / uid, topdir / (".Trash-" + uid)})
        if (::lstat(trash.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) places.push_back(Place{trash, topdir});
    return places;
}

}  // namespace

int forgetUnmoved(const fs::path& url) {
    const fs::path item = FolderPath::canonical(url, FolderPath::Links::kept);
    const std::string name = item.filename().string();
    struct stat st;
    if (name.empty() || ::lstat(item.c_str(), &st) != 0) return 0;
    const fs::path folder = FolderPath::canonical(item.parent_path(), FolderPath::Links::resolved);
    const fs::path original = folder / name;
    int removed = 0;
    for (const Place& place : existingPlacesFor(folder, st.st_dev)) {
        const std::string recorded =
            place.topdir.empty() ? original.string() : original.lexically_relative(place.topdir).string();
        const std::string pathLine = "Path=" + escapePath(recorded);
        const fs::path files = place.folder / "files", info = place.folder / "info";
        // A move takes the first name free in both folders, so its record is at or before the
        // first name that neither holds.
        for (int n = 1; n < 10000; ++n) {
            const std::string candidate = candidateName(name, n);
            const fs::path infoPath = info / (candidate + ".trashinfo"), target = files / candidate;
            struct stat taken;
            if (::lstat(infoPath.c_str(), &taken) != 0 && ::lstat(target.c_str(), &taken) != 0) break;
            if (leftBehindFor(infoPath, target, pathLine) && ::unlink(infoPath.c_str()) == 0) ++removed;
        }
    }
    return removed;
}

Expected<std::optional<fs::path>> trash(const fs::path& url) {
    const fs::path item = FolderPath::canonical(url, FolderPath::Links::kept);
    const std::string name = item.filename().string();
    Failure failure{Failure::Kind::notTrashable, name.empty() ? url.string() : name, ""};
    auto fail = [&](int err) -> Error {
        Error why = cause(err, failure.path);
        failure.underlying = why.message;
        return failure.error(why);
    };

    struct stat st;
    if (name.empty() || item == item.root_path()) return fail(EINVAL);
    if (::lstat(item.c_str(), &st) != 0) return fail(errno);
    // An item on a read-only mount cannot leave its folder, whichever Trash would take it.
    if (struct statvfs vfs; ::statvfs(item.parent_path().c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY)) {
        std::string folderName = item.parent_path().filename().string();
        if (folderName.empty()) folderName = item.parent_path().string();
        Error why = Error::posix(EROFS, "The folder \u201C" + folderName + "\u201D is on a read-only volume.");
        failure.underlying = why.message;
        return failure.error(why);
    }

    // The item's folder with links resolved, so its volume is found from where it really is.
    const fs::path folder = FolderPath::canonical(item.parent_path(), FolderPath::Links::resolved);
    const fs::path original = folder / name;

    auto place = placeFor(folder, st.st_dev);
    if (!place) return fail(place.error().code);
    // The Trash itself, or a folder holding it, cannot go into it.
    const std::string trashText = place->folder.string() + "/", originalText = original.string() + "/";
    if (trashText.compare(0, originalText.size(), originalText) == 0) return fail(EINVAL);

    const fs::path files = place->folder / "files", info = place->folder / "info";
    for (const fs::path& p : {files, info})
        if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) return fail(errno);

    // Paths in a volume's Trash are relative to the volume's top folder.
    const std::string recorded =
        place->topdir.empty() ? original.string() : original.lexically_relative(place->topdir).string();
    const std::string pathLine = "Path=" + escapePath(recorded);
    PendingRecord record;
    if (int err = record.write(info, "[Trash Info]\n" + pathLine + "\nDeletionDate=" + deletionDate() + "\n"))
        return fail(err);

    const Moved moved = moveIn(item, S_ISDIR(st.st_mode), files, info, record, pathLine);
    record.drop();
    if (!moved.target) return fail(moved.err);
    return std::optional<fs::path>(*moved.target);
}

}  // namespace talonby::Trash
