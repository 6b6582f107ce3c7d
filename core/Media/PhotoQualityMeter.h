#pragma once
// Measures the technical quality of a decoded photograph on a 6 x 6 grid of sample squares:
// local contrast (sharpness), mean gray level, clipped highlights and shadows, and the ISO speed
// from the image's EXIF part. Gray levels are 8-bit Rec. 601 luma (0 = black).
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "Media/PhotoQuality.h"
#include "Models/Image.h"
#include "Models/PropertyDictionary.h"

namespace talonby {

enum class QualityTag { soft, verySoft, highISO, underexposed, overexposed, clipped };

namespace quality_tag {
std::string_view storedText(QualityTag tag);  // the case name
std::string_view label(QualityTag tag);       // "Soft", "Very soft", ...
// Exact, case-sensitive match with a stored text; anything else gives no tag.
std::optional<QualityTag> fromStoredText(std::string_view text);
const std::vector<QualityTag>& allCases();
}  // namespace quality_tag

// The verdicts of a measurement, in the order: softness, ISO, exposure, clipping.
std::vector<QualityTag> tags(const PhotoQuality& quality);

namespace PhotoQualityMeter {

// Never fails: an image smaller than 8 pixels on a side measures as zeros (with the ISO).
PhotoQuality measure(const Image& image, const PropertyDictionary* properties);

// The ISO speed: the first entry of the EXIF part's ISOSpeedRatings list, or the value itself
// when it is a single number; nothing otherwise.
std::optional<std::int64_t> iso(const PropertyDictionary* properties);

// The side of the sample squares for an image whose shorter side is `shorterSide`.
int sampleSide(int shorterSide);

}  // namespace PhotoQualityMeter
}  // namespace talonby
