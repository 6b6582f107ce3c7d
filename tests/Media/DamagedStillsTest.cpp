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
#include "support/TempDir.h"
#include "support/TestData.h"

using namespace talonby;
using namespace talonby::test;
namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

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
