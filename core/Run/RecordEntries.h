#pragma once
// The entries of a destination's run records (a killed run's journal and record, the paused-run
// record's begun shot) that settling and a resumed run act on, held to what the run may touch.
// A destination may come from elsewhere, so its records are input like any file:
//
// - a copy or a folder they name is a place inside the destination named by plain names, with
//   no symbolic link (nor file) where a folder on its way stands (InsideFolder::leadsOut);
// - an original they name (a copy's, one due for the Trash) is one of the run's photographs (the
//   record's list), and a sidecar they name is a sidecar beside one of those (same folder, named
//   after the photograph's whole name or its stem, Sidecars::companionNames).
//
// An entry that fails is left out, so nothing is done to what it names, and a warning names it;
// the rest of the record settles and resumes as it would.
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Run/BegunShot.h"
#include "Run/RunJournal.h"

namespace talonby::RecordEntries {

// The photographs of `record` that are not held to `source`, the folder they were listed from: a
// photograph lies below it by plain names, with no symbolic link on the way nor at its place. Gives
// the indexes of any other (for PausedRun::dropPhotographs, so that it is neither filed nor sent to
// the Trash) and adds a warning naming each to `warnings`.
std::vector<std::size_t> outsideSource(const PausedRun& record, const std::filesystem::path& source,
                                       std::vector<std::string>& warnings);

// The files a run may act on as originals: its photographs, and the sidecars beside them.
class RunOriginals {
public:
    explicit RunOriginals(const std::vector<std::string>& sourcePaths);
    bool isPhotograph(const std::filesystem::path& file) const;
    bool isSidecar(const std::filesystem::path& file) const;
    bool has(const std::filesystem::path& file) const { return isPhotograph(file) || isSidecar(file); }

private:
    std::set<std::filesystem::path> photographs_;
    std::map<std::filesystem::path, std::vector<std::string>> names_;  // folder -> its photographs' names
};

// Leaves out of `shot` each copy whose place leads out of `destination` or whose original is not
// one of `originals`, and each sidecar that is not one of their sidecars; a warning for each.
std::vector<std::string> confine(BegunShot& shot, const std::filesystem::path& destination,
                                 const RunOriginals& originals);

// The same for what a journal says: the copies, folders and sidecars of the photographs in
// flight, and the originals due for the Trash (a photograph, with sidecars of the run's
// photographs) with the copies that tell them.
std::vector<std::string> confine(RunJournal::Replay& replay, const std::filesystem::path& destination,
                                 const RunOriginals& originals);

}  // namespace talonby::RecordEntries
