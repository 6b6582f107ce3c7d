#pragma once
// The shrink on load of the formats whose decoders have none (PNG, TIFF): an image's rows taken
// top to bottom as they are decoded and shrunk by whole factors as they come, each pixel of the
// result the mean of a block of the image, so that the decode holds no more than a band of its
// rows and the shrunk picture, known before it starts. (libvips's own resampling of such an image
// asks its loader for as many rows at once as its threads and its shrink take: a picture of
// 1,000,000 x 800 held whole, twice; and its thread pool may lose a loader's error.)
#include <cstdint>
#include <vector>

#include <vips/vips.h>

#include "Models/Image.h"

namespace talonby::BandShrink {

// The whole factor to shrink `stored` pixels by on the way to `target`, as libvips's resize takes
// it: at least 1, and leaving at least a factor of two to the resampler that follows.
int factor(int stored, int target);

// Rows of 8-bit RGB, `width` pixels each, added top to bottom and shrunk by `hshrink` x `vshrink`
// as they come (a block at the right or bottom edge may be smaller).
class Blocks {
public:
    Blocks(int width, int height, int hshrink, int vshrink);

    // What it holds: the sums of a row of blocks and the shrunk picture.
    static std::uint64_t need(int width, int height, int hshrink, int vshrink);

    // The next row.
    void add(const unsigned char* rgb);
    // Whether every row has been added.
    bool complete() const { return rows_ == height_; }
    // The shrunk picture, once complete.
    Image& image() { return out_; }

private:
    int width_, height_, hshrink_, vshrink_;
    int rows_ = 0;        // added so far
    int rowsSummed_ = 0;  // of the row of blocks being summed
    std::vector<std::uint64_t> sums_;
    Image out_;
};

// What a band of rows of an image `width` pixels wide takes as `read` reads it, through the
// conversions to 8-bit RGB before it.
std::uint64_t bandNeed(std::uint64_t width);

// Every row of `image` (8-bit, three bands), read in bands, in order, on the calling thread, into
// `blocks`: false when a band cannot be read (the loader's data cut short or damaged), at the
// first such band.
bool read(VipsImage* image, Blocks& blocks);

}  // namespace talonby::BandShrink
