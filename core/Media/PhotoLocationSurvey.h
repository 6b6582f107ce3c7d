#pragma once
// How many photographs of a scanned source were sampled for a GPS position, and how many of
// them carry one.
#include <cstdint>
#include <optional>

namespace talonby {

struct PhotoLocationSurvey {
    std::int64_t checked = 0;       // photographs whose properties the survey tried to read
    std::int64_t withLocation = 0;  // of those, photographs with a valid GPS position
    std::int64_t total = 0;         // photographs in the surveyed list

    PhotoLocationSurvey() = default;
    // `total` left out equals `checked`.
    PhotoLocationSurvey(std::int64_t checked, std::int64_t withLocation,
                        std::optional<std::int64_t> total = std::nullopt)
        : checked(checked), withLocation(withLocation), total(total.value_or(checked)) {}

    bool foundNone() const { return checked > 0 && withLocation == 0; }
    bool isPartial() const { return checked < total; }
    bool operator==(const PhotoLocationSurvey&) const = default;
};

}  // namespace talonby
