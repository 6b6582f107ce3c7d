#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Media/PhotoLocationSurveyor.h"
#include "Models/PhotoLocation.h"
#include "Models/PropertyDictionary.h"
#include "support/TestData.h"
#include "support/StillFixtures.h"
#include "support/TempDir.h"

using namespace talonby;
using namespace talonby::test;

TEST(PhotoLocation, ValidatesItsCoordinates) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { double lat, lon; bool valid; };
    for (auto c : {Case{90, 180, true}, Case{-90, -180, true}, Case{0, 0, true},
                   Case{std::nextafter(90.0, 100.0), 0, false}, Case{0, std::nextafter(-180.0, -200.0), false},
                   Case{nan, 0, false}, Case{0, nan, false}, Case{inf, 0, false}, Case{0, -inf, false}}) {
        auto loc = PhotoLocation::make(c.lat, c.lon);
        EXPECT_EQ(loc.has_value(), c.valid) << c.lat << "," << c.lon;
        if (loc) {
            EXPECT_EQ(*loc, (PhotoLocation{c.lat, c.lon}));
        }
    }
}

TEST(PhotoLocation, ReadsAGPSDictionaryWithItsReferences) {
    struct Case {
        PropertyDictionary gps;
        std::optional<PhotoLocation> expected;
    };
    const std::vector<Case> cases = {
        {{{"Latitude", 10.5}, {"Longitude", 20.25}}, PhotoLocation{10.5, 20.25}},  // no refs: N, E
        {{{"Latitude", 10.5}, {"LatitudeRef", "S"}, {"Longitude", 20.25}, {"LongitudeRef", "W"}},
         PhotoLocation{-10.5, -20.25}},
        {{{"Latitude", 10.5}, {"LatitudeRef", "s"}, {"Longitude", 20.25}, {"LongitudeRef", "w"}},
         PhotoLocation{-10.5, -20.25}},  // upper-cased first
        {{{"Latitude", 10.5}, {"LatitudeRef", "South"}, {"Longitude", 20.25}, {"LongitudeRef", "West"}},
         PhotoLocation{10.5, 20.25}},  // whole words leave the sign alone
        {{{"Latitude", 10.5}, {"LatitudeRef", ""}, {"Longitude", 20.25}, {"LongitudeRef", 7}},
         PhotoLocation{10.5, 20.25}},
        {{{"Latitude", -10.5}, {"LatitudeRef", "S"}, {"Longitude", 20.25}}, PhotoLocation{10.5, 20.25}},
        {{{"Latitude", "10.5"}, {"Longitude", 20.25}}, std::nullopt},  // text, not a number
        {{{"Latitude", 10.5}}, std::nullopt},                          // no longitude
        {{{"Latitude", 91.0}, {"Longitude", 0}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(PhotoLocation::fromGPSDictionary(cases[i].gps), cases[i].expected) << "case " << i;
}

TEST(PhotoLocation, TakesTheGPSPartOnlyWhenItIsADictionary) {
    PropertyDictionary gps{{"Latitude", 1.0}, {"Longitude", 2.0}};
    EXPECT_EQ(PhotoLocation::from(PropertyDictionary{{"{GPS}", gps}}), (PhotoLocation{1, 2}));
    EXPECT_FALSE(PhotoLocation::from(PropertyDictionary{{"Orientation", 1}}));
    EXPECT_FALSE(PhotoLocation::from(PropertyDictionary{{"{GPS}", "1,2"}}));
    EXPECT_FALSE(PhotoLocation::from(PropertyDictionary{{"{GPS}", PropertyValue::List{1.0, 2.0}}}));
}

TEST(PhotoLocation, ReadsTheGPSPositionOfFiles) {
    TempDir dir;
    auto tagged = dir / "tagged.jpg";
    ASSERT_TRUE(makeStill(tagged, 40, 30));
    ASSERT_TRUE(exiftoolWrite(tagged, fullTags()));
    auto loc = PhotoLocationSurveyor::location(tagged);
    ASSERT_TRUE(loc);
    EXPECT_NEAR(loc->latitude, -51.5, 1e-9);
    EXPECT_NEAR(loc->longitude, -0.1275, 1e-9);

    auto plain = dir / "plain.jpg";
    ASSERT_TRUE(makeStill(plain, 40, 30));
    EXPECT_FALSE(PhotoLocationSurveyor::location(plain));
    EXPECT_FALSE(PhotoLocationSurveyor::location(dir.write("notes.jpg", "hello")));

    // A camera's own GPS block (a Canon EOS 50D's, west of Greenwich).
    loc = PhotoLocationSurveyor::location(testPhoto("Cepphus_grylle"));
    ASSERT_TRUE(loc);
    EXPECT_NEAR(loc->latitude, 63.878333, 1e-6);
    EXPECT_NEAR(loc->longitude, -22.739667, 1e-6);
}
