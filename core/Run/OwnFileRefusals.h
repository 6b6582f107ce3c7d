#pragma once
// What a run tells the user of the program's own files and folders in its destination that are
// not what the program would have made (OwnFiles), and so are left alone: settling, resuming and
// filing do nothing through them, and the user is told which and what to do.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Models/Error.h"

namespace talonby::OwnFileRefusals {

// The error of a destination whose `_Paused` is there but is not a folder of the program's own (a
// symbolic link, a file): no run files into it (domain app, code Error::appNotOwnFile). None when
// it is a real folder or is not there.
std::optional<Error> pausedFolder(const std::filesystem::path& destination);

// A warning for each file of the program's own that stands in `destination` but is left alone:
// in `_Paused`, a run's journal or record, the paused-run record, the kept review lines or review
// page and the room set aside, that is not a regular file, or (those read whole) is larger than
// OwnFiles::recordLimit; `_Uncertain/review.csv` that is not a regular file with one link.
std::vector<std::string> files(const std::filesystem::path& destination);

}  // namespace talonby::OwnFileRefusals
