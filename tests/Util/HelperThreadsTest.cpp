#include "Util/HelperThreads.h"

#include <algorithm>
#include <atomic>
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

}  // namespace
}  // namespace talonby
