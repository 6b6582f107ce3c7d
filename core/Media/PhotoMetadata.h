#pragma once
// The one metadata record of a photograph or video.
#include <cstdint>
#include <optional>
#include <string>

#include "Media/PhotoQuality.h"
#include "Models/PhotoLocation.h"

namespace talonby {

struct PhotoMetadata {
    std::uint32_t orientation = 1;             // EXIF orientation code; 1 = upright
    std::optional<PhotoLocation> location;
    std::optional<std::string> captureDate;    // "YYYY-MM-DD"
    std::optional<std::int64_t> captureSecond; // wall-clock seconds from 1970, no time zone
    std::optional<PhotoQuality> quality;

    static PhotoMetadata unknown() { return {}; }
    bool operator==(const PhotoMetadata&) const = default;
};

}  // namespace talonby
