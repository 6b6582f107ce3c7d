/*
 * Implements the coalescer with a single mutex guarding held_, asked_ and lastTaken_. put and
 * endStream merge into the held batch on the reading thread and report whether a request to take
 * is due. untilDue and take run on the main thread and space batches at least interval apart.
 */
#include "store/RunEventCoalescer.h"

#include <type_traits>
#include <utility>

namespace talonby::app {

bool RunEventCoalescer::put(SortEngine::Event event) {
    std::lock_guard lock(mutex_);
    // Every alternative other than Progress or Prediction is appended to ends, keeping stream
    // order.
    std::visit(
        [this](auto&& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, SortEngine::Progress>) {
                held_.progress = std::move(e);
            } else if constexpr (std::is_same_v<E, SortEngine::Prediction>) {
                held_.prediction = std::move(e);
            } else {
                held_.ends.emplace_back(std::move(e));
            }
        },
        std::move(event));
    // exchange returns the old flag and sets it, so only the first put or endStream after a take
    // returns true. Example: three puts give true, false, false; after a take, the next put gives
    // true again.
    return !std::exchange(asked_, true);
}

bool RunEventCoalescer::endStream() {
    std::lock_guard lock(mutex_);
    held_.streamEnded = true;
    return !std::exchange(asked_, true);
}

RunEventCoalescer::Clock::duration RunEventCoalescer::untilDue(Clock::time_point now) const {
    std::lock_guard lock(mutex_);
    // Before the first take there is nothing to wait for.
    if (!lastTaken_) return Clock::duration::zero();
    const Clock::time_point due = *lastTaken_ + interval;
    // Example: taken at t and asked at t+10 ms, the wait is 23 ms; asked at t+40 ms, the wait is
    // zero.
    return due > now ? due - now : Clock::duration::zero();
}

RunEventCoalescer::Batch RunEventCoalescer::take(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    asked_ = false;
    lastTaken_ = now;
    return std::exchange(held_, Batch{});
}

std::size_t RunEventCoalescer::size() const {
    std::lock_guard lock(mutex_);
    // Example: a progress, two end events and the stream's end count as 4.
    return (held_.progress ? 1 : 0) + (held_.prediction ? 1 : 0) + held_.ends.size() + (held_.streamEnded ? 1 : 0);
}

}  // namespace talonby::app
