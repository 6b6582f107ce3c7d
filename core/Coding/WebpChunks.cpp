#include "Coding/WebpChunks.h"

#include <cstdint>
#include <cstring>

namespace talonby::WebpChunks {
namespace {

constexpr std::uint64_t chunkHeader = 8;  // four-character code, little-endian 32-bit length
constexpr std::uint64_t frameHeader = 16;  // an ANMF chunk's fields before its frame's chunks

// The image data among the chunks laid from `at` to `end`.
std::optional<ImageData> imageIn(const StillFile& file, std::uint64_t at, std::uint64_t end, int depth) {
    for (int chunk = 0; chunk < 256 && at + chunkHeader <= end; ++chunk) {
        unsigned char header[chunkHeader];
        if (file.readAt(at, header, sizeof header) != static_cast<long>(sizeof header)) return std::nullopt;
        const std::uint64_t length = std::uint64_t{header[4]} | std::uint64_t{header[5]} << 8 |
                                     std::uint64_t{header[6]} << 16 | std::uint64_t{header[7]} << 24;
        const std::uint64_t payload = at + chunkHeader;
        if (length > end - payload) return std::nullopt;
        if (std::memcmp(header, "VP8 ", 4) == 0 || std::memcmp(header, "VP8L", 4) == 0)
            return ImageData{{payload, length}, header[3] == 'L'};
        if (std::memcmp(header, "ANMF", 4) == 0 && depth == 0)
            return length < frameHeader ? std::nullopt : imageIn(file, payload + frameHeader, payload + length, 1);
        at = payload + length + (length & 1);  // chunks are padded to an even length
    }
    return std::nullopt;
}

}  // namespace

std::optional<ImageData> imageData(const StillFile& file) {
    const auto& head = file.head();
    if (head.size() < 12 || std::memcmp(head.data(), "RIFF", 4) != 0 || std::memcmp(head.data() + 8, "WEBP", 4) != 0)
        return std::nullopt;
    return imageIn(file, 12, file.size(), 0);
}

}  // namespace talonby::WebpChunks
