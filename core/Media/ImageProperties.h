#pragma once
// Reads the image property dictionary of a file's first image from the file's own EXIF, TIFF
// and GPS metadata: JPEG, PNG, TIFF, WebP, DNG and the camera RAW formats through exiv2's
// readers of those types alone (ExivImage), HEIC/HEIF through libheif (exiv2 only when libheif
// finds no EXIF). Content of any other kind (video, RIFF, anything unknown) is not read.
//
// What the dictionary holds (keys in ImagePropertyKey):
// - PixelWidth, PixelHeight: when the container states them;
// - Orientation: the EXIF orientation code, as stored (no range test);
// - {TIFF}: DateTime (text) and Orientation, when the file has primary-image (IFD0) tags;
// - {Exif}: DateTimeOriginal (text) and ISOSpeedRatings (list of numbers), when it has EXIF tags;
// - {GPS}: only when the file has GPS tags: Latitude and Longitude as non-negative degrees with
//   minutes and seconds combined, LatitudeRef and LongitudeRef as single letters; a coordinate
//   written only as 0/0 rationals is left out.
// Dates stay in their EXIF text form ("YYYY:MM:DD HH:MM:SS"), cut at the first NUL.
#include <filesystem>
#include <optional>

#include "Coding/StillFile.h"
#include "Models/PropertyDictionary.h"

namespace talonby::ImageProperties {

// Nothing when the file cannot be read as an image or its metadata cannot be parsed; an image
// without any metadata gives a dictionary (with its pixel size when known). Reads the file on
// every call, opening it once; safe to call from several threads at once.
std::optional<PropertyDictionary> read(const std::filesystem::path& file);

// The same for a file held open, read through its descriptor and the bytes it has read: a
// JPEG's metadata from the part before its image data (the head read on as far as that part
// goes), a HEIF file's through libheif, other content through the exiv2 reader of the type its
// head shows (which opens the file once more).
std::optional<PropertyDictionary> read(StillFile& file);

}  // namespace talonby::ImageProperties
