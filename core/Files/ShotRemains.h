#pragma once
// What is left on the disk of a shot of a run's list when the run comes to file it: the files of
// the shot still there and those gone since the list was made (deleted, renamed or moved away),
// and the sentences that say a file or a whole shot is gone. A shot is filed from what is left of
// it, as the shot of those files would be had the list been made now: the first file still there
// leads it.
#include <filesystem>
#include <vector>

#include "Models/Error.h"

namespace talonby::ShotRemains {

struct Remains {
    std::vector<std::filesystem::path> there;  // in the shot's order
    std::vector<std::filesystem::path> gone;   // in the shot's order
    bool operator==(const Remains&) const = default;
};

// Looks at the entry of each of `files` (the shot's leader first), reading none of them: a file
// whose path no longer leads to an entry (or to a folder on its way) is gone; one that cannot be
// looked at for another reason counts as there, and its copy says what is wrong with it.
Remains of(const std::vector<std::filesystem::path>& files);

// The file `file` is gone: "“IMG_0002.DNG” is no longer in “100CANON”." (posix ENOENT).
Error goneError(const std::filesystem::path& file);
// No file of the shot of `files` is left: a sentence naming each of them and their folder, as
// "“IMG_0002.DNG” and “IMG_0002.JPG” are no longer in “100CANON”." (posix ENOENT).
Error noneLeftError(const std::vector<std::filesystem::path>& files);

}  // namespace talonby::ShotRemains
