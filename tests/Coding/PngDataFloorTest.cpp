// A PNG whose image data cannot hold the image its header claims is refused before its memory
// is taken, wherever its chunks lie, and every whole picture, down to one that deflate has packed
// as tightly as it can, is still read.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Coding/PngDataFloor.h"
#include "Coding/StillFile.h"
#include "Media/ImageDecoder.h"
#include "support/ByteFields.h"
#include "support/FileContents.h"
#include "support/RunCommand.h"
#include "support/StillFixtures.h"
#include "support/TempDir.h"

using namespace talonby;
using namespace talonby::test;
namespace fs = std::filesystem;

namespace {

struct Chunk {
    std::string type;
    std::string data;
};

// The chunks of a whole PNG file, in order.
std::vector<Chunk> chunksOf(const std::string& png) {
    std::vector<Chunk> chunks;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const auto length = static_cast<std::size_t>(getBigEndian(png, at, 4));
        chunks.push_back({png.substr(at + 4, 4), png.substr(at + 8, length)});
        at += 12 + length;
    }
    return chunks;
}

// A PNG file of `chunks`, each closed with its checksum.
std::string pngOf(const std::vector<Chunk>& chunks) {
    std::string png = "\x89PNG\r\n\x1A\n";
    for (const Chunk& c : chunks) png += bigEndian(c.data.size(), 4) + c.type + c.data + bigEndian(pngCrc(c.type + c.data), 4);
    return png;
}

// The image data of `chunks`: their IDAT chunks' data, one after another.
std::string imageData(const std::vector<Chunk>& chunks) {
    std::string data;
    for (const Chunk& c : chunks)
        if (c.type == "IDAT") data += c.data;
    return data;
}

// How many bytes the zlib stream `data` inflates to.
std::uint64_t inflated(const std::string& data) {
    z_stream z{};
    EXPECT_EQ(inflateInit(&z), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    std::vector<Bytef> out(1 << 20);
    std::uint64_t total = 0;
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        rc = inflate(&z, Z_NO_FLUSH);
        total += out.size() - z.avail_out;
    }
    EXPECT_EQ(rc, Z_STREAM_END);
    inflateEnd(&z);
    return total;
}

bool convert(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "convert");
    return runCommand(arguments).ok();
}

PngDataFloor::Header headerOf(const fs::path& file) {
    const std::string bytes = readAll(file);
    const auto header = PngDataFloor::header(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    EXPECT_TRUE(header) << file.filename();
    return header.value_or(PngDataFloor::Header{});
}

bool canHold(const fs::path& file) {
    const auto opened = StillFile::open(file);
    EXPECT_TRUE(opened) << file.filename();
    return opened && PngDataFloor::canHold(*opened);
}

}  // namespace

TEST(PngDataFloor, TheFilteredRowsOfEveryLayoutAreWhatItsImageDataInflateTo) {
    // Pictures made by ImageMagick in every colour type and depth, of sides that leave the passes
    // of an interlaced file empty or partly filled.
    TempDir dir;
    struct Layout {
        const char* name;
        std::vector<std::string> options;
    };
    const Layout layouts[] = {
        {"rgb8", {"-depth", "8"}},
        {"rgb16", {"-depth", "16"}},
        {"rgba8", {"-alpha", "set", "-channel", "A", "-evaluate", "set", "50%", "+channel", "-depth", "8"}},
        {"grey1", {"-colorspace", "gray", "-type", "bilevel"}},
        {"grey4", {"-colorspace", "gray", "-depth", "4"}},
        {"grey16", {"-colorspace", "gray", "-depth", "16"}},
        {"palette", {"-colors", "12", "-type", "palette"}},
        {"grey-alpha", {"-colorspace", "gray", "-alpha", "set", "-channel", "A", "-evaluate", "set", "50%", "+channel"}},
    };
    int checked = 0;
    for (const char* size : {"1x1", "7x3", "9x17", "37x23"})
        for (const Layout& layout : layouts)
            for (const bool interlaced : {false, true}) {
                const fs::path file = dir / (std::string(layout.name) + "-" + size + (interlaced ? "-i" : "") + ".png");
                std::vector<std::string> args = {"-size", size, "plasma:"};
                args.insert(args.end(), layout.options.begin(), layout.options.end());
                args.insert(args.end(), {"-interlace", interlaced ? "PNG" : "none", file.string()});
                ASSERT_TRUE(convert(args)) << file.filename();
                const auto header = headerOf(file);
                EXPECT_EQ(header.interlaced, interlaced) << file.filename();
                EXPECT_EQ(PngDataFloor::filteredBytes(header), inflated(imageData(chunksOf(readAll(file)))))
                    << file.filename() << ": depth " << header.bitDepth << ", colour type " << header.colourType;
                ++checked;
            }
    EXPECT_EQ(checked, 64);
}

