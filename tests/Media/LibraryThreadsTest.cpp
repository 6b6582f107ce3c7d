#include <gtest/gtest.h>

#include "Media/MediaModule.h"
#include "Media/VipsStill.h"
#include "Util/ThreadShare.h"

namespace talonby {
namespace {

// The still decoder's and the classifier runtime's real counts, shared out and given back.
TEST(LibraryThreads, EachWorkerGetsItsShareAndTheCountComesBack) {
    ASSERT_TRUE(VipsStill::ready());
    struct Library {
        const char* name;
        ThreadCount count;
    };
    struct Case {
        int workers, processors, share;
    };
    for (const Library& library : {Library{"still decoder", stillDecoderThreads()},
                                   Library{"classifier runtime", classifierThreads()}}) {
        SCOPED_TRACE(library.name);
        const ThreadCount count = library.count;
        const int before = count.get();
        ASSERT_GE(before, 1);
        for (const Case& c : {Case{8, 8, 1}, Case{2, 8, 4}, Case{3, 8, 2}, Case{16, 8, 1}, Case{1, 2, 2}}) {
            {
                const ThreadShare scope(count, c.workers, c.processors);
                EXPECT_EQ(count.get(), c.share) << c.workers << " workers on " << c.processors;
            }
            EXPECT_EQ(count.get(), before);
        }
        // No workers: the image is worked on the caller's thread with the library's own count.
        const ThreadShare none(count, 0, 8);
        EXPECT_EQ(count.get(), before);
    }
}

}  // namespace
}  // namespace talonby
