/*
 * Picks files spread evenly over a list, reads each one's image properties through location, and
 * counts the reads and the GPS positions found into a PhotoLocationSurvey.
 */
#include "Media/PhotoLocationSurveyor.h"

#include <algorithm>

#include "Media/ImageProperties.h"

namespace talonby::PhotoLocationSurveyor {

PhotoLocationSurvey survey(const PathList& files, std::int64_t limit) {
    const auto n = static_cast<std::int64_t>(files.size());
    if (n == 0) return PhotoLocationSurvey(0, 0, 0);
    const std::int64_t m = std::max<std::int64_t>(1, limit);
    // Example: 150 files with limit 60 give step 2, so files 0, 2, ..., 118 are read; 40 files
    // give step 1, and all 40 are read.
    const std::int64_t step = m <= n ? n / m : 1;
    std::int64_t checked = 0, withLocation = 0;
    for (std::int64_t i = 0; i < n && checked < limit; i += step) {
        if (location(files[static_cast<std::size_t>(i)])) ++withLocation;
        ++checked;
    }
    return PhotoLocationSurvey(checked, withLocation, n);
}

std::optional<PhotoLocation> location(const std::filesystem::path& file) {
    auto properties = ImageProperties::read(file);
    return properties ? PhotoLocation::from(*properties) : std::nullopt;
}

}  // namespace talonby::PhotoLocationSurveyor
