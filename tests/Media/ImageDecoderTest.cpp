#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "Media/ImageDecoder.h"
#include "Media/PhotoDate.h"
#include "Media/PhotoQualityMeter.h"
#include "support/CameraFiles.h"
#include "support/RunCommand.h"
#include "support/StillFixtures.h"
#include "support/SyntheticCr3.h"
#include "support/SyntheticDng.h"
#include "support/FileContents.h"
#include "support/TempDir.h"
#include "support/TestData.h"

using namespace talonby;
using namespace talonby::test;
namespace fs = std::filesystem;

namespace {

// The colour at a point given as fractions of the width and height: 'r', 'b' or '?'.
char colourAt(const Image& img, double fx, double fy) {
    const int x = std::min(img.width - 1, static_cast<int>(fx * img.width));
    const int y = std::min(img.height - 1, static_cast<int>(fy * img.height));
    const auto* p = &img.rgb[(static_cast<std::size_t>(y) * img.width + x) * 3];
    if (p[0] > 140 && p[2] < 110) return 'r';
    if (p[2] > 140 && p[0] < 110) return 'b';
    return '?';
}

// Where the red block of a makeStill/blockScene picture lies: "TL", "TR", "BL" or "BR".
std::string redCorner(const Image& img) {
    std::string out;
    for (auto [name, fx, fy] : {std::tuple{"TL", 0.2, 0.2}, std::tuple{"TR", 0.8, 0.2},
                                std::tuple{"BL", 0.2, 0.8}, std::tuple{"BR", 0.8, 0.8}})
        if (colourAt(img, fx, fy) == 'r') out += name;
    return out;
}

// `file`, a camera file LibRaw cannot open, decodes upright at `width` x `height` from its
// preview, the red corner at `corner`, with the capture date written into it.
void expectShownByPreview(const fs::path& file, int width, int height, const char* corner) {
    // LibRaw's own tool names the camera of a file it can open; it cannot open this one.
    ASSERT_EQ(runCommand({"raw-identify", file.string()}).output.find(" is a "), std::string::npos);
    auto d = ImageDecoder::decode(file, 640);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->metadata.orientation, 1u);
    EXPECT_EQ(d->image.width, width);
    EXPECT_EQ(d->image.height, height);
    EXPECT_EQ(redCorner(d->image), corner);
    EXPECT_EQ(d->metadata.captureDate, "2024-05-17");
}

// The mean absolute difference of two pictures of one size, per sample.
double meanDifference(const Image& a, const Image& b) {
    if (a.rgb.size() != b.rgb.size() || a.rgb.empty()) return 255;
    double sum = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i) sum += std::abs(int{a.rgb[i]} - int{b.rgb[i]});
    return sum / static_cast<double>(a.rgb.size());
}

}  // namespace

TEST(ImageDecoder, DownsampledSizeRule) {
    struct Case { int w, h; std::int64_t max; ImageDecoder::Size expected; };
    for (auto c : {Case{6000, 4000, 640, {640, 427}}, Case{4000, 6000, 640, {427, 640}},
                   Case{4032, 3024, 640, {640, 480}}, Case{641, 480, 640, {640, 479}},
                   Case{640, 480, 640, {640, 480}}, Case{300, 200, 640, {300, 200}},
                   Case{10000, 10, 640, {640, 1}}, Case{6000, 4000, 0, {1, 1}},
                   Case{6000, 4000, -3, {1, 1}}, Case{3, 2, 2, {2, 1}}})
        EXPECT_EQ(ImageDecoder::downsampledSize(c.w, c.h, c.max), c.expected) << c.w << "x" << c.h << "@" << c.max;
}

TEST(ImageDecoder, DecodesEveryStillFormatWithItsMetadata) {
    TempDir dir;
    for (std::string ext : {"jpg", "png", "tif", "webp", "heic"}) {
        SCOPED_TRACE(ext);
        fs::path file = dir / ("scene." + ext);
        if (ext == "heic") {
            fs::path jpeg = dir / "for-heic.jpg";
            ASSERT_TRUE(makeStill(jpeg, 1200, 800));
            ASSERT_TRUE(exiftoolWrite(jpeg, fullTags()));
            ASSERT_TRUE(runCommand({"heif-enc", jpeg.string(), "-o", file.string()}).ok());
        } else {
            ASSERT_TRUE(makeStill(file, 1200, 800));
            ASSERT_TRUE(exiftoolWrite(file, fullTags()));
        }
        auto d = ImageDecoder::decode(file, 640);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->image.width, 640);
        EXPECT_EQ(d->image.height, 427);
        EXPECT_EQ(d->image.rgb.size(), 640u * 427 * 3);
        EXPECT_EQ(redCorner(d->image), "TL");  // pixels as stored
        // The EXIF orientation travels beside the pixels; a HEIF file's own transforms are
        // applied by libheif, and its EXIF orientation does not turn the pixels.
        EXPECT_EQ(d->metadata.orientation, ext == "heic" ? 1u : 6u);
        ASSERT_TRUE(d->metadata.location.has_value());
        EXPECT_NEAR(d->metadata.location->latitude, -51.5, 1e-9);
        EXPECT_NEAR(d->metadata.location->longitude, -0.1275, 1e-9);
        EXPECT_EQ(d->metadata.captureDate, "2024-05-17");
        EXPECT_EQ(d->metadata.captureSecond, 1715926320);
        EXPECT_FALSE(d->metadata.quality.has_value());
    }
}

