#pragma once
// A progressive colour JPEG of one grey of any size, written byte by byte: an encoder keeps every
// coefficient of a progressive image in memory (1.2 GB for 20000 x 20000), this keeps none.
// Its first scan codes every block's DC coefficient (all the same, one bit a block), the next
// three each component's AC coefficients as runs of empty blocks; a decoder reads it whole.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/ByteFields.h"

namespace talonby::test {

namespace uniform_jpeg {

struct Bits {
    std::string bytes;
    std::uint32_t pending = 0;
    int count = 0;
    void put(std::uint32_t value, int n) {
        for (int k = n - 1; k >= 0; --k) {
            pending = pending << 1 | ((value >> k) & 1u);
            if (++count == 8) flushByte();
        }
    }
    void flushByte() {
        bytes += static_cast<char>(pending);
        if ((pending & 0xFF) == 0xFF) bytes += '\0';  // stuffed
        pending = 0;
        count = 0;
    }
    std::string finish() {
        while (count != 0) put(1, 1);  // padded with ones
        return bytes;
    }
};

inline std::string segment(unsigned marker, const std::string& body) {
    const std::size_t length = body.size() + 2;
    return std::string{'\xFF', static_cast<char>(marker)} + bigEndian(length, 2) + body;
}

// `blocks` empty blocks as end-of-band runs: symbol n << 4 with n extra bits says 2^n + extra
// blocks; the table gives the fifteen run symbols four-bit codes in order.
inline std::string emptyBlocks(std::uint64_t blocks) {
    Bits bits;
    while (blocks > 0) {
        const std::uint64_t run = blocks < 32767 ? blocks : 32767;
        int n = 0;
        while ((std::uint64_t{2} << n) <= run) ++n;
        bits.put(static_cast<std::uint32_t>(n), 4);
        bits.put(static_cast<std::uint32_t>(run - (std::uint64_t{1} << n)), n);
        blocks -= run;
    }
    return bits.finish();
}

}  // namespace uniform_jpeg

// Writes the picture (4:2:0) at `path`; false when it cannot be written.
inline bool writeUniformProgressiveJpeg(const std::filesystem::path& path, int width, int height) {
    using namespace uniform_jpeg;
    auto ceilDiv = [](std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; };
    std::string out = "\xFF\xD8";
    out += segment(0xDB, std::string(1, '\0') + std::string(64, '\x01'));  // quantisation: all ones
    out += segment(0xC2, std::string(1, '\x08') + bigEndian(static_cast<std::uint64_t>(height), 2) +
                             bigEndian(static_cast<std::uint64_t>(width), 2) +
                             std::string{'\x03', '\x01', '\x22', '\x00', '\x02', '\x11', '\x00', '\x03', '\x11', '\x00'});
    std::string dcBits(16, '\0'), acBits(16, '\0'), acValues;
    dcBits[0] = 1;  // one code of one bit: a difference of 0
    acBits[3] = 15;
    for (int n = 0; n < 15; ++n) acValues += static_cast<char>(n << 4);
    out += segment(0xC4, std::string(1, '\x00') + dcBits + std::string(1, '\0'));
    out += segment(0xC4, std::string(1, '\x10') + acBits + acValues);

    // The DC of every block of every MCU (four luma blocks and one of each chroma).
    out += segment(0xDA, std::string{'\x03', '\x01', '\x00', '\x02', '\x00', '\x03', '\x00', '\x00', '\x00', '\x00'});
    const std::uint64_t mcus = ceilDiv(static_cast<std::uint64_t>(width), 16) * ceilDiv(static_cast<std::uint64_t>(height), 16);
    out += std::string(static_cast<std::size_t>(mcus * 6 / 8), '\0');
    if ((mcus * 6) % 8) out += static_cast<char>(0xFF >> ((mcus * 6) % 8));
    // Then each component's AC coefficients, none of them set.
    const std::uint64_t lumaBlocks = ceilDiv(static_cast<std::uint64_t>(width), 8) * ceilDiv(static_cast<std::uint64_t>(height), 8);
    const std::uint64_t chromaBlocks = ceilDiv(ceilDiv(static_cast<std::uint64_t>(width), 2), 8) *
                                       ceilDiv(ceilDiv(static_cast<std::uint64_t>(height), 2), 8);
    for (int id = 1; id <= 3; ++id) {
        out += segment(0xDA, std::string{'\x01', static_cast<char>(id), '\x00', '\x01', '\x3F', '\x00'});
        out += emptyBlocks(id == 1 ? lumaBlocks : chromaBlocks);
    }
    out += "\xFF\xD9";
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(file);
}

}  // namespace talonby::test
