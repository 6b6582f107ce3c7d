#pragma once
// Fixed-size numbers in bytes held as a string, big-endian (ISO base media boxes, PNG chunks, a
// JPEG's segments) or little-endian (TIFF, RIFF): made, read at an offset and written over.
#include <cstddef>
#include <cstdint>
#include <string>

namespace talonby::test {

// `v` as `bytes` bytes, most significant first.
inline std::string bigEndian(std::uint64_t v, int bytes) {
    std::string out(static_cast<std::size_t>(bytes), '\0');
    for (int k = bytes - 1; k >= 0; --k, v >>= 8) out[static_cast<std::size_t>(k)] = static_cast<char>(v & 0xff);
    return out;
}

// `v` as `bytes` bytes, least significant first.
inline std::string littleEndian(std::uint64_t v, int bytes) {
    std::string out(static_cast<std::size_t>(bytes), '\0');
    for (int k = 0; k < bytes; ++k, v >>= 8) out[static_cast<std::size_t>(k)] = static_cast<char>(v & 0xff);
    return out;
}

// The number of `bytes` bytes at `at` of `b`.
inline std::uint64_t getBigEndian(const std::string& b, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int k = 0; k < bytes; ++k) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(k)]);
    return v;
}
inline std::uint64_t getLittleEndian(const std::string& b, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int k = bytes - 1; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(k)]);
    return v;
}

// Writes `v` over the `bytes` bytes at `at` of `b`.
inline void putBigEndian(std::string& b, std::size_t at, std::uint64_t v, int bytes) {
    b.replace(at, static_cast<std::size_t>(bytes), bigEndian(v, bytes));
}
inline void putLittleEndian(std::string& b, std::size_t at, std::uint64_t v, int bytes) {
    b.replace(at, static_cast<std::size_t>(bytes), littleEndian(v, bytes));
}

}  // namespace talonby::test
