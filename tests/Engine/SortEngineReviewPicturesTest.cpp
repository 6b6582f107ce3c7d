// What the review page shows of each shot a sort run leaves in _Uncertain: a copy the browser
// shows as it is, else the copy of a shot partner the browser shows, else a preview made from the
// decode the identification used; decisions and review.csv name the shot's leader all the same.
#include <gtest/gtest.h>

#include "Engine/EngineTestSupport.h"
#include "Engine/JobController.h"
#include "Engine/SortEngine.h"
#include "Identification/BirdClassifierLabels.h"
#include "Media/ImageDecoder.h"
#include "support/TempDir.h"

using namespace talonby;
using namespace talonby::test;
namespace fs = std::filesystem;

namespace {

constexpr int pairLow = 501, tiffLow = 502, jpegLow = 503, tiffSure = 504, clipLow = 320, clipStillLow = 506,
              burstSure = 510, burstUnsure = 511;

// A TIFF of `width` x 300 pixels: a still the decoder reads and no browser shows.
void makeTiff(const fs::path& path, int width) {
    fs::create_directories(path.parent_path());
    shell("convert -size " + std::to_string(width) + "x300 xc:'#775533' '" + path.string() + "'");
}

struct Fixture {
    std::shared_ptr<ScriptedIdentifier> identifier = std::make_shared<ScriptedIdentifier>();
    SortEngine engine{identifier, std::make_shared<JobController>(), 2};
    TempDir dir;
    fs::path src = dir / "src";
    fs::path dest = dir / "dest";
    Fixture() {
        for (int low : {pairLow, tiffLow, jpegLow, clipLow, clipStillLow})
            identifier->script(low, {{"Ardea_cinerea", 0.3}, {"Ardea_purpurea", 0.2}});
        identifier->script(tiffSure, only("Turdus_merula", 0.9));
        identifier->script(burstSure, only("Turdus_merula", 0.9));
        identifier->script(burstUnsure, {{"Turdus_merula", 0.4}, {"Ardea_cinerea", 0.1}});
        fs::create_directories(dest);
    }
    SortEngine::SortFinished run(const std::vector<std::string>& names,
                                 BurstInheritance burst = BurstInheritance::off) {
        SortEngine::RunInput in;
        for (const auto& n : names) in.paths.push_back(src / n);
        in.destination = dest;
        in.options = SortOptions(CopyMode::keep, false, false, 38);
        in.options.burstInheritance = burst;
        auto events = drain(*engine.run(in));
        return std::get<SortEngine::SortFinished>(events.back());
    }
};

}  // namespace

TEST(SortEngineReviewPictures, EachUncertainShotShowsWhatABrowserDecodes) {
    Fixture f;
    f.dir.write("src/IMG_1.CR2", "raw data the decoder cannot read");  // leads its JPEG partner
    makePhoto(f.src / "IMG_1.JPG", pairLow);
    makeTiff(f.src / "IMG_2.tif", tiffLow);
    makePhoto(f.src / "IMG_3.jpg", jpegLow);
    makeTiff(f.src / "IMG_4.tif", tiffSure);
    makeClip(f.src / "IMG_5.mov", clipLow);
    makeClip(f.src / "IMG_6.mov", 330);  // leads its still, which is what is identified
    makeTiff(f.src / "IMG_6.tif", clipStillLow);
    const auto done = f.run({"IMG_1.CR2", "IMG_1.JPG", "IMG_2.tif", "IMG_3.jpg", "IMG_4.tif", "IMG_5.mov",
                             "IMG_6.mov", "IMG_6.tif"});
    ASSERT_EQ(done.outcome.result.unidentified, 5);
    ASSERT_EQ(done.outcome.result.errors, 0);

    EXPECT_EQ(reviewPageRows(f.dest), (std::vector<PageRow>{{"IMG_1.CR2", "IMG_1.JPG"},
                                                            {"IMG_2.tif", ".previews/IMG_2.tif.jpg"},
                                                            {"IMG_3.jpg", ""},
                                                            {"IMG_5.mov", ""},
                                                            {"IMG_6.mov", ".previews/IMG_6.mov.jpg"}}));
    // Previews only for the shots that need one, made from the still that was identified.
    const fs::path uncertain = f.dest / "_Uncertain";
    EXPECT_EQ(filesBelow(uncertain / ".previews"), (std::vector<std::string>{"IMG_2.tif.jpg", "IMG_6.mov.jpg"}));
    for (const auto& [name, width] : {std::pair{"IMG_2.tif.jpg", tiffLow}, std::pair{"IMG_6.mov.jpg", clipStillLow}}) {
        const auto preview = ImageDecoder::decode(uncertain / ".previews" / name, 1000);
        ASSERT_TRUE(preview) << name;
        EXPECT_EQ(std::pair(preview->image.width, preview->image.height), std::pair(width, 300)) << name;
    }
    // The page carries each picture; review.csv names the leaders.
    const std::string page = readText(uncertain / "review.html");
    EXPECT_NE(page.find(R"({"f":"IMG_1.CR2","p":"IMG_1.JPG",)"), std::string::npos);
    EXPECT_NE(page.find(R"({"f":"IMG_2.tif","p":".previews/IMG_2.tif.jpg",)"), std::string::npos);
    EXPECT_NE(page.find(R"({"f":"IMG_3.jpg","k":)"), std::string::npos);
    std::vector<std::string> csvNames;
    std::istringstream csv(readText(uncertain / "review.csv"));
    for (std::string line; std::getline(csv, line);) csvNames.push_back(line.substr(0, line.find(',')));
    EXPECT_EQ(csvNames, (std::vector<std::string>{"filename", "IMG_1.CR2", "IMG_2.tif", "IMG_3.jpg", "IMG_5.mov",
                                                  "IMG_6.mov"}));
}

TEST(SortEngineReviewPictures, APromotedShotTakesItsPreviewOutOfUncertain) {
    Fixture f;
    makePhoto(f.src / "IMG_0010.jpg", burstSure);
    makeTiff(f.src / "IMG_0011.tif", burstUnsure);
    makeTiff(f.src / "IMG_0020.tif", tiffLow);
    const auto done = f.run({"IMG_0010.jpg", "IMG_0011.tif", "IMG_0020.tif"}, BurstInheritance::confirmedOnly);
    EXPECT_EQ(done.outcome.result.burstPromoted, 1);
    EXPECT_EQ(filesBelow(f.dest / "_Uncertain"),
              (std::vector<std::string>{".previews/IMG_0020.tif.jpg", "IMG_0020.tif", "review.csv", "review.html"}));
}

// A shot is identified from the files of it still there, as a shot of those files alone would be:
// a clip whose still is gone is identified from its frames and filed, no error.
TEST(SortEngineReviewPictures, AClipWhoseStillIsGoneIsIdentifiedFromItsFrames) {
    Fixture f;
    f.identifier->script(340, only("Turdus_merula", 0.9));
    makeClip(f.src / "IMG_8.mov", 340);
    // Listed with its still, which is gone when the run comes to it.
    const auto done = f.run({"IMG_8.jpg", "IMG_8.mov"});
    EXPECT_EQ(done.outcome.result.errors, 0);
    EXPECT_EQ(done.outcome.result.sorted, 1);
    EXPECT_EQ(done.outcome.result.warnings,
              std::vector<std::string>{
                  "Filed IMG_8.mov but not IMG_8.jpg: \u201CIMG_8.jpg\u201D is no longer in \u201Csrc\u201D."});
    EXPECT_TRUE(fs::exists(f.dest / BirdClassifierLabels::displayName("Turdus_merula") / "IMG_8.mov"));
}
