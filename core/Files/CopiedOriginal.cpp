/*
 * Checks whether an original still matches the identity (size and nanosecond modification time)
 * recorded when it was copied, and whether its copy still stands, and builds the sentences shown
 * when an original is left in place. Identities come from lstat, so a symbolic link is never taken
 * for a regular file. Files are read only when sizes agree but times differ, or when a copy's
 * bytes must vouch for an original; both files are then compared side by side in 64 KiB blocks.
 */
#include "Files/CopiedOriginal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>

#include "Files/FileNames.h"
#include "Util/UniqueFd.h"

namespace talonby::CopiedOriginal {

namespace fs = std::filesystem;

namespace {

// Reads up to `size` bytes into `buffer`; how many were read, or -1 on a failed read.
ssize_t readSome(int fd, char* buffer, std::size_t size) {
    ssize_t n;
    // A read cut short by a signal is retried rather than reported as a failure.
    do n = ::read(fd, buffer, size);
    while (n < 0 && errno == EINTR);
    return n;
}

// Whether the files `a` and `b`, both of `size` bytes, hold the same bytes.
bool sameBytes(const fs::path& a, const fs::path& b, std::uintmax_t size) {
    // O_NOFOLLOW makes the open fail on a symbolic link, so a link at either path makes the files
    // count as different.
    const UniqueFd fa(::open(a.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    const UniqueFd fb(::open(b.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fa.valid() || !fb.valid()) return false;
    static constexpr std::size_t chunk = 1 << 16;
    std::array<char, chunk> ba, bb;
    std::uintmax_t compared = 0;
    while (compared < size) {
        const ssize_t na = readSome(fa.get(), ba.data(), chunk);
        if (na <= 0) return false;
        ssize_t nb = 0;
        // A read may return fewer bytes than asked, so `b` is read until it matches the count `a`
        // gave; if `b` ends first, the files differ.
        while (nb < na) {
            const ssize_t more = readSome(fb.get(), bb.data() + nb, static_cast<std::size_t>(na - nb));
            if (more <= 0) return false;
            nb += more;
        }
        if (!std::equal(ba.begin(), ba.begin() + na, bb.begin())) return false;
        compared += static_cast<std::uintmax_t>(na);
    }
    // Neither holds more than the size said.
    char extra;
    // After `size` bytes, one more read of each must hit the end, so a file that has grown since
    // its size was taken counts as different.
    return compared == size && readSome(fa.get(), &extra, 1) == 0 && readSome(fb.get(), &extra, 1) == 0;
}

}  // namespace

Identity identityOf(const struct stat& st) {
    // Seconds and nanoseconds make one count: 12 s and 500 ns give 12000000500.
    return Identity{static_cast<std::uintmax_t>(st.st_size),
                    static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

std::optional<Identity> of(const fs::path& file) {
    struct stat st;
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return identityOf(st);
}

State stateOf(const fs::path& original, const Identity& copied, const fs::path& copy) {
    struct stat st;
    // The first lstat separates a missing path (gone) from any other failure, such as a denied
    // lookup, which counts as another file.
    if (::lstat(original.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? State::gone : State::other;
    const auto now = of(original);
    // A size change or a non-regular file settles it as another file without reading anything.
    if (!now || now->size != copied.size) return State::other;
    if (now->modifiedNanoseconds == copied.modifiedNanoseconds) return State::same;
    const auto copyNow = of(copy);
    // When only the time differs, the copy must still be a regular file of the recorded size
    // before the bytes of both are compared.
    return copyNow && copyNow->size == copied.size && sameBytes(original, copy, copied.size) ? State::same
                                                                                            : State::other;
}

bool isCopyOf(const Identity& copy, const Identity& copied) {
    // With equal sizes, times 1.5 s apart still match; times 2.5 s apart do not.
    return copy.size == copied.size && std::llabs(copy.modifiedNanoseconds - copied.modifiedNanoseconds) <= 2'000'000'000LL;
}

bool isWholeCopy(const fs::path& copy, const Identity& copied) {
    const auto now = of(copy);
    return now && isCopyOf(*now, copied);
}

bool copyStands(const fs::path& copy, const Identity& copied) {
    const auto now = of(copy);
    return now && now->size == copied.size;
}

bool copyHoldsOriginal(const fs::path& copy, const fs::path& original, const Identity& copied) {
    const auto copyNow = of(copy), originalNow = of(original);
    return copyNow && originalNow && copyNow->size == copied.size && originalNow->size == copied.size &&
           sameBytes(original, copy, copied.size);
}

namespace {

std::string leftIn(const fs::path& original) {
    const fs::path folder = original.has_parent_path() ? original.parent_path() : fs::path(".");
    return "Left " + original.filename().string() + " in \u201C" + FileNames::folderName(folder) + "\u201D: ";
}

}  // namespace

std::string notTrashedWarning(const fs::path& original) {
    return leftIn(original) + "it is no longer the file that was copied, so it was not moved to the Trash.";
}

std::string noCopyWarning(const fs::path& original) {
    return leftIn(original) + "no copy of it is known in the destination, so it was not moved to the Trash.";
}

std::string copyGoneWarning(const fs::path& original, const fs::path& copyShown) {
    return leftIn(original) + "its copy \u201C" + copyShown.string() +
           "\u201D is no longer in the destination, so it was not moved to the Trash.";
}

std::string copyDiffersWarning(const fs::path& original, const fs::path& copyShown) {
    return leftIn(original) + "its copy \u201C" + copyShown.string() +
           "\u201D in the destination does not hold the same photograph, so it was not moved to the Trash.";
}

}  // namespace talonby::CopiedOriginal
