#pragma once
// The memory the decodes of this process may take at once. Before a decoder allocates by the
// size an image's headers claim, it takes a share of the budget as large as that image needs;
// a decode that needs more than the whole budget is refused (it would not fit however long it
// waited), and one that needs more than is free waits until others release their shares. So
// the memory of decodes that run side by side (the workers of a run) stays within the budget,
// whatever sizes arrive together.
//
// Requests are served in the order they come: one that waits holds back those after it, so a
// large decode is never starved by a stream of small ones. A decode holds one share at a time
// and never waits while it holds one, so waiting cannot deadlock: a wait ends when decodes that
// are running release their shares.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "Util/ProcessWide.h"

namespace talonby {

class DecodeBudget {
public:
    explicit DecodeBudget(std::uint64_t bytes);
    DecodeBudget(const DecodeBudget&) = delete;
    DecodeBudget& operator=(const DecodeBudget&) = delete;

    std::uint64_t bytes() const { return bytes_; }

    // A part of the budget, given back when it ends. It must end before its budget does.
    class [[nodiscard]] Share {
    public:
        Share(Share&& other) noexcept;
        Share& operator=(Share&& other) noexcept;
        Share(const Share&) = delete;
        Share& operator=(const Share&) = delete;
        ~Share();

        std::uint64_t bytes() const { return bytes_; }

    private:
        friend class DecodeBudget;
        Share(DecodeBudget* budget, std::uint64_t bytes) : budget_(budget), bytes_(bytes) {}
        DecodeBudget* budget_ = nullptr;
        std::uint64_t bytes_ = 0;
    };

    // A share of `need` bytes, once every earlier request has had its share and that much is
    // free; nothing, at once, when `need` is more than the whole budget.
    std::optional<Share> take(std::uint64_t need);

    // How many requests are waiting for their share.
    std::size_t waiting() const;

    // The budget of a process that may take `available` more bytes of memory (MachineMemory):
    // a quarter of it, at least 1.25 GiB (what the largest camera photographs, 200 megapixels,
    // need to decode) but never more than half of it, so that the process's other work keeps
    // room beside its decodes, and at most 2 GiB (more would only let very large images decode
    // side by side). 1.25 GiB when nothing could be read.
    static std::uint64_t forAvailableMemory(std::optional<std::uint64_t> available);

    // The process's budget, set from MachineMemory when it is first used; a test may put one of
    // its own in place (ProcessWide::Replacement).
    static ProcessWide<std::shared_ptr<DecodeBudget>>& shared();

private:
    void release(std::uint64_t bytes);

    const std::uint64_t bytes_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t held_ = 0;
    std::uint64_t nextTicket_ = 0;  // the turn the next request gets
    std::uint64_t serving_ = 0;     // the turn whose request is served next
};

}  // namespace talonby