TEST(ImageDecoder, DeliversTheExactSizeOfTheRuleAndNeverEnlarges) {
    TempDir dir;
    struct Case { int w, h; std::int64_t max; int ew, eh; const char* ext; };
    for (auto c : {Case{6000, 4000, 640, 640, 427, "jpg"}, Case{4000, 6000, 640, 427, 640, "jpg"},
                   Case{4032, 3024, 640, 640, 480, "webp"}, Case{641, 480, 640, 640, 479, "png"},
                   Case{300, 200, 640, 300, 200, "tif"}, Case{10000, 10, 640, 640, 1, "png"},
                   Case{300, 200, 0, 1, 1, "jpg"}, Case{1001, 999, 333, 333, 332, "heic"}}) {
        fs::path file = dir / (std::to_string(c.w) + "x" + std::to_string(c.h) + "." + c.ext);
        ASSERT_TRUE(makeStill(file, c.w, c.h));
        auto d = ImageDecoder::decode(file, c.max);
        ASSERT_TRUE(d) << file;
        EXPECT_EQ(d->image.width, c.ew) << file;
        EXPECT_EQ(d->image.height, c.eh) << file;
    }
    // An image that fits comes back pixel for pixel.
    fs::path png = dir / "exact.png";
    ASSERT_TRUE(runCommand({"convert", "-size", "64x48", "plasma:", "-depth", "8", png.string()}).ok());
    auto d = ImageDecoder::decode(png, 640);
    ASSERT_TRUE(d);
    auto ppm = runCommand({"convert", png.string(), "-depth", "8", "rgb:-"});
    ASSERT_TRUE(ppm.ok());
    EXPECT_EQ(std::string(d->image.rgb.begin(), d->image.rgb.end()), ppm.output);
}

TEST(ImageDecoder, ShrinksAJPEGAsLibvipsThumbnailDoes) {
    // A JPEG is decoded by libjpeg at its own reduced scale and resampled by libvips: the picture
    // must be the one libvips's thumbnail makes of the file, in colour, grey and CMYK, at sizes
    // that shrink on load by 1, 2, 4 and 8.
    TempDir dir;
    struct Case { const char* name; const char* size; std::vector<std::string> extra; std::int64_t max; int width, height; };
    const Case cases[] = {{"colour-8", "1700x1100", {}, 100, 100, 65},
                          {"colour-4", "1700x1100", {}, 200, 200, 129},
                          {"colour-2", "1700x1100", {}, 400, 400, 259},
                          {"colour-1", "1700x1100", {}, 640, 640, 414},
                          {"grey-4", "1200x800", {"-colorspace", "Gray"}, 150, 150, 100},
                          {"cmyk-2", "1200x800", {"-colorspace", "CMYK"}, 300, 300, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / (std::string(c.name) + ".jpg");
        std::vector<std::string> argv = {"convert", "-size", c.size, "plasma:"};
        argv.insert(argv.end(), c.extra.begin(), c.extra.end());
        argv.insert(argv.end(), {"-quality", "90", file.string()});
        ASSERT_TRUE(runCommand(argv).ok());
        const fs::path reference = dir / (std::string(c.name) + ".png");
        ASSERT_TRUE(runCommand({"vips", "thumbnail", file.string(), reference.string(), std::to_string(c.width),
                                "--height", std::to_string(c.height), "--size", "force", "--no-rotate"}).ok());
        auto ours = ImageDecoder::decode(file, c.max);
        auto theirs = ImageDecoder::decode(reference, c.max);
        ASSERT_TRUE(ours && theirs);
        ASSERT_EQ(ours->image.width, c.width);
        ASSERT_EQ(ours->image.height, c.height);
        ASSERT_EQ(theirs->image.rgb.size(), ours->image.rgb.size());
        double total = 0;
        int largest = 0;
        for (std::size_t i = 0; i < ours->image.rgb.size(); ++i) {
            const int d = std::abs(int{ours->image.rgb[i]} - int{theirs->image.rgb[i]});
            total += d;
            largest = std::max(largest, d);
        }
        EXPECT_LT(total / static_cast<double>(ours->image.rgb.size()), 0.5);
        EXPECT_LE(largest, 8);
    }
}

TEST(ImageDecoder, ConvertsGrayDeepAndTransparentImagesToRGB) {
    TempDir dir;
    struct Case { const char* name; std::vector<std::string> args; std::array<int, 3> rgb; };
    const std::vector<Case> cases = {
        {"gray.jpg", {"-size", "40x30", "xc:gray50", "-colorspace", "Gray"}, {127, 127, 127}},
        {"deep.png", {"-size", "40x30", "xc:rgb(255,0,0)", "-depth", "16"}, {255, 0, 0}},
        {"deep.tif", {"-size", "40x30", "xc:rgb(0,0,255)", "-depth", "16"}, {0, 0, 255}},
        {"clear.png", {"-size", "40x30", "xc:none"}, {0, 0, 0}},  // transparency over black
        {"half.webp", {"-size", "40x30", "xc:rgba(255,255,255,0.5)", "-define", "webp:lossless=true"}, {128, 128, 128}},
        {"cmyk.jpg", {"-size", "40x30", "xc:white", "-colorspace", "CMYK"}, {255, 255, 255}},
    };
    for (const auto& c : cases) {
        fs::path file = dir / c.name;
        std::vector<std::string> argv = {"convert"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        argv.push_back(file.string());
        ASSERT_TRUE(runCommand(argv).ok()) << c.name;
        auto d = ImageDecoder::decode(file, 640);
        ASSERT_TRUE(d) << c.name;
        ASSERT_EQ(d->image.rgb.size(), 40u * 30 * 3) << c.name;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(d->image.rgb[k], c.rgb[k], 3) << c.name << " channel " << k;
    }
}

TEST(ImageDecoder, PassesTheOrientationOfCameraFilesOn) {
    // Camera JPEGs (a landscape Nikon and a portrait Canon file, maker notes and all) carrying
    // each orientation tag in turn, 0 (out of the EXIF range) among them.
    TempDir dir;
    for (const char* species : {"Bucephala_clangula", "Parabuteo_unicinctus"}) {
        const auto header = runCommand({"identify", "-format", "%w %h", testPhoto(species).string()});
        ASSERT_TRUE(header.ok());
        for (int o = 0; o <= 8; ++o) {
            const fs::path file = dir / (std::string(species) + "_" + std::to_string(o) + ".jpg");
            fs::copy_file(testPhoto(species), file);
            ASSERT_TRUE(exiftoolWrite(file, {"-IFD0:Orientation#=" + std::to_string(o)}));
            auto d = ImageDecoder::decode(file, 640);
            ASSERT_TRUE(d) << file;
            EXPECT_EQ(d->metadata.orientation, static_cast<std::uint32_t>(o)) << file;
            // Pixels as stored: the stored size, not the turned one, scaled to at most 640.
            const auto size = ImageDecoder::downsampledSize(std::stoi(header.output),
                                                            std::stoi(header.output.substr(header.output.find(' '))), 640);
            EXPECT_EQ(d->image.width, size.width) << file;
            EXPECT_EQ(d->image.height, size.height) << file;
        }
    }

    // A phone's HEIC turned by its own rotation property, its EXIF still saying the pixels need a
    // quarter turn (as a phone writes it): portrait pixels, nothing left to turn.
    const fs::path jpeg = dir / "phone.jpg", phone = dir / "phone.heic";
    ASSERT_TRUE(makeStill(jpeg, 1200, 800));
    ASSERT_TRUE(exiftoolWrite(jpeg, {"-Orientation#=6", "-DateTimeOriginal=2022:02:16 10:11:12"}));
    ASSERT_TRUE(runCommand({"heif-enc", jpeg.string(), "-o", phone.string()}).ok());
    ASSERT_TRUE(addHeifRotation(phone, 3));  // a quarter turn clockwise
    auto d = ImageDecoder::decode(phone, 640);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->image.width, 427);
    EXPECT_EQ(d->image.height, 640);
    EXPECT_EQ(redCorner(d->image), "TR");
    EXPECT_EQ(d->metadata.orientation, 1u);
    EXPECT_EQ(d->metadata.captureDate, "2022-02-16");
}

TEST(ImageDecoder, PassesOutOfRangeOrientationsOnAndFallsBackToOne) {
    TempDir dir;
    fs::path nine = dir / "nine.jpg", none = dir / "none.jpg";
    ASSERT_TRUE(makeStill(nine, 64, 48));
    ASSERT_TRUE(exiftoolWrite(nine, {"-Orientation#=9"}));
    ASSERT_TRUE(makeStill(none, 64, 48));
    ASSERT_TRUE(exiftoolWrite(none, {"-all="}));
    EXPECT_EQ(ImageDecoder::decode(nine, 640)->metadata.orientation, 9u);
    auto d = ImageDecoder::decode(none, 640);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->metadata, PhotoMetadata::unknown());
}

