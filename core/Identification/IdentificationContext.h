#pragma once
// What one identification may use besides the pixels.
#include <cstdint>
#include <optional>

#include "Models/PhotoLocation.h"

namespace talonby {

struct IdentificationContext {
    std::optional<PhotoLocation> location;
    std::optional<std::int64_t> month;  // 1 = January ... 12 = December

    IdentificationContext() = default;
    // Keeps the month only when it lies in 1...12.
    IdentificationContext(std::optional<PhotoLocation> location, std::optional<std::int64_t> month)
        : location(location),
          month(month && *month >= 1 && *month <= 12 ? month : std::nullopt) {}

    static IdentificationContext unknown() { return {}; }
    bool operator==(const IdentificationContext&) const = default;
};

}  // namespace talonby
