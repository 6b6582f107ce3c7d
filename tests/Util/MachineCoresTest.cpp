#include "Util/MachineCores.h"

#include <sched.h>

#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "Engine/SortEngine.h"
#include "Util/MachineMemory.h"

namespace talonby {
namespace {

// The processors of the calling thread's affinity mask, restored when the guard ends.
class AffinityGuard {
public:
    AffinityGuard() {
        CPU_ZERO(&saved_);
        ::sched_getaffinity(0, sizeof saved_, &saved_);
    }
    ~AffinityGuard() { ::sched_setaffinity(0, sizeof saved_, &saved_); }
    const cpu_set_t& saved() const { return saved_; }

private:
    cpu_set_t saved_;
};

// `taskset -c 0,1` means two processors, whatever the machine has; the run's pool follows.
TEST(MachineCores, FollowTheAffinityMask) {
    AffinityGuard guard;
    const int all = CPU_COUNT(&guard.saved());
    EXPECT_GE(MachineCores::usable(), 1);
    EXPECT_LE(MachineCores::usable(), all);
    for (int want : {1, 2}) {
        if (want > all) continue;
        cpu_set_t set;
        CPU_ZERO(&set);
        int added = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && added < want; ++cpu)
            if (CPU_ISSET(cpu, &guard.saved())) {
                CPU_SET(cpu, &set);
                ++added;
            }
        ASSERT_EQ(::sched_setaffinity(0, sizeof set, &set), 0);
        EXPECT_EQ(MachineCores::usable(), want);
        EXPECT_EQ(SortEngine::defaultLookahead(), SortEngine::workersFor(want, MachineMemory::available()));
    }
}

// A worker per processor, as many as half the memory the process may still take holds, each
// keeping a network of the classifier of its own: a small memory group (a container) on a machine
// of many processors gets few, so that their networks and the decodes' budget fit in it.
TEST(SortEngineWorkers, AreAsManyAsTheProcessorsAndTheMemoryHold) {
    constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
    struct Case {
        int cores;
        std::optional<std::uint64_t> available;
        int workers;
    };
    for (const Case& c : {Case{8, std::nullopt, 8}, Case{8, 16384 * MiB, 8}, Case{8, 1000 * MiB, 7},
                          Case{8, 500 * MiB, 3}, Case{8, 245 * MiB, 1}, Case{8, 10 * MiB, 1}, Case{8, 0, 1},
                          Case{2, 500 * MiB, 2}, Case{0, 16384 * MiB, 1},
                          Case{1000, std::nullopt, SortEngine::maxLookahead}})
        EXPECT_EQ(SortEngine::workersFor(c.cores, c.available), c.workers)
            << c.cores << " processors, " << (c.available ? std::to_string(*c.available / MiB) : "?") << " MiB";
}

}  // namespace
}  // namespace talonby
