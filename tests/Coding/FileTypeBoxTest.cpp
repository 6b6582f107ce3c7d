#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Coding/FileTypeBox.h"

using namespace talonby;

namespace {

// A file-type box: its size field, "ftyp", the major brand, minor version 0, the compatible
// brands; `size` overrides the size field.
std::string box(const std::string& major, const std::vector<std::string>& compatible, long size = -1) {
    std::string out = std::string(4, '\0') + "ftyp" + major + std::string(4, '\0');
    for (const auto& b : compatible) out += b;
    const unsigned long n = size < 0 ? out.size() : static_cast<unsigned long>(size);
    for (int k = 0; k < 4; ++k) out[static_cast<std::size_t>(k)] = static_cast<char>((n >> (8 * (3 - k))) & 0xff);
    return out;
}

bool heif(const std::string& head) {
    return FileTypeBox::isHeif(reinterpret_cast<const unsigned char*>(head.data()), head.size());
}

}  // namespace

TEST(FileTypeBox, TellsHEIFByItsMajorBrandWhateverTheNumberOfCompatibleBrands) {
    const std::string meta = std::string("\0\0\0\x0cmeta\0\0\0\0", 12);  // what follows the box
    struct Case {
        const char* name;
        std::string head;
        bool heif;
    };
    const Case cases[] = {
        {"heif-enc, 24 bytes", box("heic", {"mif1", "heic"}) + meta, true},
        {"iPhone 13 Pro Max, 40 bytes", box("heic", {"mif1", "MiHE", "MiPr", "miaf", "MiHB", "heic"}) + meta, true},
        {"five brands, 36 bytes", box("heic", {"mif1", "heic", "miaf", "MiHB", "MiHE"}) + meta, true},
        {"sixteen brands", box("heic", std::vector<std::string>(16, "mif1")) + meta, true},
        {"no compatible brands", box("mif1", {}) + meta, true},
        {"AVIF", box("avif", {"avif", "mif1", "miaf"}), true},
        {"image sequence", box("msf1", {"msf1", "iso8"}), true},
        // Clips and other files of the container, whatever they list as compatible.
        {"MP4 clip", box("isom", {"isom", "iso2", "avc1", "mp41"}), false},
        {"QuickTime clip", box("qt  ", {"qt  "}), false},
        {"MP4 naming mif1", box("mp42", {"mp42", "mif1"}), false},
        {"Canon CR3", box("crx ", {"crx ", "isom"}), false},
        // Boxes that are not file-type boxes as the format has them.
        {"size under the fixed part", box("heic", {"mif1"}, 12), false},
        {"size between brands", box("heic", {"mif1"}, 22), false},
        {"another box first", std::string("\0\0\0\x18" "free", 8) + "heicmif1heic" + meta, false},
        {"cut inside the fixed part", box("heic", {"mif1"}).substr(0, 14), false},
    };
    for (const Case& c : cases) EXPECT_EQ(heif(c.head), c.heif) << c.name;
}

TEST(FileTypeBox, ReadsTheCompatibleBrandsWithinTheBoxAndTheBytesAtHand) {
    const std::string head = box("heic", {"mif1", "MiHE", "MiPr"}) + "\0\0\0\x0cmeta";
    auto read = [&](std::size_t size) {
        return FileTypeBox::read(reinterpret_cast<const unsigned char*>(head.data()), size);
    };
    auto whole = read(head.size());
    ASSERT_TRUE(whole);
    EXPECT_EQ(std::string(whole->major.data(), 4), "heic");
    EXPECT_EQ(whole->minorVersion, 0u);
    ASSERT_EQ(whole->compatible.size(), 3u);  // the box's own, not the next box's bytes
    EXPECT_EQ(std::string(whole->compatible[2].data(), 4), "MiPr");

    auto part = read(22);  // the head ends inside the second compatible brand
    ASSERT_TRUE(part);
    EXPECT_EQ(part->compatible.size(), 1u);
    // A box that says it is longer than the bytes at hand: its brands as far as they reach.
    const std::string claims = box("heic", {"mif1", "heic"}, 1 << 20);
    auto open = FileTypeBox::read(reinterpret_cast<const unsigned char*>(claims.data()), claims.size());
    ASSERT_TRUE(open);
    EXPECT_EQ(open->compatible.size(), 2u);
}
