/*
 * Tests PhotoQualityMeter on synthetic RGB images: sample square sizes, measured sharpness,
 * luminance and clipping, the ISO read from EXIF, and the tag thresholds. In the aggregate
 * initialisers, PhotoQuality's fields come in the order sharpness, meanLuminance,
 * clippedHighlights, clippedShadows and iso. The quality_tag helpers are checked for a round trip
 * between tags and their stored texts.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Media/PhotoQualityMeter.h"

using namespace talonby;

namespace {

// Pixels are packed row by row, three bytes each, in R, G, B order.
Image filled(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    Image img{w, h, {}};
    img.rgb.reserve(static_cast<std::size_t>(w) * h * 3);
    for (int i = 0; i < w * h; ++i) img.rgb.insert(img.rgb.end(), {r, g, b});
    return img;
}

// Writes gray `v` to all three channels of pixel (x, y).
void set(Image& img, int x, int y, std::uint8_t v) {
    auto* p = &img.rgb[(static_cast<std::size_t>(y) * img.width + x) * 3];
    p[0] = p[1] = p[2] = v;
}

PropertyDictionary isoProperties(PropertyValue value) {
    return PropertyDictionary{{"{Exif}", PropertyDictionary{{"ISOSpeedRatings", std::move(value)}}}};
}

}  // namespace

TEST(PhotoQualityMeter, SampleSquaresFollowTheShorterSide) {
    EXPECT_EQ(PhotoQualityMeter::sampleSide(20), 4);
    EXPECT_EQ(PhotoQualityMeter::sampleSide(23), 4);
    EXPECT_EQ(PhotoQualityMeter::sampleSide(24), 4);
    EXPECT_EQ(PhotoQualityMeter::sampleSide(200), 33);
    EXPECT_EQ(PhotoQualityMeter::sampleSide(4000), 96);
    EXPECT_EQ(PhotoQualityMeter::sampleSide(576), 96);
}

TEST(PhotoQualityMeter, MeasuresFlatImages) {
    // Too small to sample: zeros with the ISO.
    auto props = isoProperties(PropertyValue::List{6400});
    // A 7-pixel side is too narrow to sample, so all measures are zero while the ISO is still
    // read. Zero sharpness and luminance then yield verySoft and underexposed.
    PhotoQuality tiny = PhotoQualityMeter::measure(filled(7, 500, 200, 200, 200), &props);
    EXPECT_EQ(tiny, (PhotoQuality{0, 0, 0, 0, 6400}));
    EXPECT_EQ(tags(tiny), (std::vector{QualityTag::verySoft, QualityTag::highISO, QualityTag::underexposed}));

    // A flat image has no contrast anywhere, so sharpness is 0, and null properties give no ISO.
    PhotoQuality gray = PhotoQualityMeter::measure(filled(300, 200, 128, 128, 128), nullptr);
    EXPECT_EQ(gray.sharpness, 0);
    EXPECT_DOUBLE_EQ(gray.meanLuminance, 128.0 / 255);
    EXPECT_EQ(gray.clippedHighlights, 0);
    EXPECT_EQ(gray.clippedShadows, 0);
    EXPECT_FALSE(gray.iso);
    EXPECT_EQ(tags(gray), std::vector{QualityTag::verySoft});

    PhotoQuality white = PhotoQualityMeter::measure(filled(20, 20, 255, 255, 255), nullptr);
    EXPECT_EQ(white.meanLuminance, 1);
    EXPECT_EQ(white.clippedHighlights, 1);
    EXPECT_EQ(tags(white), (std::vector{QualityTag::verySoft, QualityTag::overexposed, QualityTag::clipped}));

    // The 40-pixel shorter side sets the sample size for this 6000-wide strip. All-black pixels
    // count fully as clipped shadows, which adds no tag of its own.
    PhotoQuality black = PhotoQualityMeter::measure(filled(6000, 40, 0, 0, 0), nullptr);
    EXPECT_EQ(black.clippedShadows, 1);
    EXPECT_EQ(black.clippedHighlights, 0);
    EXPECT_EQ(tags(black), (std::vector{QualityTag::verySoft, QualityTag::underexposed}));

    // Pure green is Rec. 601 gray 150.
    PhotoQuality green = PhotoQualityMeter::measure(filled(64, 64, 0, 255, 0), nullptr);
    EXPECT_DOUBLE_EQ(green.meanLuminance, 150.0 / 255);
}

TEST(PhotoQualityMeter, SharpnessIsTheSecondHighestSquareContrast) {
    // Columns alternating black and white: every inner pixel has L = +2 or -2 in equal numbers,
    // so a 20-pixel square scores a variance of exactly 4.
    Image stripes = filled(120, 120, 0, 0, 0);
    for (int y = 0; y < 120; ++y)
        for (int x = 1; x < 120; x += 2) set(stripes, x, y, 255);
    // Values scaled to 0..1 give an equal count of +2 and -2 with mean 0, so the variance is 4.
    EXPECT_DOUBLE_EQ(PhotoQualityMeter::measure(stripes, nullptr).sharpness, 4.0);

    // Only one sharp square: the second-highest score is that of a flat one.
    Image one = filled(120, 120, 128, 128, 128);
    for (int y = 0; y < 20; ++y)
        for (int x = 1; x < 20; x += 2) set(one, x, y, 255);
    // Scoring the second-highest square keeps a single detailed patch from making the whole image
    // count as sharp.
    EXPECT_EQ(PhotoQualityMeter::measure(one, nullptr).sharpness, 0);

    // Two sharp squares (the first two of the top row), stripes of 255 on 128: L = +-2 * 127/255.
    Image two = one;
    for (int y = 0; y < 20; ++y)
        for (int x = 21; x < 40; x += 2) set(two, x, y, 255);
    // Both striped squares score (2 × 127/255)², the same value, so the second-highest equals it.
    EXPECT_NEAR(PhotoQualityMeter::measure(two, nullptr).sharpness, std::pow(2 * 127 / 255.0, 2), 1e-12);
}

// Only the first element of a list counts. Strings, whether bare or inside a list, and an empty
// list give no ISO.
TEST(PhotoQualityMeter, ReadsTheISOFromTheEXIFPart) {
    struct Case {
        PropertyDictionary props;
        std::optional<std::int64_t> iso;
    };
    const std::vector<Case> cases = {
        {isoProperties(PropertyValue::List{3200, 100}), 3200},
        {isoProperties(PropertyValue::List{3199}), 3199},
        {isoProperties(6400), 6400},
        {isoProperties(PropertyValue::List{}), std::nullopt},
        {isoProperties("3200"), std::nullopt},
        {isoProperties(PropertyValue::List{"3200"}), std::nullopt},
        {PropertyDictionary{{"{Exif}", "ISO 3200"}}, std::nullopt},
        {PropertyDictionary{}, std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(PhotoQualityMeter::iso(&cases[i].props), cases[i].iso) << "case " << i;
    // Null properties are accepted and give no ISO.
    EXPECT_FALSE(PhotoQualityMeter::iso(nullptr));
}

// Sharpness 0.01, luminance 0.18 and 0.82, and highlights 0.05 raise no tag; just past each one
// does. ISO tags at 3200 itself but not at 3199.
TEST(PhotoQualityMeter, TagsUseStrictBoundsExceptISO) {
    EXPECT_TRUE(tags(PhotoQuality{0.01, 0.5, 0.05, 0, 3199}).empty());
    EXPECT_EQ(tags(PhotoQuality{0.0099, 0.5, 0, 0, 3200}), (std::vector{QualityTag::soft, QualityTag::highISO}));
    EXPECT_EQ(tags(PhotoQuality{0.003, 0.18, 0, 0, {}}), std::vector{QualityTag::soft});
    EXPECT_EQ(tags(PhotoQuality{0.5, 0.1799, 0, 1.0, {}}), std::vector{QualityTag::underexposed});
    EXPECT_TRUE(tags(PhotoQuality{0.5, 0.82, 0, 0, {}}).empty());
    EXPECT_EQ(tags(PhotoQuality{0.5, 0.8201, 0.0501, 0, {}}),
              (std::vector{QualityTag::overexposed, QualityTag::clipped}));
}

// Stored texts are matched case-sensitively, and an empty text maps to no tag.
TEST(QualityTag, StoredTextsAndLabels) {
    for (QualityTag t : quality_tag::allCases())
        EXPECT_EQ(quality_tag::fromStoredText(quality_tag::storedText(t)), t);
    EXPECT_EQ(quality_tag::fromStoredText("verySoft"), QualityTag::verySoft);
    EXPECT_FALSE(quality_tag::fromStoredText("VerySoft"));
    EXPECT_FALSE(quality_tag::fromStoredText(""));
    EXPECT_EQ(quality_tag::label(QualityTag::verySoft), "Very soft");
    EXPECT_EQ(quality_tag::label(QualityTag::highISO), "High ISO");
    EXPECT_EQ(quality_tag::label(QualityTag::clipped), "Clipped highlights");
    EXPECT_EQ(quality_tag::allCases().size(), 6u);
}
