// A still whose headers claim far more than its data hold costs no more than its data can hold
// before it is refused, in every format the decoders take: decoded in a process of its own under
// a decode budget ample for what it claims (4 GiB), each such file peaks under 512 MiB and takes
// under 8 s of processor time, and is refused as unreadable; the whole files they were made from
// are read.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/ByteFields.h"
#include "support/FileContents.h"
#include "support/ProcessCost.h"
#include "support/RunCommand.h"
#include "support/StillFixtures.h"
#include "support/SyntheticDng.h"
#include "support/TempDir.h"
#include "support/TestData.h"

using namespace talonby;
using namespace talonby::test;
namespace fs = std::filesystem;

namespace {

constexpr double mostMiB = 512;
constexpr double mostSeconds = 8;
const std::string unreadable = "The file couldn’t be opened.";

// decode_probe's answer for `file` under a decode budget of 4 GiB, and what it cost: the
// processor time as the kernel counted it, the peak as the probe saw its own.
ProcessCost decodeApart(const fs::path& file) {
    ProcessCost cost = runMeasured({TALONBY_DECODE_PROBE, "--budget", "4096", file.string()});
    const std::size_t peak = cost.output.find("\npeak ");
    cost.peakMiB = peak == std::string::npos ? 1e9 : std::stod(cost.output.substr(peak + 6)) / 1024;
    cost.output = cost.output.substr(0, peak == std::string::npos ? cost.output.size() : peak + 1);
    return cost;
}

bool run(const std::vector<std::string>& argv) { return runCommand(argv).ok(); }

// The entries of the TIFF directory at `ifd` of `b` (little-endian): each entry's offset.
std::vector<std::size_t> entries(const std::string& b, std::size_t ifd) {
    std::vector<std::size_t> out;
    for (std::uint64_t k = 0, n = getLittleEndian(b, ifd, 2); k < n; ++k) out.push_back(ifd + 2 + 12 * k);
    return out;
}

std::uint32_t le32(const std::string& b, std::size_t at) { return static_cast<std::uint32_t>(getLittleEndian(b, at, 4)); }

// Makes the little-endian TIFF directory at `ifd` claim `width` x `height`, with as many rows to a
// strip as it has rows, its data left as they are.
void claimTiffSize(std::string& b, std::size_t ifd, std::uint32_t width, std::uint32_t height) {
    for (const std::size_t e : entries(b, ifd)) {
        const std::uint32_t tag = le32(b, e) & 0xFFFF;
        if (tag != 256 && tag != 257 && tag != 278) continue;
        putLittleEndian(b, e + 2, 4, 2);  // a LONG
        putLittleEndian(b, e + 8, tag == 256 ? width : height, 4);
    }
}

bool claimTiffFileSize(const fs::path& path, std::uint32_t width, std::uint32_t height) {
    std::string b = readAll(path);
    if (b.compare(0, 4, std::string("II*\0", 4)) != 0) return false;
    claimTiffSize(b, le32(b, 4), width, height);
    return writeAll(path, b);
}

// Makes a WebP file claim `width` x `height` (at most 16383 a side): its extended header's canvas
// and its lossy or lossless bitstream's own size, its data left as they are.
bool claimWebpSize(const fs::path& path, std::uint32_t width, std::uint32_t height) {
    std::string b = readAll(path);
    if (b.size() < 12 || b.compare(8, 4, "WEBP") != 0) return false;
    bool claimed = false;
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::uint32_t length = le32(b, at + 4);
        const std::string type = b.substr(at, 4);
        const std::size_t data = at + 8;
        if (type == "VP8X") {
            putLittleEndian(b, data + 4, width - 1, 3);
            putLittleEndian(b, data + 7, height - 1, 3);
        } else if (type == "VP8 ") {
            putLittleEndian(b, data + 6, width & 0x3FFF, 2);
            putLittleEndian(b, data + 8, height & 0x3FFF, 2);
            claimed = true;
        } else if (type == "VP8L") {
            const std::uint32_t bits = le32(b, data + 1);
            putLittleEndian(b, data + 1, (bits & 0xF0000000u) | ((width - 1) & 0x3FFF) | (((height - 1) & 0x3FFF) << 14), 4);
            claimed = true;
        }
        at = data + length + (length & 1);
    }
    return claimed && writeAll(path, b);
}

bool claimHeifFileSize(const fs::path& path, std::uint32_t width, std::uint32_t height) {
    auto b = HeifBytes::read(path);
    return b && claimHeifSize(*b, width, height) && b->write(path);
}

// Makes the frame header of the JPEG preview a DNG holds claim `side` x `side`.
bool claimDngPreviewJpegSize(const fs::path& path, int side) {
    std::string b = readAll(path);
    const std::size_t start = b.find("\xFF\xD8\xFF");
    return start != std::string::npos && claimJpegSizeIn(b, start, side, side) && writeAll(path, b);
}

// Makes a DNG's raw mosaic (its first SubIFD) claim `width` x `height`.
bool claimDngRawSize(const fs::path& path, std::uint32_t width, std::uint32_t height) {
    std::string b = readAll(path);
    if (b.size() < 8) return false;
    for (const std::size_t e : entries(b, le32(b, 4)))
        if ((le32(b, e) & 0xFFFF) == 330) {
            claimTiffSize(b, le32(b, e + 8), width, height);
            return writeAll(path, b);
        }
    return false;
}

struct Claim {
    std::string name;
    fs::path file;
};

}  // namespace

