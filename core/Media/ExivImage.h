#pragma once
// Opens a file's metadata with exiv2, through the reader of its image type, and only for the
// types that carry a photograph's metadata here: JPEG, TIFF (and the TIFF-based RAW formats:
// DNG, NEF, ARW, PEF, SRW), PNG, WebP, ISO BMFF of a still-image brand (HEIF, AVIF, Canon CR3),
// Canon CR2, Olympus ORF and Panasonic RW2. Every other content, the video and RIFF containers
// included (MP4 and QuickTime clips among them), never reaches an exiv2 reader.
#include <filesystem>
#include <memory>

// exiv2 0.27 still spells its owning pointers std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#include <exiv2/webpimage.hpp>
#pragma GCC diagnostic pop

namespace talonby::ExivImage {

// The reader over the file, metadata not read yet, or nullptr when the file cannot be opened or
// its content is not one of the types above. Never throws.
std::unique_ptr<Exiv2::Image> open(const std::filesystem::path& file);

}  // namespace talonby::ExivImage
