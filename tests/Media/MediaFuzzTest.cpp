// Hostile media: small real files made by the real encoders, cut short and mutated from a fixed
// seed, fed through the property reader and the decoders. Whatever the bytes, a call returns:
// no crash, no hang, and any image that comes back is well formed.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Media/ImageDecoder.h"
#include "Media/ImageProperties.h"
#include "Media/VideoDecoder.h"
#include "support/ContainerFixtures.h"
#include "support/RunCommand.h"
#include "support/StillFixtures.h"
#include "support/SyntheticCr3.h"
#include "support/SyntheticDng.h"
#include "support/FileContents.h"
#include "support/TempDir.h"

using namespace talonby;
using namespace talonby::test;
namespace fs = std::filesystem;

namespace {

struct Fixture {
    std::string name;
    std::string bytes;
    std::vector<std::string> extensions;  // the names the variants are tried under
    bool clip = false;                    // also sampled by the video decoder
};

// Mutations of the kinds that break parsers: bytes flipped or set to extremes, 32-bit lengths
// and offsets made huge, zero or negative, a chunk removed or repeated. Most land in the first
// four kilobytes, where the headers and metadata directories are.
std::string mutated(const std::string& in, std::mt19937& rng) {
    std::string s = in;
    auto offset = [&](std::size_t limit) {
        const std::size_t head = std::min<std::size_t>(limit, 4096);
        return std::uniform_int_distribution<std::size_t>(0, (rng() % 4 ? head : limit) - 1)(rng);
    };
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits && s.size() > 8; ++e) {
        switch (rng() % 5) {
        case 0:  // flip bits
            s[offset(s.size())] ^= static_cast<char>(1 + rng() % 255);
            break;
        case 1: {  // extreme bytes
            const char extremes[] = {'\x00', '\xff', '\x7f', '\x80'};
            s[offset(s.size())] = extremes[rng() % 4];
            break;
        }
        case 2: {  // a 32-bit field made extreme
            const std::uint32_t values[] = {0, 1, 0x7fffffff, 0x80000000, 0xffffffff, 0xfffffff0, 0x10000};
            const std::uint32_t v = values[rng() % 7];
            const std::size_t at = offset(s.size() - 4);
            for (int k = 0; k < 4; ++k) s[at + k] = static_cast<char>((v >> (8 * (rng() % 2 ? k : 3 - k))) & 0xff);
            break;
        }
        case 3: {  // a chunk removed
            const std::size_t at = offset(s.size());
            s.erase(at, std::min<std::size_t>(s.size() - at, 1 + rng() % 64));
            break;
        }
        default: {  // a chunk repeated
            const std::size_t at = offset(s.size());
            s.insert(at, s.substr(at, 1 + rng() % 64));
            break;
        }
        }
    }
    return s;
}

void expectWellFormed(const Image& img, std::int64_t maxDimension) {
    EXPECT_GE(img.width, 1);
    EXPECT_GE(img.height, 1);
    EXPECT_LE(std::max(img.width, img.height), maxDimension);
    EXPECT_EQ(img.rgb.size(), static_cast<std::size_t>(img.width) * img.height * 3);
}

void feed(const fs::path& file, bool clip) {
    SCOPED_TRACE(file.filename().string());
    (void)ImageProperties::read(file);
    if (auto d = ImageDecoder::decode(file, 640)) expectWellFormed(d->image, 640);
    if (clip) {
        if (auto sample = VideoDecoder::sampleFrames(file, 160)) {
            for (const auto& frame : sample->frames) expectWellFormed(frame, 160);
        }
    }
}

}  // namespace

TEST(MediaFuzz, CutAndMutatedFilesNeitherCrashNorHang) {
    TempDir dir;
    std::vector<Fixture> fixtures;
    auto add = [&](const std::string& name, const fs::path& made, std::vector<std::string> extensions,
                   bool clip = false) {
        fixtures.push_back({name, readAll(made), std::move(extensions), clip});
        ASSERT_GT(fixtures.back().bytes.size(), 16u) << name;
    };

    fs::path jpeg = dir / "src.jpg";
    ASSERT_TRUE(makeStill(jpeg, 96, 64));
    ASSERT_TRUE(exiftoolWrite(jpeg, fullTags()));
    add("jpeg", jpeg, {"jpg", "nef"});

    fs::path progressive = dir / "progressive.jpg";
    ASSERT_TRUE(runCommand({"convert", jpeg.string(), "-interlace", "JPEG", progressive.string()}).ok());
    add("progressive", progressive, {"jpg"});

    fs::path heic = dir / "src.heic";
    ASSERT_TRUE(encodeHeif(jpeg, heic));
    add("heic", heic, {"heic", "cr3"});

    fs::path tiff = dir / "src.tif";
    ASSERT_TRUE(makeStill(tiff, 96, 64));
    ASSERT_TRUE(exiftoolWrite(tiff, fullTags()));
    add("tiff", tiff, {"tif"});

    fs::path dng = dir / "src.dng";
    ASSERT_TRUE(writeSyntheticDng(dng, {160, 120, 96, 64, true, 6}));
    ASSERT_TRUE(exiftoolWrite(dng, fullTags()));
    add("dng", dng, {"dng"});

    fs::path unknownBody = dir / "src.nef";
    ASSERT_TRUE(writeSyntheticDng(unknownBody, {160, 120, 96, 64, true, 6, false}));
    add("unknown-body", unknownBody, {"nef"});

    fs::path cr3 = dir / "src.cr3";
    ASSERT_TRUE(writeSyntheticCr3(cr3, {320, 213, 160, 120, 6}));
    add("cr3", cr3, {"cr3", "heic"});

    for (const auto& kind : containerKinds()) {
        const std::string name = kind.name;
        if (name != "mp4" && name != "wav" && name != "avi") continue;
        fs::path made = dir / ("src." + name);
        ASSERT_TRUE(makeContainer(made, kind)) << name;
        if (name == "mp4") add(name, made, {"mp4", "jpg"}, true);
        else add(name, made, {"nef", "jpg"});
    }

    // Every fixture as made is read (the clip by the video decoder).
    for (const auto& f : fixtures) {
        fs::path whole = dir.write("whole-" + f.name + "." + f.extensions.front(), f.bytes);
        if (f.clip) {
            EXPECT_TRUE(VideoDecoder::sampleFrames(whole, 160)) << f.name;
        } else if (f.name != "wav" && f.name != "avi") {
            EXPECT_TRUE(ImageDecoder::decode(whole, 640)) << f.name;
        }
    }

    std::mt19937 rng(12);
    for (const auto& f : fixtures) {
        std::vector<std::string> variants;
        // Cut short: inside the first headers, then at even steps through the file.
        for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{12}, std::size_t{33},
                              std::size_t{100}, std::size_t{406}})
            if (n < f.bytes.size()) variants.push_back(f.bytes.substr(0, n));
        for (int k = 1; k < 12; ++k) variants.push_back(f.bytes.substr(0, f.bytes.size() * k / 12));
        for (int k = 0; k < 40; ++k) variants.push_back(mutated(f.bytes, rng));
        for (std::size_t v = 0; v < variants.size(); ++v) {
            const std::string& ext = f.extensions[v % f.extensions.size()];
            fs::path file = dir.write(f.name + "-" + std::to_string(v) + "." + ext, variants[v]);
            feed(file, f.clip);
            fs::remove(file);
        }
    }
}