TEST(ImageDecoder, DevelopsRAWFilesUpright) {
    TempDir dir;
    fs::path jpeg = dir / "scene.jpg";
    ASSERT_TRUE(makeStill(jpeg, 1500, 1000));
    ASSERT_TRUE(exiftoolWrite(jpeg, {"-Orientation#=6"}));
    auto stored = ImageDecoder::decode(jpeg, 640);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->metadata.orientation, 6u);
    EXPECT_EQ(redCorner(stored->image), "TL");

    struct Case { const char* name; DngSpec spec; int ew, eh; };
    const Case cases[] = {
        // Preview big enough: it stands in for the development.
        {"preview.DNG", {1500, 1000, 1200, 800, true, 6}, 427, 640},
        {"bitmap.dng", {1500, 1000, 960, 640, false, 6}, 427, 640},
        // Preview too small: half-size development (750 x 500), then scaled.
        {"small-preview.dng", {1500, 1000, 300, 200, true, 6}, 427, 640},
        // Half size would be too small: full development.
        {"full.dng", {1000, 700, 0, 0, false, 8}, 448, 640},
        {"upright.dng", {1500, 1000, 300, 200, true, 1}, 640, 427},
        // Smaller than asked: never enlarged.
        {"tiny.dng", {400, 300, 0, 0, false, 1}, 400, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path file = dir / c.name;
        ASSERT_TRUE(writeSyntheticDng(file, c.spec));
        auto d = ImageDecoder::decode(file, 640);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->metadata.orientation, 1u);
        EXPECT_EQ(d->image.width, c.ew);
        EXPECT_EQ(d->image.height, c.eh);
        // Orientation 6 turns the top-left block to the top right, 8 to the bottom left.
        const char* corner = c.spec.orientation == 6 ? "TR" : c.spec.orientation == 8 ? "BL" : "TL";
        EXPECT_EQ(redCorner(d->image), corner);
    }
}

