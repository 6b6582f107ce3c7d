#include "Review/UncertainFolder.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace talonby {
namespace {

std::vector<std::string> filesBelow(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    for (auto it = std::filesystem::recursive_directory_iterator(dir); it != std::filesystem::recursive_directory_iterator(); ++it)
        if (!it->is_directory()) out.push_back(std::filesystem::relative(it->path(), dir).string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(UncertainFolder, MovesPhotographSiblingsAndSidecars) {
    test::TempDir dir;
    dir.write("_Uncertain/IMG_0007.JPG", "jpeg");
    dir.write("_Uncertain/IMG_0007.CR3", "raw");
    dir.write("_Uncertain/IMG_0007.xmp", "stem sidecar");
    dir.write("_Uncertain/IMG_0008.JPG", "other");
    SidecarIndex index;
    auto moved = UncertainFolder::moveOut(index, dir / "_Uncertain/IMG_0007.JPG", dir.path(), "Grey Heron");
    ASSERT_TRUE(moved);
    EXPECT_TRUE(*moved);
    EXPECT_EQ(filesBelow(dir.path()), (std::vector<std::string>{"Grey Heron/IMG_0007.CR3", "Grey Heron/IMG_0007.JPG",
                                                                "Grey Heron/IMG_0007.xmp", "_Uncertain/IMG_0008.JPG"}));
    EXPECT_EQ(index.listings.count(SidecarIndex::key(dir / "_Uncertain")), 0u);
}

TEST(UncertainFolder, CopyInADayFolderMovesToTheSpeciesFolderItself) {
    test::TempDir dir;
    dir.write("_Uncertain/2026-05-01/IMG_1.jpg", "jpeg");
    dir.write("Grey Heron/IMG_1.jpg", "filed earlier");
    dir.write("_Uncertain/2026-05-01/IMG_1.jpg.xmp", "whole sidecar");
    SidecarIndex index;
    auto moved = UncertainFolder::moveOut(index, dir / "_Uncertain/2026-05-01/IMG_1.jpg", dir.path(), "Grey Heron");
    ASSERT_TRUE(moved);
    EXPECT_TRUE(*moved);
    EXPECT_EQ(filesBelow(dir.path()), (std::vector<std::string>{"Grey Heron/IMG_1.jpg", "Grey Heron/IMG_1_1.jpg",
                                                                "Grey Heron/IMG_1_1.jpg.xmp"}));
    std::ifstream in(dir / "Grey Heron/IMG_1.jpg");
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "filed earlier");
}

TEST(UncertainFolder, MissingCopyIsFalseAndFolderFailureIsAnError) {
    test::TempDir dir;
    SidecarIndex index;
    auto missing = UncertainFolder::moveOut(index, dir / "_Uncertain/gone.jpg", dir.path(), "Grey Heron");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);
    EXPECT_FALSE(std::filesystem::exists(dir / "Grey Heron"));

    dir.write("_Uncertain/a.jpg", "jpeg");
    dir.write("Grey Heron", "a file in the way");
    auto failed = UncertainFolder::moveOut(index, dir / "_Uncertain/a.jpg", dir.path(), "Grey Heron");
    EXPECT_FALSE(failed);
    EXPECT_TRUE(std::filesystem::exists(dir / "_Uncertain/a.jpg"));
}

}  // namespace
}  // namespace talonby
