#pragma once
// Identifies the next shots of a run ahead of the one being filed, on a pool of worker threads,
// and hands their results over strictly in run order.
//
// The workers take the shots in run order; each result waits in its slot until it is asked for.
// A shot that takes long (a long clip) holds only its own worker: the others go on with the
// following shots until `window` shots are scheduled beyond the one asked for, so the slow one
// rarely leaves a processor idle. Only finished results (small records) wait in the window and
// at most `workers` shots are being decoded at once, so memory stays flat however long the run.
// With no workers each shot is identified on the caller's thread when it is asked for.
//
// A run that is stopped does not wait for its shots: `interrupt` ends a wait for a result at once,
// and ending the lookahead lets a worker that is still at work (a read of a file that never
// returns, say) finish on its own. The work therefore owns everything it uses: it is given the
// shot's files, taken from the caller when the shot is scheduled, and a worker keeps the work
// and its own state alive until it returns.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "Engine/ShotClassifier.h"

namespace talonby {

class ShotLookahead {
public:
    // A shot to identify: its index in the run and its files (the leader first).
    struct Shot {
        std::int64_t index = 0;
        std::vector<std::filesystem::path> files;
    };
    // Identifies one shot, on a worker (or the caller's thread without workers). It may run on
    // after the lookahead and its caller have ended, so it must not reach into their state.
    using Work = std::function<Expected<ShotClassifier::Classification>(const Shot& shot)>;
    // The files of the shot `index`, called on the caller's thread (none: no files).
    using Files = std::function<std::vector<std::filesystem::path>(std::int64_t index)>;

    // The window a pool of `workers` keeps: room for a slow shot to be overtaken by many others.
    static std::size_t defaultWindow(int workers);

    // `order`: the indices of the shots in the order they will be asked for. `window` is at least
    // `workers` (0: defaultWindow).
    ShotLookahead(Work work, std::vector<std::int64_t> order, int workers, std::size_t window = 0,
                  Files files = nullptr);
    // Drops the shots not yet started; idle workers end now, and a worker still at work ends by
    // itself when its work returns (waitForLeftWork).
    ~ShotLookahead();
    ShotLookahead(const ShotLookahead&) = delete;
    ShotLookahead& operator=(const ShotLookahead&) = delete;

    // The result for `index`, which must be the next index of `order`; waits for it. None when
    // the lookahead was interrupted before the result came (never without workers).
    std::optional<Expected<ShotClassifier::Classification>> take(std::int64_t index);
    // What interrupts the lookahead: a take() waiting now, and every later one whose result is
    // not in yet, gives none. Safe to call from any thread, also after the lookahead has ended.
    std::function<void()> interrupter() const;
    // Seconds that take() spent waiting for a result.
    double waitedSeconds() const { return waited_; }
    int workers() const { return static_cast<int>(workers_.size()); }

    // Waits until every worker that an ended lookahead left at work has finished and let go of
    // the work (and what the work holds), and any other work left behind (LeftWork) has
    // finished, at most `timeout`; whether they all have. While a worker is left at work, the
    // process's exit destroys nothing it may use.
    static bool waitForLeftWork(std::chrono::steady_clock::duration timeout);

private:
    struct State;  // what the workers share; theirs as long as one of them runs

    Shot shot(std::int64_t index) const;
    void fill();  // with the state's mutex held

    std::shared_ptr<State> state_;
    Files files_;
    std::vector<std::int64_t> order_;
    std::size_t nextToSchedule_ = 0;
    std::size_t window_ = 0;
    std::vector<std::thread> workers_;
    double waited_ = 0;
};

}  // namespace talonby
