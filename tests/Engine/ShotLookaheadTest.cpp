#include "Engine/ShotLookahead.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <thread>

#include <gtest/gtest.h>

namespace talonby {
namespace {

using namespace std::chrono_literals;

// A classification that names the shot it came from.
ShotClassifier::Classification named(std::int64_t index) {
    ShotClassifier::Classification c;
    c.species.top = {"shot-" + std::to_string(index), 0.5};
    c.species.topK = {c.species.top};
    return c;
}

std::vector<std::int64_t> indices(std::int64_t count) {
    std::vector<std::int64_t> order(static_cast<std::size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    return order;
}

// Counts finished shots and lets a test wait for a number of them.
struct Progress {
    std::mutex mutex;
    std::condition_variable changed;
    int finished = 0;
    int running = 0;
    int mostRunning = 0;

    void start() {
        std::lock_guard lock(mutex);
        mostRunning = std::max(mostRunning, ++running);
    }
    void finish() {
        {
            std::lock_guard lock(mutex);
            --running;
            ++finished;
        }
        changed.notify_all();
    }
    bool waitFor(int count, std::chrono::seconds limit = 30s) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return finished >= count; });
    }
};

TEST(ShotLookahead, HandsResultsOverInRunOrderWhateverOrderTheyFinishIn) {
    for (int workers : {0, 1, 3, 8}) {
        SCOPED_TRACE(workers);
        ShotLookahead lookahead(
            [](const ShotLookahead::Shot& shot) -> Expected<ShotClassifier::Classification> {
                const std::int64_t i = shot.index;
                std::this_thread::sleep_for(std::chrono::microseconds((i * 7919) % 500));  // finish out of order
                if (i % 5 == 4) return ShotClassifier::unreadableFileError();
                if (i == 6) throw std::runtime_error("a library that throws");
                return named(i);
            },
            indices(40), workers, 4);
        for (std::int64_t i = 0; i < 40; ++i) {
            auto taken = lookahead.take(i);
            ASSERT_TRUE(taken) << i;
            auto& result = *taken;
            if (i % 5 == 4 || i == 6) {
                ASSERT_FALSE(result) << i;
                EXPECT_EQ(result.error().message, ShotClassifier::unreadableFileError().message);
            } else {
                ASSERT_TRUE(result) << i;
                EXPECT_EQ(result->species.top.label, "shot-" + std::to_string(i));
            }
        }
    }
}

// A slow shot (a long clip with sparse key frames) holds only its own worker: the others go on
// with the shots after it while it is being worked on.
TEST(ShotLookahead, ASlowShotDoesNotHoldTheOtherWorkersUp) {
    Progress progress;
    std::atomic<bool> overtaken{false};
    ShotLookahead lookahead(
        [&](const ShotLookahead::Shot& shot) {
            const std::int64_t i = shot.index;
            progress.start();
            // Shot 0 finishes only once 30 later shots have (or after the time limit, failing).
            if (i == 0) overtaken = progress.waitFor(30);
            progress.finish();
            return Expected<ShotClassifier::Classification>(named(i));
        },
        indices(60), 3);
    auto first = lookahead.take(0);
    ASSERT_TRUE(first && *first);
    EXPECT_TRUE(overtaken) << "the other workers stopped behind the slow shot";
    for (std::int64_t i = 1; i < 60; ++i)
        EXPECT_EQ((*lookahead.take(i))->species.top.label, "shot-" + std::to_string(i));
    EXPECT_LE(progress.mostRunning, 3);
}

// Without takes, the pool works the window ahead and stops there; ending it drops the rest.
TEST(ShotLookahead, WorksNoFurtherAheadThanItsWindow) {
    Progress progress;
    {
        ShotLookahead lookahead(
            [&](const ShotLookahead::Shot& shot) {
                progress.start();
                progress.finish();
                return Expected<ShotClassifier::Classification>(named(shot.index));
            },
            indices(500), 4, 10);
        EXPECT_EQ(lookahead.workers(), 4);
        ASSERT_TRUE(progress.waitFor(11));  // the one to be taken next and 10 ahead
    }
    EXPECT_EQ(progress.finished, 11);
    EXPECT_LE(progress.mostRunning, 4);
    EXPECT_GE(ShotLookahead::defaultWindow(8), 8u * 32);
}

// A shot whose work is stuck (a read that never returns) holds neither the caller nor the end of
// the lookahead: interrupting gives the waiting caller none at once, the lookahead ends without
// waiting for the work, and the work, let go afterwards, finishes on the files it was given.
TEST(ShotLookahead, AnInterruptedTakeAndTheEndOfTheLookaheadDoNotWaitForStuckWork) {
    struct Hold {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false;
        bool released = false;
        std::vector<std::filesystem::path> files;  // what the stuck work was given
    };
    auto hold = std::make_shared<Hold>();
    std::function<void()> interrupt;
    {
        ShotLookahead lookahead(
            [hold](const ShotLookahead::Shot& shot) {
                if (shot.index == 2) {
                    std::unique_lock lock(hold->mutex);
                    hold->entered = true;
                    hold->changed.notify_all();
                    hold->changed.wait(lock, [&] { return hold->released; });
                    hold->files = shot.files;
                }
                return Expected<ShotClassifier::Classification>(named(shot.index));
            },
            indices(6), 2, 0,
            [](std::int64_t i) { return std::vector<std::filesystem::path>{"/photos/" + std::to_string(i)}; });
        interrupt = lookahead.interrupter();
        ASSERT_TRUE(lookahead.take(0) && lookahead.take(1));
        std::thread stopper([&] {
            std::unique_lock lock(hold->mutex);
            hold->changed.wait(lock, [&] { return hold->entered; });
            lock.unlock();
            interrupt();
        });
        EXPECT_EQ(lookahead.take(2), std::nullopt);
        EXPECT_EQ(lookahead.take(3), std::nullopt) << "a take after the interruption waited";
        stopper.join();
    }
    EXPECT_FALSE(ShotLookahead::waitForLeftWork(0s)) << "the stuck work was not left to finish on its own";
    interrupt();  // after the end: does nothing
    {
        std::lock_guard lock(hold->mutex);
        hold->released = true;
    }
    hold->changed.notify_all();
    ASSERT_TRUE(ShotLookahead::waitForLeftWork(120s));
    std::lock_guard lock(hold->mutex);
    EXPECT_EQ(hold->files, std::vector<std::filesystem::path>{"/photos/2"});
}

}  // namespace
}  // namespace talonby
