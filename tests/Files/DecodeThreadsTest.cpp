#include "Files/DecodeThreads.h"

#include <gtest/gtest.h>

#include "Files/VipsStill.h"

namespace talonby {
namespace {

TEST(DecodeThreads, EachWorkerGetsItsShareAndTheCountComesBack) {
    ASSERT_TRUE(VipsStill::ready());
    const int before = DecodeThreads::current();
    ASSERT_GE(before, 1);
    struct Case {
        int workers, processors, share;
    };
    for (const Case& c : {Case{8, 8, 1}, Case{2, 8, 4}, Case{3, 8, 2}, Case{16, 8, 1}, Case{1, 2, 2}}) {
        {
            const DecodeThreads scope(c.workers, c.processors);
            EXPECT_EQ(DecodeThreads::current(), c.share) << c.workers << " workers on " << c.processors;
        }
        EXPECT_EQ(DecodeThreads::current(), before);
    }
    // No workers: stills are decoded on the caller's thread with the decoder's own count.
    const DecodeThreads none(0, 8);
    EXPECT_EQ(DecodeThreads::current(), before);
}

}  // namespace
}  // namespace talonby
