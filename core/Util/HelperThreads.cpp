#include "Util/HelperThreads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Util/MachineCores.h"

namespace talonby::HelperThreads {

namespace {

struct Batch {
    const std::function<void(std::size_t)>* part;
    std::size_t parts;
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t done = 0;

    // Claims and runs one part; false when none is left to claim.
    bool runOne() {
        const std::size_t i = next.fetch_add(1);
        if (i >= parts) return false;
        (*part)(i);
        std::lock_guard lock(mutex);
        if (++done == parts) finished.notify_all();
        return true;
    }
};

class Pool {
public:
    explicit Pool(int threads) {
        for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { loop(); });
    }
    int size() const { return static_cast<int>(threads_.size()); }

    void offer(const std::shared_ptr<Batch>& batch) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(batch);
        }
        ready_.notify_all();
    }
    void withdraw(const std::shared_ptr<Batch>& batch) {
        std::lock_guard lock(mutex_);
        std::erase(queue_, batch);
    }

private:
    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ready_.wait(lock, [&] { return !queue_.empty(); });
            std::shared_ptr<Batch> batch = queue_.front();
            lock.unlock();
            const bool ran = batch->runOne();
            lock.lock();
            if (!ran) std::erase(queue_, batch);  // every part taken
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::shared_ptr<Batch>> queue_;
    std::vector<std::thread> threads_;
};

// Never destroyed, and its threads never joined: a helper stuck in a read (a clip on a network
// share that stopped answering) must not hold the process's exit, and one that returns while the
// process exits finds its pool still there.
Pool& pool() {
    static auto* const shared = new Pool(std::clamp(MachineCores::usable() - 1, 0, 3));
    return *shared;
}

}  // namespace

int count() { return pool().size(); }

void run(std::size_t parts, const std::function<void(std::size_t)>& part) {
    if (parts == 0) return;
    Pool& helpers = pool();
    if (parts == 1 || helpers.size() == 0) {
        for (std::size_t i = 0; i < parts; ++i) part(i);
        return;
    }
    auto batch = std::make_shared<Batch>();
    batch->part = &part;
    batch->parts = parts;
    helpers.offer(batch);
    while (batch->runOne()) {
    }
    helpers.withdraw(batch);
    std::unique_lock lock(batch->mutex);
    batch->finished.wait(lock, [&] { return batch->done == parts; });
}

}  // namespace talonby::HelperThreads
