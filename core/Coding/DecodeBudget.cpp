/*
 * Counts the bytes the process's decodes hold and hands out shares of them. take queues each
 * request in waiting_ and waits on changed_ until it is first and fits, then adds its bytes to
 * held_ and to the calling thread's run. A Share takes its bytes back off held_, or off left_ once
 * its run has ended. end moves a run's bytes from held_ to left_. Every change to the counts is
 * made under mutex_ and followed by notify_all, so waiters test again.
 */
#include "Coding/DecodeBudget.h"

#include <algorithm>
#include <utility>

#include "Util/MachineMemory.h"

namespace talonby {

namespace {

// The run whose decodes the thread makes (decodeFor).
thread_local std::shared_ptr<DecodeBudget::Run> decodingFor;

}  // namespace

DecodeBudget::DecodeBudget(std::uint64_t bytes) : bytes_(bytes) {}

std::shared_ptr<DecodeBudget::Run> DecodeBudget::begin() { return std::make_shared<Run>(*this); }

void DecodeBudget::end(Run& run) {
    DecodeBudget& budget = *run.budget_;
    {
        std::lock_guard lock(budget.mutex_);
        // Without this, ending a run twice would move its bytes into left_ a second time.
        if (run.ended_) return;
        run.ended_ = true;
        budget.held_ -= run.held_;
        budget.left_ += run.held_;
    }
    // Wakes the run's waiting requests so that their predicate sees ended_ and they give up.
    budget.changed_.notify_all();
}

std::shared_ptr<DecodeBudget::Run> DecodeBudget::decodeFor(std::shared_ptr<Run> run) {
    // The run is kept per thread, so each worker ties its own decodes to its own run; the old one
    // is returned so that the caller can put it back.
    return std::exchange(decodingFor, std::move(run));
}

DecodeBudget::Share::Share(Share&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)),
      run_(std::move(other.run_)),
      bytes_(std::exchange(other.bytes_, 0)) {}

DecodeBudget::Share& DecodeBudget::Share::operator=(Share&& other) noexcept {
    if (this != &other) {
        release();
        budget_ = std::exchange(other.budget_, nullptr);
        run_ = std::move(other.run_);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

DecodeBudget::Share::~Share() { release(); }

void DecodeBudget::Share::release() {
    if (!budget_) return;
    {
        std::lock_guard lock(budget_->mutex_);
        // The run's count goes down first, so that a later end moves only the bytes still held.
        if (run_) run_->held_ -= bytes_;
        (run_ && run_->ended_ ? budget_->left_ : budget_->held_) -= bytes_;
    }
    budget_->changed_.notify_all();
    budget_ = nullptr;
    run_.reset();
}

// With a budget of 2 GiB, 3 GiB left behind counts as 1 GiB; 1.5 GiB left behind counts as
// nothing.
std::uint64_t DecodeBudget::leftBeyond() const { return left_ > bytes_ ? left_ - bytes_ : 0; }

std::optional<DecodeBudget::Share> DecodeBudget::take(std::uint64_t need) {
    if (need > bytes_) return std::nullopt;
    // A run of another budget counts as no run here: the request waits as long as it takes.
    std::shared_ptr<Run> run = decodingFor && decodingFor->budget_ == this ? decodingFor : nullptr;
    std::unique_lock lock(mutex_);
    // A list iterator stays valid while other requests are erased around it.
    const auto mine = waiting_.insert(waiting_.end(), need);
    bool served = false;
    changed_.wait(lock, [&] {
        if (run && run->ended_) return true;
        if (waiting_.begin() != mine) return false;
        // The decodes still running give back what they hold; what is left behind may not.
        if (leftBeyond() + need > bytes_) return true;
        // With a budget of 2 GiB, 1 GiB held and nothing left behind, a need of 1.5 GiB waits
        // until held_ falls to 0.5 GiB.
        served = held_ + leftBeyond() + need <= bytes_;
        return served;
    });
    waiting_.erase(mine);
    if (served) {
        held_ += need;
        if (run) run->held_ += need;
    }
    lock.unlock();
    changed_.notify_all();  // the next request may fit beside this one, or be first now
    if (!served) return std::nullopt;
    return Share(this, std::move(run), need);
}

std::size_t DecodeBudget::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_.size();
}

std::uint64_t DecodeBudget::leftBehind() const {
    std::lock_guard lock(mutex_);
    return left_;
}

std::uint64_t DecodeBudget::forAvailableMemory(std::optional<std::uint64_t> available) {
    constexpr std::uint64_t GiB = std::uint64_t{1} << 30;
    constexpr std::uint64_t largestPhotograph = GiB * 5 / 4;
    if (!available) return largestPhotograph;
    // 8 GiB available gives 2 GiB; 2 GiB available gives max(0.5, min(1.25, 1)) = 1 GiB.
    return std::min(std::max(*available / 4, std::min(largestPhotograph, *available / 2)), 2 * GiB);
}

ProcessWide<std::shared_ptr<DecodeBudget>>& DecodeBudget::shared() {
    static auto* const budget = new ProcessWide<std::shared_ptr<DecodeBudget>>(
        [] { return std::make_shared<DecodeBudget>(forAvailableMemory(MachineMemory::available())); });
    return *budget;
}

}  // namespace talonby
