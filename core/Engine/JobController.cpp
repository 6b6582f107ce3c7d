/*
 * Keeps one state under a mutex. The run loop polls it through check(), which parks on a condition
 * variable while paused; wake() counts wakeups so that a parked check() returns only once resume()
 * or stop() has actually woken it.
 */
#include "Engine/JobController.h"

namespace talonby {

JobController::State JobController::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

bool JobController::isStopped() const { return state() == State::stopped; }

void JobController::reset() {
    std::lock_guard lock(mutex_);
    state_ = State::running;
}

void JobController::markIdle() {
    std::lock_guard lock(mutex_);
    state_ = State::idle;
}

void JobController::pause() {
    std::lock_guard lock(mutex_);
    state_ = State::paused;
}

void JobController::resume() { wake(State::running); }
void JobController::stop() {
    wake(State::stopped);
    // The interrupt is copied under the lock and called after the lock is released, so it may call
    // back into this controller without blocking on the mutex.
    std::function<void()> interrupt;
    {
        std::lock_guard lock(mutex_);
        interrupt = interrupt_;
    }
    if (interrupt) interrupt();
}

void JobController::setInterrupt(std::function<void()> interrupt) {
    std::lock_guard lock(mutex_);
    interrupt_ = std::move(interrupt);
}

void JobController::wake(State newState) {
    {
        std::lock_guard lock(mutex_);
        state_ = newState;
        if (!waiterParked_) return;
        waiterParked_ = false;
        ++wakeups_;
    }
    woken_.notify_all();
}

bool JobController::check() {
    std::unique_lock lock(mutex_);
    switch (state_) {
    case State::stopped: return false;
    case State::idle:
    case State::running: return true;
    case State::paused: break;
    }
    waiterParked_ = true;
    // The ticket makes any spurious wakeup wait again; pause() and reset() change the state
    // without counting a wakeup.
    const std::uint64_t ticket = wakeups_;
    woken_.wait(lock, [&] { return wakeups_ != ticket; });
    return state_ != State::stopped;
}

}  // namespace talonby
