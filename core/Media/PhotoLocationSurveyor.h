#pragma once
// Samples the photographs of a scanned source and counts those that carry a GPS position.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "Media/PhotoLocationSurvey.h"
#include "Models/PathList.h"
#include "Models/PhotoLocation.h"

namespace talonby::PhotoLocationSurveyor {

inline constexpr std::int64_t defaultSampleLimit = 60;

// Reads the properties (never the pixels) of at most `limit` files, spread evenly over the
// list: every (n / limit)-th from the first when the list is longer than the limit. A file that
// cannot be read counts as checked without a location. Blocks while it reads; shares nothing.
PhotoLocationSurvey survey(const PathList& files,
                           std::int64_t limit = defaultSampleLimit);

// The GPS position in the properties of a file's first image (`PhotoLocation::from`); nothing
// when the file cannot be read as an image or carries none. Reads the file on every call.
std::optional<PhotoLocation> location(const std::filesystem::path& file);

}  // namespace talonby::PhotoLocationSurveyor
