#pragma once
// Turns one still-image file into a small bitmap and its PhotoMetadata.
//
// Camera RAW files (by extension) are developed by LibRaw with their orientation applied, so
// their metadata has orientation 1. Every other still goes through libvips, shrinking on load:
// the pixels come as stored and the EXIF orientation travels beside them, except HEIC/HEIF,
// whose own rotation and mirroring libheif applies (orientation 1 then).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "Media/PhotoMetadata.h"
#include "Models/Error.h"
#include "Models/Image.h"
#include "Models/PropertyDictionary.h"

namespace talonby::ImageDecoder {

struct Decoded {
    Image image;
    PhotoMetadata metadata;
};

// The file's first image, its longer side at most `maxDimension` pixels (never enlarged), with
// its orientation, location, capture day and capture second; `quality` only when
// `measureQuality` is true (measured on the full-resolution image, or on the developed, scaled
// image of a RAW file). When the file yields no image (unreadable, not an image, truncated or
// corrupt) the unreadable-file error; when decoding it would need more memory than the process's
// DecodeBudget (its headers claim an image too large for this machine), the too-large error
// (DecodeError). Missing or malformed metadata never fails a decode. Blocks while it reads, and
// while other decodes hold the memory it needs; safe to call from several threads at once.
Expected<Decoded> decode(const std::filesystem::path& file, std::int64_t maxDimension, bool measureQuality = false);

struct OrientedImage {
    Image image;
    std::uint32_t orientation = 1;
};

// `decode` without measurement, giving the image and its orientation.
Expected<OrientedImage> decodeCGImage(const std::filesystem::path& file, std::int64_t maxDimension);

// The property dictionary of the file's first image, or nothing. Reads the file on each call.
std::optional<PropertyDictionary> properties(const std::filesystem::path& file);

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

// The size a `width` x `height` image is delivered at: scaled by the smallest of 1,
// maxDimension / width and maxDimension / height, each side rounded (halves away from zero)
// and at least 1. 6000 x 4000 at 640 gives 640 x 427; 10000 x 10 gives 640 x 1.
Size downsampledSize(int width, int height, std::int64_t maxDimension);

}  // namespace talonby::ImageDecoder