TEST(ImageDecoder, ShowsRAWFilesOfUnknownBodiesByTheirLargestPreview) {
    TempDir dir;
    struct Case { const char* name; DngSpec spec; int ew, eh; const char* corner; };
    const Case cases[] = {
        // The preview stands upright by the file's orientation and is scaled, never enlarged.
        {"new-body.NEF", {1500, 1000, 1200, 800, true, 6, false}, 427, 640, "TR"},
        {"bitmap.arw", {1500, 1000, 960, 640, false, 8, false}, 427, 640, "BL"},
        {"upright.cr2", {1500, 1000, 900, 600, true, 1, false}, 640, 427, "TL"},
        // Smaller than asked: the preview is still what there is to identify.
        {"small.orf", {1500, 1000, 300, 200, true, 1, false}, 300, 200, "TL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path file = dir / c.name;
        ASSERT_TRUE(writeSyntheticDng(file, c.spec));
        ASSERT_TRUE(exiftoolWrite(file, {"-DateTimeOriginal=2024:05:17 06:12:00"}));
        expectShownByPreview(file, c.ew, c.eh, c.corner);
    }

    // Without a preview there is nothing to show; damaged raw data LibRaw knows stays refused.
    fs::path bare = dir / "bare.nef";
    ASSERT_TRUE(writeSyntheticDng(bare, {1500, 1000, 0, 0, false, 1, false}));
    auto thumb = ImageDecoder::decode(bare, 640);  // only the 16 x 16 thumbnail of IFD 0
    if (thumb) {
        EXPECT_LE(thumb->image.width, 16);
    }
    fs::path known = dir / "known.dng";
    ASSERT_TRUE(writeSyntheticDng(known, {1500, 1000, 300, 200, true, 1}));
    ASSERT_TRUE(exiftoolWrite(known, {"-Artist=x"}));  // exiftool puts the directories first
    std::string bytes = readAll(known);
    fs::path cut = dir.write("cut.dng", bytes.substr(0, bytes.size() / 2));
    EXPECT_FALSE(ImageDecoder::decode(cut, 640).hasValue());
}

TEST(ImageDecoder, ShowsCR3FilesOfUnknownBodiesByTheirLargestPreview) {
    TempDir dir;
    struct Case { const char* name; Cr3Spec spec; int ew, eh; const char* corner; };
    const Case cases[] = {
        // The PRVW picture, the larger of the two, stands upright and is scaled.
        {"IMG_0001.CR3", {1620, 1080, 160, 120, 6}, 427, 640, "TR"},
        {"IMG_0002.cr3", {1620, 1080, 160, 120, 1}, 640, 427, "TL"},
        {"IMG_0003.cr3", {960, 640, 160, 120, 8}, 427, 640, "BL"},
        // Without a PRVW box the thumbnail is what there is to identify.
        {"IMG_0004.cr3", {0, 0, 160, 120, 1}, 160, 120, "TL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path file = dir / c.name;
        ASSERT_TRUE(writeSyntheticCr3(file, c.spec));
        expectShownByPreview(file, c.ew, c.eh, c.corner);
    }

    // Neither picture: nothing to show.
    fs::path bare = dir / "bare.cr3";
    ASSERT_TRUE(writeSyntheticCr3(bare, {0, 0, 0, 0, 1}));
    EXPECT_FALSE(ImageDecoder::decode(bare, 640).hasValue());
}

TEST(ImageDecoder, ReadsTheMetadataOfRAWFiles) {
    TempDir dir;
    fs::path file = dir / "tagged.dng";
    ASSERT_TRUE(writeSyntheticDng(file, {1500, 1000, 1200, 800, true, 6}));
    ASSERT_TRUE(exiftoolWrite(file, fullTags()));
    auto d = ImageDecoder::decode(file, 640, true);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->metadata.orientation, 1u);
    ASSERT_TRUE(d->metadata.location);
    EXPECT_NEAR(d->metadata.location->latitude, -51.5, 1e-9);
    EXPECT_EQ(d->metadata.captureDate, "2024-05-17");
    EXPECT_EQ(d->metadata.captureSecond, 1715926320);
    // Measured on the developed, scaled image.
    ASSERT_TRUE(d->metadata.quality);
    auto props = ImageDecoder::properties(file);
    EXPECT_EQ(*d->metadata.quality, PhotoQualityMeter::measure(d->image, props ? &*props : nullptr));
    EXPECT_EQ(d->metadata.quality->iso, 3200);

    // A RAW file whose metadata cannot be read still develops.
    fs::path plain = dir / "plain.nef";
    ASSERT_TRUE(writeSyntheticDng(plain, {1500, 1000, 1200, 800, true, 1}));
    auto p = ImageDecoder::decode(plain, 640);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->metadata.orientation, 1u);
    EXPECT_FALSE(p->metadata.location);
    EXPECT_FALSE(p->metadata.captureDate);
}

TEST(ImageDecoder, MeasuresQualityAtFullResolutionOnlyWhenAsked) {
    TempDir dir;
    fs::path file = dir / "plasma.jpg";
    ASSERT_TRUE(runCommand({"convert", "-size", "1600x1200", "plasma:", "-quality", "95", file.string()}).ok());
    ASSERT_TRUE(exiftoolWrite(file, {"-ISO=800", "-Orientation#=3"}));
    auto plain = ImageDecoder::decode(file, 640);
    auto measured = ImageDecoder::decode(file, 640, true);
    ASSERT_TRUE(plain && measured);
    EXPECT_FALSE(plain->metadata.quality);
    ASSERT_TRUE(measured->metadata.quality);
    EXPECT_EQ(measured->metadata.quality->iso, 800);
    EXPECT_EQ(measured->image.width, 640);
    EXPECT_EQ(measured->image.height, 480);
    EXPECT_EQ(measured->metadata.orientation, 3u);

    // The same numbers as measuring the full-resolution pixels.
    auto full = ImageDecoder::decode(file, 1600);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->image.width, 1600);
    auto props = ImageDecoder::properties(file);
    EXPECT_EQ(*measured->metadata.quality, PhotoQualityMeter::measure(full->image, &*props));
    EXPECT_NE(measured->metadata.quality->sharpness,
              PhotoQualityMeter::measure(measured->image, &*props).sharpness);

    auto oriented = ImageDecoder::decodeCGImage(file, 640);
    ASSERT_TRUE(oriented);
    EXPECT_EQ(oriented->image, plain->image);
    EXPECT_EQ(oriented->orientation, 3u);
}

