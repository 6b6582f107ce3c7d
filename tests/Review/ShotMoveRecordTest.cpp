// The record of a paste's filing, left in a destination that came from elsewhere, moves nothing
// out of the destination: not into a species folder that is a link to a folder elsewhere, nor
// out of an _Uncertain that is one.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "Review/ShotMove.h"
#include "support/FileContents.h"
#include "support/TempDir.h"

using namespace talonby;
using talonby::test::TempDir;
using talonby::test::entriesBelow;
namespace fs = std::filesystem;

TEST(ShotMoveRecord, ARecordMovesNothingThroughALinkedFolder) {
    for (bool linkedUncertain : {false, true}) {
        SCOPED_TRACE(linkedUncertain ? "_Uncertain a link" : "the species folder a link");
        TempDir dir;
        const fs::path dest = dir / "dest";
        dir.write("outside/keep.txt", "someone else's file");
        const fs::path uncertain = linkedUncertain ? dir / "outside" : dest / "_Uncertain";
        dir.write((uncertain / "IMG_1.JPG").lexically_relative(dir.path()).string(), "the shot's photograph");
        fs::create_directories(dest);
        if (linkedUncertain) fs::create_directory_symlink(dir / "outside", dest / "_Uncertain");
        else fs::create_directory_symlink(dir / "outside", dest / "Heron");
        StemRegistry stems;
        ShotMove::Plan plan = ShotMove::plan(uncertain, {"IMG_1.JPG"}, "IMG_1.JPG", linkedUncertain ? "Robin" : "Heron",
                                             dir / "elsewhere", stems);
        ASSERT_EQ(plan.moves.size(), 1u);
        std::ofstream(uncertain / ShotMove::recordName) << ShotMove::recordText(plan);
        const auto before = entriesBelow(dir / "outside");

        ShotMove::finishInterrupted(dest);
        EXPECT_EQ(entriesBelow(dir / "outside"), before);
        EXPECT_FALSE(fs::exists(dest / "Robin"));
    }
}
