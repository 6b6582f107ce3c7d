// A HEIF or AVIF file whose coded data state a larger picture than its items claim (the size
// the decode's share of the budget follows) is refused before libheif decodes it, wherever the
// coded size is stated; whole files, and files that claim more than they code, pass.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Coding/HeifCodedSize.h"
#include "Coding/HeifItems.h"
#include "Coding/StillFile.h"
#include "Media/ImageDecoder.h"
#include "support/ByteFields.h"
#include "support/RunCommand.h"
#include "support/StillFixtures.h"
#include "support/TempDir.h"
#include "support/TestData.h"

using namespace talonby;
using namespace talonby::test;
namespace fs = std::filesystem;

namespace {

bool withinClaims(const fs::path& file) {
    const auto opened = StillFile::open(file);
    EXPECT_TRUE(opened) << file.filename();
    if (!opened) return false;
    const auto items = HeifItems::read(*opened);
    return !items || HeifCodedSize::withinClaims(*opened, *items);
}

// The sequence parameter set NAL unit in the `hvcC` configuration of a HEIF file written by
// heif-enc (one item).
std::string parameterSet(const HeifBytes& h) {
    const std::size_t config = h.b.find("hvcC");
    if (config == std::string::npos) return {};
    std::size_t at = config + 4 + 22;
    const std::uint64_t arrays = h.get(at++, 1);
    for (std::uint64_t a = 0; a < arrays; ++a) {
        const int type = static_cast<int>(h.get(at, 1) & 0x3F);
        const std::uint64_t count = h.get(at + 1, 2);
        at += 3;
        for (std::uint64_t n = 0; n < count; ++n) {
            const std::uint64_t length = h.get(at, 2);
            if (type == 33) return h.b.substr(at + 2, length);
            at += 2 + length;
        }
    }
    return {};
}

// Puts `nal` (with its four-byte length) first in the data of the only item of a HEIF file
// written by heif-enc, ahead of its coded picture, as an encoder may repeat its parameter sets
// there; the item, the media data box and the items after it grow and move along.
bool prependToItemData(HeifBytes& h, const std::string& nal) {
    const auto extents = h.extents();
    if (extents.size() != 1 || extents[0].method != 0) return false;
    const std::uint64_t start = h.start(extents[0]);
    const std::string unit = bigEndian(nal.size(), 4) + nal;
    const std::size_t mdat = h.child(0, h.b.size(), "mdat");
    if (mdat == std::string::npos || mdat > start) return false;
    h.b.insert(start, unit);
    h.put(mdat, h.get(mdat, 4) + unit.size(), 4);
    h.put(extents[0].lengthAt, h.get(extents[0].lengthAt, extents[0].lengthSize) + unit.size(), extents[0].lengthSize);
    return true;
}

}  // namespace

TEST(HeifCodedSize, WholeFilesAndFilesClaimingMoreThanTheyCodePass) {
    TempDir dir;
    const std::string bird = testPhoto("Bombycilla_cedrorum").string();
    const fs::path heic = dir / "bird.heic", withThumbnail = dir / "thumbnail.heic", avif = dir / "bird.avif",
                   rgba = dir / "alpha.png", alpha = dir / "alpha.heic", rotated = dir / "rotated.heic",
                   overclaim = dir / "overclaim.heic";
    ASSERT_TRUE(encodeHeif(bird, heic));
    ASSERT_TRUE(encodeHeif(bird, withThumbnail, {"-t", "160"}));
    ASSERT_TRUE(encodeHeif(bird, avif));
    ASSERT_TRUE(runCommand({"convert", bird, "-alpha", "set", "-channel", "A", "-evaluate", "set", "60%", "+channel", rgba.string()}).ok());
    ASSERT_TRUE(encodeHeif(rgba, alpha));
    fs::copy_file(heic, rotated);
    ASSERT_TRUE(addHeifRotation(rotated, 1));
    fs::copy_file(heic, overclaim);
    auto h = HeifBytes::read(overclaim);
    ASSERT_TRUE(h);
    ASSERT_TRUE(claimHeifSize(*h, 4000, 6000));
    ASSERT_TRUE(h->write(overclaim));
    for (const fs::path& file : {heic, withThumbnail, avif, alpha, rotated, overclaim})
        EXPECT_TRUE(withinClaims(file)) << file.filename();
    for (const fs::path& file : {heic, withThumbnail, avif, alpha, rotated})
        EXPECT_TRUE(ImageDecoder::decode(file, 640)) << file.filename();
}

TEST(HeifCodedSize, ACodedPictureLargerThanItsItemClaimsIsRefusedWhereverItsSizeIsStated) {
    // Grey pictures of 2048 x 1536 (a few KB), and a HEIC of 64 x 64.
    TempDir dir;
    const fs::path grey = dir / "grey.png", heic = dir / "grey.heic", avif = dir / "grey.avif", small = dir / "small.heic";
    ASSERT_TRUE(runCommand({"convert", "-size", "2048x1536", "xc:gray50", grey.string()}).ok());
    ASSERT_TRUE(encodeHeif(grey, heic));
    ASSERT_TRUE(encodeHeif(grey, avif));
    ASSERT_TRUE(runCommand({"convert", "-size", "64x64", "xc:gray50", (dir / "small.png").string()}).ok());
    ASSERT_TRUE(encodeHeif(dir / "small.png", small));
    const auto large = HeifBytes::read(heic);
    ASSERT_TRUE(large);

    struct Case {
        std::string name;
        fs::path file;
    };
    std::vector<Case> cases;
    // Items claiming 512 x 384 over pictures coded at 2048 x 1536: HEVC's parameter set in the
    // item's configuration, AV1's sequence header in its configuration and its data.
    for (const fs::path& file : {heic, avif}) {
        auto h = HeifBytes::read(file);
        ASSERT_TRUE(h);
        ASSERT_TRUE(claimHeifSize(*h, 512, 384));
        const fs::path out = dir / ("claims-less-" + file.filename().string());
        ASSERT_TRUE(h->write(out));
        cases.push_back({out.filename().string(), out});
    }
    // A picture of 64 x 64 whose data repeat the larger picture's parameter set first: what the
    // decoder takes for the picture's size is the one it meets last.
    auto h = HeifBytes::read(small);
    ASSERT_TRUE(h);
    ASSERT_TRUE(prependToItemData(*h, parameterSet(*large)));
    const fs::path inData = dir / "parameter-set-in-data.heic";
    ASSERT_TRUE(h->write(inData));
    cases.push_back({"parameter set in its data", inData});

    for (const Case& c : cases) {
        EXPECT_FALSE(withinClaims(c.file)) << c.name;
        auto d = ImageDecoder::decode(c.file, 640);
        ASSERT_FALSE(d) << c.name;
        EXPECT_EQ(d.error().message, "The file couldn’t be opened.") << c.name;
    }
    // The small picture as it was is read.
    EXPECT_TRUE(withinClaims(small));
    EXPECT_TRUE(ImageDecoder::decode(small, 640));
}