TEST(ImageDecoder, GivesNothingForFilesWithoutADecodableImage) {
    TempDir dir;
    std::vector<fs::path> bad = {dir.write("empty.jpg", ""), dir.write("text.jpg", "a note\n"),
                                 dir.write("noise.png", std::string(10000, '\x33')),
                                 dir.write("empty.dng", ""), dir.write("text.CR2", "not raw"),
                                 dir / "missing.jpg", dir.path()};
    // Content of kinds that are not photographs, under a photograph's name.
    fs::path svg = dir.write("drawing.jpg",
                             "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>");
    bad.push_back(svg);
    fs::path native = dir / "native.jpg";  // libvips's own file format
    ASSERT_TRUE(runCommand({"vips", "black", (dir / "native.v").string(), "20", "20"}).ok());
    fs::rename(dir / "native.v", native);
    bad.push_back(native);

    // Every format cut short, with its metadata intact in the part that is left.
    for (std::string ext : {"jpg", "png", "tif", "webp", "heic"}) {
        fs::path whole = dir / ("whole." + ext);
        ASSERT_TRUE(runCommand({"convert", "-size", "800x600", "plasma:", (dir / "src.jpg").string()}).ok());
        if (ext == "heic")
            ASSERT_TRUE(runCommand({"heif-enc", (dir / "src.jpg").string(), "-o", whole.string()}).ok());
        else
            ASSERT_TRUE(runCommand({"convert", (dir / "src.jpg").string(), whole.string()}).ok());
        ASSERT_TRUE(exiftoolWrite(whole, {"-DateTimeOriginal=2020:01:01 00:00:00"}));
        std::string bytes = readAll(whole);
        bad.push_back(dir.write("cut." + ext, bytes.substr(0, bytes.size() * 2 / 3)));
    }
    fs::path dng = dir / "whole.dng";
    ASSERT_TRUE(writeSyntheticDng(dng, {1500, 1000, 300, 200, true, 1}));
    ASSERT_TRUE(exiftoolWrite(dng, {"-Artist=x"}));  // exiftool puts the directories first
    std::string dngBytes = readAll(dng);
    bad.push_back(dir.write("cut.dng", dngBytes.substr(0, dngBytes.size() / 2)));

    for (const auto& file : bad) {
        EXPECT_FALSE(ImageDecoder::decode(file, 640).hasValue()) << file;
        EXPECT_FALSE(ImageDecoder::decode(file, 640, true).hasValue()) << file;
        EXPECT_FALSE(ImageDecoder::decodeCGImage(file, 640).hasValue()) << file;
    }
}

TEST(ImageDecoder, DecodesAJPEGMissingOnlyItsEndMarkerAndRefusesOneMissingRows) {
    TempDir dir;
    // Sizes that load at full size (800 x 600) and shrunk on load (2400 x 1600), baseline and
    // progressive.
    for (std::string size : {"800x600", "2400x1600"})
        for (std::string interlace : {"None", "JPEG"}) {
            SCOPED_TRACE(size + " " + interlace);
            fs::path whole = dir / "whole.jpg";
            // A fixed seed: the same picture, and so the same cuts, in every run.
            ASSERT_TRUE(runCommand({"convert", "-seed", "7", "-size", size, "plasma:", "-interlace", interlace,
                                    "-quality", "90", whole.string()}).ok());
            const std::string bytes = readAll(whole);
            ASSERT_EQ(bytes.substr(bytes.size() - 2), "\xFF\xD9");
            auto reference = ImageDecoder::decode(whole, 640);
            ASSERT_TRUE(reference);

            const std::string body = bytes.substr(0, bytes.size() - 2);
            const fs::path shown[] = {dir.write("no-end.jpg", body),
                                      dir.write("no-end-padded.jpg", body + std::string(64, '\0')),
                                      dir.write("trailer.jpg", bytes + "camera trailer")};
            // Cut short inside the image data, with or without an end marker given after the cut.
            std::vector<fs::path> refused = {dir.write("half.jpg", bytes.substr(0, bytes.size() / 2)),
                                             dir.write("most.jpg", bytes.substr(0, bytes.size() * 9 / 10)),
                                             dir.write("half-ended.jpg", bytes.substr(0, bytes.size() / 2) + "\xFF\xD9"),
                                             dir.write("most-ended.jpg",
                                                       bytes.substr(0, bytes.size() * 9 / 10) + "\xFF\xD9")};
            // A progressive file cut between two scans holds every row (coarsely): cut just
            // before the last scan's headers, and inside them. Given an end marker after the
            // cut, it is a whole progressive file of fewer scans, as an encoder may write one
            // (only the DC scans are required), and is shown.
            std::optional<fs::path> fewerScans;
            if (interlace == "JPEG") {
                const std::size_t lastScan = bytes.rfind("\xFF\xDA");
                const std::size_t tables = bytes.rfind("\xFF\xC4", lastScan);
                ASSERT_NE(tables, std::string::npos);
                refused.push_back(dir.write("before-scan.jpg", bytes.substr(0, tables)));
                refused.push_back(dir.write("in-tables.jpg", bytes.substr(0, tables + 9)));
                refused.push_back(dir.write("in-scan-header.jpg", bytes.substr(0, lastScan + 5)));
                fewerScans = dir.write("before-scan-ended.jpg", bytes.substr(0, tables) + "\xFF\xD9");
            }
            // libvips alone answers these differently from one call to the next: ask a few times.
            for (int round = 0; round < 3; ++round) {
                for (const auto& file : shown) {
                    auto d = ImageDecoder::decode(file, 640);
                    ASSERT_TRUE(d) << file.filename();
                    EXPECT_EQ(d->image, reference->image) << file.filename();
                }
                for (const auto& file : refused) EXPECT_FALSE(ImageDecoder::decode(file, 640)) << file.filename();
                if (fewerScans) {
                    EXPECT_TRUE(ImageDecoder::decode(*fewerScans, 640));
                }
            }
            // Measuring quality loads the image at full size: the same answers.
            EXPECT_TRUE(ImageDecoder::decode(shown[0], 640, true));
            EXPECT_FALSE(ImageDecoder::decode(refused[1], 640, true));
            EXPECT_FALSE(ImageDecoder::decode(refused[3], 640, true));
        }
}

