/*
 * Checks how DestinationLayout names species folders and free file names. speciesFolderName is
 * tested against a table of separators, whitespace and dot-only names, and against FindFiling and
 * ReviewDecisions, which must agree on one folder. resolveCollision is tested for numbering,
 * multi-extension names, non-file entries, an exhausted number range and names at the filesystem
 * length limit.
 */
#include "Files/DestinationLayout.h"

#include <climits>
#include <gtest/gtest.h>

#include "Engine/EngineTestSupport.h"
#include "Engine/FindFiling.h"
#include "Files/SafeFileOps.h"
#include "Review/ReviewDecisions.h"
#include "support/TempDir.h"

namespace talonby {
namespace {

namespace fs = std::filesystem;

TEST(DestinationLayout, SpeciesFolderNameTable) {
    // Path separators, colons, backslashes and NULs become spaces; whitespace, including Unicode
    // spaces, and slashes are trimmed from the ends. Names made only of dots, slashes or spaces
    // give an empty folder name, but dots alongside other characters, as in ". ." or "..Heron",
    // are kept.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Koklass Pheasant", "Koklass Pheasant"},
        {"Grey/Heron", "Grey Heron"},
        {"a:b\\c", "a b c"},
        {" a:b\\c ", "a b c"},
        {std::string("nul\0inside", 10), "nul inside"},
        {"  Anna's  Hummingbird \n", "Anna's  Hummingbird"},
        {"\xC2\xA0Heron\xE3\x80\x80", "Heron"},  // no-break and ideographic spaces
        {"/Heron/", "Heron"},
        {"...", ""},
        {".", ""},
        {"", ""},
        {" \t ", ""},
        {"//", ""},
        {"/../", ""},
        {". .", ". ."},
        {"..Heron", "..Heron"},
    };
    for (const auto& [species, folder] : cases)
        EXPECT_EQ(DestinationLayout::speciesFolderName(species), folder) << species;
}

// A species typed with a trailing no-break space names one folder, whether a find run files the
// photograph or a pasted review decision moves one there.
TEST(DestinationLayout, FindFilingAndPastedDecisionsShareTheSpeciesFolder) {
    test::TempDir dir;
    const fs::path dest = dir / "dest";
    dir.write("src/IMG_1.JPG", "found");
    dir.write("dest/_Uncertain/IMG_2.JPG", "decided");
    // The trailing UTF-8 no-break space must be trimmed the same way by both paths.
    const std::string typed = "Bald Eagle\xC2\xA0";

    ShotFiling filing;
    auto filed = FindFiling::place(filing, dir / "src/IMG_1.JPG", {}, dest, {typed, ""},
                                   SortOptions(CopyMode::keep, false, false, 38), {});
    ASSERT_TRUE(filed) << filed.error().message;
    const auto outcome = ReviewDecisions::apply({{"IMG_2.JPG", typed}}, dest);
    EXPECT_EQ(outcome.moved, 1);
    EXPECT_EQ(outcome.folders, std::set<std::string>{"Bald Eagle"});

    EXPECT_EQ(test::filesBelow(dest), (std::vector<std::string>{"Bald Eagle/IMG_1.JPG", "Bald Eagle/IMG_2.JPG"}));
}

TEST(DestinationLayout, ResolveCollisionKeepsAFreeName) {
    test::TempDir dir;
    EXPECT_EQ(DestinationLayout::resolveCollision(dir / "IMG_0001.JPG"), dir / "IMG_0001.JPG");
}

TEST(DestinationLayout, ResolveCollisionTakesTheFirstFreeNumber) {
    test::TempDir dir;
    dir.write("IMG_0001.JPG", "a");
    EXPECT_EQ(DestinationLayout::resolveCollision(dir / "IMG_0001.JPG"), dir / "IMG_0001_1.JPG");
    dir.write("IMG_0001_1.JPG", "b");
    dir.write("IMG_0001_3.JPG", "c");
    // _1 and _3 are taken, so the first free number is _2, not one past the highest.
    EXPECT_EQ(DestinationLayout::resolveCollision(dir / "IMG_0001.JPG"), dir / "IMG_0001_2.JPG");
    // A wanted name that already ends in _1 gets a further suffix; the extension keeps its case.
    EXPECT_EQ(DestinationLayout::resolveCollision(dir / "IMG_0001_1.JPG"), dir / "IMG_0001_1_1.JPG");
}

TEST(DestinationLayout, ResolveCollisionNamesWithoutOrWithSeveralExtensions) {
    test::TempDir dir;
    // The number goes before the last extension only. A name with no extension, or a leading-dot
    // name, gets the suffix at its end, and "name." keeps its trailing dot before the suffix.
    struct Case { const char* taken; const char* expected; } cases[] = {
        {"README", "README_1"},
        {"shot.JPG.xmp", "shot.JPG_1.xmp"},
        {".hidden", ".hidden_1"},
        {"name.", "name._1"},
    };
    for (const auto& c : cases) {
        dir.write(c.taken, "x");
        EXPECT_EQ(DestinationLayout::resolveCollision(dir / c.taken), dir / c.expected) << c.taken;
    }
}

TEST(DestinationLayout, ResolveCollisionCountsFoldersAndDanglingLinksAsTaken) {
    test::TempDir dir;
    fs::create_directory(dir / "bird.jpg");
    EXPECT_EQ(DestinationLayout::resolveCollision(dir / "bird.jpg"), dir / "bird_1.jpg");
    fs::create_symlink(dir / "nowhere", dir / "owl.jpg");
    EXPECT_EQ(DestinationLayout::resolveCollision(dir / "owl.jpg"), dir / "owl_1.jpg");
}

TEST(DestinationLayout, ResolveCollisionGivesTheWantedNameWhenAllNumbersAreTaken) {
    test::TempDir dir;
    dir.write("a.jpg", "x");
    // With a_1 to a_9999 all taken, the search gives up and returns the wanted name itself.
    // Freeing a_9999 shows 9999 is the last number tried.
    for (int n = 1; n <= 9999; ++n) dir.write("a_" + std::to_string(n) + ".jpg", "");
    EXPECT_EQ(DestinationLayout::resolveCollision(dir / "a.jpg"), dir / "a.jpg");
    fs::remove(dir / "a_9999.jpg");
    EXPECT_EQ(DestinationLayout::resolveCollision(dir / "a.jpg"), dir / "a_9999.jpg");
}

TEST(DestinationLayout, ResolveCollisionGivesANameAtTheLengthLimitAFreeNumberedName) {
    test::TempDir dir;
    // 4 bytes short of NAME_MAX, plus ".jpg", is exactly NAME_MAX, so adding _1 forces the stem to
    // be shortened.
    const std::string stem(NAME_MAX - 4, 'b');
    const fs::path wanted = dir / (stem + ".jpg");
    dir.write(wanted.filename().string(), "taken");
    const fs::path free = DestinationLayout::resolveCollision(wanted);
    EXPECT_NE(free, wanted);
    EXPECT_LE(free.filename().string().size(), static_cast<std::size_t>(NAME_MAX));
    EXPECT_TRUE(free.filename().string().ends_with("_1.jpg"));
    dir.write("src.jpg", "photo");
    // The copy succeeding shows the shortened name is one the filesystem accepts.
    ASSERT_TRUE(SafeFileOps::copyItem(dir / "src.jpg", free));
    // Multi-byte characters are never cut in half.
    std::string wide;
    while (wide.size() + 2 <= NAME_MAX - 4) wide += "\xC3\xA9";
    dir.write(wide + ".jpg", "taken");
    const std::string name = DestinationLayout::resolveCollision(dir / (wide + ".jpg")).filename().string();
    EXPECT_TRUE(name.ends_with("_1.jpg"));
    // Each é is two bytes, so once the six bytes of "_1.jpg" are removed an even length means no
    // character was cut.
    EXPECT_EQ((name.size() - 6) % 2, 0u);
}

}  // namespace
}  // namespace talonby
