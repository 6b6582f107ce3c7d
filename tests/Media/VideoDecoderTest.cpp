#include "Media/VideoDecoder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <vector>

#include "Media/FFmpegVideoAsset.h"
#include "Media/PhotoDate.h"
#include "Media/VideoAsset.h"
#include "Media/VideoClips.h"
#include "support/TempDir.h"

namespace talonby {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A clip that answers from fixed values and records the frame requests it is given.
class StandInAsset final : public VideoAsset {
public:
    std::optional<double> length = 5.0;
    bool video = true;
    std::vector<bool> frameSucceeds;  // by request; missing entries succeed
    std::optional<std::string> created;
    std::vector<MetadataItem> items;

    struct Request {
        double seconds, tolerance;
        std::int64_t maxDimension;
    };
    std::vector<Request> requests;

    std::optional<double> duration() override { return length; }
    bool hasVideoTrack() override { return video; }
    std::optional<Image> frame(double seconds, double tolerance, std::int64_t maxDimension) override {
        const std::size_t i = requests.size();
        requests.push_back({seconds, tolerance, maxDimension});
        if (i < frameSucceeds.size() && !frameSucceeds[i]) return std::nullopt;
        return Image{1, 1, {static_cast<std::uint8_t>(i), 0, 0}};
    }
    std::optional<std::string> creationDate() override { return created; }
    std::vector<MetadataItem> metadataItems() override { return items; }
};

TEST(VideoDecoder, SpreadsRequestsOverTheCentresOfEqualSlices) {
    struct Case {
        double duration;
        std::vector<double> times;
    };
    std::vector<double> sixty;
    for (int i = 0; i < 12; ++i) sixty.push_back(2.5 + 5.0 * i);
    const std::vector<Case> cases{
        {0.3, {0.15}},
        {0.49, {0.245}},  // rounds to 0 frames, raised to 1
        {2.5, {2.5 / 6, 1.25, 2.5 * 5 / 6}},
        {4.4, {0.55, 1.65, 2.75, 3.85}},
        {60, sixty},
        {0, {}},
        {-3, {}},
        {std::numeric_limits<double>::quiet_NaN(), {}},
        {std::numeric_limits<double>::infinity(), {}},
    };
    for (const Case& c : cases) {
        const std::vector<double> times = VideoDecoder::sampleTimes(c.duration);
        ASSERT_EQ(times.size(), c.times.size()) << c.duration;
        for (std::size_t i = 0; i < times.size(); ++i)
            EXPECT_NEAR(times[i], c.times[i], 1.0 / 1200) << c.duration << " #" << i;
    }
    EXPECT_EQ(VideoDecoder::sampleTimes(11.49).size(), 11u);
    EXPECT_EQ(VideoDecoder::sampleTimes(11.5).size(), 12u);
    EXPECT_EQ(VideoDecoder::sampleTimes(1e9).size(), 12u);
}

TEST(VideoDecoder, ParsesIso6709DecimalDegreesOnly) {
    struct Case {
        const char* text;
        std::optional<PhotoLocation> expected;
    };
    const std::vector<Case> cases{
        {"+37.775-122.419+010.000/", PhotoLocation{37.775, -122.419}},
        {"-33.869+151.209/", PhotoLocation{-33.869, 151.209}},
        {"+48.857+002.352", PhotoLocation{48.857, 2.352}},
        {" \t+51.507-000.128/\n", PhotoLocation{51.507, -0.128}},
        {"+90-180/", PhotoLocation{90, -180}},
        {"-90.000+180.000+5/", PhotoLocation{-90, 180}},
        {"+37.775-122.419+10.000CRSWGS_84/", PhotoLocation{37.775, -122.419}},  // altitude not read
        {"37.775-122.419", std::nullopt},             // no leading sign
        {"+91.000+010.000/", std::nullopt},           // latitude out of range
        {"+10.000+180.001/", std::nullopt},           // longitude out of range
        {"+4807.038+01131.000/", std::nullopt},       // degrees and minutes
        {"+37,775-122,419/", std::nullopt},           // decimal comma
        {"+37.775/", std::nullopt},                   // no longitude
        {"", std::nullopt},
        {"//", std::nullopt},
        {"65.0", std::nullopt},
        {"++37.775-122.419/", std::nullopt},
        {"+37.775 -122.419/", std::nullopt},          // a space inside the latitude text
        {"+inf+0/", std::nullopt},
        {"+nan-1/", std::nullopt},
        {"+1e-5+10/", std::nullopt},                  // the exponent's sign starts the longitude
        {"+1e1+10/", PhotoLocation{10, 10}},
    };
    for (const Case& c : cases) EXPECT_EQ(VideoDecoder::parseISO6709(c.text), c.expected) << c.text;
}

TEST(VideoDecoder, TakesTheCaptureDayAsWritten) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"2024-05-17T23:30:00-0700", "2024-05-17"},
        {"2024-05-17T13:12:00.000000Z", "2024-05-17"},
        {"2024-05-17", "2024-05-17"},
        {"abcd-ef-ghij", "abcd-ef-gh"},          // digits are not checked
        {"2024-05-1", std::nullopt},             // nine characters
        {"2024:05:17 10:00:00", std::nullopt},
        {"20240517T101010", std::nullopt},
        {"", std::nullopt},
        {"\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x92\xEF\xBC\x94-05-17 x",  // full-width digits count as characters
         "\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x92\xEF\xBC\x94-05-17"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(VideoDecoder::day(text), expected) << text;
}