TEST(ImageDecoder, AJPEGWhoseDataEndBeforeItsLastRowOfBlocksIsRefusedWithOrWithoutAnEndMarker) {
    // A camera's JPEG (4:2:2, Exif, baseline): noise spreads its data evenly over its 96 rows of
    // MCUs (8 pixels high), so a cut a third of a row before the end of the data falls inside
    // the last row and one of one and a half rows falls inside the row before it. A file whose
    // data stop inside the last row is shown when it ends there, as a phone leaves it; an end
    // marker after the cut says the encoder wrote more than the decoder reads (libjpeg reports
    // a premature end of the data), and the file is refused.
    TempDir dir;
    const fs::path whole = dir / "DSC04711.JPG";
    ASSERT_TRUE(runCommand({"convert", "-size", "1024x768", "xc:gray", "+noise", "Gaussian", "-sampling-factor", "2x1",
                            "-quality", "90", whole.string()}).ok());
    ASSERT_TRUE(exiftoolWrite(whole, {"-Make=SONY", "-Model=XQ-BC72", "-DateTimeOriginal=2024:05:17 06:12:00"}));
    const std::string bytes = readAll(whole);
    const std::size_t scan = bytes.rfind("\xFF\xDA");
    ASSERT_NE(scan, std::string::npos);
    const std::size_t dataStart =
        scan + 2 + (static_cast<unsigned char>(bytes[scan + 2]) << 8 | static_cast<unsigned char>(bytes[scan + 3]));
    const std::size_t dataEnd = bytes.size() - 2;
    const std::size_t row = (dataEnd - dataStart) / 96;
    ASSERT_GT(row, 2000u);

    struct Cut {
        const char* name;
        std::size_t before;  // bytes cut off the end of the data
        bool shown;  // when the file ends at the cut
    };
    const Cut cuts[] = {{"whole", 0, true},
                        {"in-last-row", row / 3, true},
                        {"row-before-last", row * 3 / 2, false},
                        {"three-rows", row * 3, false},
                        {"half", (dataEnd - dataStart) / 2, false}};
    for (const Cut& cut : cuts)
        for (bool ended : {false, true}) {
            const std::string cutBytes = bytes.substr(0, dataEnd - cut.before) + (ended ? "\xFF\xD9" : "");
            const fs::path file = dir.write(std::string(cut.name) + (ended ? "-ended" : "") + ".jpg", cutBytes);
            SCOPED_TRACE(file.filename().string());
            const bool shown = cut.shown && (!ended || cut.before == 0);
            EXPECT_EQ(ImageDecoder::decode(file, 640).hasValue(), shown);
            EXPECT_EQ(ImageDecoder::decode(file, 640, true).hasValue(), shown);
        }
}

TEST(ImageDecoder, JudgesArithmeticCodedAndMultiScanJPEGsByTheSameRule) {
    // A camera's JPEG recoded by jpegtran, which keeps its coefficients: each form that holds
    // them all decodes to the original's picture.
    TempDir dir;
    const fs::path original = testPhoto("Bombycilla_cedrorum");
    auto reference = ImageDecoder::decode(original, 640);
    ASSERT_TRUE(reference);
    auto jpegtran = [&](const std::string& name, const std::vector<std::string>& options) {
        const fs::path out = dir / name;
        std::vector<std::string> argv = {"jpegtran", "-outfile", out.string()};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(original.string());
        EXPECT_TRUE(runCommand(argv).ok()) << name;
        return out;
    };
    auto script = [&](const std::string& name, const std::string& text) { return dir.write(name, text).string(); };
    const fs::path arithmetic = jpegtran("arithmetic.jpg", {"-arithmetic"});
    const fs::path arithmeticProgressive = jpegtran("arithmetic-progressive.jpg", {"-arithmetic", "-progressive"});
    // Progressive scans that send the luma AC coefficients all but their last bit and never
    // refine them: the format requires only the DC scans.
    const fs::path coarseLuma =
        jpegtran("coarse-luma.jpg", {"-scans", script("coarse.txt", "0,1,2: 0-0,0,0; 0: 1-63,0,1; 1: 1-63,0,0; 2: 1-63,0,0;")});
    // One scan for each component, one after the other.
    const fs::path perComponent =
        jpegtran("per-component.jpg", {"-scans", script("per-component.txt", "0: 0-63,0,0; 1: 0-63,0,0; 2: 0-63,0,0;")});

    for (const fs::path& file : {arithmetic, arithmeticProgressive, perComponent}) {
        auto d = ImageDecoder::decode(file, 640);
        ASSERT_TRUE(d) << file.filename();
        EXPECT_EQ(d->image, reference->image) << file.filename();
    }
    auto coarse = ImageDecoder::decode(coarseLuma, 640);
    EXPECT_TRUE(coarse);
    if (coarse) {
        EXPECT_LT(meanDifference(coarse->image, reference->image), 3.0);  // the picture, a little coarser
    }

    std::vector<fs::path> refused;
    // Arithmetic-coded files cut anywhere.
    for (const fs::path& file : {arithmetic, arithmeticProgressive}) {
        const std::string bytes = readAll(file);
        for (int percent : {5, 25, 50, 75, 95})
            refused.push_back(dir.write(file.stem().string() + "-" + std::to_string(percent) + ".jpg",
                                        bytes.substr(0, bytes.size() * static_cast<std::size_t>(percent) / 100)));
    }
    // The file of one scan per component cut after its Y scan or its Cb scan, with and without
    // an end marker given after the cut: the missing colour would show grey.
    const std::string scans = readAll(perComponent);
    const std::size_t cbScan = scans.find("\xFF\xDA", scans.find("\xFF\xDA") + 2);
    const std::size_t crScan = scans.find("\xFF\xDA", cbScan + 2);
    ASSERT_NE(crScan, std::string::npos);
    refused.push_back(dir.write("after-y-ended.jpg", scans.substr(0, cbScan) + "\xFF\xD9"));
    refused.push_back(dir.write("after-cb-ended.jpg", scans.substr(0, crScan) + "\xFF\xD9"));
    refused.push_back(dir.write("after-y.jpg", scans.substr(0, cbScan)));
    refused.push_back(dir.write("after-cb.jpg", scans.substr(0, crScan)));
    // The coarse file without its end marker: nothing tells it from a progressive file cut
    // between its scans.
    const std::string coarseBytes = readAll(coarseLuma);
    refused.push_back(dir.write("coarse-no-end.jpg", coarseBytes.substr(0, coarseBytes.size() - 2)));
    for (const auto& file : refused) {
        auto d = ImageDecoder::decode(file, 640);
        EXPECT_FALSE(d) << file.filename();
        if (!d) {
            EXPECT_EQ(d.error().code, Error::fileReadUnknown) << file.filename();
        }
    }
}

