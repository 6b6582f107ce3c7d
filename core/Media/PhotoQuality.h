#pragma once
// Technical quality measures of a decoded photograph.
#include <cstdint>
#include <optional>

namespace talonby {

struct PhotoQuality {
    double sharpness = 0;
    double meanLuminance = 0;
    double clippedHighlights = 0;
    double clippedShadows = 0;
    std::optional<std::int64_t> iso;
    bool operator==(const PhotoQuality&) const = default;
};

}  // namespace talonby