TEST(ClaimedSize, AStillClaimingMoreThanItsDataHoldIsRefusedWithinItsBoundsInEveryFormat) {
    TempDir dir;
    const std::string bird = testPhoto("Bombycilla_cedrorum").string();
    // The whole files, each made by a real encoder from a real photograph (995 x 1475).
    const fs::path png = dir / "bird.png", interlacedPng = dir / "bird-interlaced.png", stripTiff = dir / "bird-strip.tif",
                   tiff = dir / "bird.tif", webp = dir / "bird.webp", losslessWebp = dir / "bird-lossless.webp",
                   heic = dir / "bird.heic", avif = dir / "bird.avif", grey = dir / "grey.png", largeAvif = dir / "large.avif",
                   dng = dir / "bird.dng", jpegPreviewDng = dir / "jpeg-preview.dng", tiffPreviewDng = dir / "tiff-preview.dng";
    ASSERT_TRUE(run({"convert", bird, png.string()}));
    ASSERT_TRUE(run({"convert", bird, "-interlace", "PNG", interlacedPng.string()}));
    ASSERT_TRUE(run({"convert", bird, "-compress", "zip", "-define", "tiff:rows-per-strip=1475", stripTiff.string()}));
    ASSERT_TRUE(run({"convert", bird, "-compress", "lzw", tiff.string()}));
    ASSERT_TRUE(run({"convert", bird, "-quality", "80", webp.string()}));
    ASSERT_TRUE(run({"convert", bird, "-define", "webp:lossless=true", losslessWebp.string()}));
    ASSERT_TRUE(encodeHeif(bird, heic));
    ASSERT_TRUE(encodeHeif(bird, avif));
    // A grey AVIF of 12288 x 12288 (a few KB), whose coded picture takes 0.9 GB to decode.
    ASSERT_TRUE(run({"vips", "black", grey.string(), "12288", "12288"}));
    ASSERT_TRUE(encodeHeif(grey, largeAvif, {"-p", "speed=9"}));
    ASSERT_TRUE(writeSyntheticDng(dng, {1200, 800, 300, 200, true, 1}));
    // Bodies LibRaw does not know: shown by their previews, a JPEG and an uncompressed TIFF image.
    ASSERT_TRUE(writeSyntheticDng(jpegPreviewDng, {1200, 800, 1200, 800, true, 1, false}));
    ASSERT_TRUE(writeSyntheticDng(tiffPreviewDng, {1200, 800, 1200, 800, false, 1, false}));
    for (const fs::path& whole : {png, interlacedPng, stripTiff, tiff, webp, losslessWebp, heic, avif, largeAvif, dng,
                                  jpegPreviewDng, tiffPreviewDng}) {
        const ProcessCost cost = decodeApart(whole);
        EXPECT_TRUE(cost.exited) << whole.filename();
        EXPECT_EQ(cost.output.rfind("read ", 0), 0u) << whole.filename() << ": " << cost.output;
    }

    // Copies whose headers claim more than their data hold.
    std::vector<Claim> claims;
    auto copy = [&](const fs::path& from, const std::string& name) {
        const fs::path to = dir / "claims" / name;
        fs::create_directories(to.parent_path());
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
        claims.push_back({name, to});
        return to;
    };
    for (const auto& [width, height] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
             {40000, 40000}, {100000, 100000}, {1000000, 800}, {300000, 300000}})
        ASSERT_TRUE(claimPngSize(copy(png, "png-" + std::to_string(width) + "x" + std::to_string(height) + ".png"), width, height));
    ASSERT_TRUE(claimPngSize(copy(interlacedPng, "interlaced-png-40000x40000.png"), 40000, 40000));
    ASSERT_TRUE(claimTiffFileSize(copy(stripTiff, "tiff-one-strip-20000x20000.tif"), 20000, 20000));
    ASSERT_TRUE(claimTiffFileSize(copy(tiff, "tiff-30000x30000.tif"), 30000, 30000));
    ASSERT_TRUE(claimWebpSize(copy(webp, "webp-16383x16383.webp"), 16383, 16383));
    ASSERT_TRUE(claimWebpSize(copy(losslessWebp, "lossless-webp-16383x16383.webp"), 16383, 16383));
    ASSERT_TRUE(claimHeifFileSize(copy(heic, "heic-16000x16000.heic"), 16000, 16000));
    ASSERT_TRUE(claimHeifFileSize(copy(avif, "avif-16000x16000.avif"), 16000, 16000));
    // Its items claim 1000 x 1000 while its coded picture is 12288 x 12288.
    ASSERT_TRUE(claimHeifFileSize(copy(largeAvif, "avif-coding-more-than-it-claims.avif"), 1000, 1000));
    ASSERT_TRUE(claimDngRawSize(copy(dng, "dng-raw-20000x20000.dng"), 20000, 20000));
    ASSERT_TRUE(claimDngPreviewJpegSize(copy(jpegPreviewDng, "dng-jpeg-preview-16384x16384.dng"), 16384));
    ASSERT_TRUE(claimTiffFileSize(copy(tiffPreviewDng, "dng-tiff-preview-20000x20000.dng"), 20000, 20000));

    for (const Claim& c : claims) {
        const ProcessCost cost = decodeApart(c.file);
        RecordProperty(c.name, std::to_string(static_cast<int>(cost.peakMiB)) + " MiB, " + std::to_string(cost.cpuSeconds) + " s");
        EXPECT_TRUE(cost.exited) << c.name;
        EXPECT_EQ(cost.output, unreadable + "\n") << c.name;
        EXPECT_LE(cost.peakMiB, mostMiB) << c.name;
        EXPECT_LE(cost.cpuSeconds, mostSeconds) << c.name;
    }
}
