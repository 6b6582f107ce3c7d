/*
 * Checks the program's own files and folders in a destination against what OwnFiles accepts, and
 * turns each one it refuses into a user-facing message. `pausedFolder` reports one Error for a
 * `_Paused` that cannot be opened as the program's folder. `files` opens `_Paused` without
 * creating it, tests only the entries whose names belong to a run, and then tests
 * `_Uncertain/review.csv`. Entries that simply cannot be opened for another reason produce no
 * message.
 */
#include "Run/OwnFileRefusals.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "Files/DestinationLayout.h"
#include "Files/OwnFiles.h"
#include "Review/ReviewSpreadsheet.h"
#include "Run/PausedRun.h"
#include "Run/PendingReviewPage.h"
#include "Run/RunJournal.h"

namespace talonby::OwnFileRefusals {

namespace fs = std::filesystem;

namespace {

// What the entry `name` of the folder `dir` is not, as OwnFiles says it (0 when it is a file the
// program would have made): `bounded`, read whole; `single`, cut or rewritten in place.
int refusalOf(int dir, const std::string& name, bool bounded, bool single) {
    int error = 0;
    // `single` is handed to OwnFiles so that a file that is cut or rewritten in place is held to
    // its stricter test.
    const UniqueFd fd = OwnFiles::openFile(dir, name, O_RDONLY, single, error);
    // Only a failure that OwnFiles counts as a refusal is returned; any other failed open gives 0,
    // so it is not reported here.
    if (!fd.valid()) return OwnFiles::isRefusal(error) ? error : 0;
    struct stat st;
    // The size is checked only for files that are read whole; if fstat fails, the file is not
    // reported.
    if (bounded && ::fstat(fd.get(), &st) == 0 && static_cast<std::uintmax_t>(st.st_size) > OwnFiles::recordLimit)
        return EFBIG;
    return 0;
}

}  // namespace

std::optional<Error> pausedFolder(const fs::path& destination) {
    int error = 0;
    // A folder that opens, or a failure that is not a refusal (such as there being no `_Paused` at
    // all), gives none.
    if (PausedRun::openFolder(destination, false, error).valid() || !OwnFiles::isRefusal(error)) return std::nullopt;
    return Error::app(Error::appNotOwnFile, OwnFiles::refusal(PausedRun::folderName, destination, error));
}

std::vector<std::string> files(const fs::path& destination) {
    std::vector<std::string> warnings;
    int error = 0;
    const fs::path paused = destination / PausedRun::folderName;
    if (const UniqueFd dir = PausedRun::openFolder(destination, false, error); dir.valid()) {
        for (const std::string& name : OwnFiles::names(dir.get())) {
            const bool journal = name.ends_with(RunJournal::journalSuffix);
            const bool record = name.ends_with(RunJournal::recordSuffix) || name == PausedRun::fileName ||
                                name == ReviewSpreadsheet::keptName || name == PendingReviewPage::fileName;
            // Entries with any other name in `_Paused` are not examined.
            if (!journal && !record && name != PausedRun::spareName) continue;
            // Records are bounded because they are read whole; journals are not. The spare file is
            // the one entry opened as `single`.
            if (const int refused = refusalOf(dir.get(), name, record, name == PausedRun::spareName))
                warnings.push_back(OwnFiles::refusal(name, paused, refused));
        }
    }
    const fs::path uncertain = DestinationLayout::uncertainFolder(destination);
    // review.csv is tested as rewritten in place but not bounded, because it is not read whole.
    if (const UniqueFd dir = OwnFiles::openFolder(uncertain, error); dir.valid())
        if (const int refused = refusalOf(dir.get(), std::string(DestinationLayout::reviewCSVName), false, true))
            warnings.push_back(OwnFiles::refusal(DestinationLayout::reviewCSVName, uncertain, refused));
    return warnings;
}

}  // namespace talonby::OwnFileRefusals
