#include "Models/PathList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace talonby {
namespace {
namespace fs = std::filesystem;

// Paths as a scan meets them: plain, with spaces, not UTF-8, one byte long, the root.
const std::vector<fs::path> samples{"/photos/day 1/IMG_0001.JPG", std::string("/photos/caf\xe9/\xff\xfe.jpg"), "a", "/",
                                    "/photos/day 1/IMG_0001.CR2"};

TEST(PathList, HoldsEachPathByteForByteInOrder) {
    PathList list;
    for (const auto& p : samples) list.push_back(p);
    ASSERT_EQ(list.size(), samples.size());
    std::vector<fs::path> iterated;
    for (const fs::path& p : list) iterated.push_back(p);
    EXPECT_EQ(iterated, samples);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(list[i], samples[i]);
        EXPECT_EQ(list.view(i), samples[i].native());
        EXPECT_STREQ(list.c_str(i), samples[i].c_str());
    }
    EXPECT_EQ(list.front(), samples.front());
    EXPECT_EQ(list.back(), samples.back());
    EXPECT_EQ(list.toVector(), samples);
    EXPECT_EQ(PathList(samples), list);
}

TEST(PathList, EqualOnlyForTheSamePathsInTheSameOrder) {
    const PathList list(samples);
    PathList reversed;
    for (auto it = samples.rbegin(); it != samples.rend(); ++it) reversed.push_back(*it);
    EXPECT_NE(list, reversed);
    // The same bytes cut differently are other paths.
    EXPECT_NE(PathList({"/a/b", "c"}), PathList({"/a", "bc"}));
    EXPECT_NE(PathList({"/a"}), PathList({"/a", "/a"}));
    EXPECT_EQ(PathList({}), PathList());
}

TEST(PathList, PopBackAndAppendKeepTheOthersIntact) {
    PathList list(samples);
    list.pop_back();
    list.pop_back();
    EXPECT_EQ(list, PathList(std::vector<fs::path>(samples.begin(), samples.end() - 2)));
    list.push_back(std::string("/x/y.heic"));
    EXPECT_EQ(list.back(), fs::path("/x/y.heic"));
    EXPECT_STREQ(list.c_str(list.size() - 1), "/x/y.heic");

    PathList joined(std::vector<fs::path>(samples.begin(), samples.begin() + 2));
    joined.append(PathList(std::vector<fs::path>(samples.begin() + 2, samples.end())));
    EXPECT_EQ(joined, PathList(samples));
    for (std::size_t i = 0; i < samples.size(); ++i) EXPECT_STREQ(joined.c_str(i), samples[i].c_str());

    while (!list.empty()) list.pop_back();
    EXPECT_EQ(list, PathList());
    EXPECT_EQ(list.byteSize(), 0u);
}

}  // namespace
}  // namespace talonby
