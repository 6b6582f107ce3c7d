#pragma once
// Decoding a JPEG once and judging from that decode whether its data hold its whole image.
// Cameras and card readers now and then leave a file without its end-of-image marker although
// all of its image data are there; common viewers show such a file whole, while a file cut short
// inside its image data is missing rows.
//
// A JPEG is whole when libjpeg reads it and:
// - the entropy-coded data of every scan it holds reach the scan's last row of MCUs; data that
//   end before it, whether or not an end-of-image marker follows the cut, leave rows out (for
//   arithmetic coding, which states no such end, when the file itself ends there). Data that
//   stop inside the last row at the end of the file (a phone's file that lost its last bytes
//   with its end marker) lack only part of that row and are whole, unless they end in zeros;
// - libjpeg reports nothing corrupt in the entropy-coded data: the data do not end before a
//   marker the file holds while the decoder still needs them (the encoder wrote more than the
//   decoder reads: a bit flipped, or a block of the file zeroed as a bad sector leaves it, puts
//   the decoder out of step with its data), no code is bad (Huffman or arithmetic), no restart
//   marker stands out of its place, and after the first scan no bytes stand before a marker
//   that are not data (zeros before the end marker are left to the filled-tail rule below).
//   libjpeg-turbo's fast Huffman path takes a code that is not in the tables for a zero
//   without a word: such a flip goes unseen unless it puts the decoder out of step;
// - every colour component has a scan (a file of one scan per component cut after one of them,
//   an end marker added, would show grey);
// - in a progressive file, every component's DC coefficients are there to their last bit. The
//   scans that refine the AC coefficients may stop short of their last bits (an encoder may
//   leave them out), but a progressive file that lacks its end marker must have refined every
//   coefficient to its last bit: otherwise nothing tells it from a file cut between its scans;
// - the file does not end inside the headers between two scans;
// - the data do not run into a filled tail, a run of zero bytes that reaches the end marker or
//   the end of the file, wherever it begins. A write that stopped leaves a file whose length
//   was set first zero from where it stopped, and zero bits decode as valid codes. An encoder
//   ends a scan with the last MCU's bits, padded with 1-bits: a whole picture's own zero bytes
//   (a flat area coded with optimised tables) are all its decoder's, up to its end marker, and
//   zeros a camera pads a whole file with begin after the data's last byte. So the data are
//   refused when the decoder ran out inside the last row at the end of the file after two or
//   more zero bytes (a cut leaves one now and then), and when it decoded its last row from a
//   run of zero bytes, more than its read-ahead (8 bytes) into it, that goes on past what it
//   took. A tail that begins within the last few MCUs' worth of bits of the data stays within
//   that read-ahead and is read (those MCUs are then decoded from zeros). An arithmetic coder
//   leaves out the zero bytes its data would end with and its decoder reads zeros in their
//   place, so that nothing tells a tail from them: such a file is given 16 bytes, and its
//   decoder running out inside the last row at the end of the file is whole.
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
