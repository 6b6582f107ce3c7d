#pragma once
// Decoding a JPEG once and judging from that decode whether its data hold every row of its
// image. Cameras and card readers now and then leave a file without its end-of-image marker
// although all of its image data are there; common viewers show such a file whole, while a file
// cut short inside its image data is missing rows.
//
// A JPEG is whole when libjpeg finds entropy-coded data for every row of MCUs of the image, the
// last row perhaps only in part (the data may end inside it, and the end-of-image marker may be
// missing), and for a progressive file every scan; it is not when the data end before the last
// row of MCUs of a scan, whether or not an end-of-image marker follows them, between the scans
// of a progressive file, or are not a JPEG that libjpeg can read.
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "Media/StillFile.h"

namespace talonby::JpegCompleteness {

// Decoded samples, row after row, `bands` to a pixel: 1 (grey), 3 (RGB) or 4 (CMYK, as ink
// amounts, with the ICC profile the file carries, if any).
struct Pixels {
    int width = 0;
    int height = 0;
    int bands = 0;
    std::vector<unsigned char> samples;
    std::vector<unsigned char> iccProfile;
};

// The scale denominator (1, 2, 4 or 8) to decode at, given the stored width and height.
using ScaleFor = std::function<int(int width, int height)>;

// The image decoded once at the scale `scaleFor` picks (libjpeg's own downscaling), when its
// data hold every row; nothing when they do not or it cannot be read. The file's head is taken
// first, then the rest read from its descriptor.
std::optional<Pixels> decode(const StillFile& file, const ScaleFor& scaleFor);
std::optional<Pixels> decode(const void* data, std::size_t size, const ScaleFor& scaleFor);

// The stored width and height from the headers alone; nothing when libjpeg cannot read them.
struct Size {
    int width = 0;
    int height = 0;
};
std::optional<Size> size(const void* data, std::size_t size);

}  // namespace talonby::JpegCompleteness
