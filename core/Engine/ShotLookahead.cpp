#include "Engine/ShotLookahead.h"

#include <algorithm>
#include <chrono>

namespace talonby {

std::size_t ShotLookahead::defaultWindow(int workers) {
    return static_cast<std::size_t>(std::max(workers, 0)) * 32 + 32;
}

ShotLookahead::ShotLookahead(Work work, std::vector<std::int64_t> order, int workers, std::size_t window)
    : work_(std::move(work)), order_(std::move(order)) {
    if (workers <= 0) return;
    window_ = std::max(window == 0 ? defaultWindow(workers) : window, static_cast<std::size_t>(workers));
    {
        std::lock_guard lock(mutex_);
        fill();
    }
    const std::size_t threads = std::min(static_cast<std::size_t>(workers), order_.size());
    for (std::size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { workerLoop(); });
}

ShotLookahead::~ShotLookahead() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    work_ready_.notify_all();
    for (auto& t : workers_) t.join();
}

void ShotLookahead::fill() {
    // The slot being taken plus `window_` ahead.
    while (slots_.size() < window_ + 1 && nextToSchedule_ < order_.size())
        slots_.push_back(Slot{order_[nextToSchedule_++], false, std::nullopt});
}

void ShotLookahead::workerLoop() {
    std::unique_lock lock(mutex_);
    while (true) {
        work_ready_.wait(lock, [&] { return closing_ || firstUnstarted_ < slots_.size(); });
        if (closing_) return;
        // Slots start in order, so the first unstarted one is the earliest shot still waiting.
        slots_[firstUnstarted_].started = true;
        const std::int64_t index = slots_[firstUnstarted_].index;
        ++firstUnstarted_;
        lock.unlock();
        auto result = guarded(index);
        lock.lock();
        // Slots leave the front only once their result is in, so this one is still queued.
        for (Slot& s : slots_)
            if (s.index == index && s.started && !s.result) {
                s.result = std::move(result);
                break;
            }
        if (slots_.front().result) result_ready_.notify_one();
    }
}

Expected<ShotClassifier::Classification> ShotLookahead::guarded(std::int64_t index) {
    try {
        return work_(index);
    } catch (const std::exception&) {  // a library that throws: the shot counts as unreadable
        return ShotClassifier::unreadableFileError();
    }
}

Expected<ShotClassifier::Classification> ShotLookahead::take(std::int64_t index) {
    if (workers_.empty()) return guarded(index);
    const auto started = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex_);
    result_ready_.wait(lock, [&] { return !slots_.empty() && slots_.front().result.has_value(); });
    waited_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The caller asks in `order`; an index out of order is still answered correctly.
    if (slots_.front().index != index) {
        lock.unlock();
        return guarded(index);
    }
    Expected<ShotClassifier::Classification> result = std::move(*slots_.front().result);
    slots_.pop_front();
    --firstUnstarted_;
    const std::size_t before = slots_.size();
    fill();
    const bool added = slots_.size() > before;
    lock.unlock();
    if (added) work_ready_.notify_one();
    return result;
}

}  // namespace talonby