TEST(ImageDecoder, ReadsPhoneHEICsWhateverTheLengthOfTheirFileTypeBox) {
    // heif-enc writes a 24-byte file-type box (two compatible brands); phones write more: an
    // iPhone 13 Pro Max 40 bytes (six brands), a Galaxy S24 FE 36 bytes (five).
    TempDir dir;
    const fs::path plain = dir / "plain.heic";
    ASSERT_TRUE(runCommand({"heif-enc", "-q", "60", testPhoto("Cepphus_grylle").string(), "-o", plain.string()}).ok());
    auto reference = ImageDecoder::decode(plain, 640);
    ASSERT_TRUE(reference);
    ASSERT_TRUE(reference->metadata.location);  // the camera's GPS position, carried over
    struct Case {
        const char* name;
        std::vector<std::string> compatible;
    };
    const Case cases[] = {{"iphone.heic", {"mif1", "MiHE", "MiPr", "miaf", "MiHB", "heic"}},
                          {"five-brands.heic", {"mif1", "heic", "miaf", "MiHB", "MiHE"}},
                          {"many-brands.heic", std::vector<std::string>(24, "mif1")}};
    for (const Case& c : cases) {
        const fs::path file = dir / c.name;
        fs::copy_file(plain, file);
        ASSERT_TRUE(setHeifFileType(file, "heic", c.compatible)) << c.name;
        ASSERT_EQ(readAll(file)[3], static_cast<char>(16 + 4 * c.compatible.size())) << c.name;
        auto d = ImageDecoder::decode(file, 640);
        ASSERT_TRUE(d) << c.name;
        EXPECT_EQ(d->image, reference->image) << c.name;
        EXPECT_EQ(d->metadata, reference->metadata) << c.name;
    }
}

TEST(ImageDecoder, AHEIFWhoseOwnThumbnailCannotBeDecodedIsReadFromItsPrimaryImage) {
    // A 1600-pixel HEIF with a 1000-pixel thumbnail of its own, which libvips's thumbnail takes
    // for a 640-pixel image, stored after the primary image's data; its thumbnail's data then
    // spoilt, or the file zero from the middle of them to its end, as a write that stopped there
    // leaves it (libheif decodes those zeros without a word).
    TempDir dir;
    const fs::path source = dir / "source.jpg", whole = dir / "whole.heic", spoilt = dir / "spoilt.heic",
                   cut = dir / "cut.heic";
    ASSERT_TRUE(runCommand({"convert", testPhoto("Bombycilla_cedrorum").string(), "-resize", "1600x1600", source.string()}).ok());
    ASSERT_TRUE(runCommand({"heif-enc", "-q", "80", "-t", "1000", source.string(), "-o", whole.string()}).ok());
    fs::copy_file(whole, spoilt);
    fs::copy_file(whole, cut);
    ASSERT_TRUE(spoilHeifThumbnail(spoilt));
    ASSERT_TRUE(spoilHeifThumbnail(cut, true));
    auto fromThumbnail = ImageDecoder::decode(whole, 640);
    ASSERT_TRUE(fromThumbnail);
    for (const fs::path& file : {spoilt, cut}) {
        auto fromPrimary = ImageDecoder::decode(file, 640);
        ASSERT_TRUE(fromPrimary) << file.filename();
        ASSERT_EQ(fromPrimary->image.width, fromThumbnail->image.width);
        ASSERT_EQ(fromPrimary->image.height, fromThumbnail->image.height);
        EXPECT_LT(meanDifference(fromPrimary->image, fromThumbnail->image), 4.0) << file.filename();  // the same picture
    }
}

