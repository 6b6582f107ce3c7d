#pragma once
// The switch through which a running sort or find is paused, resumed and stopped. Thread-safe:
// the run loop calls check() from its own thread while the interface pauses, resumes and stops.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace talonby {

class JobController {
public:
    enum class State { idle, running, paused, stopped };

    State state() const;
    bool isStopped() const;

    void reset();     // running; a parked waiter is left alone
    void markIdle();  // idle
    void pause();     // paused; nothing is woken
    void resume();    // running; wakes a parked waiter
    void stop();      // stopped; wakes a parked waiter and calls the interrupt, if one is set

    // While set, stop() also calls `interrupt` (on the stopping thread, once the state is
    // stopped), so that a run waiting for something other than check() ends that wait. None
    // clears it; a call under way at that moment still runs, so what it reaches must not depend
    // on the caller's lifetime.
    void setInterrupt(std::function<void()> interrupt);

    // Whether the run may go on: false when stopped, true when idle or running. While paused the
    // caller waits until resume() or stop() wakes it, then gets true unless the state is stopped.
    bool check();

private:
    void wake(State newState);

    mutable std::mutex mutex_;
    std::condition_variable woken_;
    State state_ = State::idle;
    bool waiterParked_ = false;
    std::uint64_t wakeups_ = 0;
    std::function<void()> interrupt_;
};

}  // namespace talonby
