// The ends of a run (normal end, user stop, full destination, a destination lost or read only, the
// folder of its photographs gone, a run refused) and the closing they share.
#include <algorithm>
#include <chrono>
#include <sys/stat.h>
#include <unistd.h>

#include "Engine/BurstPass.h"
#include "Engine/ShotLookahead.h"
#include "Engine/SortEngineRun.h"
#include "Files/FileNames.h"
#include "Run/PausedRun.h"
#include "Run/PendingReviewPage.h"

namespace talonby {

namespace fs = std::filesystem;

void SortEngine::Impl::endNormally(Run& run) {
    if (run.sortMode()) {
        const BurstPass::Result burst = BurstPass::run(run.frames, run.uncertainCopies,
                                                       run.input.options.burstInheritance, run.gate,
                                                       run.input.destination, filing_);
        for (const BurstPass::Promoted& promoted : burst.promoted) {
            std::erase_if(run.reviewRows, [&](const ReviewPage::Row& row) { return row.fileName == promoted.copyName; });
            --run.sort.unidentified;
            --run.unidentified;
            ++run.sort.sorted;
            ++run.sort.burstPromoted;
            ++run.perSpecies[promoted.folder];
        }
        run.warnings.insert(run.warnings.end(), burst.warnings.begin(), burst.warnings.end());
    }
    writeReviewPage(run);
    // A run that had nothing to do (its start index at or past the end of its photographs)
    // clears the destination's paused-run record only when that record is the one it continued.
    if (run.startIndex < run.total || continuesRecord(run)) (void)PausedRun::clear(run.input.destination);
    close(run, StopReason::completed(), false);
}

void SortEngine::Impl::endByUser(Run& run) {
    writeReviewPage(run);
    close(run, StopReason::userCancelled(), true);
}

void SortEngine::Impl::endByStop(Run& run) {
    // Quitting leaves the run to be continued; a run that finished nothing leaves whatever record
    // it continues as it was.
    if (!leaving_ || run.lastProcessedIndex < run.startIndex) return endByUser(run);
    recordStop(run, false);
    close(run, StopReason::userCancelled(), true);
}

void SortEngine::Impl::endByFullDestination(Run& run, std::int64_t atIndex) {
    run.sink.yield(DiskFull{atIndex});

    // The record first: the room set aside takes it rather than a review page kept for later.
    const RunInput& input = run.input;
    const PausedRun record = recordOf(run, run.lastProcessedIndex + 1);
    bool recorded = record.write(input.destination).has_value();
    if (!recorded) {
        // Not even the reserved room took the record: the stop is resumable only when the record
        // already there (of this very run, stopped at this same photograph) still describes it.
        const auto existing = PausedRun::read(input.destination);
        recorded = existing && existing->sourcePaths == record.sourcePaths &&
                   existing->stoppedAtIndex == record.stoppedAtIndex && existing->mode == record.mode;
    }
    writeReviewPage(run);
    close(run,
          recorded ? StopReason::diskFull()
                   : StopReason::fatalError("The destination is full, and there was no room left to record where "
                                            "the run stopped. Free some room and sort again."),
          true);
}

void SortEngine::Impl::writeReviewPage(Run& run) {
    if (auto written = PendingReviewPage::write(run.input.destination, run.reviewRows, run.gate); !written)
        run.warnings.push_back(written.error().localizedDescription());
}

bool SortEngine::Impl::continuesRecord(const Run& run) {
    const auto record = PausedRun::read(run.input.destination);
    if (!record || record->stoppedAtIndex != run.startIndex || record->mode != storedText(run.input.mode) ||
        record->sourcePaths.size() != run.input.paths.size())
        return false;
    for (std::size_t i = 0; i < record->sourcePaths.size(); ++i)
        if (record->sourcePaths[i] != run.input.paths.view(i)) return false;
    return true;
}

bool SortEngine::Impl::destinationLost(const Run& run) {
    if (!run.destinationIdentity) return false;
    struct stat st;
    if (::stat(run.input.destination.c_str(), &st) != 0) return true;
    return std::pair<std::uint64_t, std::uint64_t>(st.st_dev, st.st_ino) != *run.destinationIdentity;
}

namespace {

std::string quotedName(const fs::path& destination) {
    return "\u201C" + FileNames::folderName(destination) + "\u201D";
}

}  // namespace

std::string SortEngine::Impl::lostDestinationMessage(const fs::path& destination) {
    return "The destination " + quotedName(destination) +
           " was moved or deleted while the run was filing into it, so the run stopped.";
}

std::string SortEngine::Impl::readOnlyMessage(const fs::path& destination) {
    return "The destination " + quotedName(destination) +
           " has become read only, so the run stopped. Once it can be written again, the run can be resumed.";
}

std::string SortEngine::Impl::refusedMessage(const fs::path& destination) {
    return "This account isn't allowed to write into the destination " + quotedName(destination) +
           ", so the run stopped. Once it can be written again, the run can be resumed.";
}

void SortEngine::Impl::endByLostDestination(Run& run, const std::string& message, bool record) {
    run.refused = !record;
    if (record) recordStop(run, false);
    close(run, StopReason::fatalError(message), true);
}

void SortEngine::Impl::endByLostSource(Run& run, const Mark& mark) {
    // The photograph is filed again once the folder is back, under the number it was given now.
    filing_.setNumbering(mark.numbering);
    recordStop(run, true);
    close(run, StopReason::fatalError(ShotFiling::lostSourceMessage(run.claim.source())), true);
}

void SortEngine::Impl::recordStop(Run& run, bool sourceMissing) {
    PausedRun stopped = recordOf(run, run.lastProcessedIndex + 1);
    stopped.reason = PausedRun::Reason::userCancelled;
    stopped.sourceMissing = sourceMissing;
    // Where not even the record can be written, the run's account stays: the next use of the
    // destination settles it into the same record.
    run.keepAccount = !stopped.write(run.input.destination);
    writeReviewPage(run);
}

void SortEngine::Impl::endRefused(Run& run, const Error& why) {
    run.refused = true;
    close(run, StopReason::fatalError(why.localizedDescription()), true);
}

void SortEngine::Impl::close(Run& run, StopReason reason, bool stopped) {
    // The run ended by its own course: its account goes, and with it the room set aside.
    filing_.attach(nullptr);
    filing_.claim(nullptr);
    if (run.keepAccount)
        journal_.leave();
    else
        journal_.end();
    // Lines that review.csv could not take are tried again once the account has gone (settling
    // an account left would cut review.csv back to before its shot in flight); those it still
    // cannot take stay kept for the next run.
    if (!run.keepAccount && !run.refused) (void)reviewSpreadsheet_.writeKept(run.input.destination);
    if (!run.refused) {
        PausedRun::releaseReserve(run.input.destination);
        // Nothing of the run's own is left in it: an empty _Paused folder goes.
        ::rmdir((run.input.destination / PausedRun::folderName).c_str());
    }
    const double elapsed = run.elapsed();
    for (auto* result : {&run.sort.elapsedSeconds, &run.find.elapsedSeconds}) *result = elapsed;
    run.sort.stopReason = reason;
    run.find.stopReason = reason;
    run.sort.stopped = stopped;
    run.find.stopped = stopped;
    run.sort.perSpecies = run.perSpecies;
    run.sort.warnings = run.warnings;
    run.find.warnings = run.warnings;

    carriedOn_ = carriedOf(run);
    {
        std::lock_guard lock(stageMutex_);
        stageTimes_.file = run.fileSeconds;
        stageTimes_.waitForIdentification = run.lookahead ? run.lookahead->waitedSeconds() : 0;
    }

    finishControl();
    if (run.sortMode())
        run.sink.yield(SortFinished{Outcome<SortResult>{run.lastProcessedIndex, reason, run.sort}});
    else
        run.sink.yield(FindFinished{Outcome<FindResult>{run.lastProcessedIndex, reason, run.find}});
    reviewSpreadsheet_.close();
}

}  // namespace talonby
