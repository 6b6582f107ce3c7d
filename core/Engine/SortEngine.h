#pragma once
// The sort engine: carries out sort and find runs, one at a time, on a thread of its own. The
// interface starts a run with `run` and reads its events from the returned stream; it reaches a
// running run only through pause, resume and cancel. Between runs the engine keeps what its most
// recent run carries on (totals, numbering of renamed copies, review rows) for the run that
// continues it, tied to that run's destination and photographs.
//
// The run loop (SortEngineRunLoop.cpp: set-up, then a sort or a find step per shot) and the ends
// of a run (SortEngineEnds.cpp) drive its parts: ShotClassifier identifies a shot, ShotLookahead does so ahead of filing on worker
// threads, ShotFiling copies a shot into the destination, FindFiling matches and files in find
// mode, and BurstPass moves burst-promoted copies out of _Uncertain at the end of a sort run.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "Engine/EventStream.h"
#include "Engine/FindFiling.h"
#include "Engine/JobController.h"
#include "Engine/ShotClassifier.h"
#include "Engine/ShotFiling.h"
#include "Run/CarriedState.h"
#include "Files/DestinationLayout.h"
#include "Run/PausedRun.h"
#include "Models/PathList.h"
#include "Run/RunJournal.h"
#include "Review/ReviewPage.h"
#include "Review/ReviewSpreadsheet.h"
#include "Identification/BirdIdentifying.h"
#include "Identification/IdentifiedSpecies.h"
#include "Models/DomainTypes.h"
#include "Models/Error.h"

namespace talonby {

class SortEngine {
public:
    // The folder inside the destination for photographs below the confidence gate, and the
    // spreadsheet file inside it.
    static constexpr std::string_view uncertainFolderName = DestinationLayout::uncertainFolderName;
    static constexpr std::string_view reviewCSVName = DestinationLayout::reviewCSVName;
    // The notice of an identification below the gate.
    static constexpr std::string_view lowConfidenceNotice = "Low confidence — review _Uncertain/";

    // What a run is given.
    struct RunInput {
        AppMode mode = AppMode::sort;
        PathList paths;                          // scan order; an index names a photograph
        std::filesystem::path destination;
        SortOptions options;
        std::vector<BirdSpecies> targetSpecies;  // find mode, in the user's order
        std::int64_t startIndex = 0;             // 0 ... paths.size(); above 0 continues a run
        // What the continued run carried on (resumeInput fills it from the paused-run record).
        // When absent, a run with a start index above 0 continues from the engine's own carried
        // state if that state was left by a run over the same destination and photographs, and
        // from zero otherwise. A run with start index 0 ignores it.
        std::optional<CarriedState> carried;
    };

    // The input that continues the paused run recorded in `destination` (`_Paused/resume.json`):
    // the record's own list of photographs from its stop index, its mode, copy mode, rename,
    // date subfolders, burst inheritance, assumed location and gate (as the slider position of
    // its call level, else of its gate), and the state it carried (totals, numbering, review
    // rows). `current` gives the options the record does not hold; `targetSpecies` the targets
    // of a find run. None when the destination holds no usable record. Photographs of the list
    // that no longer exist count as errors of the continued run. A run of the destination whose
    // process died is settled first (RunJournal::settle), so it is the one continued.
    static std::optional<RunInput> resumeInput(const std::filesystem::path& destination, const SortOptions& current,
                                               std::vector<BirdSpecies> targetSpecies = {});

    // What a finished run reports with its last event.
    template <class Result>
    struct Outcome {
        std::int64_t lastProcessedIndex = -1;  // start index - 1 when none was finished
        StopReason stopReason;
        Result result;
    };

    // The events of a run, in the order the run yields them; a finished event is always last.
    struct Progress { ProgressUpdate update; };
    struct Prediction {
        std::optional<IdentifiedSpecies> species;  // absent when identifying or filing failed
        std::optional<std::string> notice;
    };
    struct DiskFull { std::int64_t atIndex = 0; };
    struct SortFinished { Outcome<SortResult> outcome; };
    struct FindFinished { Outcome<FindResult> outcome; };
    using Event = std::variant<Progress, Prediction, DiskFull, SortFinished, FindFinished>;

    // The identity of one run, given by `run` in increasing order from 1; never reused by an
    // engine.
    using RunId = std::uint64_t;
    // The event stream of one run, which names the run it belongs to.
    class Events : public EventStream<Event> {
    public:
        explicit Events(RunId id) : id_(id) {}
        RunId runId() const { return id_; }

    private:
        RunId id_;
    };

