#include <gtest/gtest.h>

#include "Engine/EngineTestSupport.h"
#include "Engine/ShotClassifier.h"
#include "Identification/BirdClassifierLabels.h"
#include "Media/ImageDecoder.h"
#include "support/StillFixtures.h"
#include "support/TempDir.h"

using namespace talonby;
using namespace talonby::test;
namespace fs = std::filesystem;

namespace {

struct Fixture {
    std::shared_ptr<ScriptedIdentifier> identifier = std::make_shared<ScriptedIdentifier>();
    ShotClassifier classifier{identifier};
    TempDir dir;
};

}  // namespace

TEST(ShotClassifier, ClassifyShotKeepsTheMostConfidentFileWithTheFirstMetadata) {
    Fixture f;
    f.identifier->script(401, only("Turdus_merula", 0.64));
    f.identifier->script(402, only("Turdus_philomelos", 0.71));
    f.identifier->script(403, only("Erithacus_rubecula", 0.71));
    makePhoto(f.dir / "a.jpg", 401);
    makePhoto(f.dir / "b.jpg", 402);
    makePhoto(f.dir / "c.jpg", 403);
    auto r = f.classifier.classifyShot({f.dir / "a.jpg", f.dir / "b.jpg", f.dir / "c.jpg"}, std::nullopt);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->species.top.label, "Turdus_philomelos");  // 0.71 beats 0.64; the tie with c keeps b

    // A leader that cannot be read: the partner's result and metadata.
    f.dir.write("broken.jpg", "not an image");
    r = f.classifier.classifyShot({f.dir / "broken.jpg", f.dir / "c.jpg"}, std::nullopt);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->species.top.label, "Erithacus_rubecula");
}

TEST(ShotClassifier, ClassifyShotFailures) {
    Fixture f;
    auto r = f.classifier.classifyShot({}, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().domain, Error::Domain::file);
    EXPECT_EQ(r.error().code, Error::fileReadUnknown);

    // Every file fails: the last file's error.
    makePhoto(f.dir / "unscripted.jpg", 499);
    f.dir.write("broken.jpg", "not an image");
    r = f.classifier.classifyShot({f.dir / "unscripted.jpg", f.dir / "broken.jpg"}, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, Error::fileReadUnknown);
    r = f.classifier.classifyShot({f.dir / "broken.jpg", f.dir / "unscripted.jpg"}, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("no script for width 499"), std::string::npos) << r.error().message;

    // A photograph whose header claims an image too large to decode in the memory decodes may
    // take (a progressive JPEG of 30000 x 30000, 2.7 GB of coefficients, arithmetic-coded, whose
    // data no size rules out): the decoder's sentence, not the unreadable one.
    const fs::path huge = f.dir / "huge.jpg";
    shell("convert -size 400x300 xc:'#557799' -sampling-factor 2x2 '" + huge.string() + ".src.jpg' && jpegtran -arithmetic "
          "-progressive -outfile '" + huge.string() + "' '" + huge.string() + ".src.jpg'");
    ASSERT_TRUE(claimJpegSize(huge, 30000, 30000));
    r = f.classifier.classifyShot({huge}, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().domain, Error::Domain::file);
    EXPECT_EQ(r.error().code, Error::fileReadTooLarge);
    EXPECT_EQ(r.error().message, "The image is too large to read with the memory this computer has.");
}

TEST(ShotClassifier, ClassifyShotIdentifiesClipsOnlyWithoutAStill) {
    Fixture f;
    f.identifier->script(401, only("Turdus_merula", 0.8));
    f.identifier->script(320, only("Ardea_cinerea", 0.9));
    makePhoto(f.dir / "IMG_1.jpg", 401);
    makeClip(f.dir / "IMG_1.mov", 320);
    auto r = f.classifier.classifyShot({f.dir / "IMG_1.jpg", f.dir / "IMG_1.mov"}, std::nullopt);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->species.top.label, "Turdus_merula");
    ASSERT_EQ(f.identifier->calls().size(), 1u);  // the clip was not opened

    r = f.classifier.classifyShot({f.dir / "IMG_1.mov"}, std::nullopt);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->species.top.label, "Ardea_cinerea");
    EXPECT_GT(f.identifier->calls().size(), 2u);  // several frames

    f.dir.write("empty.mp4", "not a clip");
    r = f.classifier.classifyShot({f.dir / "empty.mp4"}, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, Error::fileReadUnknown);
}

