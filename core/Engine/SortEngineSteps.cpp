// The two ways a run files an identified shot: the sort step (into its species folder, or
// _Uncertain below the gate) and the find step (into the folder of the target it matches).
#include <unistd.h>

#include <cstring>
#include <set>

#include "Engine/FilingSupport.h"
#include "Engine/FindFiling.h"
#include "Engine/SortEngineRun.h"
#include "Files/DestinationLayout.h"
#include "Files/ShotRemains.h"
#include "Files/WriteRefusal.h"
#include "Identification/BirdClassifierLabels.h"
#include "Review/ReviewPage.h"
#include "Review/UncertainFolder.h"

namespace talonby {

namespace fs = std::filesystem;

namespace {

// The shot's files after its leader.
std::vector<fs::path> partnersOf(std::vector<fs::path> files) {
    files.erase(files.begin());
    return files;
}

// The folder a shot of `url` goes to in `folder` of the destination (its day folder when the run
// files by day and the day is known).
fs::path shotFolder(const fs::path& destination, const std::string& folder, const SortOptions& options,
                    const PhotoMetadata& metadata, const fs::path& url) {
    auto target = filing::targetFolder(destination, folder, options.dateSubfolders, metadata, url);
    return target ? *target : destination / folder;
}

// What the review page's card of a shot filed into _Uncertain shows, relative to _Uncertain:
// nothing of its own when a browser shows the leader's copy; else the first copy of a partner a
// browser shows (the files made come leader first, then each partner before its sidecars, and no
// sidecar is a picture); else the shot's preview, written beside the page; else nothing (the
// card shows the leader's copy, a clip's player).
std::string pictureOf(const ShotFiling::Filed& placed, const std::vector<std::uint8_t>& preview) {
    const std::string copyName = placed.copy.filename().string();
    if (ReviewPage::showsInBrowser(copyName)) return {};
    for (const fs::path& made : placed.created)
        if (made != placed.copy && made.parent_path() == placed.copy.parent_path() &&
            ReviewPage::showsInBrowser(made.filename().string()))
            return made.filename().string();
    if (preview.empty()) return {};
    auto written = UncertainFolder::writePreview(placed.copy.parent_path(), copyName, preview);
    return written ? *written : std::string();
}

// Takes back the files that filing photograph `i` made (`placed`), but the copies a killed run
// made of it that the run keeps (`begunShot`, as the run found them when it set up): the shot is
// filed again when the run goes on.
void takeBack(const std::optional<BegunShot>& begunShot, const fs::path& destination, std::int64_t i,
              const ShotFiling::Filed& placed) {
    std::set<fs::path> kept;
    if (begunShot && begunShot->index == i)
        for (const BegunShot::Copy& c : begunShot->copies)
            if (c.kept) kept.insert(c.to.is_absolute() ? c.to : destination / c.to);
    for (auto it = placed.created.rbegin(); it != placed.created.rend(); ++it)
        if (!kept.count(*it)) ::unlink(it->c_str());
}

// The warning of a photograph filed into _Uncertain whose line review.csv could not take
// because of `error`; `kept`: the line waits to be added (ReviewSpreadsheet::keep).
std::string rowWarning(const std::string& copyName, const Error& error, bool kept) {
    const std::string why = error.domain == Error::Domain::posix && error.code != 0 ? std::strerror(error.code)
                                                                                      : error.localizedDescription();
    return "Filed " + copyName + " but not " + (kept ? "yet " : "") + "its line in " +
           std::string(DestinationLayout::reviewCSVName) + (kept ? ", which is added once the file can be written" : "") +
           ": " + why;
}

}  // namespace

Status SortEngine::Impl::fileReviewRow(Run& run, const std::string& copyName, const IdentifiedSpecies& species,
                                       bool begunShot) {
    const fs::path& destination = run.input.destination;
    // A shot a killed run had begun may have had its line kept then, and written since.
    if (begunShot && ReviewSpreadsheet::listedNames(destination).count(copyName)) return ok();
    const Status written = appendReviewRow(destination, copyName, species);
    if (written || isOutOfSpace(written.error())) return written;
    const Status kept = ReviewSpreadsheet::keep(destination, ReviewSpreadsheet::line(copyName, species));
    if (!kept && isOutOfSpace(kept.error())) return kept;
    run.warnings.push_back(rowWarning(copyName, written.error(), static_cast<bool>(kept)));
    return ok();
}

bool SortEngine::Impl::destinationRefuses(const Run& run, const Error& error, const fs::path& target) {
    if (!isPermissionDenied(error)) return false;
    // The deepest folder on the way from the destination down to the shot's folder that is
    // there answers for the rest of the way.
    fs::path deepest = run.input.destination, folder = deepest;
    for (const fs::path& part : target.lexically_relative(run.input.destination)) {
        if (part.empty() || part == "." || part == "..") break;
        folder /= part;
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) break;
        deepest = folder;
    }
    std::error_code ec;
    return fs::is_directory(deepest, ec) && WriteRefusal::refuses(deepest);
}

void SortEngine::Impl::failedToFile(Run& run, std::int64_t i, const Error& error) {
    if (ShotRemains::of(run.identifiedFiles(i)).there.empty())
        run.failedGone(noneLeftError(run.shotFiles(i)));
    else
        run.failed(error);
}

