#pragma once
// Whether the coded image data of a HEIF (HEVC or AV1) or WebP file end in a filled tail: a run
// of zero bytes where a write stopped, in a file whose length was set first. Their decoders take
// zeros for data without a word and give garbage rows; a file cut short instead is refused by
// its decoder. The container says where the coded data lie (HeifItems, WebpChunks).
//
// - HEIF: the data of an item of the image (the primary item, or each item a grid, overlay or
//   identity is made of; a thumbnail likewise) end in 16 zero bytes or more. An HEVC item's
//   data end with the last byte of a NAL unit, which is never zero, and hold no three zero
//   bytes in a row; an AV1 encoder ends a tile with its coder's last bits and a one bit.
// - WebP: the VP8 or VP8L data end in 8 zero bytes or more, and libwebp decodes the image from
//   the data without their last 8 bytes. The boolean coder of a lossy WebP writes zero bytes
//   for a flat picture (a flat area's blocks all take its most likely branches), so a whole
//   flat picture's data may end in a long run of zeros; but an encoder writes what its decoder
//   reads, to within the 2 or 3 bytes it flushes, while a decoder takes only a few bits of a
//   filled tail for each block it decodes from it.
#include <cstdint>
#include <vector>

#include "Coding/FileExtent.h"
#include "Coding/HeifItems.h"
#include "Coding/StillFile.h"

namespace talonby::FilledTail {

// How many zero bytes end the data stored in `extents` of `file` (in that order), counting no
// more than `most`; reads only those last bytes.
std::uint64_t zerosAtEnd(const StillFile& file, const std::vector<FileExtent>& extents, std::uint64_t most);

// The coded data of the primary image of the HEIF file, whose meta box describes `items`, end in
// a filled tail.
bool heif(const StillFile& file, const HeifItems::Items& items);
// The coded data of one of the primary image's thumbnails end in a filled tail.
bool heifThumbnail(const StillFile& file, const HeifItems::Items& items);
// The coded data of the WebP file's first image end in a filled tail. The test decode takes its
// share of the DecodeBudget (the data and, for a lossless image, its whole picture); when it
// cannot have it, the file is left to its decoder.
bool webp(const StillFile& file);

}  // namespace talonby::FilledTail
