// The engine object: its runs on their own thread, their event streams, and the forwarding of
// pause, resume and cancel to the job controller.
#include "Engine/SortEngine.h"

#include <algorithm>
#include <chrono>

#include "Engine/ShotLookahead.h"
#include "Engine/SortEngineImpl.h"
#include "Util/MachineCores.h"
#include "Util/MachineMemory.h"

namespace talonby {

namespace fs = std::filesystem;

int SortEngine::defaultLookahead() { return workersFor(MachineCores::usable(), MachineMemory::available()); }

// Clamps the cores to 1 ... maxLookahead, then bounds them by how many workerBytes fit in half the
// available memory, flooring both divisions. For example, 8 cores with 1 GiB available gives 512
// MiB / 64 MiB = 8 workers; with 256 MiB available it gives 2; 100 cores with no known bound gives
// 64.
int SortEngine::workersFor(int cores, std::optional<std::uint64_t> available) {
    const int workers = std::clamp(cores, 1, maxLookahead);
    if (!available) return workers;
    // Holds at least one even when half the memory is under workerBytes (or is zero), so a low
    // reading never leaves the engine with no worker.
    const std::uint64_t held = std::max<std::uint64_t>(*available / 2 / workerBytes, 1);
    return static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(workers), held));
}

SortEngine::SortEngine(std::shared_ptr<BirdIdentifying> identifier, std::shared_ptr<JobController> jobController,
                       int lookahead)
    : impl_(std::make_unique<Impl>(std::move(identifier), std::move(jobController), lookahead)) {}

SortEngine::~SortEngine() = default;

std::shared_ptr<SortEngine::Events> SortEngine::run(RunInput input) { return impl_->run(std::move(input)); }

void SortEngine::pause(RunId id) { impl_->request(id, Impl::Request::pause); }
void SortEngine::resume(RunId id) { impl_->request(id, Impl::Request::resume); }
void SortEngine::cancel(RunId id) { impl_->request(id, Impl::Request::cancel); }
void SortEngine::quit(RunId id) { impl_->request(id, Impl::Request::quit); }
void SortEngine::pause() { pause(latestRun()); }
void SortEngine::resume() { resume(latestRun()); }
void SortEngine::cancel() { cancel(latestRun()); }

SortEngine::RunId SortEngine::latestRun() const { return impl_->latestRun(); }

BirdIdentifying& SortEngine::identifier() const { return impl_->classifier_->identifier(); }

SortEngine::StageTimes SortEngine::lastStageTimes() const { return impl_->lastStageTimes(); }

// A negative lookahead becomes 0, meaning no worker threads; anything above maxLookahead becomes
// maxLookahead.
SortEngine::Impl::Impl(std::shared_ptr<BirdIdentifying> identifier, std::shared_ptr<JobController> jobController,
                       int lookahead)
    : classifier_(std::make_shared<ShotClassifier>(std::move(identifier))),
      jobController_(std::move(jobController)),
      lookahead_(std::clamp(lookahead, 0, maxLookahead)) {}

// Each run thread joins the one before it, so joining only the last thread waits for every run
// started so far; it is moved out under runMutex_ so that it is joined outside that lock.
SortEngine::Impl::~Impl() {
    std::thread last;
    {
        std::lock_guard lock(runMutex_);
        last = std::move(runThread_);
    }
    // Not joinable when no run was ever started; then there is nothing to stop.
    if (last.joinable()) {
        {
            // shuttingDown_ makes begin() stop any queued run that has not yet begun, and leaving_
            // makes the active one end as quit does; both are set under controlMutex_ so that they
            // cannot interleave with begin().
            std::lock_guard lock(controlMutex_);
            shuttingDown_ = true;
            leaving_ = true;
            jobController_->stop();
        }
        // Joined after controlMutex_ is released, because the run thread takes that mutex in
        // begin() and finishControl(); holding it here would deadlock.
        last.join();
    }
    // A stopped run leaves the shots its workers were at to finish on their own. They are given a
    // moment, as the process may be about to exit under them; one stuck in a read that never
    // returns is left as it is (it keeps what it uses).
    (void)ShotLookahead::waitForLeftWork(std::chrono::seconds(2));
}

// The id and its queued_ entry exist before the thread does, so a pause or cancel for the returned
// id is already recorded when its run begins.
std::shared_ptr<SortEngine::Events> SortEngine::Impl::run(RunInput input) {
    std::shared_ptr<Events> stream;
    {
        std::lock_guard control(controlMutex_);
        stream = std::make_shared<Events>(++latestRun_);
        queued_[latestRun_] = Requested{};
    }
    std::lock_guard lock(runMutex_);
    std::thread previous = std::move(runThread_);
    // The new thread owns the previous one and joins it first, chaining runs in the order run()
    // was called.
    runThread_ = std::thread([this, stream, input = std::move(input), previous = std::move(previous)]() mutable {
        if (previous.joinable()) previous.join();  // one run at a time, in the order started
        // Any exception still ends with a finished event and finish(), so a reader of the stream
        // is never left waiting.
        try {
            runLoop(input, *stream);
        } catch (const std::exception& e) {
            endByException(input, *stream, e.what());
        } catch (...) {
            endByException(input, *stream, "an unknown failure");
        }
        // The photographs the carried state is about; moved, not copied, as the run is over.
        carriedPaths_ = std::move(input.paths);
        stream->finish();
    });
    return stream;
}

