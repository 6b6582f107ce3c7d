#include "Models/PhotoLocation.h"

#include <cmath>
#include <string>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "Models/PropertyDictionary.h"

namespace talonby {
namespace {

// The reference text under `key` upper-cased (Unicode, no locale), or `fallback` when the key
// is missing or holds something other than text.
std::string reference(const PropertyDictionary& gps, std::string_view key, const char* fallback) {
    const std::string* text = gps.text(key);
    if (!text) return fallback;
    std::string upper;
    icu::UnicodeString::fromUTF8(*text).toUpper(icu::Locale::getRoot()).toUTF8String(upper);
    return upper;
}

}  // namespace

std::optional<PhotoLocation> PhotoLocation::make(double latitude, double longitude) {
    if (!std::isfinite(latitude) || std::fabs(latitude) > 90) return std::nullopt;
    if (!std::isfinite(longitude) || std::fabs(longitude) > 180) return std::nullopt;
    return PhotoLocation{latitude, longitude};
}

std::optional<PhotoLocation> PhotoLocation::fromGPSDictionary(const PropertyDictionary& gps) {
    auto latitude = gps.number(ImagePropertyKey::gpsLatitude);
    auto longitude = gps.number(ImagePropertyKey::gpsLongitude);
    if (!latitude || !longitude) return std::nullopt;
    double lat = *latitude, lon = *longitude;
    if (reference(gps, ImagePropertyKey::gpsLatitudeRef, "N") == "S") lat = -lat;
    if (reference(gps, ImagePropertyKey::gpsLongitudeRef, "E") == "W") lon = -lon;
    return make(lat, lon);
}

std::optional<PhotoLocation> PhotoLocation::from(const PropertyDictionary& properties) {
    const PropertyDictionary* gps = properties.dictionary(ImagePropertyKey::gpsDictionary);
    return gps ? fromGPSDictionary(*gps) : std::nullopt;
}

}  // namespace talonby
