#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Coding/WebpChunks.h"
#include "support/ByteFields.h"
#include "support/TempDir.h"

using namespace talonby;
using namespace talonby::test;

namespace {

// A chunk, padded to an even length.
std::string chunk(const std::string& type, const std::string& payload) {
    return type + littleEndian(payload.size(), 4) + payload + (payload.size() % 2 ? std::string(1, '\0') : "");
}

std::string riff(const std::string& chunks) { return "RIFF" + littleEndian(chunks.size() + 4, 4) + "WEBP" + chunks; }

}  // namespace

TEST(WebpChunks, FindsTheFirstImagesCodedDataByTheChunkLengths) {
    TempDir dir;
    const std::string lossy(101, 'v'), lossless(40, 'l');
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::uint64_t> offset;  // of the image data; their length follows
        std::uint64_t length = 0;
        bool lossless = false;
    };
    const std::string extendedHead = chunk("VP8X", std::string(10, '\0')) + chunk("ICCP", std::string(33, 'i')) +
                                     chunk("ALPH", std::string(7, 'a'));
    const Case cases[] = {
        {"simple", riff(chunk("VP8 ", lossy)), 20, lossy.size()},
        {"lossless", riff(chunk("VP8L", lossless) + chunk("EXIF", "x")), 20, lossless.size(), true},
        // Chunks of odd length before it are padded: 12 + 18 + 42 + 16.
        {"extended", riff(extendedHead + chunk("VP8 ", lossy) + chunk("XMP ", "x")), 12 + 18 + 42 + 16 + 8, lossy.size()},
        // An animation: the first frame's, inside its ANMF chunk after the frame's 16 bytes.
        {"animated",
         riff(chunk("VP8X", std::string(10, '\0')) + chunk("ANIM", std::string(6, '\0')) +
              chunk("ANMF", std::string(16, '\0') + chunk("VP8L", lossless)) + chunk("ANMF", std::string(16, '\0') + chunk("VP8 ", lossy))),
         12 + 18 + 14 + 8 + 16 + 8, lossless.size(), true},
        // A chunk that claims more than the file holds, and a file of another kind.
        {"overlong", riff(chunk("ICCP", "x").substr(0, 4) + littleEndian(1 << 20, 4) + chunk("VP8 ", lossy)), std::nullopt},
        {"not-webp", "RIFF" + littleEndian(100, 4) + "WAVE" + chunk("VP8 ", lossy), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = StillFile::open(dir.write(std::string(c.name) + ".webp", c.bytes));
        ASSERT_TRUE(file);
        const auto data = WebpChunks::imageData(*file);
        ASSERT_EQ(data.has_value(), c.offset.has_value());
        if (!data) continue;
        EXPECT_EQ(data->extent, (FileExtent{*c.offset, c.length}));
        EXPECT_EQ(data->lossless, c.lossless);
    }
}