// Resets each piece of per-run state so that the next run starts from nothing carried, and
// finishControl() clears activeRun_ so that later requests for this id do nothing.
void SortEngine::Impl::endByException(const RunInput& input, Events& sink, const std::string& what) {
    // The run's account stays as a dead process leaves it (unlocked, not removed), so that the
    // next use of the destination settles the run and it can be resumed.
    filing_.attach(nullptr);
    filing_.claim(nullptr);
    journal_ = RunJournal();
    reviewSpreadsheet_.close();
    carriedOn_ = CarriedState();
    filing_.setNumbering({});
    finishControl();
    const StopReason reason = StopReason::fatalError("The run stopped because of an unexpected failure (" + what +
                                                     "). What it filed is kept, and the run can be resumed.");
    // Any mode other than sort reports a find result.
    if (input.mode == AppMode::sort) {
        SortResult result;
        result.total = static_cast<std::int64_t>(input.paths.size());
        result.stopReason = reason;
        result.stopped = true;
        // No photograph counts as finished: a run started at index 0 reports -1.
        sink.yield(SortFinished{Outcome<SortResult>{input.startIndex - 1, reason, result}});
    } else {
        FindResult result;
        result.total = static_cast<std::int64_t>(input.paths.size());
        result.stopReason = reason;
        result.stopped = true;
        sink.yield(FindFinished{Outcome<FindResult>{input.startIndex - 1, reason, result}});
    }
}

SortEngine::RunId SortEngine::Impl::latestRun() const {
    std::lock_guard lock(controlMutex_);
    return latestRun_;
}

// The active run is reached through the job controller at once; any other id that is still queued
// has the request stored for begin() to apply. activeRun_ is 0 while no run is active, so id 0
// never reaches the controller.
void SortEngine::Impl::request(RunId id, Request what) {
    std::lock_guard lock(controlMutex_);
    if (id != 0 && id == activeRun_) {
        switch (what) {
        case Request::pause: jobController_->pause(); break;
        case Request::resume: jobController_->resume(); break;
        case Request::quit: leaving_ = true; [[fallthrough]];
        case Request::cancel: jobController_->stop(); break;
        }
        return;
    }
    auto queued = queued_.find(id);
    // begin() erases the entry when the run starts, so requests for a run that has begun or ended
    // land nowhere.
    if (queued == queued_.end()) return;  // ended, or never started
    switch (what) {
    // A pause followed by a resume before the start cancels out, but resume never clears stopped.
    case Request::pause: queued->second.paused = true; break;
    case Request::resume: queued->second.paused = false; break;
    case Request::quit: queued->second.left = true; [[fallthrough]];
    case Request::cancel: queued->second.stopped = true; break;
    }
}

// Applies the stored request and sets activeRun_ within one lock, so a request arriving during the
// start is applied either here or directly, never lost.
void SortEngine::Impl::begin(RunId id) {
    std::lock_guard lock(controlMutex_);
    Requested requested;
    if (auto queued = queued_.find(id); queued != queued_.end()) {
        requested = queued->second;
        queued_.erase(queued);
    }
    // The reset comes before the stop or pause, so that state from the previous run cannot
    // override what this run was asked for.
    jobController_->reset();
    leaving_ = requested.left || shuttingDown_;
    if (requested.stopped || shuttingDown_) jobController_->stop();
    else if (requested.paused) jobController_->pause();
    activeRun_ = id;
}

void SortEngine::Impl::finishControl() {
    std::lock_guard lock(controlMutex_);
    jobController_->markIdle();
    activeRun_ = 0;
}

// The file and wait times come from this engine's copy; the decode and identify times are read
// from the classifier, which sums them.
SortEngine::StageTimes SortEngine::Impl::lastStageTimes() const {
    std::lock_guard lock(stageMutex_);
    StageTimes times = stageTimes_;
    const ShotClassifier::StageTimes classified = classifier_->stageTimes();
    times.decode = classified.decode;
    times.identify = classified.identify;
    return times;
}

Status SortEngine::Impl::appendReviewRow(const fs::path& baseDest, std::string_view fileName,
                                   const IdentifiedSpecies& species) {
    return reviewSpreadsheet_.append(baseDest, fileName, species);
}

}  // namespace talonby