TEST(ImageDecoder, SurvivesBrokenCameraFiles) {
    // A camera JPEG (Canon, with maker notes) damaged where camera files break: cut short, its
    // EXIF block's counts, offsets and lengths pointing past the end, its EXIF bytes scrambled.
    const std::string bytes = readAll(testPhoto("Pheucticus_melanocephalus"));
    const std::size_t app1 = bytes.find("\xFF\xE1");
    ASSERT_NE(app1, std::string::npos);
    ASSERT_EQ(bytes.compare(app1 + 4, 6, std::string("Exif\0\0", 6)), 0);
    const std::size_t tiff = app1 + 10, app1End = app1 + 2 + (static_cast<unsigned char>(bytes[app1 + 2]) << 8 |
                                                             static_cast<unsigned char>(bytes[app1 + 3]));
    const bool little = bytes[tiff] == 'I';
    auto word = [&](std::size_t at, int size) {
        std::uint32_t v = 0;
        for (int k = 0; k < size; ++k)
            v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + (little ? k : size - 1 - k)])) << (8 * k);
        return v;
    };
    auto put = [&](std::string b, std::size_t at, std::uint32_t v, int size) {
        for (int k = 0; k < size; ++k) b[at + (little ? k : size - 1 - k)] = static_cast<char>(v >> (8 * k));
        return b;
    };
    const std::size_t ifd0 = tiff + word(tiff + 4, 4);
    std::string scrambled = bytes;
    for (std::size_t i = tiff + 8; i < app1End; i += 7) scrambled[i] = static_cast<char>(scrambled[i] ^ 0x5a);
    std::string everyOffsetOut = bytes;
    for (std::size_t e = 0, n = word(ifd0, 2); e < n; ++e) everyOffsetOut = put(everyOffsetOut, ifd0 + 2 + 12 * e + 8, 0x7ffffff0, 4);

    TempDir dir;
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty.jpg", ""},
        {"markers-only.jpg", bytes.substr(0, 4)},
        {"cut-in-exif.jpg", bytes.substr(0, ifd0 + 20)},
        {"cut-in-image.jpg", bytes.substr(0, bytes.size() / 2)},
        {"ifd-count-huge.jpg", put(bytes, ifd0, 0xffff, 2)},
        {"ifd-offset-out.jpg", put(bytes, tiff + 4, 0x7ffffff0, 4)},
        {"entry-offsets-out.jpg", everyOffsetOut},
        {"exif-longer-than-file.jpg", put(bytes, app1 + 2, 0xffff, 2).substr(0, app1 + 400)},
        {"exif-scrambled.jpg", scrambled},
    };
    for (const auto& [name, data] : cases) (void)ImageDecoder::decode(dir.write(name, data), 640);
    // A file damaged only in its metadata still gives its picture.
    EXPECT_TRUE(ImageDecoder::decode(dir / "exif-scrambled.jpg", 640));
    EXPECT_FALSE(ImageDecoder::decode(dir / "empty.jpg", 640));
}

TEST(ImageDecoder, MetadataOfCameraFilesMatchesExiftool) {
    TempDir dir;
    const std::vector<fs::path> files = makeCameraFiles(dir.path());
    std::vector<std::string> argv = {"exiftool", "-j", "-n", "-q", "-q", "-ExifIFD:DateTimeOriginal",
                                     "-IFD0:ModifyDate", "-Composite:GPSLatitude", "-Composite:GPSLongitude"};
    for (const auto& f : files) argv.push_back(f.string());
    auto oracle = nlohmann::json::parse(runCommand(argv).output, nullptr, false);
    ASSERT_TRUE(oracle.is_array());
    ASSERT_EQ(oracle.size(), files.size());
    int located = 0, dated = 0;
    for (const auto& x : oracle) {
        const fs::path file = x.value("SourceFile", "");
        SCOPED_TRACE(file.string());
        auto d = ImageDecoder::decode(file, 640);
        ASSERT_TRUE(d);
        EXPECT_LE(std::max(d->image.width, d->image.height), 640);
        EXPECT_GT(std::min(d->image.width, d->image.height), 0);
        if (x.contains("GPSLatitude") && x.contains("GPSLongitude")) {
            ASSERT_TRUE(d->metadata.location);
            EXPECT_NEAR(d->metadata.location->latitude, x["GPSLatitude"].get<double>(), 1e-6);
            EXPECT_NEAR(d->metadata.location->longitude, x["GPSLongitude"].get<double>(), 1e-6);
            ++located;
        } else {
            EXPECT_FALSE(d->metadata.location);
        }
        std::string text = x.contains("DateTimeOriginal") ? x["DateTimeOriginal"].get<std::string>()
                           : x.contains("ModifyDate")     ? x["ModifyDate"].get<std::string>()
                                                          : "";
        if (text.size() >= 10) {
            EXPECT_EQ(d->metadata.captureDate, text.substr(0, 4) + "-" + text.substr(5, 2) + "-" + text.substr(8, 2));
            ++dated;
        } else {
            EXPECT_FALSE(d->metadata.captureDate);
        }
    }
    // The Black Guillemot (as JPEG and HEIC) and the four located copies; every file but the
    // Red-bellied Woodpecker (no EXIF at all) is dated.
    EXPECT_EQ(located, 6);
    EXPECT_EQ(dated, static_cast<int>(files.size()) - 1);
}

TEST(ImageDecoder, DecodesFromSeveralThreadsAtOnce) {
    const fs::path dir = testPhotos();
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".jpg") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    files.resize(std::min<std::size_t>(files.size(), 16));
    std::vector<std::optional<ImageDecoder::Decoded>> alone, together(files.size());
    for (const auto& f : files) {
        auto d = ImageDecoder::decode(f, 320);
        alone.push_back(d ? std::optional(std::move(*d)) : std::nullopt);
    }
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < files.size(); ++i)
        threads.emplace_back([&, i] {
            if (auto d = ImageDecoder::decode(files[i], 320)) together[i] = std::move(*d);
        });
    for (auto& t : threads) t.join();
    for (std::size_t i = 0; i < files.size(); ++i) {
        ASSERT_TRUE(alone[i] && together[i]) << files[i];
        EXPECT_EQ(alone[i]->image, together[i]->image) << files[i];
        EXPECT_EQ(alone[i]->metadata, together[i]->metadata) << files[i];
    }
}
