#pragma once
// The fewest bytes of image data a whole PNG of the size its header claims can hold, told from
// its header and the lengths of its image data chunks alone, so that a file whose data cannot
// hold the image its header claims is refused before the image's memory and time are taken (a
// file of 1.6 MB whose header claims 40000 x 40000).
//
// A PNG's image data (its IDAT chunks, one after the other) are one zlib stream of its filtered
// rows: a filter-type byte and the packed samples of each row of each interlace pass. Deflate
// codes at most 258 bytes with one match, and the shortest codes it can give a match's length
// and its distance are one bit each (a code of one bit stands beside at least the end-of-block
// code), so that it expands at most 1032 to 1; a literal expands 8 to 1, and the stream's header,
// block headers and checksum only add to what is coded. So the image data of a whole picture
// hold at least one byte for each 1032 bytes of its filtered rows.
#include <cstdint>
#include <optional>

#include "Coding/StillFile.h"

namespace talonby::PngDataFloor {

// What a PNG's header chunk (IHDR) says of its image.
struct Header {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bitDepth = 0;
    int colourType = 0;
    bool interlaced = false;  // Adam7
};

// The header of the PNG whose first `size` bytes are `head` (the signature, then IHDR); nothing
// when they do not open with a valid one (a size of zero, a bit depth its colour type does not
// have).
std::optional<Header> header(const unsigned char* head, std::size_t size);

// The bytes of filtered rows the image data of `header`'s image inflate to (every pass of an
// interlaced one); the largest value when more than it can count.
std::uint64_t filteredBytes(const Header& header);

// The fewest bytes of image data that can hold them.
std::uint64_t leastBytes(const Header& header);

// The bytes of image data that `file` holds: the data of its IDAT chunks, one run of them after
// the chunks before, as far as the file holds them. The count stops once it reaches `enough`
// (what it gives is then at least that), so that the chunks beyond are never read.
std::uint64_t imageDataBytes(const StillFile& file, std::uint64_t enough = UINT64_MAX);

// Whether the image data of the PNG `file` can hold the image its header claims; true when it has
// no header to tell from (its loader refuses it then). Reads the chunk headers only as far as the
// data they count reach the least its image needs.
bool canHold(const StillFile& file);

}  // namespace talonby::PngDataFloor