// A preview is made only for a shot below the bound of which no file shows in a browser, from
// the first of its stills that decoded.
TEST(ShotClassifier, ClassifyShotMakesAPreviewOnlyWhereTheReviewPageNeedsOne) {
    Fixture f;
    f.identifier->script(401, only("Ardea_cinerea", 0.3));
    f.identifier->script(402, only("Turdus_merula", 0.9));
    f.identifier->script(320, only("Ardea_cinerea", 0.3));
    makePhoto(f.dir / "low.jpg", 401);
    makePhoto(f.dir / "sure.jpg", 402);
    for (const char* name : {"low", "sure"})
        shell("convert '" + (f.dir / (std::string(name) + ".jpg")).string() + "' '" +
              (f.dir / (std::string(name) + ".tif")).string() + "'");
    f.dir.write("junk.CR2", "raw data the decoder cannot read");
    makeClip(f.dir / "clip.mov", 320);
    struct Case {
        std::vector<std::string> shot;
        std::optional<double> below;
        bool preview;
    };
    for (const Case& c : {Case{{"low.tif"}, 0.5, true}, Case{{"sure.tif"}, 0.5, false}, Case{{"low.tif"}, std::nullopt, false},
                          Case{{"junk.CR2", "low.tif"}, 0.5, true}, Case{{"junk.CR2", "low.jpg"}, 0.5, false},
                          Case{{"low.jpg"}, 0.5, false}, Case{{"clip.mov"}, 0.5, false},
                          Case{{"clip.mov", "low.tif"}, 0.5, true}}) {
        std::vector<fs::path> urls;
        for (const auto& name : c.shot) urls.push_back(f.dir / name);
        auto r = f.classifier.classifyShot(urls, std::nullopt, c.below);
        ASSERT_TRUE(r) << c.shot[0] << ": " << r.error().message;
        EXPECT_EQ(!r->preview.empty(), c.preview) << c.shot[0] << " " << c.shot.size();
        if (r->preview.empty()) continue;
        const fs::path written = f.dir.write("preview.jpg", std::string(r->preview.begin(), r->preview.end()));
        const auto preview = ImageDecoder::decode(written, 1000);
        ASSERT_TRUE(preview);
        EXPECT_EQ(std::pair(preview->image.width, preview->image.height), std::pair(401, 300));
    }
}

TEST(ShotClassifier, ContextFollowsTheIdentifiersUseOfPlaceAndDate) {
    Fixture f;
    PhotoMetadata withGPS;
    withGPS.location = PhotoLocation{51.5, -0.1};
    withGPS.captureDate = "2024-05-17";
    const PhotoLocation assumed{28, -16};

    auto c = f.classifier.context(withGPS, assumed);
    EXPECT_EQ(c.location, std::nullopt);
    EXPECT_EQ(c.month, std::nullopt);

    f.identifier->location = true;
    f.identifier->date = true;
    c = f.classifier.context(withGPS, assumed);
    EXPECT_EQ(c.location, withGPS.location);
    EXPECT_EQ(c.month, 5);
    EXPECT_EQ(f.classifier.context(PhotoMetadata{}, assumed).location, assumed);
    EXPECT_EQ(f.classifier.context(PhotoMetadata{}, std::nullopt).location, std::nullopt);

    const std::pair<std::optional<std::string>, std::optional<std::int64_t>> months[] = {
        {"2024-05-17", 5}, {"2024-12-01", 12}, {"2024-13-01", std::nullopt}, {"2024-00-01", std::nullopt},
        {std::nullopt, std::nullopt}, {"2024-", std::nullopt}, {"2024-1", 1}, {"2024-+3-01", 3},
        {"2024-ab-01", std::nullopt}, {"2024-٣-01", std::nullopt},
    };
    for (const auto& [day, month] : months) {
        PhotoMetadata m;
        m.captureDate = day;
        EXPECT_EQ(f.classifier.context(m, std::nullopt).month, month) << day.value_or("none");
    }
}
