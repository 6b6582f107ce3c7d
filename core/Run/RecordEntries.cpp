/*
 * Filters the entries of a destination's run records before they are acted on. RunOriginals is
 * built from the run's listed photograph paths and answers whether a file is one of those
 * photographs or a sidecar beside one; the two confine overloads drop from a begun shot or a
 * journal replay every entry whose place leads out of the destination or whose original is not the
 * run's, and return a warning for each. When a symbolic link on the way explains why a place leads
 * out, the warning names that link.
 */
#include "Run/RecordEntries.h"

#include <sys/stat.h>

#include <algorithm>

#include "Files/FileNames.h"
#include "Files/InsideFolder.h"
#include "Files/Sidecars.h"

namespace talonby::RecordEntries {

namespace fs = std::filesystem;

namespace {

std::string quoted(const fs::path& p) { return "\u201C" + p.string() + "\u201D"; }

// The first folder on the way to the plain place `place` inside `destination` that is a symbolic
// link; empty when none is.
fs::path linkOnTheWay(const fs::path& destination, const fs::path& place) {
    // A place that is not plain names gives no link, and the walk stops at the first folder that
    // cannot be looked at, such as one that does not exist yet. Example: place a/b/c.jpg checks
    // destination/a, then destination/a/b, and returns a/b when only that one is a link.
    if (!InsideFolder::isPlain(place)) return {};
    fs::path way;
    for (const fs::path& part : place.parent_path()) {
        way /= part;
        struct stat st;
        if (::lstat((destination / way).c_str(), &st) != 0) return {};
        if (S_ISLNK(st.st_mode)) return way;
    }
    return {};
}

std::string leadsOutWarning(const char* what, const fs::path& place, const fs::path& destination) {
    const std::string folder = "\u201C" + FileNames::folderName(destination) + "\u201D";
    // A place behind a link in the destination (a folder the user moved elsewhere and linked) is
    // named as such: the record is not at fault.
    if (const fs::path link = linkOnTheWay(destination, place); !link.empty())
        return std::string("The record of the interrupted run names ") + what + " " + quoted(place) + ", reached through " +
               quoted(link) + ", a link to a folder elsewhere; photographs are filed only into folders inside " +
               folder + ", so it was left alone.";
    // The general wording, used when no link on the way is found.
    return std::string("The record of the interrupted run names ") + what + " " + quoted(place) +
           ", which is not a place inside " + folder + ", so it was left alone.";
}

std::string notTheRunsWarning(const char* what, const fs::path& file) {
    return std::string("The record of the interrupted run names ") + quoted(file) + " as " + what +
           ", but it is not one of the run\u2019s, so it was left alone.";
}

// Whether the copy `to` of `from` may be acted on; else a warning, added to `warnings` once.
bool copyHolds(const fs::path& from, const fs::path& to, const fs::path& destination, const RunOriginals& originals,
               std::vector<std::string>& warnings) {
    std::string warning;
    // The place is checked before the original, so a copy that fails both gets only the leads-out
    // warning.
    if (InsideFolder::leadsOut(destination, to)) warning = leadsOutWarning("a copy at", to, destination);
    else if (!originals.has(from)) warning = notTheRunsWarning("a photograph copied", from);
    else return true;
    // Warnings are compared by their full text, so two copies failing with the same wording give
    // it once.
    if (std::find(warnings.begin(), warnings.end(), warning) == warnings.end()) warnings.push_back(warning);
    return false;
}

// Keeps the sidecars of `list` that are the run's; a warning for each other.
template <class Item, class PathOf>
void keepSidecars(std::vector<Item>& list, PathOf pathOf, const RunOriginals& originals,
                  std::vector<std::string>& warnings) {
    // Unlike copies, each sidecar dropped adds its own warning, with no check for repeats.
    std::erase_if(list, [&](const Item& item) {
        if (originals.isSidecar(pathOf(item))) return false;
        warnings.push_back(notTheRunsWarning("a sidecar", pathOf(item)));
        return true;
    });
}

}  // namespace

// Paths are compared as given, lexically, so the same file named by another spelling counts as
// neither a photograph nor a sidecar.
RunOriginals::RunOriginals(const std::vector<std::string>& sourcePaths) {
    for (const std::string& p : sourcePaths) {
        const fs::path photograph(p);
        photographs_.insert(photograph);
        names_[photograph.parent_path()].push_back(photograph.filename().string());
    }
}

bool RunOriginals::isPhotograph(const fs::path& file) const { return photographs_.count(file) > 0; }

bool RunOriginals::isSidecar(const fs::path& file) const {
    const auto folder = names_.find(file.parent_path());
    // A listed photograph is never its own sidecar, and a file in a folder with no listed
    // photograph is never a sidecar.
    if (folder == names_.end() || isPhotograph(file)) return false;
    // Sidecars::companionNames is given a listing of just this one name; the file counts when any
    // photograph in its folder claims it as a companion.
    const std::vector<std::string> listing{file.filename().string()};
    return std::any_of(folder->second.begin(), folder->second.end(), [&](const std::string& photograph) {
        return !Sidecars::companionNames(photograph, listing).empty();
    });
}

std::vector<std::string> confine(BegunShot& shot, const fs::path& destination, const RunOriginals& originals) {
    std::vector<std::string> warnings;
    std::erase_if(shot.copies, [&](const BegunShot::Copy& c) {
        return !copyHolds(c.from, c.to, destination, originals, warnings);
    });
    // The identity projection returns the path by reference, so keepSidecars works on plain path
    // lists and on indexed pairs alike.
    keepSidecars(shot.sidecars, [](const fs::path& p) -> const fs::path& { return p; }, originals, warnings);
    return warnings;
}

std::vector<std::string> confine(RunJournal::Replay& replay, const fs::path& destination,
                                 const RunOriginals& originals) {
    std::vector<std::string> warnings;
    // Both unfinished copies and copies tied to pending disposals are held to the same test, where
    // an original may be a photograph or one of its sidecars.
    for (auto* copies : {&replay.unfinishedCopies, &replay.pendingCopies})
        std::erase_if(*copies, [&](const RunJournal::Copy& c) {
            return !copyHolds(c.from, c.to, destination, originals, warnings);
        });
    std::erase_if(replay.unfinishedFolders, [&](const fs::path& folder) {
        if (!InsideFolder::leadsOut(destination, folder)) return false;
        warnings.push_back(leadsOutWarning("a folder", folder, destination));
        return true;
    });
    keepSidecars(replay.unfinishedSidecars,
                 [](const std::pair<std::int64_t, fs::path>& s) -> const fs::path& { return s.second; }, originals,
                 warnings);
    std::erase_if(replay.pendingDisposals, [&](const std::pair<std::int64_t, RunJournal::Disposal>& d) {
        // A disposal's original must be a listed photograph itself; a sidecar named as the
        // original is dropped with a warning.
        if (originals.isPhotograph(d.second.original)) return false;
        warnings.push_back(notTheRunsWarning("a photograph for the Trash", d.second.original));
        return true;
    });
    // Sidecars are filtered only on the disposals that survived the step above.
    for (auto& [index, disposal] : replay.pendingDisposals)
        keepSidecars(disposal.sidecars, [](const fs::path& p) -> const fs::path& { return p; }, originals, warnings);
    return warnings;
}

}  // namespace talonby::RecordEntries
