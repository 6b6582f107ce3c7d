#pragma once
// Whether an original that a copy was made of is still that file, before anything is done to it
// on the copy's account (sent to the Trash, or its copy given up for it): a camera reuses its
// file names, so another photograph may have taken the name since.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <sys/stat.h>

namespace talonby::CopiedOriginal {

// A file as it was when copied: its size and modification time (nanoseconds since the epoch).
struct Identity {
    std::uintmax_t size = 0;
    std::int64_t modifiedNanoseconds = 0;
    bool operator==(const Identity&) const = default;
};

// The identity of the regular file at `file` (its entry looked at, not followed); none when
// there is none.
std::optional<Identity> of(const std::filesystem::path& file);
// The identity that the entry `st` gives.
Identity identityOf(const struct stat& st);

enum class State {
    same,   // still the file that was copied
    gone,   // nothing is at its path
    other,  // another file (or something that is not a regular file) has its path
};

// What is at `original` now, against `copied`, its identity when `copy` was made of it: the same
// file when its size and modification time are as recorded, or, when only its time differs (a
// file touched, a volume that keeps coarser times), when its bytes are those of `copy`. Reads
// the two files only in that case.
State stateOf(const std::filesystem::path& original, const Identity& copied, const std::filesystem::path& copy);

// Whether a file of identity `copy` is the whole copy of an original whose identity was `copied`
// when it was copied: a copy keeps the original's size and modification time, the latter within
// the two seconds that the coarsest volumes (FAT) keep.
bool isCopyOf(const Identity& copy, const Identity& copied);
// Whether the regular file at `copy` is such a copy.
bool isWholeCopy(const std::filesystem::path& copy, const Identity& copied);

// Whether `copy`, made of an original whose identity was `copied`, still stands: a regular file
// (its entry looked at, not followed) of the original's size. An original goes to the Trash only
// while its copy stands.
bool copyStands(const std::filesystem::path& copy, const Identity& copied);
// Whether `copy` is a regular file (its entry looked at, not followed) holding the bytes of
// `original`, both of the size `copied` gives: what a run whose process died asks before an
// original goes to the Trash on its copy's account. Reads the two files side by side, a block at
// a time, and stops at the first difference.
bool copyHoldsOriginal(const std::filesystem::path& copy, const std::filesystem::path& original,
                       const Identity& copied);

// "Left IMG_0002.JPG in “100CANON”: it is no longer the file that was copied, so it was not moved
// to the Trash."
std::string notTrashedWarning(const std::filesystem::path& original);
// "Left IMG_0002.JPG in “100CANON”: no copy of it is known in the destination, so it was not
// moved to the Trash." (a record that names it for the Trash without a copy that vouches for it)
std::string noCopyWarning(const std::filesystem::path& original);
// "Left IMG_0002.JPG in “100CANON”: its copy “Robin/IMG_0002.JPG” is no longer in the
// destination, so it was not moved to the Trash." (`copyShown`: the copy as the user finds it
// in the destination.)
std::string copyGoneWarning(const std::filesystem::path& original, const std::filesystem::path& copyShown);
// "Left IMG_0002.JPG in “100CANON”: its copy “Robin/IMG_0002.JPG” in the destination does not
// hold the same photograph, so it was not moved to the Trash."
std::string copyDiffersWarning(const std::filesystem::path& original, const std::filesystem::path& copyShown);

}  // namespace talonby::CopiedOriginal
