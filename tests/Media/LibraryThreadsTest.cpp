#include <gtest/gtest.h>

#include "Media/MediaModule.h"
#include "Media/VipsStill.h"
#include "Util/ThreadShare.h"

namespace talonby {
namespace {

TEST(DecodeThreads, EachWorkerGetsItsShareAndTheCountComesBack) {
    ASSERT_TRUE(VipsStill::ready());
    const ThreadCount count = stillDecoderThreads();
    const int before = count.get();
    ASSERT_GE(before, 1);
    struct Case {
        int workers, processors, share;
    };
    for (const Case& c : {Case{8, 8, 1}, Case{2, 8, 4}, Case{3, 8, 2}, Case{16, 8, 1}, Case{1, 2, 2}}) {
        {
            const ThreadShare scope(count, c.workers, c.processors);
            EXPECT_EQ(count.get(), c.share) << c.workers << " workers on " << c.processors;
        }
        EXPECT_EQ(count.get(), before);
    }
    // No workers: stills are decoded on the caller's thread with the decoder's own count.
    const ThreadShare none(count, 0, 8);
    EXPECT_EQ(count.get(), before);
}

}  // namespace
}  // namespace talonby
