// The set-up of a run, before its first photograph: the destination settled and claimed, the
// run's account begun, and room set aside for its paused-run record.
#include <sys/stat.h>

#include "Engine/SortEngineRun.h"
#include "Run/PausedRun.h"
#include "Run/PendingReviewPage.h"
#include "Run/RunJournal.h"

namespace talonby {

namespace fs = std::filesystem;

bool SortEngine::setUp(Run& run) {
    const RunInput& input = run.input;
    filing_.startRun();  // folders are listed afresh by every run
    // A run of this destination whose process died is settled before this one writes there; a
    // run that another live process is filing into it refuses to start (below).
    (void)RunJournal::settle(input.destination);
    {
        std::error_code ec;
        run.pausedFolderExisted = fs::exists(input.destination / PausedRun::folderName, ec);
    }
    if (RunJournal::liveRunIn(input.destination)) {
        endRefused(run, RunJournal::busyError(input.destination));
        return false;
    }
    // A review page that an earlier run could not write is written now.
    (void)PendingReviewPage::writeKept(input.destination);
    // The run's photographs stay where they are for it while it goes: no other run sends them to
    // the Trash, and it sends none that another run still needs.
    run.claim = SourceClaim(input.paths);
    filing_.claim(&run.claim);
    if (run.startIndex < run.total && !beginJournal(run)) return false;
    {
        struct stat st;
        if (::stat(input.destination.c_str(), &st) == 0) run.destinationIdentity = {st.st_dev, st.st_ino};
    }
    {
        std::lock_guard lock(stageMutex_);
        stageTimes_ = StageTimes();
    }
    classifier_.resetStageTimes();
    return true;
}

bool SortEngine::beginJournal(Run& run) {
    const RunInput& input = run.input;
    // The run's account, kept while it goes so that it can be finished if its process dies;
    // without one (a destination that takes no files) the run goes on unrecorded.
    PausedRun record = recordOf(run, run.startIndex);
    record.carried->elapsedSeconds = run.carriedSeconds;
    auto journal = RunJournal::begin(input.destination, record);
    if (!journal && journal.error().domain == Error::Domain::app &&
        journal.error().code == Error::appDestinationBusy) {
        endRefused(run, journal.error());
        return false;
    }
    journal_ = journal ? std::move(*journal) : RunJournal();
    // Room for the paused-run record is set aside before the first copy, so that a run
    // stopped by a completely full destination can still record where it stopped.
    std::uint64_t bytes = 64 * 1024;
    for (std::size_t i = 0; i < input.paths.size(); ++i) bytes += 2 * input.paths.view(i).size() + 16 + 640;
    (void)PausedRun::reserve(input.destination, bytes);
    return true;
}

}  // namespace talonby
