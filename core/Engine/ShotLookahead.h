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
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "Engine/ShotClassifier.h"

namespace talonby {

class ShotLookahead {
public:
    using Work = std::function<Expected<ShotClassifier::Classification>(std::int64_t index)>;

    // The window a pool of `workers` keeps: room for a slow shot to be overtaken by many others.
    static std::size_t defaultWindow(int workers);

    // `order`: the indices of the shots in the order they will be asked for. `window` is at least
    // `workers` (0: defaultWindow).
    ShotLookahead(Work work, std::vector<std::int64_t> order, int workers, std::size_t window = 0);
    // Drops the shots not yet started and waits for those being worked on.
    ~ShotLookahead();
    ShotLookahead(const ShotLookahead&) = delete;
    ShotLookahead& operator=(const ShotLookahead&) = delete;

    // The result for `index`, which must be the next index of `order`; waits for it.
    Expected<ShotClassifier::Classification> take(std::int64_t index);
    // Seconds that take() spent waiting for a result.
    double waitedSeconds() const { return waited_; }
    int workers() const { return static_cast<int>(workers_.size()); }

private:
    struct Slot {
        std::int64_t index = 0;
        bool started = false;
        std::optional<Expected<ShotClassifier::Classification>> result;
    };
    void fill();  // with mutex_ held
    Expected<ShotClassifier::Classification> guarded(std::int64_t index);
    void workerLoop();

    Work work_;
    std::vector<std::int64_t> order_;
    std::size_t nextToSchedule_ = 0;
    std::size_t window_ = 0;

    std::mutex mutex_;
    std::condition_variable work_ready_;   // a slot to start, or closing
    std::condition_variable result_ready_; // the front slot's result is in
    std::deque<Slot> slots_;               // scheduled, in order; front is the next to be taken
    std::size_t firstUnstarted_ = 0;       // position in slots_ of the first slot not started
    bool closing_ = false;
    std::vector<std::thread> workers_;
    double waited_ = 0;
};

}  // namespace talonby
