#pragma once
// Camera RAW development through LibRaw: the developed image stands upright (the file's
// orientation applied) and is scaled to at most `maxDimension` pixels on its longer side.
//
// When the camera's embedded preview is at least `maxDimension` pixels on its longer side it
// stands in for the development. Otherwise the file is developed with LibRaw's neutral
// defaults (as-shot white balance, sRGB, 8 bits) at half size when that is still large enough,
// else at full size, and scaled down with a high-quality filter. Never enlarges.
//
// A file whose raw data LibRaw does not know (a camera body newer than the library, a
// compression it lacks) is shown by the largest preview the camera stored in it, whatever its
// size, turned upright by the file's EXIF orientation. Raw data that LibRaw knows but finds
// damaged or cut short gives nothing, preview or not.
//
// The development holds a share of the process's DecodeBudget for what LibRaw allocates by the
// raw data's size, and a preview's decode one for its own; either that would need more than the
// budget gives the too-large error (a preview that would stand in for the development is then
// left for the development).
#include <cstdint>
#include <filesystem>
#include <optional>

#include "Models/Error.h"
#include "Models/Image.h"

namespace talonby::RawDeveloper {

// The developed image; the unreadable-file error when there is none, the too-large error when it
// would need more memory than the budget.
Expected<Image> develop(const std::filesystem::path& file, std::int64_t maxDimension);

}  // namespace talonby::RawDeveloper
