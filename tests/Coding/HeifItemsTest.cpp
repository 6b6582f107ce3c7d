#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Coding/HeifItems.h"
#include "support/IsoBoxes.h"

using namespace talonby;
using namespace talonby::test;

namespace {

// An item information entry (version 2, or 3 for 32-bit identifiers).
std::string infe(std::uint32_t id, const std::string& type, int version = 2) {
    return fullBox("infe", version, bigEndian(id, version == 2 ? 2 : 4) + bigEndian(0, 2) + type + std::string(1, '\0'));
}

struct Located {
    std::uint32_t id;
    int method;  // construction method
    int reference;  // data reference index: 0, this file
    std::uint64_t base;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> extents;  // offset, length
};

// Item locations with 4-byte offsets, lengths and base offsets.
std::string iloc(int version, const std::vector<Located>& items) {
    const int idSize = version < 2 ? 2 : 4;
    std::string body = bigEndian(0x44, 1) + bigEndian(0x40, 1) + bigEndian(items.size(), idSize);
    for (const Located& item : items) {
        body += bigEndian(item.id, idSize);
        if (version > 0) body += bigEndian(static_cast<std::uint64_t>(item.method), 2);
        body += bigEndian(static_cast<std::uint64_t>(item.reference), 2) + bigEndian(item.base, 4) +
                bigEndian(item.extents.size(), 2);
        for (const auto& [offset, length] : item.extents) body += bigEndian(offset, 4) + bigEndian(length, 4);
    }
    return fullBox("iloc", version, body);
}

std::string reference(const std::string& type, std::uint32_t from, const std::vector<std::uint32_t>& to, int idSize) {
    std::string body = bigEndian(from, idSize) + bigEndian(to.size(), 2);
    for (std::uint32_t id : to) body += bigEndian(id, idSize);
    return box(type, body);
}

// The images of the items the meta box payload `meta` describes; nothing when it describes none.
std::optional<HeifItems::Images> parse(const std::string& meta, std::uint64_t fileSize) {
    const auto items = HeifItems::parse(reinterpret_cast<const unsigned char*>(meta.data()), meta.size(), fileSize);
    if (!items) return std::nullopt;
    return HeifItems::images(*items);
}

// What a phone writes: a grid of two tiles as the primary image, the second tile's data in two
// stretches, the grid's own description in the meta box, a thumbnail and an Exif item.
std::string gridMeta() {
    const std::string boxes =
        fullBox("pitm", 0, bigEndian(1, 2)) +
        fullBox("iinf", 0,
                bigEndian(5, 2) + infe(1, "grid") + infe(2, "hvc1") + infe(3, "hvc1") + infe(4, "hvc1") + infe(5, "Exif")) +
        iloc(1, {{1, 1, 0, 0, {{0, 8}}},
                 {2, 0, 0, 0, {{2000, 0}}},  // to the end of the file
                 {3, 0, 0, 1000, {{0, 100}, {200, 50}}},
                 {4, 0, 0, 0, {{4000, 500}}},
                 {5, 0, 0, 0, {{4500, 100}}}}) +
        fullBox("iref", 0,
                reference("dimg", 1, {3, 2}, 2) + reference("thmb", 4, {1}, 2) + reference("cdsc", 5, {1}, 2)) +
        box("idat", bigEndian(0, 8));
    return std::string(4, '\0') + boxes;  // the meta box's version and flags
}

}  // namespace

TEST(HeifItems, FindsTheCodedDataEachImageIsDecodedFrom) {
    using Extents = std::vector<FileExtent>;
    struct Case {
        const char* name;
        std::string meta;
        std::vector<std::pair<std::uint32_t, Extents>> primary;
        std::vector<std::pair<std::uint32_t, Extents>> thumbnail;  // the first thumbnail's
    };
    const Case cases[] = {
        // The grid's tiles in the order the grid names them; a length of 0 runs to the end.
        {"grid", gridMeta(), {{3, {{1000, 100}, {1200, 50}}}, {2, {{2000, 3000}}}}, {{4, {{4000, 500}}}}},
        // 32-bit identifiers throughout; an identity transform of a coded item.
        {"identity",
         std::string(4, '\0') + fullBox("pitm", 1, bigEndian(70000, 4)) +
             fullBox("iinf", 1, bigEndian(2, 4) + infe(70000, "iden", 3) + infe(70001, "av01", 3)) +
             iloc(2, {{70001, 0, 0, 0, {{300, 700}}}}) + fullBox("iref", 1, reference("dimg", 70000, {70001}, 4)),
         {{70001, {{300, 700}}}},
         {}},
        // Data in another file, or in the meta box: not the file's own bytes.
        {"elsewhere",
         std::string(4, '\0') + fullBox("pitm", 0, bigEndian(1, 2)) +
             fullBox("iinf", 0, bigEndian(2, 2) + infe(1, "hvc1") + infe(2, "hvc1")) +
             iloc(1, {{1, 0, 1, 0, {{300, 700}}}, {2, 1, 0, 0, {{0, 10}}}}) + fullBox("iref", 0, reference("thmb", 2, {1}, 2)),
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto images = parse(c.meta, 5000);
        ASSERT_TRUE(images);
        ASSERT_EQ(images->primary.size(), c.primary.size());
        for (std::size_t k = 0; k < c.primary.size(); ++k) {
            EXPECT_EQ(images->primary[k].id, c.primary[k].first);
            EXPECT_EQ(images->primary[k].extents, c.primary[k].second);
        }
        if (c.thumbnail.empty()) {
            EXPECT_TRUE(images->thumbnails.empty() || images->thumbnails[0].empty());
            continue;
        }
        ASSERT_EQ(images->thumbnails.size(), 1u);
        ASSERT_EQ(images->thumbnails[0].size(), c.thumbnail.size());
        EXPECT_EQ(images->thumbnails[0][0].id, c.thumbnail[0].first);
        EXPECT_EQ(images->thumbnails[0][0].extents, c.thumbnail[0].second);
    }
}

TEST(HeifItems, AMetaBoxCutAnywhereGivesNothingOrWhatItHolds) {
    // Whatever is missing, the parse stays within the bytes and names only items it found.
    const std::string meta = gridMeta();
    EXPECT_FALSE(parse("", 5000));
    for (std::size_t size = 0; size < meta.size(); ++size) {
        const auto images = parse(meta.substr(0, size), 5000);
        if (!images) continue;
        for (const auto& item : images->primary) EXPECT_TRUE(item.id == 2 || item.id == 3) << size;
    }
    // A reference that names its own item does not loop.
    const std::string loop = std::string(4, '\0') + fullBox("pitm", 0, bigEndian(1, 2)) +
                             fullBox("iinf", 0, bigEndian(1, 2) + infe(1, "grid")) + iloc(1, {{1, 0, 0, 0, {{10, 10}}}}) +
                             fullBox("iref", 0, reference("dimg", 1, {1}, 2));
    const auto images = parse(loop, 5000);
    ASSERT_TRUE(images);
    EXPECT_TRUE(images->primary.empty());
}
