#include "Util/HelperThreads.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Util/MachineCores.h"

namespace talonby {
namespace {

TEST(HelperThreads, EveryPartRunsOnceAndTheCallerWaitsForAll) {
    EXPECT_EQ(HelperThreads::count(), std::clamp(MachineCores::usable() - 1, 0, 3));
    for (std::size_t parts : {0u, 1u, 2u, 5u, 64u}) {
        SCOPED_TRACE(parts);
        std::vector<std::atomic<int>> runs(parts);
        std::atomic<int> finished{0};
        HelperThreads::run(parts, [&](std::size_t i) {
            std::this_thread::yield();
            ++runs[i];
            ++finished;
        });
        // Every part has returned by the time run() does.
        EXPECT_EQ(finished.load(), static_cast<int>(parts));
        for (std::size_t i = 0; i < parts; ++i) EXPECT_EQ(runs[i].load(), 1) << i;
    }
}

TEST(HelperThreads, CallersSharingTheHelpersEachFinishTheirOwnParts) {
    // Several callers at once, more than there are helpers, with parts that block until every
    // caller has begun: a caller whose parts wait on helpers busy elsewhere would never finish.
    constexpr int callers = 6;
    std::atomic<int> begun{0};
    std::vector<std::thread> threads;
    std::vector<std::mutex> guards(callers);
    std::vector<int> sums(callers, 0);
    for (int c = 0; c < callers; ++c)
        threads.emplace_back([&, c] {
            ++begun;
            HelperThreads::run(8, [&](std::size_t i) {
                while (begun.load() < callers) std::this_thread::yield();
                std::lock_guard lock(guards[c]);
                sums[c] += static_cast<int>(i) + 1;
            });
        });
    for (auto& t : threads) t.join();
    for (int c = 0; c < callers; ++c) EXPECT_EQ(sums[c], 36) << c;
}

// Exits with status 0 while a helper is stuck in a part that never returns (a frame read from a
// share that stopped answering); an exit that joins the helper ends in SIGALRM instead.
[[noreturn]] void exitWithAHelperStuck() {
    ::alarm(30);
    static auto* const entered = new std::atomic<int>{0};
    std::thread([] {
        HelperThreads::run(static_cast<std::size_t>(HelperThreads::count()) + 1, [](std::size_t) {
            ++*entered;
            std::mutex mutex;
            std::condition_variable never;
            std::unique_lock lock(mutex);
            never.wait(lock, [] { return false; });
        });
    }).detach();
    while (entered->load() < 2) std::this_thread::yield();  // the caller and a helper at least
    std::exit(0);
}

TEST(HelperThreads, AHelperStuckInAPartDoesNotHoldTheProcesssExit) {
    if (HelperThreads::count() == 0) GTEST_SKIP() << "no helper threads on one processor";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exitWithAHelperStuck(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace talonby
