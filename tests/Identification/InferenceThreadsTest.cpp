#include "Identification/InferenceThreads.h"

#include <gtest/gtest.h>

namespace talonby {
namespace {

TEST(InferenceThreads, EachWorkerGetsItsShareAndTheCountComesBack) {
    const int before = InferenceThreads::current();
    struct Case {
        int workers, processors, share;
    };
    for (const Case& c : {Case{8, 8, 1}, Case{2, 8, 4}, Case{3, 8, 2}, Case{16, 8, 1}, Case{1, 2, 2}}) {
        {
            const InferenceThreads scope(c.workers, c.processors);
            EXPECT_EQ(InferenceThreads::current(), c.share) << c.workers << " workers on " << c.processors;
        }
        EXPECT_EQ(InferenceThreads::current(), before);
    }
    // No workers: identification runs on the caller's thread with the runtime's own count.
    const InferenceThreads none(0, 8);
    EXPECT_EQ(InferenceThreads::current(), before);
}

}  // namespace
}  // namespace talonby
