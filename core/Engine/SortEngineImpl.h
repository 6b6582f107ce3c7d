#pragma once
// The inside of the sort engine (private to it): the state it keeps between runs, the hand-over of
// pause, resume and stop to the job controller, and the steps of a run. SortEngine's public
// methods reach it through SortEngine::impl_; the SortEngine*.cpp files define its methods, each
// file the steps of one concern. One run goes at a time, on runThread_.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "Engine/JobController.h"
#include "Engine/ShotClassifier.h"
#include "Engine/ShotFiling.h"
#include "Engine/SortEngine.h"
#include "Identification/BirdIdentifying.h"
#include "Review/ReviewSpreadsheet.h"
#include "Run/PausedRun.h"
#include "Run/RunJournal.h"

namespace talonby {

class SortEngine::Impl {
public:
    struct Run;
    struct Mark;
    struct Step;

    Impl(std::shared_ptr<BirdIdentifying> identifier, std::shared_ptr<JobController> jobController, int lookahead);
    // Stops a run that is still going (through the job controller) and waits for it to end, and
    // a moment for the shots that stopped runs left their workers at.
    ~Impl();

    // What SortEngine's run, latestRun and lastStageTimes answer.
    std::shared_ptr<Events> run(RunInput input);
    RunId latestRun() const;
    StageTimes lastStageTimes() const;

    // Per-run requests made before the run began.
    struct Requested {
        bool paused = false;
        bool stopped = false;
        bool left = false;  // stopped by quit
    };
    enum class Request { pause, resume, cancel, quit };
    void request(RunId id, Request what);
    // Takes the controller for run `id`: running, or as the requests made so far ask.
    void begin(RunId id);
    // Leaves the controller idle; later requests for the ended run do nothing.
    void finishControl();

    // Sets up the run, then takes its photographs in order from its start index: a shot's
    // leader is identified, then filed by the sort or the find step; a follower is done with it.
    void runLoop(const RunInput& input, Events& sink);
    // Readies the destination and the run's account before its first photograph; false when the
    // run was refused (and has ended).
    bool setUp(Run& run);
    // Whether the run may file into the folder `name` directly in its destination: _Uncertain or
    // a species folder of the classifier's in sort mode (and the folder of the copies a killed run
    // kept), a target's folder in find mode.
    static bool filesInto(const Run& run, const std::string& name);
    // Starts the run's journal and sets room aside for its paused-run record; false when the
    // run was refused because another live run files into the destination, or when the room
    // could not be had (and the run has ended, having filed nothing).
    bool beginJournal(Run& run);
    // Keeps the room set aside for the run's paused-run record at least the record's size with
    // a margin, growing it when the record has come close; the system's error when the room
    // could not be had (what was set aside before stays).
    Status keepRecordRoom(Run& run);
    // Adds to the run's record size what the photograph finished since `mark` added to the
    // record: its warnings, review rows and the folders it was the first in.
    static void noteRecordGrowth(Run& run, const Mark& mark, const std::map<std::string, std::int64_t>& numbering);
    // Files identified photograph `i` into its species folder, or into _Uncertain below the gate.
    Step sortStep(Run& run, std::int64_t i, const ShotClassifier::Classification& classified);
    // The photograph `i` could not be filed because of `error` (Run::failed; Run::failedGone
    // when none of its shot's files is left).
    void failedToFile(Run& run, std::int64_t i, const Error& error);
    // The error of a shot of `files` none of which is left, naming them and their sidecars gone
    // (ShotFiling::sidecarsGone).
    Error noneLeftError(const std::vector<std::filesystem::path>& files);
    // Files identified photograph `i` into the folder of the first target it matches, if any.
    Step findStep(Run& run, std::int64_t i, const ShotClassifier::Classification& classified);
    // Whether a shot's filing failed with `error` because the destination refuses writes rather
    // than for a reason of the shot's own: permission was refused, and the shot's folder `target`
    // (or, where it is not there, the nearest folder above it in the destination) now refuses new
    // files (WriteRefusal).
    static bool destinationRefuses(const Run& run, const Error& error, const std::filesystem::path& target);
    // Ends a run whose loop threw `what`: its finished event carries a fatal error saying so.
    void endByException(const RunInput& input, Events& sink, const std::string& what);
    // What a run of `input` continues from: the input's carried state, else what the engine's
    // most recent run carries on when `input` continues that run, else nothing (a fresh run).
    CarriedState carriedInto(const RunInput& input);
    // What the run carries on as it stands (with the filing's numbering).
    CarriedState carriedOf(const Run& run) const;
    // The paused-run record of the run as it stands, continuing at `stoppedAt`.
    PausedRun recordOf(const Run& run, std::int64_t stoppedAt) const;
    Mark markOf(const Run& run) const;
    // Counts photograph `i` as processed and records it as finished in the run's journal (what
    // it changed since `mark`), then disposes of the originals of its `filed` shot, if any wait.
    void finishPhotograph(Run& run, std::int64_t i, const Mark& mark, ShotFiling::Filed* filed);
    // The size of the destination's review spreadsheet (0 when there is none).
    static std::uintmax_t reviewSpreadsheetSize(const std::filesystem::path& destination);
    void endNormally(Run& run);
    void endByUser(Run& run);
    // The run was stopped before its next photograph: by the user (endByUser), or by quit (its
    // record written, unless it finished no photograph).
    void endByStop(Run& run);
    void endByFullDestination(Run& run, std::int64_t atIndex);
    // The destination is gone, or another folder stands in its place.
    static bool destinationLost(const Run& run);
    static std::string lostDestinationMessage(const std::filesystem::path& destination);
    static std::string readOnlyMessage(const std::filesystem::path& destination);
    static std::string refusedMessage(const std::filesystem::path& destination);
    // Ends a run whose destination can no longer take its photographs, with `message` as its
    // fatal error: with `record` (a read-only destination) the paused-run record and review page
    // are written where that can still be done (recordStop); without it nothing more is done in
    // the folder that stands at the destination's path.
    void endByLostDestination(Run& run, const std::string& message, bool record);
    // Ends a run whose photographs' folder went away (SourceClaim::lost) before the photograph
    // begun at `mark` was filed, with a fatal error naming the folder and its paused-run record
    // written (marked sourceMissing), so that it can be resumed once the folder is back; the
    // numbering of renamed copies is as it was at `mark`.
    void endByLostSource(Run& run, const Mark& mark);
    // Writes the paused-run record of a run stopped before its next photograph (reason
    // userCancelled) and its review page; the run's account stays where the record cannot be
    // written.
    void recordStop(Run& run, bool sourceMissing);
    // Whether the destination's paused-run record is the run's own: its photographs and mode,
    // stopped where the run started.
    static bool continuesRecord(const Run& run);
    // Ends a run before it touched the destination, with `why` as its fatal error.
    void endRefused(Run& run, const Error& why);
    void close(Run& run, StopReason reason, bool stopped);

