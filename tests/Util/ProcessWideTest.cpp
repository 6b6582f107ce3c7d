/*
 * Checks that ProcessWide makes its value from the factory only on the first get() outside a
 * replacement, and only once across racing threads. It also checks that nested Replacements show
 * the innermost value and restore the previous one as each ends.
 */
#include "Util/ProcessWide.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace talonby {
namespace {

int made = 0;
std::string make() {
    ++made;
    return "bundled";
}

TEST(ProcessWide, MadeOnceOnFirstUseAndReplacedForAWhile) {
    made = 0;
    ProcessWide<std::string> shared(&make);
    {
        // A replacement made before first use: the value is not made for it.
        ProcessWide<std::string>::Replacement early(shared, "early");
        EXPECT_EQ(shared.get(), "early");
    }
    EXPECT_EQ(made, 0);

    std::vector<std::thread> readers;
    // Eight readers race on the first get(); made staying at 1 shows a single construction.
    for (int i = 0; i < 8; ++i) readers.emplace_back([&] { EXPECT_EQ(shared.get(), "bundled"); });
    for (auto& t : readers) t.join();
    EXPECT_EQ(made, 1);

    {
        ProcessWide<std::string>::Replacement outer(shared, "outer");
        EXPECT_EQ(shared.get(), "outer");
        {
            ProcessWide<std::string>::Replacement inner(shared, "inner");
            EXPECT_EQ(shared.get(), "inner");
        }
        EXPECT_EQ(shared.get(), "outer");
    }
    EXPECT_EQ(shared.get(), "bundled");
    EXPECT_EQ(made, 1);
}

}  // namespace
}  // namespace talonby
