// A still cut short or left unwritten in its image data is refused, in every read of it, and
// the whole file it came from is read.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "Media/ImageDecoder.h"
#include "support/RunCommand.h"
#include "support/StillFixtures.h"
#include "support/FileContents.h"
#include "support/TempDir.h"
#include "support/TestData.h"

using namespace talonby;
using namespace talonby::test;
namespace fs = std::filesystem;

namespace {

// Where the first strip of the TIFF at `path` begins and its last one ends, by libtiff.
std::pair<std::uint64_t, std::uint64_t> stripExtent(const fs::path& path) {
    std::uint64_t first = UINT64_MAX, end = 0;
    if (TIFF* tiff = TIFFOpen(path.c_str(), "r")) {
        for (tstrip_t s = 0; s < TIFFNumberOfStrips(tiff); ++s) {
            first = std::min<std::uint64_t>(first, TIFFGetStrileOffset(tiff, s));
            end = std::max<std::uint64_t>(end, TIFFGetStrileOffset(tiff, s) + TIFFGetStrileByteCount(tiff, s));
        }
        TIFFClose(tiff);
    }
    return {first, end};
}

std::uint32_t littleEndian32(const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// `bytes` with everything from `from` to its end zero, as a write that stopped there leaves a
// file whose length was set first; its end marker kept when `ended`.
std::string zeroedFrom(const std::string& bytes, std::size_t from, bool ended) {
    std::string out = bytes.substr(0, from) + std::string(bytes.size() - from, '\0');
    if (ended) out.replace(out.size() - 2, 2, "\xFF\xD9");
    return out;
}

}  // namespace

TEST(DamagedStills, APNGOrTIFFCutInItsImageDataIsRefusedInEveryRead) {
    // libvips's loaders, read on several threads, once lost the error of a cut that only the
    // last rows miss: such a file was read as whole in most reads and refused in others.
    TempDir dir;
    const fs::path png = dir / "whole.png", tiff = dir / "whole.tif";
    ASSERT_TRUE(runCommand({"convert", testPhoto("Bombycilla_cedrorum").string(), png.string()}).ok());
    ASSERT_TRUE(runCommand({"convert", testPhoto("Bombycilla_cedrorum").string(), "-compress", "none", tiff.string()}).ok());
    ASSERT_TRUE(exiftoolWrite(tiff, {"-Artist=x"}));  // exiftool puts the directory first
    const std::string pngBytes = readAll(png), tiffBytes = readAll(tiff);
    const auto [stripsFrom, stripsEnd] = stripExtent(tiff);
    ASSERT_EQ(tiffBytes.substr(0, 2), "II");
    ASSERT_LT(littleEndian32(tiffBytes, 4), stripsFrom);  // the directory before the image data
    ASSERT_LE(stripsEnd, tiffBytes.size());

    const std::vector<fs::path> refused = {
        dir.write("png-99.png", pngBytes.substr(0, pngBytes.size() * 99 / 100)),
        dir.write("png-90.png", pngBytes.substr(0, pngBytes.size() * 9 / 10)),
        dir.write("tiff-less-one.tif", tiffBytes.substr(0, stripsEnd - 1)),
        dir.write("tiff-90.tif", tiffBytes.substr(0, tiffBytes.size() * 9 / 10))};
    auto pngReference = ImageDecoder::decode(png, 640), tiffReference = ImageDecoder::decode(tiff, 640);
    ASSERT_TRUE(pngReference);
    ASSERT_TRUE(tiffReference);
    for (int read = 0; read < 20; ++read) {
        for (const fs::path& file : refused) {
            auto d = ImageDecoder::decode(file, 640);
            EXPECT_FALSE(d) << file.filename() << " read " << read;
            if (!d) {
                EXPECT_EQ(d.error().code, Error::fileReadUnknown);
            }
        }
        auto wholePng = ImageDecoder::decode(png, 640), wholeTiff = ImageDecoder::decode(tiff, 640);
        ASSERT_TRUE(wholePng && wholeTiff) << "read " << read;
        EXPECT_EQ(wholePng->image, pngReference->image);
        EXPECT_EQ(wholeTiff->image, tiffReference->image);
    }
    // Measuring quality reads them at full size: the same answers.
    for (const fs::path& file : refused) EXPECT_FALSE(ImageDecoder::decode(file, 640, true)) << file.filename();
    EXPECT_TRUE(ImageDecoder::decode(png, 640, true));
    EXPECT_TRUE(ImageDecoder::decode(tiff, 640, true));
}

TEST(DamagedStills, ABaselineJPEGWhoseDataRunIntoAFilledTailIsRefusedWithOrWithoutAnEndMarker) {
    // A write that stopped leaves the file at its full length with zeros from where it stopped:
    // from the middle, and from a block of the disk three quarters in. Zero bits decode as
    // valid codes, and in a detailed picture enough of them to reach the last row.
    TempDir dir;
    const fs::path noise = dir / "noise.jpg";
    ASSERT_TRUE(runCommand({"convert", "-size", "1024x768", "xc:gray", "+noise", "Gaussian", "-quality", "92",
                            noise.string()}).ok());
    std::vector<fs::path> originals = {noise};
    for (const char* species : {"Bombycilla_cedrorum", "Pheucticus_melanocephalus", "Cepphus_grylle"})
        originals.push_back(testPhoto(species));
    for (const fs::path& original : originals) {
        SCOPED_TRACE(original.filename().string());
        const std::string bytes = readAll(original);
        ASSERT_TRUE(ImageDecoder::decode(original, 640));
        const std::size_t quarters = bytes.size() * 3 / 4 / 4096 * 4096;
        for (std::size_t from : {bytes.size() / 2, quarters})
            for (bool ended : {false, true}) {
                const fs::path file = dir.write("zeroed-" + std::to_string(from) + (ended ? "-ended" : "") + ".jpg",
                                                zeroedFrom(bytes, from, ended));
                EXPECT_FALSE(ImageDecoder::decode(file, 640)) << file.filename();
                EXPECT_FALSE(ImageDecoder::decode(file, 640, true)) << file.filename();
            }
    }
}

TEST(DamagedStills, ZerosThatAreNotATailOfTheImageDataLeaveAWholeJPEGRead) {
    TempDir dir;
    // A flat picture coded with optimised tables: its most frequent codes are all zero bits, so
    // its data hold long runs of zero bytes up to their end.
    const fs::path flat = dir / "flat.jpg", flatBelow = dir / "flat-below.jpg";
    ASSERT_TRUE(runCommand({"convert", "-size", "1200x800", "xc:rgb(90,120,150)", "-define", "jpeg:optimize-coding=true",
                            flat.string()}).ok());
    ASSERT_TRUE(runCommand({"convert", testPhoto("Bombycilla_cedrorum").string(), "-resize", "1200x400!", "(", "-size",
                            "1200x400", "xc:rgb(90,120,150)", ")", "-append", "-define", "jpeg:optimize-coding=true",
                            flatBelow.string()}).ok());
    for (const fs::path& file : {flat, flatBelow}) {
        const std::string bytes = readAll(file);
        ASSERT_NE(bytes.find(std::string(64, '\0')), std::string::npos) << file.filename();
        auto reference = ImageDecoder::decode(file, 640);
        ASSERT_TRUE(reference) << file.filename();
        const std::string body = bytes.substr(0, bytes.size() - 2);
        // Without its end marker, with zeros a camera pads it with after its data, with zeros
        // before its end marker.
        for (const fs::path& variant : {dir.write("no-end-" + file.filename().string(), body),
                                        dir.write("padded-" + file.filename().string(), body + std::string(4096, '\0')),
                                        dir.write("zeros-ended-" + file.filename().string(),
                                                  body + std::string(4096, '\0') + "\xFF\xD9")}) {
            auto d = ImageDecoder::decode(variant, 640);
            ASSERT_TRUE(d) << variant.filename();
            EXPECT_EQ(d->image, reference->image) << variant.filename();
        }
    }
    // Every photograph the repository holds, padded with zeros after its end marker and
    // between its data and its end marker.
    for (const auto& entry : fs::directory_iterator(testPhotos())) {
        if (entry.path().extension() != ".jpg") continue;
        const std::string bytes = readAll(entry.path());
        for (const std::string& variant : {bytes + std::string(4096, '\0'),
                                           bytes.substr(0, bytes.size() - 2) + std::string(4096, '\0') + "\xFF\xD9"}) {
            const fs::path file = dir.write("padded.jpg", variant);
            EXPECT_TRUE(ImageDecoder::decode(file, 640)) << entry.path().filename();
        }
    }
}