    // Writes the review.csv line of the photograph just filed into _Uncertain as `copyName`. A
    // line review.csv cannot take is kept for later (ReviewSpreadsheet::keep), with a warning of
    // the run naming the photograph and why; fails only when there is no room for the line nor for
    // keeping it (the shot then goes back). A shot a killed run had begun (`begunShot`) whose line
    // review.csv lists already gets none again.
    Status fileReviewRow(Run& run, const std::string& copyName, const IdentifiedSpecies& species, bool begunShot);
    // One line of _Uncertain/review.csv for a photograph filed there.
    Status appendReviewRow(const std::filesystem::path& baseDest, std::string_view fileName,
                           const IdentifiedSpecies& species);
    // Writes _Uncertain/review.html from the run's review rows (nothing when there are none); a
    // page that cannot be written is kept for the next run (PendingReviewPage) and its failure
    // becomes a warning of the run.
    void writeReviewPage(Run& run);

    // Shared with the run's workers: one left at work by a stopped run keeps it.
    std::shared_ptr<ShotClassifier> classifier_;
    std::shared_ptr<JobController> jobController_;
    int lookahead_;

    ShotFiling filing_;
    RunJournal journal_;  // the account of the run in progress
    ReviewSpreadsheet reviewSpreadsheet_;
    // What the most recent run carries on (set as it ends), with the destination and photographs
    // of that run.
    CarriedState carriedOn_;
    std::filesystem::path carriedDestination_;
    PathList carriedPaths_;

    mutable std::mutex stageMutex_;
    mutable StageTimes stageTimes_;  // its decode and identify times are kept by classifier_

    mutable std::mutex controlMutex_;  // guards the three below and the controller's run hand-over
    RunId latestRun_ = 0;
    RunId activeRun_ = 0;  // the run whose loop holds the controller; 0 when none
    std::map<RunId, Requested> queued_;

    std::atomic<bool> shuttingDown_{false};
    std::atomic<bool> leaving_{false};  // the active run was stopped by quit (or the engine going)
    std::mutex runMutex_;  // guards runThread_
    std::thread runThread_;
};

}  // namespace talonby
