#include "Util/ThreadShare.h"

#include <gtest/gtest.h>

#include <memory>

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

// Work may outlive the run that shared the count out (a worker left at work), and another run
// may start meanwhile: the count must not change under work that holds a share, so it changes
// only when the first share is taken and when the last one ends, in whichever order they end.
TEST(ThreadShare, TheCountChangesOnlyWhenNoOtherShareIsHeld) {
    for (const bool firstEndsFirst : {true, false}) {
        threads = 8;
        sets = 0;
        auto first = std::make_unique<ThreadShare>(fake, 2, 8);
        EXPECT_EQ(threads, 4);
        auto second = std::make_unique<ThreadShare>(fake, 4, 8);  // asks for 2, takes the 4 in force
        EXPECT_EQ(threads, 4);
        (firstEndsFirst ? first : second).reset();
        EXPECT_EQ(threads, 4) << "the count changed under the share still held";
        (firstEndsFirst ? second : first).reset();
        EXPECT_EQ(threads, 8);
        EXPECT_EQ(sets, 2);
        // Once none is held, the next share sets its own count again.
        {
            const ThreadShare third(fake, 4, 8);
            EXPECT_EQ(threads, 2);
        }
        EXPECT_EQ(threads, 8);
    }
}

}  // namespace
}  // namespace talonby
