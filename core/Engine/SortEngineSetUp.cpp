// The set-up of a run, before its first photograph: the destination settled and claimed, the
// run's account begun, and room set aside for its paused-run record (kept as the record grows).
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "Engine/FindFiling.h"
#include "Engine/LinkedFolders.h"
#include "Engine/SortEngineRun.h"
#include "Files/DestinationLayout.h"
#include "Identification/BirdClassifierLabels.h"
#include "Files/FileNames.h"
#include "Run/PausedRun.h"
#include "Run/PendingReviewPage.h"
#include "Run/RunJournal.h"

namespace talonby {

namespace fs = std::filesystem;

bool SortEngine::Impl::filesInto(const Run& run, const std::string& name) {
    const RunInput& input = run.input;
    if (input.mode == AppMode::find)
        return std::any_of(input.targetSpecies.begin(), input.targetSpecies.end(),
                           [&](const BirdSpecies& target) { return FindFiling::folderName(target) == name; });
    if (name == DestinationLayout::uncertainFolderName) return true;
    if (input.begunShot)
        if (const auto* anchor = input.begunShot->anchor(); anchor && !anchor->to.empty() &&
                                                            *anchor->to.begin() == name)
            return true;
    const auto& labels = BirdClassifierLabels::commonNames();
    return std::any_of(labels.begin(), labels.end(),
                       [&](const auto& label) { return BirdClassifierLabels::displayName(label.first) == name; });
}

bool SortEngine::Impl::setUp(Run& run) {
    const RunInput& input = run.input;
    filing_.startRun(input.destination);  // folders are listed afresh by every run
    filing_.continueBegunShot(std::nullopt);
    // A run of this destination whose process died is settled before this one writes there; a
    // run that another live process is filing into it refuses to start (below).
    (void)RunJournal::settle(input.destination);
    if (RunJournal::liveRunIn(input.destination)) {
        endRefused(run, RunJournal::busyError(input.destination));
        return false;
    }
    // A species folder or _Uncertain that is a link to a folder elsewhere takes nothing.
    if (run.startIndex < run.total)
        if (const auto linked = LinkedFolders::find(input.destination,
                                                    [&](const std::string& name) { return filesInto(run, name); })) {
            endRefused(run, LinkedFolders::refusal(input.destination, *linked));
            return false;
        }
    // A review page that an earlier run could not write is written now.
    (void)PendingReviewPage::writeKept(input.destination);
    // The run's photographs stay where they are for it while it goes: no other run sends them to
    // the Trash, and it sends none that another run still needs.
    run.claim = SourceClaim(input.paths);
    // A run whose photographs' folder is not there (a card not plugged in, or a stand-in at its
    // path: an empty mount point, another folder of its name) files nothing rather than count
    // every photograph as unreadable; the paused-run record it continues stays as it is.
    if (run.startIndex < run.total) {
        const ListedFolder listed =
            input.listed ? *input.listed : ListedFolder::of(run.claim.source(), input.paths, run.startIndex, {});
        if (const ListedFolder::Look look = listed.look(); !look.there) {
            endRefused(run, Error::app(Error::appSourceLost,
                                       ListedFolder::absentMessage(listed.folder, look, run.startIndex > 0)));
            return false;
        }
        // What the run's records keep to tell this folder from a stand-in.
        run.sourceSamples = ListedFolder::sample(input.paths, run.startIndex);
    }
    filing_.claim(&run.claim);
    // The copies a killed run kept of the shot it continues, as they are now (the folder of its
    // photographs is there): one deleted or changed since stands for its original no more.
    if (input.begunShot && input.begunShot->index == run.startIndex && run.startIndex < run.total) {
        run.begunShot = input.begunShot;
        run.begunShot->settleIn(input.destination, true);
        filing_.continueBegunShot(run.begunShot);
    }
    if (run.startIndex < run.total && !beginJournal(run)) return false;
    // Lines that review.csv could not take before are added now that no other run files here.
    if (run.startIndex < run.total) (void)reviewSpreadsheet_.writeKept(input.destination);
    {
        struct stat st;
        if (::stat(input.destination.c_str(), &st) == 0) run.destinationIdentity = {st.st_dev, st.st_ino};
    }
    {
        std::lock_guard lock(stageMutex_);
        stageTimes_ = StageTimes();
    }
    classifier_->resetStageTimes();
    return true;
}

bool SortEngine::Impl::beginJournal(Run& run) {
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
    // Room for the paused-run record is set aside before the first copy, so that a run stopped
    // by a completely full destination can still record where it stopped. The record grows by
    // what each photograph adds to it (keepRecordRoom); its counts and times may take a few
    // more digits.
    run.recordBytes = record.json().size() + 4096;
    if (Status room = keepRecordRoom(run); !room) {
        const std::string name = "\u201C" + FileNames::folderName(input.destination) + "\u201D";
        close(run,
              StopReason::fatalError(
                  isOutOfSpace(room.error())
                      ? "There isn't enough room on the destination " + name +
                            " to keep a record of where the run would stop, so nothing was filed. Free some room "
                            "and sort again."
                      : "The destination " + name + " can't keep a record of where the run would stop (" +
                            std::strerror(room.error().code) + "), so nothing was filed."),
              true);
        return false;
    }
    return true;
}

Status SortEngine::Impl::keepRecordRoom(Run& run) {
    const std::uint64_t margin = run.recordBytes / 8 + 8 * 1024;
    if (run.reservedBytes >= run.recordBytes + margin / 2) return ok();
    const std::uint64_t wanted = run.recordBytes + margin;
    Status reserved = PausedRun::reserve(run.input.destination, wanted);
    if (reserved) run.reservedBytes = wanted;
    return reserved;
}

}  // namespace talonby
