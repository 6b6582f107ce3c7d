/*
 * Tests how PhotoDate reads a capture date from photo property dictionaries and how it picks a day
 * to file a photo under. The first tests build dictionaries by hand. They check dateString and
 * captureSecond against seconds from timegm, so the expected values read the wall-clock text as if
 * it were UTC. The later tests change TZ through ScopedTimeZone and set file times with utime,
 * because PhotoDate::string falls back to the file's local modification day and then to today. The
 * last test reads dates from real JPEGs written with makeStill and exiftool.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <ctime>

#include "Media/PhotoDate.h"
#include "support/StillFixtures.h"
#include "support/TempDir.h"

using namespace talonby;
using namespace talonby::test;

namespace {

// Nests `value` as DateTimeOriginal inside an "{Exif}" sub-dictionary, which is the shape every
// reading test passes to PhotoDate.
PropertyDictionary withOriginal(PropertyValue value) {
    return PropertyDictionary{{"{Exif}", PropertyDictionary{{"DateTimeOriginal", std::move(value)}}}};
}

// timegm reads the fields as UTC and ignores TZ, so these expected values stay the same under any
// ScopedTimeZone. It returns negative seconds for instants before 1970, as the 1600 case needs.
std::int64_t utcSeconds(int y, int mo, int d, int h, int mi, int s) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return static_cast<std::int64_t>(::timegm(&t));
}

// Sets TZ for the life of the object and restores the earlier value.
class ScopedTimeZone {
public:
    // The old TZ is kept only when it was set, and tzset makes the C library's local-time calls
    // see the new zone at once.
    explicit ScopedTimeZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    // tzset runs again so that later local-time calls stop using the zone this object set.
    ~ScopedTimeZone() {
        if (old_) ::setenv("TZ", old_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Empty when TZ was unset before, so the destructor removes TZ instead of setting it to some
    // value.
    std::optional<std::string> old_;
};

}  // namespace

// Day and second are judged apart: a valid date with a bad time still gives a day but no second.
// Second 60 is taken as a leap second, so "2016:12:31 23:59:60" keeps the day 2016-12-31 while its
// second equals 2017-01-01 00:00:00. Second 61 and hour 24 give no second.
TEST(PhotoDate, ReadsDayAndSecondFromTheWallClockText) {
    struct Case {
        const char* text;
        std::optional<std::string> day;
        std::optional<std::int64_t> second;
    };
    const Case cases[] = {
        {"1970:01:01 00:00:00", "1970-01-01", 0},
        {"1970:01:02 00:00:00", "1970-01-02", 86400},
        {"1969:12:31 23:59:59", "1969-12-31", -1},
        {"2024:05:17 06:12:00", "2024-05-17", utcSeconds(2024, 5, 17, 6, 12, 0)},
        {"2016:12:31 23:59:60", "2016-12-31", utcSeconds(2017, 1, 1, 0, 0, 0)},
        {"2024-05-17T06:12:00", "2024-05-17", utcSeconds(2024, 5, 17, 6, 12, 0)},
        {"2023:12:31 23:59:59", "2023-12-31", utcSeconds(2024, 1, 1, 0, 0, 0) - 1},
        {"1600:03:01 00:00:00", "1600-03-01", utcSeconds(1600, 3, 1, 0, 0, 0)},
        {"2024:02:29 10:00:00", "2024-02-29", utcSeconds(2024, 2, 29, 10, 0, 0)},
        {"2000:02:29 10:00:00", "2000-02-29", utcSeconds(2000, 2, 29, 10, 0, 0)},
        {"2024:05:17 24:00:00", "2024-05-17", std::nullopt},
        {"2024:05:17 -1:00:00", "2024-05-17", std::nullopt},
        {"2024:05:17  6:12:00", "2024-05-17", std::nullopt},
        {"2024:05:17 06:60:00", "2024-05-17", std::nullopt},
        {"2024:05:17 06:12:61", "2024-05-17", std::nullopt},
        {"2024:05:17", "2024-05-17", std::nullopt},
        {"2024:05:17 06:12:0", "2024-05-17", std::nullopt},
        {"2024:05:1", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        // User-perceived characters: a digit with a combining mark is one character, not a digit.
        {"2024:05:17\xCC\x81 06:12:00", std::nullopt, std::nullopt},
        {"2024:05:17:\xCC\x81" "06:12:00", "2024-05-17", utcSeconds(2024, 5, 17, 6, 12, 0)},
        // Texts that name no calendar day: no day and no second, whatever the time says.
        {"    :  :     :  :  ", std::nullopt, std::nullopt},
        {"0000:00:00 00:00:00", std::nullopt, std::nullopt},
        {"2024:13:01 00:00:00", std::nullopt, std::nullopt},
        {"2024:05:00 00:00:00", std::nullopt, std::nullopt},
        {"2024:05:32 00:00:00", std::nullopt, std::nullopt},
        {"2023:02:31 12:00:00", std::nullopt, std::nullopt},
        {"2023:02:29 12:00:00", std::nullopt, std::nullopt},
        {"1900:02:29 12:00:00", std::nullopt, std::nullopt},
        {"2024:04:31 12:00:00", std::nullopt, std::nullopt},
        {"-001:03:01 00:00:00", std::nullopt, std::nullopt},
        {"+024:03:01 00:00:00", std::nullopt, std::nullopt},
        {"2024:+5:17 06:12:00", std::nullopt, std::nullopt},
        {"2024: 5:17 06:12:00", std::nullopt, std::nullopt},
        {"20x4:05:17 06:12:00", std::nullopt, std::nullopt},
        {"abcdefghij", std::nullopt, std::nullopt},
        {"\xC3\xA9" "024:05:17 06:12:00", std::nullopt, std::nullopt},
    };
    // Each text is streamed into the failure message, so a failing case names its input.
    for (const auto& c : cases) {
        auto props = withOriginal(c.text);
        EXPECT_EQ(PhotoDate::dateString(props), c.day) << c.text;
        EXPECT_EQ(PhotoDate::captureSecond(props), c.second) << c.text;
    }
}

// The TIFF DateTime is used only when the EXIF DateTimeOriginal is absent, or is a string that
// names no real day.
TEST(PhotoDate, PrefersDateTimeOriginalAndFallsBackToTheTIFFTime) {
    PropertyDictionary tiff{{"DateTime", "2021:07:08 09:10:11"}};
    PropertyDictionary onlyTiff{{"{TIFF}", tiff}};
    EXPECT_EQ(PhotoDate::dateString(onlyTiff), "2021-07-08");
    EXPECT_EQ(PhotoDate::captureSecond(onlyTiff), utcSeconds(2021, 7, 8, 9, 10, 11));

    PropertyDictionary both{{"{TIFF}", tiff},
                            {"{Exif}", PropertyDictionary{{"DateTimeOriginal", "2020:01:02 03:04:05"}}}};
    EXPECT_EQ(PhotoDate::dateString(both), "2020-01-02");

    // A DateTimeOriginal that names no day counts as absent: the TIFF time stands in.
    for (const char* unknown : {"    :  :     :  :  ", "", "2023:02:31 12:00:00", "0000:00:00 00:00:00"}) {
        // Each of these texts fails the day check. Both the day and the second then come from the
        // TIFF time, not from a mix of the two.
        PropertyDictionary blank{{"{TIFF}", tiff},
                                 {"{Exif}", PropertyDictionary{{"DateTimeOriginal", unknown}}}};
        EXPECT_EQ(PhotoDate::dateString(blank), "2021-07-08") << unknown;
        EXPECT_EQ(PhotoDate::captureSecond(blank), utcSeconds(2021, 7, 8, 9, 10, 11)) << unknown;
    }
    PropertyDictionary bothUnknown{{"{TIFF}", PropertyDictionary{{"DateTime", "    :  :     :  :  "}}},
                                   {"{Exif}", PropertyDictionary{{"DateTimeOriginal", "    :  :     :  :  "}}}};
    EXPECT_FALSE(PhotoDate::dateString(bothUnknown));
    EXPECT_FALSE(PhotoDate::captureSecond(bothUnknown));

    // A DateTimeOriginal of another kind blocks the fallback.
    PropertyDictionary numeric{{"{TIFF}", tiff}, {"{Exif}", PropertyDictionary{{"DateTimeOriginal", 20200102}}}};
    // A number-typed DateTimeOriginal gives nothing at all. Unlike an unusable string, it does not
    // let the TIFF time stand in.
    EXPECT_FALSE(PhotoDate::dateString(numeric));
    EXPECT_FALSE(PhotoDate::captureSecond(numeric));

    // An EXIF part without the key falls back; parts that are not dictionaries count as absent.
    PropertyDictionary emptyExif{{"{TIFF}", tiff}, {"{Exif}", PropertyDictionary{{"ISOSpeedRatings", 100}}}};
    EXPECT_EQ(PhotoDate::dateString(emptyExif), "2021-07-08");
    // Neither part is a dictionary, so the TIFF string is not read even though its text is a valid
    // date.
    PropertyDictionary badParts{{"{TIFF}", "2021:07:08 09:10:11"}, {"{Exif}", 7}};
    EXPECT_FALSE(PhotoDate::dateString(badParts));
    EXPECT_FALSE(PhotoDate::dateString(PropertyDictionary{}));
}

// The order is the metadata's captureDate, then the file's modification day in local time, then
// today for a file that cannot be read.
TEST(PhotoDate, DayForFilingFallsBackToModificationDayThenToday) {
    ScopedTimeZone zone("America/Los_Angeles");
    TempDir dir;
    auto file = dir.write("bird.jpg", "x");

    PhotoMetadata fromVideo;
    fromVideo.captureDate = "2024-05-17";
    EXPECT_EQ(PhotoDate::string(fromVideo, file), "2024-05-17");

    // Modified at 23:50 local time on 2023-03-04 (07:50 UTC the next day).
    const std::time_t evening = utcSeconds(2023, 3, 5, 7, 50, 0);
    struct utimbuf times{evening, evening};
    // utimbuf sets both the access and the modification time to the same instant.
    ASSERT_EQ(::utime(file.c_str(), &times), 0);
    EXPECT_EQ(PhotoDate::string(PhotoMetadata::unknown(), file), "2023-03-04");
    {
        // The same instant under UTC falls on 5 March, so the day follows TZ and not the file.
        ScopedTimeZone utc("UTC");
        EXPECT_EQ(PhotoDate::string(PhotoMetadata::unknown(), file), "2023-03-05");
    }
    // formatDay is the same formatter the fallback uses, and the 10-character size check confirms
    // its YYYY-MM-DD form.
    const std::string today = PhotoDate::formatDay(std::time(nullptr));
    EXPECT_EQ(PhotoDate::string(PhotoMetadata::unknown(), dir / "missing.jpg"), today);
    EXPECT_EQ(today.size(), 10u);
}

// PhotoDate::string(path) reads the file's own tags, so no PhotoMetadata is passed.
TEST(PhotoDate, DayOfAFileComesFromItsOwnProperties) {
    ScopedTimeZone zone("UTC");
    TempDir dir;
    auto dated = dir / "dated.jpg";
    ASSERT_TRUE(makeStill(dated, 32, 24));
    // Under UTC, 23:30 stays on 9 August and gives no next-day rollover.
    ASSERT_TRUE(exiftoolWrite(dated, {"-DateTimeOriginal=2019:08:09 23:30:00"}));
    EXPECT_EQ(PhotoDate::string(dated), "2019-08-09");

    auto plain = dir / "plain.jpg";
    ASSERT_TRUE(makeStill(plain, 32, 24));
    // The expected day is the modification day set below, not the day the file was created.
    const std::time_t t = utcSeconds(2001, 2, 3, 4, 5, 6);
    struct utimbuf times{t, t};
    ASSERT_EQ(::utime(plain.c_str(), &times), 0);
    EXPECT_EQ(PhotoDate::string(plain), "2001-02-03");

    // The EXIF form of an unknown date names no folder: the file's modification day does.
    for (const char* unknown : {"    :  :     :  :  ", "0000:00:00 00:00:00", "2019:02:30 10:00:00"}) {
        auto blank = dir / "blank.jpg";
        ASSERT_TRUE(makeStill(blank, 32, 24));
        // The "#=" form makes exiftool write the text as given, without converting it, so texts
        // that name no day can be stored. Both DateTimeOriginal and ModifyDate get the same text,
        // so neither tag can supply a day.
        ASSERT_TRUE(exiftoolWrite(blank, {std::string("-DateTimeOriginal#=") + unknown,
                                          std::string("-ModifyDate#=") + unknown}));
        // The time is set after exiftool runs, because rewriting the file in place changes its
        // modification time.
        ASSERT_EQ(::utime(blank.c_str(), &times), 0);
        EXPECT_EQ(PhotoDate::string(blank), "2001-02-03") << unknown;
    }
}
