#include "Files/Shots.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
namespace Shots = talonby::Shots;

namespace {

std::vector<fs::path> paths(std::initializer_list<const char*> names) {
    std::vector<fs::path> out;
    for (const char* n : names) out.emplace_back(n);
    return out;
}

}  // namespace

TEST(Shots, FewerThanTwoFilesGiveNoShots) {
    EXPECT_EQ(Shots::group({}).shotCount(), 0);
    EXPECT_EQ(Shots::group(paths({"/a/IMG_1.CR2"})), Shots::Grouping{});
}

TEST(Shots, GroupsRawWithStillAndStillWithVideoInOneFolder) {
    struct Case {
        const char* what;
        std::vector<fs::path> files;
        Shots::Grouping expected;
    };
    const std::vector<Case> cases{
        {"RAW and JPEG, leader is the smaller index, stems compared without case",
         paths({"/p/a.jpg", "/p/img_1.jpg", "/p/b.jpg", "/p/IMG_1.CR2"}),
         {{{1, {3}}}, {3}}},
        {"different folders", paths({"/A/IMG_1.jpg", "/B/IMG_1.cr2"}), {}},
        {"JPEG and HEIC", paths({"/p/IMG_1.jpg", "/p/IMG_1.heic"}), {}},
        {"two RAW files", paths({"/p/IMG_1.cr2", "/p/IMG_1.dng"}), {}},
        {"two videos", paths({"/p/IMG_1.mov", "/p/IMG_1.mp4"}), {}},
        {"HEIC and video", paths({"/p/IMG_1.heic", "/p/IMG_1.MOV"}), {{{0, {1}}}, {1}}},
        {"RAW and video", paths({"/p/IMG_1.cr2", "/p/IMG_1.mov"}), {{{0, {1}}}, {1}}},
        {"RAW, JPEG and video at scattered indices",
         paths({"/p/x.jpg", "/p/y.jpg", "/p/IMG_1.jpg", "/p/z.jpg", "/p/w.jpg", "/p/IMG_1.cr2", "/p/v.jpg",
                "/p/u.jpg", "/p/t.jpg", "/p/IMG_1.mov"}),
         {{{2, {5, 9}}}, {5, 9}}},
        {"same folder written differently", paths({"/p/./q/IMG_1.jpg", "/p/r/../q/IMG_1.NEF"}), {{{0, {1}}}, {1}}},
        {"a standard path and one written differently", paths({"/p/q/IMG_1.jpg", "/p//q/./IMG_1.NEF", "q/IMG_1.cr2"}),
         {{{0, {1}}}, {1}}},
        {"relative folders", paths({"q/IMG_1.jpg", "q/x/../IMG_1.cr2"}), {{{0, {1}}}, {1}}},
        {"folder names keep their case", paths({"/P/IMG_1.jpg", "/p/IMG_1.NEF"}), {}},
        {"two shots", paths({"/p/a.jpg", "/p/b.CR2", "/p/A.CR2", "/p/b.JPG"}), {{{0, {2}}, {1, {3}}}, {2, 3}}},
        {"stems folded beyond ASCII: \u00C9 and \u00E9", paths({"/p/\u00C9t\u00E9.jpg", "/p/\u00E9T\u00C9.CR2"}),
         {{{0, {1}}}, {1}}},
        {"a Kelvin sign folds to an ASCII k", paths({"/p/\u212A1.CR2", "/p/x.jpg", "/p/k1.jpg"}), {{{0, {2}}}, {2}}},
        {"a stem that is not UTF-8", paths({"/p/\xC3(A.jpg", "/p/\xC3(a.cr2"}), {{{0, {1}}}, {1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Shots::Grouping g = Shots::group(c.files);
        EXPECT_EQ(g.partners, c.expected.partners);
        EXPECT_EQ(g.followers, c.expected.followers);
        EXPECT_EQ(g.shotCount(), static_cast<std::int64_t>(c.expected.partners.size()));
    }
}

TEST(Shots, ManyFoldersOfPairsGroupEachPairOnly) {
    // 300 folders, each with the same ten stems: five RAW+JPEG pairs and five lone JPEGs, the
    // pairs' files far apart in the list.
    std::vector<fs::path> files;
    for (int pass = 0; pass < 2; ++pass)
        for (int folder = 0; folder < 300; ++folder)
            for (int stem = 0; stem < 10; ++stem) {
                if (pass == 1 && stem % 2) continue;
                const std::string name = "/src/card" + std::to_string(folder) + "/IMG_" + std::to_string(stem) +
                                         (pass == 0 ? ".JPG" : ".cr2");
                files.emplace_back(name);
            }
    const Shots::Grouping g = Shots::group(files);
    ASSERT_EQ(g.shotCount(), 300 * 5);
    for (const auto& [leader, rest] : g.partners) {
        ASSERT_EQ(rest.size(), 1u);
        EXPECT_EQ(files[static_cast<std::size_t>(leader)].parent_path(), files[static_cast<std::size_t>(rest[0])].parent_path());
        EXPECT_EQ(files[static_cast<std::size_t>(leader)].stem(), files[static_cast<std::size_t>(rest[0])].stem());
        EXPECT_LT(leader, rest[0]);
    }
    EXPECT_EQ(g.followers.size(), 1500u);
}

TEST(Shots, SiblingNamesInAListing) {
    EXPECT_EQ(Shots::siblingNames("IMG_1.CR2", {"IMG_1.CR2", "img_1.jpg", "IMG_1.xmp", "IMG_10.jpg", "IMG_1.MOV"}),
              (std::vector<std::string>{"IMG_1.MOV", "img_1.jpg"}));
    // The photograph's own name, differing only in case, is not a sibling.
    EXPECT_TRUE(Shots::siblingNames("img_1.cr2", {"IMG_1.CR2"}).empty());
    // A name without an extension never is; nor is anything of a photograph without a stem.
    EXPECT_TRUE(Shots::siblingNames("IMG_1.jpg", {"IMG_1", "IMG_1.txt"}).empty());
    EXPECT_TRUE(Shots::siblingNames("", {".jpg", "jpg"}).empty());
}
