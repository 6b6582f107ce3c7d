#pragma once
// Samples the photographs of a scanned source and counts those that carry a GPS position.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "Media/PhotoLocationSurvey.h"
#include "Models/PathList.h"

namespace talonby::PhotoLocationSurveyor {

inline constexpr std::int64_t defaultSampleLimit = 60;

// Reads the properties (never the pixels) of at most `limit` files, spread evenly over the
// list: every (n / limit)-th from the first when the list is longer than the limit. A file that
// cannot be read counts as checked without a location. Blocks while it reads; shares nothing.
PhotoLocationSurvey survey(const PathList& files,
                           std::int64_t limit = defaultSampleLimit);

}  // namespace talonby::PhotoLocationSurveyor
