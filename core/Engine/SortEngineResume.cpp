// Continuing a stopped run: the input built from the destination's paused-run record, and the
// carried state a run starts from.
#include <cstdlib>

#include "Engine/SortEngineRun.h"
#include "Run/RecordEntries.h"

namespace talonby {

namespace fs = std::filesystem;

namespace {

std::optional<PhotoLocation> locationFromText(const std::string& text) {
    const auto comma = text.find(',');
    if (comma == std::string::npos) return std::nullopt;
    const std::string lat = text.substr(0, comma), lon = text.substr(comma + 1);
    char* end = nullptr;
    const double latitude = std::strtod(lat.c_str(), &end);
    if (lat.empty() || *end) return std::nullopt;
    const double longitude = std::strtod(lon.c_str(), &end);
    if (lon.empty() || *end) return std::nullopt;
    return PhotoLocation::make(latitude, longitude);
}

}  // namespace

std::optional<SortEngine::RunInput> SortEngine::resumeInput(const fs::path& destination, const SortOptions& current,
                                                            std::vector<BirdSpecies> targetSpecies) {
    // A run of this destination whose process died becomes its paused run first.
    (void)RunJournal::settle(destination);
    const auto record = PausedRun::read(destination);
    if (!record) return std::nullopt;
    RunInput input;
    input.mode = record->mode == storedText(AppMode::find) ? AppMode::find : AppMode::sort;
    for (const std::string& p : record->sourcePaths) input.paths.emplace_back(p);
    input.destination = destination;
    input.options = current;
    input.options.mode = record->copyMode == storedText(CopyMode::del) ? CopyMode::del : CopyMode::keep;
    input.options.rename = record->rename;
    input.options.dateSubfolders = record->dateSubfolders;
    if (auto burst = burst_inheritance::fromStoredText(record->burstInheritance)) input.options.burstInheritance = *burst;
    input.options.assumedLocation =
        record->assumedLocation ? locationFromText(*record->assumedLocation) : std::nullopt;
    input.options.confidence = record->sliderPosition();
    if (input.mode == AppMode::find) input.targetSpecies = std::move(targetSpecies);
    input.startIndex = record->stoppedAtIndex;
    input.carried = record->carriedOrCounts();
    input.listed = record->listedFolder();
    if (record->begunShot && record->begunShot->index == record->stoppedAtIndex) {
        // What the begun shot names outside the destination, or as originals that are not the
        // run's, is left alone, with a warning.
        input.begunShot = record->begunShot;
        const auto refused =
            RecordEntries::confine(*input.begunShot, destination, RecordEntries::RunOriginals(record->sourcePaths));
        for (auto* warnings : {&input.carried->warnings, &input.carried->sort.warnings, &input.carried->find.warnings})
            warnings->insert(warnings->end(), refused.begin(), refused.end());
    }
    return input;
}

CarriedState SortEngine::Impl::carriedInto(const RunInput& input) {
    const bool continues = input.startIndex > 0;
    const bool continuesLatest =
        continues && carriedDestination_ == input.destination && carriedPaths_ == input.paths;
    carriedDestination_ = input.destination;
    // carriedPaths_ takes the run's photographs when the run ends (Impl::run).
    if (continues && input.carried) return *input.carried;
    // A fresh run, or one that continues a run this engine did not leave, starts clean; one that
    // continues a record from its first photograph still tells what the record says happened
    // (the warnings of settling a run whose process died).
    CarriedState fresh = continuesLatest ? carriedOn_ : CarriedState();
    if (input.carried) fresh.warnings = fresh.sort.warnings = fresh.find.warnings = input.carried->warnings;
    return fresh;
}

CarriedState SortEngine::Impl::carriedOf(const Run& run) const {
    CarriedState state;
    state.sort = run.sort;
    state.find = run.find;
    state.perSpecies = run.perSpecies;
    state.unidentified = run.unidentified;
    state.warnings = run.warnings;
    state.elapsedSeconds = run.sort.elapsedSeconds;
    state.perSpeciesCounter = filing_.perSpeciesCounter();
    state.reviewRows = run.reviewRows;
    return state;
}

}  // namespace talonby
