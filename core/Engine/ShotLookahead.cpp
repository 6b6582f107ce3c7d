#include "Engine/ShotLookahead.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "Util/LeftWork.h"

namespace talonby {

struct ShotLookahead::State {
    struct Slot {
        std::int64_t index = 0;
        std::vector<std::filesystem::path> files;  // handed to the worker that starts it
        bool started = false;
        std::optional<Expected<ShotClassifier::Classification>> result;
    };

    explicit State(Work work) : work(std::move(work)) {}

    Expected<ShotClassifier::Classification> guarded(const Shot& shot) const {
        try {
            return work(shot);
        } catch (const std::exception&) {  // a library that throws: the shot counts as unreadable
            return ShotClassifier::unreadableFileError();
        }
    }

    // Gives whether the worker was left at work when its lookahead ended.
    bool workerLoop(std::size_t self) {
        std::unique_lock lock(mutex);
        while (true) {
            workReady.wait(lock, [&] { return closing || firstUnstarted < slots.size(); });
            if (closing) break;
            // Slots start in order, so the first unstarted one is the earliest shot still waiting.
            Slot& slot = slots[firstUnstarted++];
            slot.started = true;
            const Shot shot{slot.index, std::move(slot.files)};
            busy[self] = true;
            lock.unlock();
            auto result = guarded(shot);
            lock.lock();
            busy[self] = false;
            if (closing) break;  // nobody asks for it any more
            // Slots leave the front only once their result is in, so this one is still queued.
            for (Slot& s : slots)
                if (s.index == shot.index && s.started && !s.result) {
                    s.result = std::move(result);
                    break;
                }
            if (!slots.empty() && slots.front().result) resultReady.notify_one();
        }
        return left[self];
    }

    const Work work;
    std::mutex mutex;
    std::condition_variable workReady;    // a slot to start, or closing
    std::condition_variable resultReady;  // the front slot's result is in, or interrupted
    std::deque<Slot> slots;               // scheduled, in order; front is the next to be taken
    std::size_t firstUnstarted = 0;       // position in slots of the first slot not started
    bool closing = false;
    bool interrupted = false;
    std::vector<char> busy;  // per worker: working on a shot now
    std::vector<char> left;  // per worker: left at work when the lookahead ended
};

std::size_t ShotLookahead::defaultWindow(int workers) {
    return static_cast<std::size_t>(std::max(workers, 0)) * 32 + 32;
}

ShotLookahead::ShotLookahead(Work work, std::vector<std::int64_t> order, int workers, std::size_t window,
                             Files files)
    : state_(std::make_shared<State>(std::move(work))), files_(std::move(files)), order_(std::move(order)) {
    if (workers <= 0) return;
    window_ = std::max(window == 0 ? defaultWindow(workers) : window, static_cast<std::size_t>(workers));
    const std::size_t threads = std::min(static_cast<std::size_t>(workers), order_.size());
    {
        std::lock_guard lock(state_->mutex);
        fill();
        state_->busy.assign(threads, false);
        state_->left.assign(threads, false);
    }
    // Each worker holds the shared state, so a worker left at work keeps what it uses; it counts
    // as finished once it has let go of that too.
    for (std::size_t i = 0; i < threads; ++i)
        workers_.emplace_back([state = state_, i]() mutable {
            const bool wasLeft = state->workerLoop(i);
            state.reset();
            if (wasLeft) LeftWork::finished();
        });
}

ShotLookahead::~ShotLookahead() {
    std::vector<char> left;
    {
        std::lock_guard lock(state_->mutex);
        state_->closing = true;
        state_->slots.clear();
        state_->firstUnstarted = 0;
        // Once closing, no worker starts a shot: those at work now are all that will be.
        for (std::size_t i = 0; i < state_->busy.size(); ++i)
            if (state_->busy[i]) {
                state_->left[i] = true;
                LeftWork::add();
            }
        left = state_->left;
    }
    state_->workReady.notify_all();
    for (std::size_t i = 0; i < workers_.size(); ++i) {
        if (left[i])
            workers_[i].detach();
        else
            workers_[i].join();
    }
}

ShotLookahead::Shot ShotLookahead::shot(std::int64_t index) const {
    return Shot{index, files_ ? files_(index) : std::vector<std::filesystem::path>{}};
}

void ShotLookahead::fill() {
    // The slot being taken plus `window_` ahead.
    while (state_->slots.size() < window_ + 1 && nextToSchedule_ < order_.size()) {
        const std::int64_t index = order_[nextToSchedule_++];
        state_->slots.push_back(State::Slot{index, shot(index).files, false, std::nullopt});
    }
}

std::optional<Expected<ShotClassifier::Classification>> ShotLookahead::take(std::int64_t index) {
    if (workers_.empty()) return state_->guarded(shot(index));
    const auto started = std::chrono::steady_clock::now();
    State& state = *state_;
    std::unique_lock lock(state.mutex);
    state.resultReady.wait(lock, [&] {
        return state.interrupted || (!state.slots.empty() && state.slots.front().result.has_value());
    });
    waited_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (state.slots.empty() || !state.slots.front().result) return std::nullopt;  // interrupted
    // The caller asks in `order`; an index out of order is still answered correctly.
    if (state.slots.front().index != index) {
        lock.unlock();
        return state.guarded(shot(index));
    }
    Expected<ShotClassifier::Classification> result = std::move(*state.slots.front().result);
    state.slots.pop_front();
    --state.firstUnstarted;
    const std::size_t before = state.slots.size();
    fill();
    const bool added = state.slots.size() > before;
    lock.unlock();
    if (added) state.workReady.notify_one();
    return result;
}

std::function<void()> ShotLookahead::interrupter() const {
    return [state = state_] {
        {
            std::lock_guard lock(state->mutex);
            state->interrupted = true;
        }
        state->resultReady.notify_all();
    };
}

bool ShotLookahead::waitForLeftWork(std::chrono::steady_clock::duration timeout) {
    return LeftWork::waitUntilNone(timeout);
}

}  // namespace talonby
