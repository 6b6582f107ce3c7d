#include "Files/DestinationLayout.h"

#include <gtest/gtest.h>

#include "Engine/EngineTestSupport.h"
#include "Engine/FindFiling.h"
#include "Review/ReviewDecisions.h"
#include "support/TempDir.h"

namespace talonby {
namespace {

namespace fs = std::filesystem;

TEST(DestinationLayout, SpeciesFolderNameTable) {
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

}  // namespace
}  // namespace talonby
