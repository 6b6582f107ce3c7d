#pragma once
// The sort engine: carries out sort and find runs, one at a time, on a thread of its own. The
// interface starts a run with `run` and reads its events from the returned stream; it reaches a
// running run only through pause, resume and cancel. Between runs the engine keeps what its most
// recent run carries on (totals, numbering of renamed copies, review rows) for the run that
// continues it, tied to that run's destination and photographs.
//
// The run loop (SortEngineRunLoop.cpp: set-up, then a sort or a find step per shot) and the ends
// of a run (SortEngineEnds.cpp) drive its parts: ShotClassifier identifies a shot, ShotLookahead
// does so ahead of filing on worker threads, ShotFiling copies a shot into the destination,
// FindFiling matches and files in find mode, and BurstPass moves burst-promoted copies out of
// _Uncertain at the end of a sort run.
//
// This header is the engine's whole public surface. Its state and the steps of a run live in
// SortEngine::Impl (SortEngineImpl.h, private to the engine), whose methods the SortEngine*.cpp
// files define; a run's own state is SortEngineRun.h.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Engine/EventStream.h"
#include "Files/DestinationLayout.h"
#include "Files/ListedFolder.h"
#include "Identification/IdentifiedSpecies.h"
#include "Models/DomainTypes.h"
#include "Models/PathList.h"
#include "Run/BegunShot.h"
#include "Run/CarriedState.h"

namespace talonby {

class BirdIdentifying;
class JobController;

class SortEngine {
public:
    // The folder inside the destination for photographs below the confidence gate.
    static constexpr std::string_view uncertainFolderName = DestinationLayout::uncertainFolderName;
    // The notice of an identification below the gate.
    static constexpr std::string_view lowConfidenceNotice = "Low confidence — review _Uncertain/";

    // What a run is given.
    struct RunInput {
        AppMode mode = AppMode::sort;
        // Scan order; an index names a photograph. A shot is filed from what is left of its files
        // when the run comes to it (Files/ShotRemains): its first file still there leads it, each
        // file gone since the list was made is a warning of the run, and a shot with no file left
        // is an error naming its files.
        PathList paths;
        std::filesystem::path destination;
        SortOptions options;
        std::vector<BirdSpecies> targetSpecies;  // find mode, in the user's order
        std::int64_t startIndex = 0;             // 0 ... paths.size(); above 0 continues a run
        // What the continued run carried on (resumeInput fills it from the paused-run record).
        // When absent, a run with a start index above 0 continues from the engine's own carried
        // state if that state was left by a run over the same destination and photographs, and
        // from zero otherwise. A run with start index 0 takes only its warnings.
        std::optional<CarriedState> carried;
        // The folder the photographs were listed from, with what tells it from a stand-in at its
        // path (ListedFolder::of). A run files nothing, refused with a sentence naming the folder,
        // unless it is there (ListedFolder::look). When absent, the innermost folder holding the
        // photographs, with those from the start index looked for by name.
        std::optional<ListedFolder> listed;
        // The shot at the start index that a run whose process died had begun to file, as its
        // settling left it (the record's): the rest of it is filed beside the copies it keeps.
        // The run looks at those copies again as it sets up (BegunShot::settleIn): a copy deleted
        // or changed since is kept no more, and a shot left with no copy that is all that is left
        // of its photograph is filed afresh from its originals.
        std::optional<BegunShot> begunShot;
    };

    // The input that continues the paused run recorded in `destination` (`_Paused/resume.json`):
    // the record's own list of photographs from its stop index, its mode, copy mode, rename,
    // date subfolders, burst inheritance, assumed location and gate (as the slider position of
    // its call level, else of its gate), and the state it carried (totals, numbering, review
    // rows), its photographs' folder as the record witnesses it (PausedRun::listedFolder), and
    // the shot at its stop index that a killed run had begun, with the copies its settling kept
    // (PausedRun::begunShot).
    // `current` gives the options the record does not hold; `targetSpecies` the targets of a
    // find run. None when the destination holds no usable record. A shot of the list with files
    // gone since is filed from those left (as every run files it); one with no file left counts
    // as an error of the continued run. A run of the destination whose process died is settled
    // first (RunJournal::settle), so it is the one continued.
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
    // Ends a run that is still going as quit does (through the job controller) and waits for it to
    // end, and a moment (two seconds at most) for the shots that stopped runs left their workers at.
    ~SortEngine();
    SortEngine(const SortEngine&) = delete;
    SortEngine& operator=(const SortEngine&) = delete;

    // One worker per processor this process may use (MachineCores::usable), as many as the memory
    // it may still take holds (MachineMemory::available, workersFor).
    static int defaultLookahead();
    static constexpr int maxLookahead = 64;
    // The workers for `cores` processors where the process may still take `available` bytes
    // (none: not known, no bound): each keeps a network of the classifier of its own, and
    // together they hold at most half of what is available, `workerBytes` each, the other half
    // being the decodes' (DecodeBudget takes at most half); at least one, at most maxLookahead.
    static int workersFor(int cores, std::optional<std::uint64_t> available);
    // What a worker holds beside its decodes' shares: the shipped classifier's network and its
    // buffers take about 40 MiB, the rest is room for what its decode holds outside the budget.
    static constexpr std::uint64_t workerBytes = std::uint64_t{64} << 20;

    // Starts a run and returns its event stream at once; the stream's runId() names the run. The
    // run ends by its own course, by a full destination or by cancel(); a consumer that stops
    // listening does not stop it. A run started while another is going begins when that one has
    // ended.
    std::shared_ptr<Events> run(RunInput input);
    // Pause, resume and stop the run `id`. Each takes effect whenever it is called after `run`
    // returned that id: a run that has not begun yet (its thread not started, or queued behind
    // another run) begins paused or stopped as asked, and a pause is never lost to the start of
    // its own run. A paused run finishes the photograph in hand and waits before the next; a
    // stopped run ends at its next check as stopped by the user, or at once while it waits for a
    // shot's identification (its worker, if still at it, finishes on its own). Calls for a run
    // that has ended do nothing, so a late answer never reaches a later run.
    void pause(RunId id);
    void resume(RunId id);
    void cancel(RunId id);
    // Ends the run `id` as the application quitting does (and as an engine destroyed while the run
    // lasts does): as cancel ends it, but, once it has finished a photograph, with its paused-run
    // record written (a stop by the user that can be resumed), so that the run is continued later,
    // by this process or the next, and its continuation files what the run would have. A run that
    // finished no photograph ends as cancel ends it, leaving a record it continues as it was.
    void quit(RunId id);
    // The same for the most recently started run.
    void pause();
    void resume();
    void cancel();
    // The id of the most recently started run (0 before the first).
    RunId latestRun() const;

    // ---- State kept between runs (read by the window's tests and the run probe while no run is
    // going).
    BirdIdentifying& identifier() const;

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
    class Impl;  // the engine's state and the run's steps (SortEngineImpl.h)
    std::unique_ptr<Impl> impl_;
};

}  // namespace talonby
