#include "Media/BandShrink.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace talonby::BandShrink {
namespace {

// What a pixel of a band may take as it is read, through conversions each holding their own copy
// of the band (up to four bands of 32-bit samples in each of a few steps).
constexpr std::uint64_t bytesPerPixel = 96;
// The rows of a band: as many as take this much, at least one, at most 64.
constexpr std::uint64_t bandBytes = 4u << 20;
constexpr std::uint64_t mostRows = 64;

std::uint64_t bandRows(std::uint64_t width) {
    return std::clamp<std::uint64_t>(bandBytes / std::max<std::uint64_t>(1, width * bytesPerPixel), 1, mostRows);
}

}  // namespace

int factor(int stored, int target) {
    if (stored < 1 || target < 1) return 1;
    return std::max(1, static_cast<int>(std::floor(static_cast<double>(stored) / target / 2)));
}

Blocks::Blocks(int width, int height, int hshrink, int vshrink)
    : width_(std::max(width, 1)), height_(std::max(height, 1)), hshrink_(std::max(hshrink, 1)),
      vshrink_(std::max(vshrink, 1)) {
    out_.width = (width_ + hshrink_ - 1) / hshrink_;
    out_.height = (height_ + vshrink_ - 1) / vshrink_;
    out_.rgb.resize(static_cast<std::size_t>(out_.width) * out_.height * 3);
    sums_.resize(static_cast<std::size_t>(out_.width) * 3);
}

std::uint64_t Blocks::need(int width, int height, int hshrink, int vshrink) {
    const std::uint64_t w = (static_cast<std::uint64_t>(std::max(width, 1)) + hshrink - 1) / std::max(hshrink, 1);
    const std::uint64_t h = (static_cast<std::uint64_t>(std::max(height, 1)) + vshrink - 1) / std::max(vshrink, 1);
    return w * 3 * sizeof(std::uint64_t) + w * h * 3;
}

void Blocks::add(const unsigned char* rgb) {
    if (complete()) return;
    std::uint64_t* sum = sums_.data();
    for (int x = 0; x < width_; x += hshrink_, sum += 3)
        for (const unsigned char* end = rgb + 3 * std::min(hshrink_, width_ - x); rgb < end; rgb += 3) {
            sum[0] += rgb[0];
            sum[1] += rgb[1];
            sum[2] += rgb[2];
        }
    ++rows_;
    if (++rowsSummed_ < vshrink_ && rows_ < height_) return;
    // A row of blocks is complete: each pixel the rounded mean of its block.
    unsigned char* q = out_.rgb.data() + static_cast<std::size_t>((rows_ - 1) / vshrink_) * out_.width * 3;
    for (int x = 0; x < out_.width; ++x) {
        const std::uint64_t count = static_cast<std::uint64_t>(std::min(hshrink_, width_ - x * hshrink_)) * rowsSummed_;
        for (int b = 0; b < 3; ++b, ++q) *q = static_cast<unsigned char>((sums_[x * 3 + b] + count / 2) / count);
    }
    std::fill(sums_.begin(), sums_.end(), 0);
    rowsSummed_ = 0;
}

std::uint64_t bandNeed(std::uint64_t width) { return width * bandRows(width) * bytesPerPixel; }

bool read(VipsImage* image, Blocks& blocks) {
    if (!image || image->BandFmt != VIPS_FORMAT_UCHAR || image->Bands != 3) return false;
    const std::unique_ptr<VipsRegion, void (*)(VipsRegion*)> region(vips_region_new(image),
                                                                     [](VipsRegion* r) { g_object_unref(r); });
    if (!region) return false;
    const int rows = static_cast<int>(bandRows(static_cast<std::uint64_t>(image->Xsize)));
    for (int top = 0; top < image->Ysize; top += rows) {
        const VipsRect band{0, top, image->Xsize, std::min(rows, image->Ysize - top)};
        if (vips_region_prepare(region.get(), &band) != 0) {
            vips_error_clear();
            return false;
        }
        for (int y = band.top; y < band.top + band.height; ++y) blocks.add(VIPS_REGION_ADDR(region.get(), 0, y));
    }
    return blocks.complete();
}

}  // namespace talonby::BandShrink
