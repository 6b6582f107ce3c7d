#pragma once
// Decoding a JPEG once and judging from that decode whether its data hold its whole image.
// Cameras and card readers now and then leave a file without its end-of-image marker although
// all of its image data are there; common viewers show such a file whole, while a file cut short
// inside its image data is missing rows.
//
// A JPEG is whole when libjpeg reads it and:
// - the entropy-coded data of every scan it holds reach the scan's last row of MCUs (the data
//   may end inside that row); data that end before it, whether or not an end-of-image marker
//   follows the cut, leave rows out (for arithmetic coding, which states no such end, when the
//   file itself ends there);
// - every colour component has a scan (a file of one scan per component cut after one of them,
//   an end marker added, would show grey);
// - in a progressive file, every component's DC coefficients are there to their last bit. The
//   scans that refine the AC coefficients may stop short of their last bits (an encoder may
//   leave them out), but a progressive file that lacks its end marker must have refined every
//   coefficient to its last bit: otherwise nothing tells it from a file cut between its scans;
// - the file does not end inside the headers between two scans;
// - the data do not run into a filled tail: the last scan's last row of MCUs decoded from a run
//   of zero bytes that goes on, past what the decoder took for that row, to the end marker or
//   the end of the file. A write that stopped leaves a file whose length was set first zero from
//   where it stopped, and zero bits decode as valid codes; an encoder ends a scan with the last
//   MCU's bits, padded with 1-bits, so a whole picture's own zero bytes (a flat area coded with
//   optimised tables) reach at most its end marker, and zeros a camera pads a file with begin
//   after its data's last byte.
//
// The decode takes its share of the process's DecodeBudget before libjpeg allocates by the
// image's size: the whole-image coefficient buffers of a file of several scans (progressive, or
// one scan per component) and the decoded samples. An image that needs more than the budget is
// refused as too large.
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "Coding/DecodeBudget.h"
#include "Coding/StillFile.h"
#include "Models/Error.h"

namespace talonby::JpegCompleteness {

// Decoded samples, row after row, `bands` to a pixel: 1 (grey), 3 (RGB) or 4 (CMYK, as ink
// amounts, with the ICC profile the file carries, if any). `share` is the part of the decode
// budget they were decoded under; it covers them and one copy of at most their size, and is
// given back when they go.
struct Pixels {
    int width = 0;
    int height = 0;
    int bands = 0;
    std::vector<unsigned char> samples;
    std::vector<unsigned char> iccProfile;
    std::optional<DecodeBudget::Share> share;
};

// The scale denominator (1, 2, 4 or 8) to decode at, given the stored width and height.
using ScaleFor = std::function<int(int width, int height)>;

// The image decoded once at the scale `scaleFor` picks (libjpeg's own downscaling), when it is
// whole; else the unreadable-file error, or the too-large error when its decode would need more
// memory than the budget. The file's head is taken first, then the rest read from its
// descriptor.
Expected<Pixels> decode(const StillFile& file, const ScaleFor& scaleFor);
Expected<Pixels> decode(const void* data, std::size_t size, const ScaleFor& scaleFor);

// The stored width and height from the headers alone; nothing when libjpeg cannot read them.
struct Size {
    int width = 0;
    int height = 0;
};
std::optional<Size> size(const void* data, std::size_t size);

}  // namespace talonby::JpegCompleteness
