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
//
// The decodes of a run (the workers of a sort) wait only while their run lasts. When the run
// ends, its requests still waiting give up at once, whatever stands before them, and the shares
// its decodes still hold are left behind: work that may never return (a read of a network share
// that stopped answering) and whose memory is only partly taken. Shares left behind do not count
// against later decodes while together they hold at most the whole budget; beyond that they
// count again. So one stuck decode of any size never holds back a later run, and the decodes of
// the process never hold more than twice the budget. A request that could not be served by
// waiting for the decodes still running (what is left behind beyond the budget leaves it too
// little) is refused at once.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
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

    // The decodes of one run, begun on a budget (begin) and ended once (end). Owned by whoever
    // decodes for it; the shares taken for it keep it too.
    class Run {
    public:
        explicit Run(DecodeBudget& budget) : budget_(&budget) {}
        Run(const Run&) = delete;
        Run& operator=(const Run&) = delete;

    private:
        friend class DecodeBudget;
        DecodeBudget* budget_;
        bool ended_ = false;     // with the budget's mutex held
        std::uint64_t held_ = 0;  // by the shares taken for it
    };

    // A run of this budget's decodes.
    std::shared_ptr<Run> begin();
    // Ends `run`: its requests waiting now, and any it makes later, give up; its shares still
    // held are left behind. Ending it again changes nothing.
    static void end(Run& run);

    // Makes the calling thread's decodes `run`'s (none: they belong to no run, and wait as long
    // as it takes); gives the run they were for.
    static std::shared_ptr<Run> decodeFor(std::shared_ptr<Run> run);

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
        Share(DecodeBudget* budget, std::shared_ptr<Run> run, std::uint64_t bytes)
            : budget_(budget), run_(std::move(run)), bytes_(bytes) {}
        void release();
        DecodeBudget* budget_ = nullptr;
        std::shared_ptr<Run> run_;
        std::uint64_t bytes_ = 0;
    };

    // A share of `need` bytes for the calling thread's run (decodeFor), once every earlier
    // request has had its share and that much is free; nothing, at once, when `need` is more
    // than the whole budget or than what the work left behind leaves of it, and nothing once
    // the run has ended (the decode gives up: its result goes to no one).
    std::optional<Share> take(std::uint64_t need);

    // How many requests are waiting for their share.
    std::size_t waiting() const;
    // What the shares of ended runs hold.
    std::uint64_t leftBehind() const;

    // The budget of a process that may take `available` more bytes of memory (MachineMemory):
    // a quarter of it, at least 1.25 GiB (what the largest camera photographs, 200 megapixels,
    // need to decode) but never more than half of it, so that the process's other work keeps
    // room beside its decodes, and at most 2 GiB (more would only let very large images decode
    // side by side). 1.25 GiB when nothing could be read.
    static std::uint64_t forAvailableMemory(std::optional<std::uint64_t> available);

    // The process's budget, set from MachineMemory when it is first used; a test may put one of
    // its own in place (ProcessWide::Replacement). Never destroyed: work left behind may give its
    // share back while the process exits.
    static ProcessWide<std::shared_ptr<DecodeBudget>>& shared();

private:
    // With the mutex held: what the shares left behind beyond the budget hold, which counts.
    std::uint64_t leftBeyond() const;

    const std::uint64_t bytes_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t held_ = 0;  // by shares of no run and of runs that have not ended
    std::uint64_t left_ = 0;  // by shares of ended runs
    std::list<std::uint64_t> waiting_;  // what each waiting request needs, in the order they came
};

}  // namespace talonby
