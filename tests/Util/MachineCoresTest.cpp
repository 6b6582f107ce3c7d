#include "Util/MachineCores.h"

#include <sched.h>

#include <gtest/gtest.h>

#include "Engine/SortEngine.h"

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
        EXPECT_EQ(SortEngine::defaultLookahead(), want);
    }
}

}  // namespace
}  // namespace talonby
