#pragma once
// Carries one run's events from the thread that reads the engine's stream to the main thread,
// keeping what the window shows and no more: the newest progress and the newest identification
// replace the ones not yet taken, and the end events (destination full, finished) are all kept,
// in order, with the end of the stream after them. It holds at most one progress, one
// identification and the end events of one run, however far the main thread falls behind.
//
// The reader puts each event and, when put() says so, asks the main thread (once) to take what
// is there; the main thread takes a batch at most once per `interval`, and applies the progress
// first, then the identification, then the end events, then the end of the stream. So the last
// progress of a run is applied before its finished event, and nothing is dropped but progress
// and identifications that a newer one replaced before the window drew them.
#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

#include "Engine/SortEngine.h"

namespace talonby::app {

class RunEventCoalescer {
public:
    using Clock = std::chrono::steady_clock;
    // The shortest time between two batches: two frames at 60 Hz.
    static constexpr std::chrono::milliseconds interval{33};

    struct Batch {
        std::optional<SortEngine::Progress> progress;
        std::optional<SortEngine::Prediction> prediction;
        std::vector<SortEngine::Event> ends;  // destination full and finished, in stream order
        bool streamEnded = false;
    };

    // From the reading thread. Each returns true when the main thread must be asked to take:
    // the first event or end since the last take.
    bool put(SortEngine::Event event);
    bool endStream();

    // On the main thread: how long to wait before the next batch may be taken (zero: now).
    Clock::duration untilDue(Clock::time_point now) const;
    // On the main thread: everything held, leaving nothing; the next put() asks again.
    Batch take(Clock::time_point now);

    // How many events are held (a progress, an identification, end events and the stream's end).
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    Batch held_;
    bool asked_ = false;  // the main thread was asked to take and has not yet
    std::optional<Clock::time_point> lastTaken_;
};

}  // namespace talonby::app
