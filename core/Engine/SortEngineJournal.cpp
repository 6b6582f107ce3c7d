// What a run records while it goes (its journal, RunJournal): the run as a paused-run record, and
// each photograph as it is finished, before the originals of its shot go to the Trash.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

#include "Engine/SortEngineRun.h"
#include "Files/DestinationLayout.h"
#include "Identification/CallLevel.h"

namespace talonby {

namespace fs = std::filesystem;

// Builds the paused-run record for a run stopped at photograph `stoppedAt`. Options and mode are
// stored as their stored-text forms, the counts come from the run and carriedOf(run), and the
// begun shot is kept only when it is the shot at the stop index.
PausedRun SortEngine::Impl::recordOf(const Run& run, std::int64_t stoppedAt) const {
    const RunInput& input = run.input;
    PausedRun record;
    record.version = PausedRun::currentVersion;
    record.pausedAt = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    // Every record built here is given the disk-full reason, whatever else ended the run.
    record.reason = PausedRun::Reason::diskFull;
    record.sourcePaths.reserve(input.paths.size());
    for (std::size_t i = 0; i < input.paths.size(); ++i) record.sourcePaths.emplace_back(input.paths.view(i));
    record.destination = input.destination.string();
    record.mode = std::string(storedText(input.mode));
    record.gate = run.gate;
    // The call level is written only when the gate is exactly one of CallLevel's levels; any other
    // gate leaves it unset and keeps only `gate`.
    if (auto level = CallLevel::matching(run.gate)) record.callLevel = std::string(level->rawValue());
    if (input.options.assumedLocation) record.assumedLocation = PausedRun::locationText(*input.options.assumedLocation);
    record.burstInheritance = std::string(burst_inheritance::storedText(input.options.burstInheritance));
    record.copyMode = std::string(storedText(input.options.mode));
    record.rename = input.options.rename;
    record.dateSubfolders = input.options.dateSubfolders;
    record.totalPhotos = run.total;
    record.stoppedAtIndex = stoppedAt;
    record.sortedSoFar = run.sort.sorted;
    record.uncertainSoFar = run.sort.unidentified;
    record.carried = carriedOf(run);
    record.sourceSamples = run.sourceSamples;
    // A begun shot at any other index than the stop is left out, which matches resumeInput, which
    // restores it only when its index equals stoppedAtIndex.
    if (run.begunShot && run.begunShot->index == stoppedAt) record.begunShot = run.begunShot;
    // carriedOf takes the elapsed time from run.sort, but the record stores run.elapsed() (carried
    // seconds plus time since this run started) for the whole state, the sort result and the find
    // result alike.
    record.carried->elapsedSeconds = run.elapsed();
    record.carried->sort.elapsedSeconds = record.carried->find.elapsedSeconds = record.carried->elapsedSeconds;
    return record;
}

// Snapshot taken before a photograph. Warnings and review rows are kept only as counts, so
// finishPhotograph can later take whatever was appended past them as the photograph's share.
SortEngine::Impl::Mark SortEngine::Impl::markOf(const Run& run) const {
    Mark mark;
    mark.sort.sorted = run.sort.sorted;
    mark.sort.burstPromoted = run.sort.burstPromoted;
    mark.sort.unidentified = run.sort.unidentified;
    mark.sort.lowConfidence = run.sort.lowConfidence;
    mark.sort.errors = run.sort.errors;
    mark.sort.processed = run.sort.processed;
    mark.find.matched = run.find.matched;
    mark.find.scanned = run.find.scanned;
    mark.find.lowConfidence = run.find.lowConfidence;
    mark.find.errors = run.find.errors;
    mark.find.processed = run.find.processed;
    mark.perSpecies = run.perSpecies;
    mark.unidentified = run.unidentified;
    mark.warnings = run.warnings.size();
    mark.reviewRows = run.reviewRows.size();
    mark.numbering = filing_.perSpeciesCounter();
    return mark;
}

// Marks `i` processed, then journals what it changed since `mark`. For example, mark.sort.sorted 5
// and run.sort.sorted 6 give step.sort.sorted 1. Both processed deltas are 1, because
// run.processed raises both.
void SortEngine::Impl::finishPhotograph(Run& run, std::int64_t i, const Mark& mark, ShotFiling::Filed* filed) {
    run.processed(i);
    // The filing is attached to the journal at this index here too, so a follower, which never
    // reaches the attach in the run loop, is covered.
    filing_.attach(&journal_, i);
    CarriedState step;
    step.sort.sorted = run.sort.sorted - mark.sort.sorted;
    step.sort.burstPromoted = run.sort.burstPromoted - mark.sort.burstPromoted;
    step.sort.unidentified = run.sort.unidentified - mark.sort.unidentified;
    step.sort.lowConfidence = run.sort.lowConfidence - mark.sort.lowConfidence;
    step.sort.errors = run.sort.errors - mark.sort.errors;
    step.sort.processed = run.sort.processed - mark.sort.processed;
    step.find.matched = run.find.matched - mark.find.matched;
    step.find.scanned = run.find.scanned - mark.find.scanned;
    step.find.lowConfidence = run.find.lowConfidence - mark.find.lowConfidence;
    step.find.errors = run.find.errors - mark.find.errors;
    step.find.processed = run.find.processed - mark.find.processed;
    // Per-species deltas count a folder missing from the mark from zero, and leave out zero
    // deltas. For example, mark {Robin:2} and now {Robin:3, Wren:1} give {Robin:1, Wren:1}.
    for (const auto& [folder, n] : run.perSpecies) {
        const auto before = mark.perSpecies.find(folder);
        const std::int64_t added = n - (before == mark.perSpecies.end() ? 0 : before->second);
        if (added != 0) step.perSpecies[folder] = added;
    }
    step.unidentified = run.unidentified - mark.unidentified;
    step.warnings.assign(run.warnings.begin() + static_cast<std::ptrdiff_t>(mark.warnings), run.warnings.end());
    step.reviewRows.assign(run.reviewRows.begin() + static_cast<std::ptrdiff_t>(mark.reviewRows), run.reviewRows.end());
    // Numbering is stored as the counter's current value, not a difference, and only for folders
    // that are new or changed. For example, Robin 4 at the mark and 5 now stores Robin 5.
    for (const auto& [folder, n] : filing_.perSpeciesCounter()) {
        const auto before = mark.numbering.find(folder);
        if (before == mark.numbering.end() || before->second != n) step.perSpeciesCounter[folder] = n;
    }

    // A follower, or a photograph that filed nothing, records no disposals.
    const std::vector<RunJournal::Disposal> disposals = filed ? filed->disposals() : std::vector<RunJournal::Disposal>{};
    // The step is journaled before any original is touched; whether this succeeded decides below
    // between disposing of the originals and keeping them.
    const Status recorded = journal_.finished(i, step, run.elapsed(), disposals);
    if (filed && !filed->undisposed.empty()) {
        // The shot's warnings in full replace those of its copies alone, which come first among
        // the photograph's (those of its review row follow them). Originals whose shot could not
        // be recorded as filed stay where they are: were the process to die now, the shot would be
        // taken back and filed again from them.
        const std::vector<std::string> after(
            run.warnings.begin() + static_cast<std::ptrdiff_t>(std::min(run.warnings.size(),
                                                                          mark.warnings + filed->warnings.size())),
            run.warnings.end());
        // The warnings after the shot's own copies are taken first; std::min keeps the start
        // inside the vector. For example, mark 3, two copy warnings and seven warnings in all take
        // elements 5 and 6.
        const std::vector<std::string> shotWarnings =
            recorded ? filing_.dispose(*filed, run.input.options) : filing_.keepOriginals(*filed, recorded.error());
        // Rebuilt as: the warnings before the mark, then the shot's warnings, then the rest.
        run.warnings.resize(mark.warnings);
        run.warnings.insert(run.warnings.end(), shotWarnings.begin(), shotWarnings.end());
        run.warnings.insert(run.warnings.end(), after.begin(), after.end());
        // Only a recorded shot notes its disposal, with every warning since the mark; the status
        // of that note is ignored.
        if (recorded)
            (void)journal_.disposed(i, std::vector<std::string>(run.warnings.begin() +
                                                                    static_cast<std::ptrdiff_t>(mark.warnings),
                                                                run.warnings.end()));
    }
    noteRecordGrowth(run, mark, filing_.perSpeciesCounter());
}

// Adds to run.recordBytes an estimate of the record's growth. Only new entries are counted:
// warnings and rows past the mark, and folders the mark lacks. A changed value under a folder the
// mark already has adds nothing.
void SortEngine::Impl::noteRecordGrowth(Run& run, const Mark& mark,
                                        const std::map<std::string, std::int64_t>& numbering) {
    CarriedState added;
    added.warnings.assign(run.warnings.begin() + static_cast<std::ptrdiff_t>(mark.warnings), run.warnings.end());
    added.reviewRows.assign(run.reviewRows.begin() + static_cast<std::ptrdiff_t>(mark.reviewRows),
                            run.reviewRows.end());
    for (const auto& [folder, n] : run.perSpecies)
        if (!mark.perSpecies.count(folder)) added.perSpecies[folder] = n;
    for (const auto& [folder, n] : numbering)
        if (!mark.numbering.count(folder)) added.perSpeciesCounter[folder] = n;
    if (added.warnings.empty() && added.reviewRows.empty() && added.perSpecies.empty() &&
        added.perSpeciesCounter.empty())
        return;
    // As the record writes them, one level deeper than here: two more spaces on every line.
    const std::string text = added.toJSON(true).dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    // Text of 3 lines (2 newlines) and 40 bytes counts 40 + 4 + 2 = 46.
    run.recordBytes += text.size() + 2 * static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n')) + 2;
}

// Size in bytes of the review CSV in the uncertain folder. It is 0 when the file is missing, when
// it is not a regular file, or when lstat fails.
std::uintmax_t SortEngine::Impl::reviewSpreadsheetSize(const fs::path& destination) {
    struct stat st;
    const fs::path csv = DestinationLayout::uncertainFolder(destination) / DestinationLayout::reviewCSVName;
    // The file itself, never one a link in its place names (which nothing is written to).
    return ::lstat(csv.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::uintmax_t>(st.st_size) : 0;
}

}  // namespace talonby
