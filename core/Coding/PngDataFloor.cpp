#include "Coding/PngDataFloor.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "Coding/BigEndian.h"
#include "Coding/FileWindow.h"

namespace talonby::PngDataFloor {
namespace {

constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t deflateExpansion = 1032;  // 258 bytes for two bits
constexpr unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::uint64_t plus(std::uint64_t a, std::uint64_t b) { return a > most - b ? most : a + b; }
std::uint64_t times(std::uint64_t a, std::uint64_t b) { return b != 0 && a > most / b ? most : a * b; }

// Samples to a pixel of each colour type (0 for one PNG does not have).
int samples(int colourType) {
    switch (colourType) {
    case 0: return 1;  // grey
    case 2: return 3;  // RGB
    case 3: return 1;  // palette index
    case 4: return 2;  // grey and alpha
    case 6: return 4;  // RGB and alpha
    default: return 0;
    }
}

bool validDepth(int colourType, int depth) {
    switch (colourType) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6: return depth == 8 || depth == 16;
    default: return false;
    }
}

// The filtered rows of a (sub-)image of `width` x `height` pixels of `bits` each.
std::uint64_t rowsOf(std::uint64_t width, std::uint64_t height, std::uint64_t bits) {
    if (width == 0 || height == 0) return 0;
    return times(height, 1 + (width * bits + 7) / 8);
}

// The length and type of the chunk at `offset` (its header read through `window`: chunks of a
// few bytes each cost no read apiece, and a long chunk's data are never read); nothing when the
// file ends before them.
std::optional<std::pair<std::uint32_t, std::array<char, 4>>> chunkAt(FileWindow& window, std::uint64_t offset) {
    const auto header = window.bytes(offset, 8);
    if (header.size() < 8) return std::nullopt;
    std::array<char, 4> type{};
    std::memcpy(type.data(), header.data() + 4, 4);
    return std::make_pair(BigEndian::u32(header.data()), type);
}

}  // namespace

std::optional<Header> header(const unsigned char* head, std::size_t size) {
    // The signature, then IHDR: its length (13), type, width, height, depth, colour type,
    // compression, filter and interlace methods.
    if (!head || size < 8 + 8 + 13 || std::memcmp(head, signature, 8) != 0) return std::nullopt;
    if (BigEndian::u32(head + 8) != 13 || std::memcmp(head + 12, "IHDR", 4) != 0) return std::nullopt;
    Header h;
    h.width = BigEndian::u32(head + 16);
    h.height = BigEndian::u32(head + 20);
    h.bitDepth = head[24];
    h.colourType = head[25];
    const int interlace = head[28];
    if (h.width == 0 || h.height == 0 || !validDepth(h.colourType, h.bitDepth) || interlace > 1) return std::nullopt;
    h.interlaced = interlace == 1;
    return h;
}

std::uint64_t filteredBytes(const Header& h) {
    const std::uint64_t bits = static_cast<std::uint64_t>(samples(h.colourType)) * h.bitDepth;
    if (!h.interlaced) return rowsOf(h.width, h.height, bits);
    // Adam7's seven passes: the first column and row of each, and the steps between them.
    static constexpr int pass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                       {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    std::uint64_t total = 0;
    for (const auto& p : pass) {
        const std::uint64_t w = h.width > static_cast<std::uint32_t>(p[0]) ? (h.width - p[0] + p[2] - 1) / p[2] : 0;
        const std::uint64_t rows = h.height > static_cast<std::uint32_t>(p[1]) ? (h.height - p[1] + p[3] - 1) / p[3] : 0;
        total = plus(total, rowsOf(w, rows, bits));
    }
    return total;
}

std::uint64_t leastBytes(const Header& h) { return filteredBytes(h) / deflateExpansion; }

std::uint64_t imageDataBytes(const StillFile& file, std::uint64_t enough) {
    FileWindow window(file);
    std::uint64_t total = 0;
    bool inData = false;
    for (std::uint64_t at = 8; at < file.size() && total < enough;) {
        const auto chunk = chunkAt(window, at);
        if (!chunk) break;
        const auto& [length, type] = *chunk;
        const bool data = std::memcmp(type.data(), "IDAT", 4) == 0;
        if (inData && !data) break;  // the image data end with their run of chunks
        if (data) {
            inData = true;
            total += std::min<std::uint64_t>(length, file.size() - std::min(file.size(), at + 8));
        }
        if (std::memcmp(type.data(), "IEND", 4) == 0) break;
        at += 12 + std::uint64_t{length};
    }
    return total;
}

bool canHold(const StillFile& file) {
    const auto h = header(file.head().data(), file.head().size());
    if (!h) return true;
    const std::uint64_t least = leastBytes(*h);
    return imageDataBytes(file, least) >= least;
}

}  // namespace talonby::PngDataFloor
