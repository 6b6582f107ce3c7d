#pragma once
// The libvips side of still decoding: the still formats it reads for us (JPEG, PNG, TIFF, WebP,
// HEIF), told from a file's first bytes, their first image shrunk on load to an exact size, and
// the 8-bit RGB conversion. Every result is 8-bit sRGB with three bands; transparency is laid
// over black.
//
// A file is read through the descriptor it is held open by: libvips never searches its loaders
// by opening the file. A JPEG is decoded once, by libjpeg through JpegCompleteness, which judges
// from that decode whether every row of the image is there; libvips resamples the decoded pixels
// as its thumbnail would. A PNG is decoded once, by libpng through PngRows, and a TIFF read from
// its loader on the calling thread, their rows shrunk as they come (BandShrink), and resampled as
// a JPEG's pixels are. A WebP or HEIF has its header read by its own loader, then that loader
// reads it from the same descriptor for libvips's thumbnail, shrunk on load as the thumbnail
// would; every row of the image must come from it (JpegCompleteness's counterpart for them:
// libvips's thread pool may lose a loader's error, so the loader's failures are noted as it meets
// them). A PNG whose data cannot hold what its header claims (PngDataFloor) and a HEIF file whose
// coded images are larger than its items claim (HeifCodedSize) are refused before any decoding. A
// WebP or HEIF whose coded data end in a filled tail, which its loader reads as whole, is refused
// (FilledTail), the tails looked at once the loader has read the file.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "Coding/StillFile.h"
#include "Models/Error.h"
#include "Models/Image.h"

namespace talonby::VipsStill {

enum class Format { jpeg, png, tiff, webp, heif };

// Starts libvips once for the process (later calls only report); false when it cannot start.
bool ready();

// The format content starting with `head` is in (whatever the file's name says), or nothing when
// it is not one of the five: content of any other kind is never handed to a loader.
std::optional<Format> format(const unsigned char* head, std::size_t size);

struct Dimensions {
    int width = 0;
    int height = 0;
};

// The size to deliver an image of the stored (loader's) size at.
using SizeFor = std::function<Dimensions(Dimensions stored)>;

// The first image of `file` (whose content is in `format`), at exactly the size `sizeFor` gives
// for its stored size (HEIF: after its own transforms), shrunk on load and resampled (sides
// scaled independently when the aspect differs by rounding). Pixels as stored: no EXIF rotation.
// The unreadable-file error when the file cannot be decoded completely (truncated or corrupt
// data; a JPEG that lacks only its end marker is whole, JpegCompleteness); the too-large error
// when decoding it would need more memory than the process's DecodeBudget, whose share it holds
// while it decodes. Reads the file through its descriptor only.
Expected<Image> load(const StillFile& file, Format format, const SizeFor& sizeFor);

// The same for an encoded JPEG or TIFF image held in memory (a camera's embedded preview).
std::optional<Dimensions> dimensions(const void* data, std::size_t size);
Expected<Image> load(const void* data, std::size_t size, int width, int height);

// `image` resampled to exactly width x height with a high-quality filter.
std::optional<Image> resized(const Image& image, int width, int height);

// `image` turned and mirrored as the EXIF orientation code says, so that it stands upright.
std::optional<Image> oriented(const Image& image, std::uint32_t orientation);

}  // namespace talonby::VipsStill
