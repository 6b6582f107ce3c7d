#pragma once
// Whether a JPEG's data hold every row of its image. Cameras and card readers now and then
// leave a file without its end-of-image marker although all of its image data are there;
// common viewers show such a file whole, while a file cut short inside its image data is
// missing rows.
#include <cstddef>
#include <filesystem>

namespace talonby::JpegCompleteness {

// True when the data end with the end-of-image marker (FF D9): then nothing was cut off.
// Reads the last two bytes only.
bool endsWithEndMarker(const std::filesystem::path& file);
bool endsWithEndMarker(const void* data, std::size_t size);

// True when libjpeg finds entropy-coded data for every row of MCUs of the image, the last row
// perhaps only in part (the data may end inside it, and the end-of-image marker may be missing),
// and for a progressive file every scan; false when the data end before the last row of MCUs of
// a scan, whether or not an end-of-image marker follows them, between the scans of a
// progressive file, or are not a JPEG it can read. Decodes at one eighth of the size.
bool hasEveryRow(const std::filesystem::path& file);
bool hasEveryRow(const void* data, std::size_t size);

}  // namespace talonby::JpegCompleteness