TEST(PngDataFloor, EveryWholePictureIsReadDownToTheMostDeflateCanPack) {
    // Pictures of one colour packed by zlib at its best: the fewest bytes a whole PNG can hold.
    TempDir dir;
    struct Case {
        const char* name;
        std::vector<std::string> argv;  // writes the file named last
    };
    auto path = [&](const char* name) { return (dir / (std::string(name) + ".png")).string(); };
    const Case cases[] = {
        {"rgb", {"convert", "-size", "4000x3000", "xc:black", "-define", "png:compression-level=9", "PNG24:" + path("rgb")}},
        {"rgb interlaced",
         {"convert", "-size", "4000x3000", "xc:black", "-define", "png:compression-level=9", "-interlace", "PNG",
          "PNG24:" + path("rgb interlaced")}},
        {"rgba16", {"convert", "-size", "2000x1500", "xc:none", "-define", "png:compression-level=9", "PNG64:" + path("rgba16")}},
        {"bilevel", {"vips", "black", path("bilevel") + "[compression=9,bitdepth=1]", "12000", "9000"}},
    };
    for (const Case& c : cases) {
        const fs::path file = path(c.name);
        ASSERT_TRUE(runCommand(c.argv).ok()) << c.name;
        EXPECT_TRUE(canHold(file)) << c.name;
        auto d = ImageDecoder::decode(file, 640);
        ASSERT_TRUE(d) << c.name << ": " << d.error().message;
        EXPECT_EQ(d->image.width, 640) << c.name;
        EXPECT_EQ(d->image.height, 480) << c.name;
    }
    // The largest is within a fiftieth of the floor: its data inflate more than 1010 times.
    const fs::path largest = dir / "bilevel.png";
    const auto opened = StillFile::open(largest);
    ASSERT_TRUE(opened);
    EXPECT_GT(PngDataFloor::filteredBytes(headerOf(largest)), 1010 * PngDataFloor::imageDataBytes(*opened));
}

TEST(PngDataFloor, AClaimBeyondWhatItsDataCanHoldIsRefusedWhereverItsChunksLie) {
    // A black 1000 x 1000 RGB picture: rows of 3001 filtered bytes, packed tightly.
    TempDir dir;
    const fs::path written = dir / "black.png";
    ASSERT_TRUE(convert({"-size", "1000x1000", "xc:black", "-define", "png:compression-level=9", "PNG24:" + written.string()}));
    const std::vector<Chunk> chunks = chunksOf(readAll(written));
    const std::string data = imageData(chunks);
    ASSERT_EQ(headerOf(written).colourType, 2);
    // Its own rows, the most rows its data can hold, one row beyond them, and far beyond.
    std::uint32_t most = 1000;
    while ((std::uint64_t{most} + 1) * 3001 / 1032 <= data.size()) ++most;

    // The same data as written, in chunks of 100 bytes, between text chunks of 1 MB and 4 MB, and
    // cut in their middle.
    auto relaid = [&](std::size_t piece, std::size_t textBefore, std::size_t textAfter) {
        std::vector<Chunk> out;
        for (const Chunk& c : chunks) {
            if (c.type == "IDAT") continue;
            if (c.type == "IEND") {
                for (std::size_t at = 0; at < data.size(); at += piece) out.push_back({"IDAT", data.substr(at, piece)});
                if (textAfter) out.push_back({"tEXt", "Comment" + std::string(1, '\0') + std::string(textAfter, 'a')});
            }
            out.push_back(c);
            if (c.type == "IHDR" && textBefore)
                out.push_back({"tEXt", "Comment" + std::string(1, '\0') + std::string(textBefore, 'b')});
        }
        return pngOf(out);
    };
    const std::string whole = relaid(data.size(), 0, 0);
    struct Layout {
        const char* name;
        std::string bytes;
        std::uint64_t data;  // the image data in the file
    };
    const Layout layouts[] = {
        {"one chunk", whole, data.size()},
        {"chunks of 100 bytes", relaid(100, 0, 0), data.size()},
        {"between text", relaid(data.size(), 1u << 20, 4u << 20), data.size()},
        {"cut", whole.substr(0, whole.size() - 12 - 4 - data.size() / 2), data.size() - data.size() / 2},
    };
    for (const Layout& layout : layouts) {
        const fs::path file = dir.write(std::string(layout.name) + ".png", layout.bytes);
        const auto opened = StillFile::open(file);
        ASSERT_TRUE(opened);
        EXPECT_EQ(PngDataFloor::imageDataBytes(*opened), layout.data) << layout.name;
        for (const std::uint32_t rows : {1000u, most, most + 1, 40000u}) {
            ASSERT_TRUE(claimPngSize(file, 1000, rows));
            const bool holds = std::uint64_t{rows} * 3001 / 1032 <= layout.data;
            EXPECT_EQ(canHold(file), holds) << layout.name << ", claiming " << rows << " rows";
            if (!holds) {
                auto d = ImageDecoder::decode(file, 640);
                ASSERT_FALSE(d) << layout.name;
                EXPECT_EQ(d.error().message, "The file couldn’t be opened.") << layout.name;
            }
        }
    }
}
