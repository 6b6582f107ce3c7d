#pragma once
// Opens a file's metadata with exiv2, through the reader of its image type, and only for the
// types that carry a photograph's metadata here: JPEG, TIFF (and the TIFF-based RAW formats:
// DNG, NEF, ARW, PEF, SRW), PNG, WebP, ISO BMFF of a still-image brand (HEIF, AVIF, Canon CR3),
// Canon CR2, Olympus ORF and Panasonic RW2. Every other content, the video and RIFF containers
// included (MP4 and QuickTime clips among them), never reaches an exiv2 reader.
#include <cstddef>
#include <filesystem>
#include <memory>

// exiv2 0.27 still spells its owning pointers std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#include <exiv2/webpimage.hpp>
#pragma GCC diagnostic pop

namespace talonby::ExivImage {

// The reader over the file, metadata not read yet, or nullptr when the file cannot be opened, is
// not a regular file (never waited on: RegularFile) or its content is not one of the types above.
// Never throws.
std::unique_ptr<Exiv2::Image> open(const std::filesystem::path& file);

// The same for a file whose first bytes are `head` (at least its first 1 KiB, or all of a
// shorter file): its type is told from them, and the file opened once, by its reader.
std::unique_ptr<Exiv2::Image> open(const std::filesystem::path& file, const unsigned char* head, std::size_t size);

// The reader over bytes held in memory (which must outlive it): a whole file, or the part of a
// JPEG before its image data, where all of its metadata lies.
std::unique_ptr<Exiv2::Image> open(const unsigned char* data, std::size_t size);

}  // namespace talonby::ExivImage
