#include "Media/DecodeBudget.h"

#include <algorithm>
#include <utility>

#include "Util/MachineMemory.h"

namespace talonby {

DecodeBudget::DecodeBudget(std::uint64_t bytes) : bytes_(bytes) {}

DecodeBudget::Share::Share(Share&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

DecodeBudget::Share& DecodeBudget::Share::operator=(Share&& other) noexcept {
    if (this != &other) {
        if (budget_) budget_->release(bytes_);
        budget_ = std::exchange(other.budget_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

DecodeBudget::Share::~Share() {
    if (budget_) budget_->release(bytes_);
}

std::optional<DecodeBudget::Share> DecodeBudget::take(std::uint64_t need) {
    if (need > bytes_) return std::nullopt;
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = nextTicket_++;
    changed_.wait(lock, [&] { return ticket == serving_ && held_ + need <= bytes_; });
    held_ += need;
    ++serving_;
    lock.unlock();
    changed_.notify_all();  // the next request may fit beside this one
    return Share(this, need);
}

void DecodeBudget::release(std::uint64_t bytes) {
    {
        std::lock_guard lock(mutex_);
        held_ -= bytes;
    }
    changed_.notify_all();
}

std::size_t DecodeBudget::waiting() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(nextTicket_ - serving_);
}

std::uint64_t DecodeBudget::forAvailableMemory(std::optional<std::uint64_t> available) {
    constexpr std::uint64_t GiB = std::uint64_t{1} << 30;
    constexpr std::uint64_t largestPhotograph = GiB * 5 / 4;
    if (!available) return largestPhotograph;
    return std::min(std::max(*available / 4, std::min(largestPhotograph, *available / 2)), 2 * GiB);
}

ProcessWide<std::shared_ptr<DecodeBudget>>& DecodeBudget::shared() {
    static ProcessWide<std::shared_ptr<DecodeBudget>> budget(
        [] { return std::make_shared<DecodeBudget>(forAvailableMemory(MachineMemory::available())); });
    return budget;
}

}  // namespace talonby
