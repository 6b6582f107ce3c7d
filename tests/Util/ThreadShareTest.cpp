#include "Util/ThreadShare.h"

#include <gtest/gtest.h>

namespace talonby {
namespace {

// A library's count, as a test sets it up; `sets` counts the calls that change it.
int threads = 0;
int sets = 0;
const ThreadCount fake{[] { return threads; }, [](int n) {
                           threads = n;
                           ++sets;
                       }};

TEST(ThreadShare, ALibraryThatCannotBeUsedOrAShareItHasIsLeftAlone) {
    struct Case {
        const char* what;
        int before, workers, processors;
    };
    for (const Case& c : {Case{"library not started", 0, 4, 8}, Case{"no workers", 6, 0, 8},
                          Case{"already its share", 2, 4, 8}}) {
        threads = c.before;
        sets = 0;
        {
            const ThreadShare share(fake, c.workers, c.processors);
            EXPECT_EQ(threads, c.before) << c.what;
        }
        EXPECT_EQ(threads, c.before) << c.what;
        EXPECT_EQ(sets, 0) << c.what;
    }
}

}  // namespace
}  // namespace talonby
