/*
 * Reads the ftyp box from a file's first bytes in memory and tells a HEIF file by its major brand
 * alone.
 */
#include "Coding/FileTypeBox.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "Coding/BigEndian.h"

namespace talonby::FileTypeBox {
namespace {

constexpr std::size_t fixedPart = 16;  // size, type, major brand, minor version

Brand brandAt(const unsigned char* p) {
    Brand b;
    std::memcpy(b.data(), p, b.size());
    return b;
}

}  // namespace

std::optional<Box> read(const unsigned char* head, std::size_t size) {
    // The box type stands at bytes 4 to 7, after the 32-bit size.
    if (!head || size < fixedPart || std::memcmp(head + 4, "ftyp", 4) != 0) return std::nullopt;
    const std::uint32_t length = BigEndian::u32(head);
    // A length of 24 holds two compatible brands; a length of 22 leaves part of a brand and is
    // refused.
    if (length < fixedPart || (length - fixedPart) % 4 != 0) return std::nullopt;
    Box box;
    box.major = brandAt(head + 8);
    box.minorVersion = BigEndian::u32(head + 12);
    // A box of length 32 given in only 20 bytes yields a single compatible brand.
    const std::size_t end = std::min<std::size_t>(length, size);
    for (std::size_t at = fixedPart; at + 4 <= end; at += 4) box.compatible.push_back(brandAt(head + at));
    return box;
}

bool isHeif(const unsigned char* head, std::size_t size) {
    const auto box = read(head, size);
    if (!box) return false;
    static constexpr const char* brands[] = {"heic", "heix", "hevc", "heim", "heis",
                                             "hevm", "hevs", "mif1", "msf1", "avif"};
    return std::any_of(std::begin(brands), std::end(brands),
                       [&](const char* b) { return std::memcmp(box->major.data(), b, 4) == 0; });
}

}  // namespace talonby::FileTypeBox