TEST(VideoDecoder, AsksForEachSampleTimeWithHalfASecondTolerance) {
    StandInAsset asset;
    asset.length = 4.4;
    const auto sample = VideoDecoder::sampleFrames(asset, 640);
    ASSERT_TRUE(sample);
    ASSERT_EQ(asset.requests.size(), 4u);
    const std::vector<double> expected = VideoDecoder::sampleTimes(4.4);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(asset.requests[i].seconds, expected[i]);
        EXPECT_EQ(asset.requests[i].tolerance, 0.5);
        EXPECT_EQ(asset.requests[i].maxDimension, 640);
    }
    EXPECT_EQ(sample->frames.size(), 4u);
    EXPECT_EQ(sample->metadata, PhotoMetadata::unknown());
}

TEST(VideoDecoder, SkipsFailedFramesAndGivesNothingWithoutAny) {
    struct Case {
        const char* what;
        std::optional<double> length;
        bool video;
        std::vector<bool> succeeds;
        std::optional<std::vector<std::uint8_t>> frames;  // request index of each frame given
    };
    const std::vector<Case> cases{
        {"some requests fail", 4.0, true, {true, false, true, false}, std::vector<std::uint8_t>{0, 2}},
        {"every request fails", 4.0, true, {false, false, false, false}, std::nullopt},
        {"duration unreadable", std::nullopt, true, {}, std::nullopt},
        {"duration zero", 0.0, true, {}, std::nullopt},
        {"duration not finite", std::numeric_limits<double>::infinity(), true, {}, std::nullopt},
        {"no video track", 4.0, false, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        StandInAsset asset;
        asset.length = c.length;
        asset.video = c.video;
        asset.frameSucceeds = c.succeeds;
        asset.created = "2024-05-17T06:12:00+0200";
        const auto sample = VideoDecoder::sampleFrames(asset, 640);
        ASSERT_EQ(sample.has_value(), c.frames.has_value()) << c.what;
        if (!sample) continue;
        std::vector<std::uint8_t> order;
        for (const Image& f : sample->frames) order.push_back(f.rgb[0]);
        EXPECT_EQ(order, *c.frames) << c.what;
        EXPECT_EQ(sample->metadata.captureDate, "2024-05-17") << c.what;
    }
}

TEST(VideoDecoder, TakesTheFirstLocationItemThatParses) {
    using Item = VideoAsset::MetadataItem;
    struct Case {
        const char* what;
        std::vector<Item> items;
        std::optional<PhotoLocation> expected;
    };
    const std::vector<Case> cases{
        {"a plain number first",
         {{"com.apple.quicktime.location.accuracy.horizontal", "65.0"},
          {"com.apple.quicktime.location.ISO6709", "+51.507-000.128/"}},
         PhotoLocation{51.507, -0.128}},
        {"the user-data key", {{"\xC2\xA9xyz", "-33.869+151.209/"}}, PhotoLocation{-33.869, 151.209}},
        {"location anywhere in the key", {{"location-eng", "+48.857+002.352"}}, PhotoLocation{48.857, 2.352}},
        {"keys without location are not read",
         {{"comment", "+10+10/"}, {"com.apple.quicktime.make", "+20+20/"}, {"location", "+30+30/"}},
         PhotoLocation{30, 30}},
        {"the match is case-sensitive", {{"Location", "+10+10/"}, {"\xC2\xA9XYZ", "+10+10/"}}, std::nullopt},
        {"an item without text is passed over", {{"location", std::nullopt}, {"location-eng", "+1+2/"}},
         PhotoLocation{1, 2}},
        {"the first that parses wins", {{"location", "+1+2/"}, {"location-eng", "+3+4/"}}, PhotoLocation{1, 2}},
        {"a decimal comma", {{"location", "+37,775-122,419/"}}, std::nullopt},
        {"none", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        StandInAsset asset;
        asset.items = c.items;
        const auto sample = VideoDecoder::sampleFrames(asset, 64);
        ASSERT_TRUE(sample) << c.what;
        EXPECT_EQ(sample->metadata.location, c.expected) << c.what;
        EXPECT_EQ(sample->metadata.orientation, 1u);
        EXPECT_FALSE(sample->metadata.captureDate);
        EXPECT_FALSE(sample->metadata.captureSecond);
        EXPECT_FALSE(sample->metadata.quality);
    }
}

// --- Real clips ---

TEST(VideoDecoder, TakesFramesWithinHalfASecondDespiteFarApartKeyframes) {
    // 20 s at 30 frames a second with keyframes only at 0 s and 10 s: a frame taken at a keyframe
    // would miss most windows.
    TempDir dir;
    const fs::path clip = dir / "keys.mov";
    ASSERT_TRUE(test::makeClip(clip, test::frameNumberSource(30), 20,
                               "-g 300 -keyint_min 300 -sc_threshold 0 -bf 2"));
    const auto sample = VideoDecoder::sampleFrames(clip, 640);
    ASSERT_TRUE(sample);
    const std::vector<double> times = VideoDecoder::sampleTimes(20);
    ASSERT_EQ(sample->frames.size(), times.size());
    int previous = -1;
    for (std::size_t i = 0; i < times.size(); ++i) {
        const int n = test::frameNumber(sample->frames[i]);
        ASSERT_GE(n, 0) << "frame " << i;
        EXPECT_NEAR(n / 30.0, times[i], 0.5) << "frame " << i << " is frame number " << n;
        EXPECT_GT(n, previous);
        previous = n;
    }
}

TEST(VideoDecoder, ALongClipReadInPartsGivesTheFramesOfOneReader) {
    // 40 s with a keyframe every 8 s: the twelve windows are apart, so the clip is read by
    // several readers at once; the frames must be those one reader gives, byte for byte,
    // with H.264 B-frames and with HEVC open GOPs (leading pictures after each keyframe).
    struct Case {
        const char* name;
        const char* encoder;
    };
    const std::vector<Case> cases{
        {"h264.mp4", "-g 240 -keyint_min 240 -sc_threshold 0 -bf 3"},
        {"hevc.mov", "-c:v libx265 -x265-params keyint=240:min-keyint=240:scenecut=0:open-gop=1:log-level=none "
                     "-tag:v hvc1"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path clip = dir / c.name;
        ASSERT_TRUE(test::makeClip(clip, "testsrc2=s=320x240:r=30", 40, c.encoder));
        auto asset = openFFmpegVideoAsset(clip);
        ASSERT_TRUE(asset);
        const auto oneReader = VideoDecoder::sampleFrames(*asset, 200);
        ASSERT_TRUE(oneReader);
        ASSERT_EQ(oneReader->frames.size(), 12u);
        for (int round = 0; round < 3; ++round) {
            const auto parts = VideoDecoder::sampleFrames(clip, 200);
            ASSERT_TRUE(parts);
            ASSERT_EQ(parts->frames.size(), oneReader->frames.size());
            for (std::size_t i = 0; i < parts->frames.size(); ++i)
                EXPECT_TRUE(parts->frames[i] == oneReader->frames[i]) << "frame " << i;
            EXPECT_EQ(parts->metadata.captureDate, oneReader->metadata.captureDate);
        }
    }
}

TEST(VideoDecoder, FindsFramesForRequestsInAnyOrder) {
    TempDir dir;
    const fs::path clip = dir / "keys.mp4";
    ASSERT_TRUE(test::makeClip(clip, test::frameNumberSource(25), 12,
                               "-g 125 -keyint_min 125 -sc_threshold 0"));
    auto asset = openFFmpegVideoAsset(clip);
    ASSERT_TRUE(asset);
    for (double t : {9.0, 2.2, 2.3, 11.9, 0.0, 5.01, 4.99, 10.2, 7.7, 0.4}) {
        const auto frame = asset->frame(t, 0.5, 0);
        ASSERT_TRUE(frame) << t;
        const int n = test::frameNumber(*frame);
        ASSERT_GE(n, 0) << t;
        EXPECT_NEAR(n / 25.0, t, 0.5) << "requested " << t << " got frame number " << n;
    }
    EXPECT_FALSE(asset->frame(14.0, 0.5, 0)) << "past the end of the clip";
}

TEST(VideoDecoder, ReadsEveryContainerAndScalesToFitTheSquare) {
    TempDir dir;
    struct Case {
        const char* name;
        std::int64_t maxDimension;
        int width, height;
    };
    const std::vector<Case> cases{
        {"a.mov", 64, 64, 48},   {"b.mp4", 100, 100, 75}, {"c.m4v", 640, 320, 240},  // never enlarged
        {"d.MOV", 0, 320, 240},  {"e.mp4", 1, 1, 1},
    };
    for (const Case& c : cases) {
        const fs::path clip = dir / c.name;
        ASSERT_TRUE(test::makeClip(clip, "testsrc2=s=320x240:r=25", 3.4)) << c.name;
        const auto sample = VideoDecoder::sampleFrames(clip, c.maxDimension);
        ASSERT_TRUE(sample) << c.name;
        EXPECT_EQ(sample->frames.size(), 3u) << c.name;
        for (const Image& f : sample->frames) {
            EXPECT_EQ(f.width, c.width) << c.name;
            EXPECT_EQ(f.height, c.height) << c.name;
            EXPECT_EQ(f.rgb.size(), static_cast<std::size_t>(f.width) * f.height * 3) << c.name;
        }
        EXPECT_EQ(sample->metadata, PhotoMetadata::unknown()) << c.name;
    }
}

TEST(VideoDecoder, TurnsFramesByTheDisplayRotation) {
    // Red on the left half, blue on the right, 160 x 90.
    TempDir dir;
    const fs::path plain = dir / "plain.mov";
    ASSERT_TRUE(test::makeClip(plain, "color=c=red:s=80x90[a];color=c=blue:s=80x90[b];[a][b]hstack[out0]", 2));
    struct Case {
        int rotation;  // as exiftool writes it: clockwise degrees for display
        int width, height;
        const char* firstHalf;  // colour of the top half (portrait) or left half (landscape)
    };
    const std::vector<Case> cases{
        {0, 80, 45, "red"}, {90, 45, 80, "red"}, {180, 80, 45, "blue"}, {270, 45, 80, "blue"},
    };
    for (const Case& c : cases) {
        const fs::path clip = dir / ("r" + std::to_string(c.rotation) + ".mov");
        fs::copy_file(plain, clip);
        ASSERT_TRUE(test::exiftool(clip, "-Rotation=" + std::to_string(c.rotation)));
        const auto sample = VideoDecoder::sampleFrames(clip, 80);
        ASSERT_TRUE(sample) << c.rotation;
        const Image& f = sample->frames.front();
        ASSERT_EQ(f.width, c.width) << c.rotation;
        ASSERT_EQ(f.height, c.height) << c.rotation;
        const bool portrait = f.height > f.width;
        const test::Rgb first = portrait ? test::averageColour(f, 0, 0, f.width, f.height / 2 - 4)
                                         : test::averageColour(f, 0, 0, f.width / 2 - 4, f.height);
        const test::Rgb second = portrait ? test::averageColour(f, 0, f.height / 2 + 4, f.width, f.height)
                                          : test::averageColour(f, f.width / 2 + 4, 0, f.width, f.height);
        const bool redFirst = std::string(c.firstHalf) == "red";
        EXPECT_GT(redFirst ? first.r : first.b, 200) << c.rotation;
        EXPECT_LT(redFirst ? first.b : first.r, 40) << c.rotation;
        EXPECT_GT(redFirst ? second.b : second.r, 200) << c.rotation;
        EXPECT_EQ(sample->metadata.orientation, 1u) << "frames come out upright";
    }
}

TEST(VideoDecoder, ReadsCreationDayAndLocationFromTheClip) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string ffmpegArguments;
        std::string exiftoolArguments;
        std::optional<std::string> day;
        std::optional<PhotoLocation> location;
    };
    const std::string keys = "-movflags use_metadata_tags ";
    const std::vector<Case> cases{
        {"header.mp4", "-metadata creation_time=2024-05-17T13:12:00Z", "", "2024-05-17", std::nullopt},
        {"apple.mov",
         keys + "-metadata com.apple.quicktime.creationdate=2024-05-17T23:30:00-0700 "
                "-metadata creation_time=2024-05-18T06:30:00Z",
         "", "2024-05-17", std::nullopt},
        {"userdata.mov", "-metadata location=+37.775-122.419+010.000/", "", std::nullopt,
         PhotoLocation{37.775, -122.419}},
        {"accuracy-first.mp4",
         keys + "-metadata com.apple.quicktime.location.accuracy.horizontal=65.0 "
                "-metadata com.apple.quicktime.location.ISO6709=+51.507-000.128/",
         "", std::nullopt, PhotoLocation{51.507, -0.128}},
        {"comma.mp4", keys + "-metadata com.apple.quicktime.location.ISO6709=+37,775-122,419/", "",
         std::nullopt, std::nullopt},
        {"exif-keys.m4v", "",
         "'-Keys:GPSCoordinates=37.775, -122.419, 10' '-Keys:CreationDate=2024:05:17 23:30:00-07:00'",
         "2024-05-17", PhotoLocation{37.775, -122.419}},
        {"exif-userdata.mov", "", "'-UserData:GPSCoordinates=-33.869, 151.209'", std::nullopt,
         PhotoLocation{-33.869, 151.209}},
    };
    for (const Case& c : cases) {
        const fs::path clip = dir / c.name;
        ASSERT_TRUE(test::makeClip(clip, "testsrc2=s=64x48:r=10", 1, c.ffmpegArguments)) << c.name;
        if (!c.exiftoolArguments.empty()) {
            ASSERT_TRUE(test::exiftool(clip, c.exiftoolArguments)) << c.name;
        }
        const auto sample = VideoDecoder::sampleFrames(clip, 640);
        ASSERT_TRUE(sample) << c.name;
        const PhotoMetadata expected{1, c.location, c.day, std::nullopt, std::nullopt};
        EXPECT_EQ(sample->metadata, expected) << c.name;
        // The date subfolder is named after the capture day, not the file's modification day.
        fs::last_write_time(clip, fs::last_write_time(clip) - std::chrono::hours(24 * 400));
        if (c.day) {
            EXPECT_EQ(PhotoDate::string(sample->metadata, clip), *c.day) << c.name;
        }
    }
}

TEST(VideoDecoder, GivesNothingForFilesWithoutPictures) {
    TempDir dir;
    const fs::path good = dir / "good.mov";
    ASSERT_TRUE(test::makeClip(good, "testsrc2=s=320x240:r=25", 4));
    const fs::path fast = dir / "fast.mp4";
    ASSERT_TRUE(test::makeClip(fast, "testsrc2=s=320x240:r=25", 4, "-movflags +faststart"));

    const fs::path audio = dir / "audio.mp4";
    ASSERT_TRUE(test::runQuietly("ffmpeg -nostdin -y -f lavfi -i sine=d=3 -c:a aac " +
                                 test::shellQuoted(audio.string())));
    const fs::path empty = dir.write("empty.mov", "");
    const fs::path text = dir.write("text.mp4", "this is not a video\n");
    std::string noise(200000, '\0');
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
    const fs::path random = dir.write("random.m4v", noise);

    // The whole clip with its index at the end, cut short: the index is lost.
    std::string bytes;
    {
        std::ifstream in(good, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const fs::path truncated = dir.write("truncated.mov", bytes.substr(0, bytes.size() / 2));
    // The index intact, every picture byte overwritten.
    std::string fastBytes;
    {
        std::ifstream in(fast, std::ios::binary);
        fastBytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::size_t mdat = fastBytes.find("mdat");
    ASSERT_NE(mdat, std::string::npos);
    std::string garbled = fastBytes;
    for (std::size_t i = mdat + 4; i < garbled.size(); ++i) garbled[i] = static_cast<char>(0xFF ^ (i * 31));
    const fs::path corrupt = dir.write("corrupt.mp4", garbled);
    fs::create_directory(dir / "folder.mov");
    const fs::path fifo = dir / "fifo.mov";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // opening it to read would wait for a writer

    for (const fs::path& p : {audio, empty, text, random, truncated, corrupt, dir / "folder.mov", fifo,
                          dir / "missing.mov"})
        EXPECT_FALSE(VideoDecoder::sampleFrames(p, 640)) << p.filename();

    // The index intact and the second half of the pictures gone: only the first frames come.
    const fs::path half = dir.write("half.mp4", fastBytes.substr(0, fastBytes.size() / 2));
    const auto sample = VideoDecoder::sampleFrames(half, 640);
    ASSERT_TRUE(sample);
    EXPECT_GE(sample->frames.size(), 1u);
    EXPECT_LT(sample->frames.size(), 4u);
}

}  // namespace
}  // namespace talonby
