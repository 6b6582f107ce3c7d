#pragma once
// The libvips side of still decoding: the still formats it reads for us (JPEG, PNG, TIFF, WebP,
// HEIF), their first image shrunk on load to an exact size, and the 8-bit RGB conversion.
// Every result is 8-bit sRGB with three bands; transparency is laid over black.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "Models/Image.h"

namespace talonby::VipsStill {

enum class Format { jpeg, png, tiff, webp, heif };

// Starts libvips once for the process (later calls only report); false when it cannot start.
bool ready();

// The format the file's content is in (whatever its name says), or nothing when it is not one
// of the five: content of any other kind is never handed to a loader.
std::optional<Format> format(const std::filesystem::path& file);

struct Dimensions {
    int width = 0;
    int height = 0;
};

// The size of the first image as the loader delivers it (HEIF: after its own transforms),
// read from the header alone.
std::optional<Dimensions> dimensions(const std::filesystem::path& file);

// The first image at exactly width x height, shrunk on load and resampled (sides scaled
// independently when the aspect differs by rounding). Pixels as stored: no EXIF rotation.
// Nothing when the file cannot be decoded completely (truncated or corrupt data); a JPEG that
// lacks only its end marker, every row of its image present, is decoded.
std::optional<Image> load(const std::filesystem::path& file, int width, int height);

// The same for an encoded JPEG or TIFF image held in memory (a camera's embedded preview).
std::optional<Dimensions> dimensions(const void* data, std::size_t size);
std::optional<Image> load(const void* data, std::size_t size, int width, int height);

// `image` resampled to exactly width x height with a high-quality filter.
std::optional<Image> resized(const Image& image, int width, int height);

// `image` turned and mirrored as the EXIF orientation code says, so that it stands upright.
std::optional<Image> oriented(const Image& image, std::uint32_t orientation);

}  // namespace talonby::VipsStill