    // `lookahead` is how many worker threads decode and identify the next shots while the run
    // files the current one (at most `maxLookahead`); 0 identifies each shot on the run's own
    // thread when its turn comes. Either way a run's events, counts and files are the same.
    SortEngine(std::shared_ptr<BirdIdentifying> identifier, std::shared_ptr<JobController> jobController,
               int lookahead = defaultLookahead());
    // Stops a run that is still going (through the job controller) and waits for it to end.
    ~SortEngine();
    SortEngine(const SortEngine&) = delete;
    SortEngine& operator=(const SortEngine&) = delete;

    // One worker per processor this process may use (MachineCores::usable).
    static int defaultLookahead();
    static constexpr int maxLookahead = 64;

    // Starts a run and returns its event stream at once; the stream's runId() names the run. The
    // run ends by its own course, by a full destination or by cancel(); a consumer that stops
    // listening does not stop it. A run started while another is going begins when that one has
    // ended.
    std::shared_ptr<Events> run(RunInput input);
    // Pause, resume and stop the run `id`. Each takes effect whenever it is called after `run`
    // returned that id: a run that has not begun yet (its thread not started, or queued behind
    // another run) begins paused or stopped as asked, and a pause is never lost to the start of
    // its own run. A paused run finishes the photograph in hand and waits before the next; a
    // stopped run ends at its next check as stopped by the user. Calls for a run that has ended
    // do nothing, so a late answer never reaches a later run.
    void pause(RunId id);
    void resume(RunId id);
    void cancel(RunId id);
    // The same for the most recently started run.
    void pause();
    void resume();
    void cancel();
    // The id of the most recently started run (0 before the first).
    RunId latestRun() const;

    // ---- Static helpers.

    // The trailing digits of the name without its extension (ASCII digits, 64-bit), else fallback.
    static std::int64_t sequenceNumber(std::string_view fileName, std::int64_t fallback);
    // Whether the top label names the target (FindFiling::matches).
    static bool matches(const IdentifiedSpecies& identified, const BirdSpecies& target) {
        return FindFiling::matches(identified, target);
    }
    // The collision rule of all filing (DestinationLayout::resolveCollision).
    static std::filesystem::path resolveCollision(const std::filesystem::path& wanted) {
        return DestinationLayout::resolveCollision(wanted);
    }
    // Whether `error` says the volume is full (talonby::isOutOfSpace).
    static bool isOutOfSpace(const Error& error) { return talonby::isOutOfSpace(error); }

    // ---- State kept between runs (read by tests and the run probe while no run is going).
    // The review rows the most recent run carries on.
    const std::vector<ReviewPage::Row>& reviewRows() const { return carriedOn_.reviewRows; }
    BirdIdentifying& identifier() const { return classifier_.identifier(); }

    // How long the stages of the most recent run took, summed over its photographs, in seconds
    // (filled by every run; the run probe prints them).
    struct StageTimes {
        double decode = 0;
        double identify = 0;
        double file = 0;
        double waitForIdentification = 0;  // time the filing thread waited for a result
    };
    StageTimes lastStageTimes() const;

private:
    struct Run;
    struct Mark;
    struct Step;

    // Per-run requests made before the run began.
    struct Requested {
        bool paused = false;
        bool stopped = false;
    };
    enum class Request { pause, resume, cancel };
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
    void endByFullDestination(Run& run, std::int64_t atIndex);
    // The destination is gone, or another folder stands in its place.
    static bool destinationLost(const Run& run);
    static std::string lostDestinationMessage(const std::filesystem::path& destination);
    static std::string readOnlyMessage(const std::filesystem::path& destination);
    static std::string refusedMessage(const std::filesystem::path& destination);
    // Ends a run whose destination can no longer take its photographs, with `message` as its
    // fatal error: with `record` (a read-only destination) the paused-run record and review page
    // are written where that can still be done; without it nothing more is done in the folder
    // that stands at the destination's path.
    void endByLostDestination(Run& run, const std::string& message, bool record);
    // Whether the destination's paused-run record is the run's own: its photographs and mode,
    // stopped where the run started.
    static bool continuesRecord(const Run& run);
    // Ends a run before it touched the destination, with `why` as its fatal error.
    void endRefused(Run& run, const Error& why);
    void close(Run& run, StopReason reason, bool stopped);

    // One line of _Uncertain/review.csv for a photograph filed there.
    Status appendReviewRow(const std::filesystem::path& baseDest, std::string_view fileName,
                           const IdentifiedSpecies& species);
    // Writes _Uncertain/review.html from the run's review rows (nothing when there are none); a
    // page that cannot be written is kept for the next run (PendingReviewPage) and its failure
    // becomes a warning of the run.
    void writeReviewPage(Run& run);

    ShotClassifier classifier_;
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
    std::mutex runMutex_;  // guards runThread_
    std::thread runThread_;
};

}  // namespace talonby
