// A RAW file whose JPEG partner is gone when the run comes to their shot is identified and shown
// on the review page as a RAW file alone is: its development is its picture. (Built with the
// media module linked in, for the synthetic RAW files the media tests write.)
#include <gtest/gtest.h>

#include "Engine/EngineTestSupport.h"
#include "Engine/JobController.h"
#include "Engine/SortEngine.h"
#include "support/SyntheticDng.h"
#include "support/TempDir.h"

using namespace talonby;
using namespace talonby::test;
namespace fs = std::filesystem;

TEST(SortEngineRawLeft, ARawWhoseJpegIsGoneGetsItsPreviewOnTheReviewPage) {
    auto identifier = std::make_shared<ScriptedIdentifier>();
    identifier->script(640, {{"Ardea_cinerea", 0.3}, {"Ardea_purpurea", 0.2}});  // the development, 640 wide
    SortEngine engine(identifier, std::make_shared<JobController>(), 0);
    TempDir dir;
    const fs::path src = dir / "src", dest = dir / "dest";
    fs::create_directories(dest);
    fs::create_directories(src);
    ASSERT_TRUE(writeSyntheticDng(src / "IMG_7.dng", DngSpec{1500, 1000, 1200, 800, true, 1}));
    SortEngine::RunInput input;
    // Listed with its JPEG, which is gone when the run comes to the shot.
    input.paths = {src / "IMG_7.JPG", src / "IMG_7.dng"};
    input.destination = dest;
    input.options = SortOptions(CopyMode::keep, false, false, 38);
    const auto events = drain(*engine.run(input));
    const auto& result = std::get<SortEngine::SortFinished>(events.back()).outcome.result;
    EXPECT_EQ(result.errors, 0);
    EXPECT_EQ(result.unidentified, 1);
    EXPECT_EQ(result.warnings, std::vector<std::string>{"Filed IMG_7.dng but not IMG_7.JPG: \u201CIMG_7.JPG\u201D is "
                                                        "no longer in \u201Csrc\u201D."});
    EXPECT_EQ(reviewPageRows(dest), (std::vector<PageRow>{{"IMG_7.dng", ".previews/IMG_7.dng.jpg"}}));
    EXPECT_TRUE(fs::exists(dest / "_Uncertain/.previews/IMG_7.dng.jpg"));
}
