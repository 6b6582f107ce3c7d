/*
 * Tests PhotoLocationSurvey's derived flags and PhotoLocationSurveyor::survey, which checks an
 * evenly spaced sample of at most `limit` files for GPS tags. In the expected values, the survey's
 * fields read as checked, found and total. SurveyList builds lists where most paths do not exist
 * and chosen positions are hard links to one tagged photograph. The found count then shows which
 * positions the sampler visited.
 */
#include <gtest/gtest.h>

#include "Media/PhotoLocationSurveyor.h"
#include "support/StillFixtures.h"
#include "support/TempDir.h"

using namespace talonby;
using namespace talonby::test;
namespace fs = std::filesystem;

TEST(PhotoLocationSurvey, DerivedFlags) {
    // With two arguments, total defaults to the checked count.
    EXPECT_EQ(PhotoLocationSurvey(5, 2), PhotoLocationSurvey(5, 2, 5));
    EXPECT_FALSE(PhotoLocationSurvey(5, 2).isPartial());
    // foundNone needs at least one file checked and none found, while isPartial means fewer were
    // checked than exist.
    EXPECT_TRUE(PhotoLocationSurvey(3, 0, 3).foundNone());
    EXPECT_FALSE(PhotoLocationSurvey(0, 0, 0).foundNone());
    EXPECT_FALSE(PhotoLocationSurvey(0, 0, 0).isPartial());
    EXPECT_TRUE(PhotoLocationSurvey(0, 0, 10).isPartial());
    EXPECT_FALSE(PhotoLocationSurvey(0, 0, 10).foundNone());
}

// A list of `n` files, all unreadable except GPS-tagged photographs at `tagged` positions.
class SurveyList {
public:
    SurveyList(std::size_t n, std::initializer_list<std::size_t> tagged) {
        fs::path gps = dir_ / "gps.jpg";
        // The tests assert ok() before surveying, so a missing ffmpeg or exiftool fixture stops
        // the test instead of skewing the counts.
        ok_ = makeStill(gps, 32, 24) && exiftoolWrite(gps, fullTags());
        for (std::size_t i = 0; i < n; ++i) files_.push_back(dir_ / ("missing" + std::to_string(i) + ".jpg"));
        for (std::size_t i : tagged) {
            files_[i] = dir_ / ("tagged" + std::to_string(i) + ".jpg");
            // Hard links give every tagged position the same GPS-tagged content without writing a
            // new image each time.
            fs::create_hard_link(gps, files_[i]);
        }
    }
    bool ok() const { return ok_; }
    const std::vector<fs::path>& files() const { return files_; }

private:
    TempDir dir_;
    bool ok_ = false;
    std::vector<fs::path> files_;
};

TEST(PhotoLocationSurveyor, SamplesEvenlyUpToTheLimit) {
    // 150 files, limit 60: step 2, positions 0, 2, ..., 118.
    SurveyList wide(150, {0, 1, 118, 119, 120});
    ASSERT_TRUE(wide.ok());
    // Tagged 0 and 118 sit on even positions and are found. Tagged 1, 119 and 120 are skipped,
    // giving 2 found.
    EXPECT_EQ(PhotoLocationSurveyor::survey(wide.files(), 60), PhotoLocationSurvey(60, 2, 150));

    // 100 files: step 1, positions 0 to 59.
    SurveyList hundred(100, {59, 60});
    ASSERT_TRUE(hundred.ok());
    // Without a limit argument the result is the same as with 60. Position 59 is sampled and 60 is
    // not, so 1 is found.
    EXPECT_EQ(PhotoLocationSurveyor::survey(hundred.files()), PhotoLocationSurvey(60, 1, 100));

    // Fewer files than the limit: all are checked.
    SurveyList few(59, {58});
    ASSERT_TRUE(few.ok());
    auto s = PhotoLocationSurveyor::survey(few.files(), 60);
    EXPECT_EQ(s, PhotoLocationSurvey(59, 1, 59));
    EXPECT_FALSE(s.isPartial());
}

TEST(PhotoLocationSurveyor, CountsUnreadableFilesAndHonoursTheLimit) {
    EXPECT_EQ(PhotoLocationSurveyor::survey({}, 60), PhotoLocationSurvey(0, 0, 0));
    TempDir dir;
    // An empty file, text named .png and a missing path are all counted as checked but not found.
    std::vector<fs::path> unreadable = {dir.write("a.jpg", ""), dir.write("b.png", "text"),
                                        dir / "gone.heic"};
    auto s = PhotoLocationSurveyor::survey(unreadable, 60);
    EXPECT_EQ(s, PhotoLocationSurvey(3, 0, 3));
    EXPECT_TRUE(s.foundNone());
    EXPECT_FALSE(s.isPartial());

    std::vector<fs::path> ten(10, dir / "gone.jpg");
    // A zero or negative limit checks nothing but still counts all 10 files, so the survey is
    // partial.
    for (std::int64_t limit : {0, -5}) {
        s = PhotoLocationSurveyor::survey(ten, limit);
        EXPECT_EQ(s, PhotoLocationSurvey(0, 0, 10));
        EXPECT_TRUE(s.isPartial());
        EXPECT_FALSE(s.foundNone());
    }
}
