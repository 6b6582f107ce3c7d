#pragma once
// Where a photograph was taken: latitude and longitude in degrees.
#include <optional>

namespace talonby {

class PropertyDictionary;

struct PhotoLocation {
    double latitude = 0;
    double longitude = 0;
    bool operator==(const PhotoLocation&) const = default;

    // The validating initializer: nothing when a coordinate is not finite, the latitude's
    // magnitude exceeds 90 or the longitude's exceeds 180 (the bounds themselves are valid).
    static std::optional<PhotoLocation> make(double latitude, double longitude);

    // From a GPS part of image properties: Latitude and Longitude must be numbers; LatitudeRef
    // (default "N") and LongitudeRef (default "E") are upper-cased, and exactly "S" or "W" flips
    // the sign of its coordinate. Then validated as `make`.
    static std::optional<PhotoLocation> fromGPSDictionary(const PropertyDictionary& gps);
    // From an image's properties: their GPS part, when it is a dictionary. Reading them from a
    // file is the media's (PhotoLocationSurveyor::location).
    static std::optional<PhotoLocation> from(const PropertyDictionary& properties);
};

}  // namespace talonby
