#pragma once
// The file-type box (`ftyp`) that opens an ISO base media file (HEIF, AVIF, CR3, MP4,
// QuickTime): its 32-bit size, the box type, the major brand, the minor version and then any
// number of compatible brands, up to the box's end.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace talonby::FileTypeBox {

using Brand = std::array<char, 4>;

struct Box {
    Brand major{};
    std::uint32_t minorVersion = 0;
    std::vector<Brand> compatible;  // those within the box and within the bytes given
};

// The box at the start of `head` (the first `size` bytes of a file); nothing when the file does
// not open with a file-type box whose size holds its major brand, minor version and whole
// compatible brands. The compatible brands are read as far as `size` reaches.
std::optional<Box> read(const unsigned char* head, std::size_t size);

// Whether the file opens with a file-type box naming a HEIF brand (a HEVC or AV1 still or
// sequence, or the image-file brands mif1 and msf1) as its major brand, which is how libheif and
// libvips tell a HEIF file.
bool isHeif(const unsigned char* head, std::size_t size);

}  // namespace talonby::FileTypeBox
