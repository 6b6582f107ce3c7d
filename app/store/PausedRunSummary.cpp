/*
 * Builds the window's light copy of a destination's paused run. load first settles a run whose
 * process died, then reads the PausedRun record and discards it unless its gate and counts fit its
 * own photograph list. of() records the full count and listed folder before it trims the list and
 * drops the carried state. callLevelTitle names the call level the record filed with.
 */
#include "store/PausedRunSummary.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "Identification/CallLevel.h"
#include "Run/RunJournal.h"

namespace talonby::app {

namespace {

// A paused-run record is only used when its numbers make sense for its own list.
bool usable(const PausedRun& record) {
    // isfinite is needed because every comparison with NaN is false, so a NaN gate would pass the
    // range tests on their own.
    if (!std::isfinite(record.gate) || record.gate < 0 || record.gate > 1) return false;
    const auto count = static_cast<std::int64_t>(record.sourcePaths.size());
    // stoppedAtIndex may equal the list's size, meaning the run stopped after the last photograph.
    // With 3 paths, index 3 is accepted and index 4 is rejected.
    return record.stoppedAtIndex >= 0 && record.stoppedAtIndex <= count && record.sortedSoFar >= 0 &&
           record.uncertainSoFar >= 0;
}

}  // namespace

PausedRunSummary PausedRunSummary::of(PausedRun record) {
    PausedRunSummary summary;
    // The count and the folder are taken before the list is trimmed, so they describe the whole
    // run. Example: a record with 1200 paths gives photoCount 1200, while the record keeps only
    // the first namesKept of them.
    summary.photoCount = record.sourcePaths.size();
    summary.source = record.listedFolder();
    if (record.sourcePaths.size() > namesKept) {
        record.sourcePaths.resize(namesKept);
        // resize alone keeps the long list's capacity. shrink_to_fit asks for that memory back.
        record.sourcePaths.shrink_to_fit();
    }
    record.carried.reset();
    summary.record = std::move(record);
    return summary;
}

std::optional<PausedRunSummary> PausedRunSummary::load(const std::filesystem::path& destination,
                                                       std::vector<RunJournal::Ended>* ended) {
    (void)RunJournal::settle(destination, ended);
    auto record = PausedRun::read(destination);
    if (!record || !usable(*record)) return std::nullopt;
    return of(std::move(*record));
}

std::optional<std::string> PausedRunSummary::callLevelTitle(const PausedRun& record) {
    if (record.callLevel) {
        // A stored call level that maps to a known level wins. An absent one, or a raw value
        // fromRawValue rejects, falls back to matching the gate.
        if (auto level = CallLevel::fromRawValue(*record.callLevel)) return std::string(level->title());
    }
    if (auto level = CallLevel::matching(record.gate)) return std::string(level->title());
    return std::nullopt;
}

}  // namespace talonby::app