Error SortEngine::Impl::noneLeftError(const std::vector<fs::path>& files) {
    std::vector<fs::path> named = files;
    filing::append(named, filing_.sidecarsGone(files));
    return ShotRemains::noneLeftError(named);
}

SortEngine::Impl::Step SortEngine::Impl::sortStep(Run& run, std::int64_t i,
                                                  const ShotClassifier::Classification& classified) {
    const RunInput& input = run.input;
    const fs::path& url = input.paths[static_cast<std::size_t>(i)];
    const std::string fileName = url.filename().string();
    const IdentifiedSpecies& species = classified.species;
    const bool low = run.lowConfidence(species);
    const auto frame = static_cast<std::int64_t>(run.frames.size());
    if (input.options.burstInheritance != BurstInheritance::off)
        run.frames.push_back(
            BurstResolver::Frame{BurstResolver::sequenceNumber(fileName, i), classified.metadata.captureSecond, species.topK});

    // A shot whose filing a killed run had begun goes where its kept copies are.
    const auto kept = filing_.keptFolder();
    const std::string folder = kept ? *kept
                               : low ? std::string(uncertainFolderName)
                                     : BirdClassifierLabels::displayName(species.top.label);
    const bool uncertain = folder == uncertainFolderName;
    // The spreadsheet as it was before this shot's line, so that a shot taken back after its
    // process died takes its line with it.
    Status noted = uncertain ? journal_.spreadsheetSize(i, reviewSpreadsheetSize(input.destination)) : ok();
    auto placed = noted ? filing_.place(url, partnersOf(run.shotFiles(i)), input.destination, folder, input.options,
                                        classified.metadata)
                        : Expected<ShotFiling::Filed>(noted.error());
    if (!placed) {
        if (auto stop = Step::stopFor(placed.error())) return Step{stop, std::nullopt, placed.error().message};
        if (destinationRefuses(run, placed.error(), shotFolder(input.destination, folder, input.options,
                                                                classified.metadata, url)))
            return Step{Step::Stop::refused, std::nullopt};
        failedToFile(run, i, placed.error());
        return Step{};
    }
    const std::size_t warningsBefore = run.warnings.size();
    run.warnings.insert(run.warnings.end(), placed->warnings.begin(), placed->warnings.end());
    if (uncertain) {
        // The page and the spreadsheet name the photograph by its copy's name, which a decision
        // finds it by. Its line is part of filing it: when there is no room for it, the shot goes
        // back and the run stops for a full destination, to file it again once there is room.
        const std::string copyName = placed->copy.filename().string();
        if (Status row = fileReviewRow(run, copyName, species, kept.has_value()); !row) {
            run.warnings.resize(warningsBefore);
            takeBack(run.begunShot, input.destination, i, *placed);
            return Step{Step::Stop::full, std::nullopt};
        }
        ++run.sort.unidentified;
        ++run.unidentified;
        if (input.options.burstInheritance != BurstInheritance::off) run.uncertainCopies[frame] = placed->copy;
        run.reviewRows.push_back(
            ReviewPage::Row{copyName, species.topK, pictureOf(*placed, classified.preview), ReviewPage::newRowID()});
    } else {
        ++run.sort.sorted;
        ++run.perSpecies[folder];
    }
    if (low) ++run.sort.lowConfidence;
    return Step{std::nullopt, std::move(*placed)};
}

SortEngine::Impl::Step SortEngine::Impl::findStep(Run& run, std::int64_t i,
                                                  const ShotClassifier::Classification& classified) {
    const RunInput& input = run.input;
    const IdentifiedSpecies& species = classified.species;
    const bool low = run.lowConfidence(species);
    const BirdSpecies* target = nullptr;
    // A shot whose filing a killed run had begun is a match already: it goes where its kept
    // copies are (ShotFiling::place files it there), its names never changed.
    const auto kept = filing_.keptFolder();
    if (!low && !kept)
        for (const BirdSpecies& candidate : input.targetSpecies)
            if (FindFiling::matches(species, candidate)) {
                target = &candidate;
                break;
            }
    if (!target && !kept) {
        ++run.find.scanned;
        if (low) ++run.find.lowConfidence;
        return Step{};
    }
    const fs::path& url = input.paths[static_cast<std::size_t>(i)];
    SortOptions keptOptions = input.options;
    keptOptions.rename = false;
    auto placed = kept ? filing_.place(url, partnersOf(run.shotFiles(i)), input.destination, *kept, keptOptions,
                                       classified.metadata)
                       : FindFiling::place(filing_, url, partnersOf(run.shotFiles(i)), input.destination, *target,
                                           input.options, classified.metadata);
    if (!placed) {
        if (auto stop = Step::stopFor(placed.error())) return Step{stop, std::nullopt, placed.error().message};
        if (target && destinationRefuses(run, placed.error(),
                                         shotFolder(input.destination, FindFiling::folderName(*target), input.options,
                                                    classified.metadata, url)))
            return Step{Step::Stop::refused, std::nullopt};
        failedToFile(run, i, placed.error());
        ++run.find.scanned;
        return Step{};
    }
    run.warnings.insert(run.warnings.end(), placed->warnings.begin(), placed->warnings.end());
    ++run.find.matched;
    ++run.find.scanned;
    return Step{std::nullopt, std::move(*placed)};
}

}  // namespace talonby
