#include "Media/ImageDecoder.h"

#include <algorithm>
#include <cmath>

#include "Coding/DecodeError.h"
#include "Coding/StillFile.h"
#include "Files/FileNames.h"
#include "Files/Shots.h"
#include "Media/ImageProperties.h"
#include "Media/PhotoDate.h"
#include "Media/PhotoQualityMeter.h"
#include "Media/RawDeveloper.h"
#include "Media/VipsStill.h"
#include "Models/PhotoLocation.h"

namespace talonby::ImageDecoder {
namespace {

// The orientation code of the properties: a number that is exactly a 32-bit unsigned integer,
// taken without a range test; 1 otherwise.
std::uint32_t orientationOf(const std::optional<PropertyDictionary>& properties) {
    if (!properties) return 1;
    auto n = properties->number(ImagePropertyKey::orientation);
    if (!n || !(*n >= 0) || *n > 4294967295.0 || std::floor(*n) != *n) return 1;
    return static_cast<std::uint32_t>(*n);
}

// Location, capture day and capture second from the properties (all absent without them).
void readProperties(const std::optional<PropertyDictionary>& properties, PhotoMetadata& metadata) {
    if (!properties) return;
    if (!properties->empty())
        if (const PropertyDictionary* gps = properties->dictionary(ImagePropertyKey::gpsDictionary))
            metadata.location = PhotoLocation::fromGPSDictionary(*gps);
    metadata.captureDate = PhotoDate::dateString(*properties);
    metadata.captureSecond = PhotoDate::captureSecond(*properties);
}

Expected<Decoded> decodeRAW(const std::filesystem::path& file, std::int64_t maxDimension, bool measureQuality) {
    auto properties = ImageDecoder::properties(file);
    auto image = RawDeveloper::develop(file, maxDimension);
    if (!image) return image.error();
    Decoded out{std::move(*image), PhotoMetadata::unknown()};
    if (measureQuality) out.metadata.quality = PhotoQualityMeter::measure(out.image, properties ? &*properties : nullptr);
    out.metadata.orientation = 1;  // developed upright
    readProperties(properties, out.metadata);
    return out;
}

// A still through libvips (a JPEG decoded by libjpeg), its file opened once: the format told
// from the bytes read first, the metadata read once, the image decoded once.
Expected<Decoded> decodeStill(const std::filesystem::path& path, std::int64_t maxDimension, bool measureQuality) {
    auto file = StillFile::open(path);
    if (!file) return DecodeError::unreadable();
    const auto format = VipsStill::format(file->head().data(), file->head().size());
    if (!format) return DecodeError::unreadable();
    auto properties = ImageProperties::read(*file);
    // libheif applies a HEIF file's own rotation and mirroring: its pixels come upright.
    const std::uint32_t orientation = *format == VipsStill::Format::heif ? 1 : orientationOf(properties);

    Decoded out{Image{}, PhotoMetadata::unknown()};
    auto fit = [maxDimension](VipsStill::Dimensions stored) {
        const Size s = downsampledSize(stored.width, stored.height, maxDimension);
        return VipsStill::Dimensions{s.width, s.height};
    };
    if (measureQuality) {
        auto full = VipsStill::load(*file, *format, [](VipsStill::Dimensions stored) { return stored; });
        if (!full) return full.error();
        out.metadata.quality = PhotoQualityMeter::measure(*full, properties ? &*properties : nullptr);
        const auto target = fit({full->width, full->height});
        if (target.width != full->width || target.height != full->height) {
            auto small = VipsStill::resized(*full, target.width, target.height);
            out.image = small ? std::move(*small) : std::move(*full);  // a failed downscale keeps full size
        } else {
            out.image = std::move(*full);
        }
    } else {
        auto image = VipsStill::load(*file, *format, fit);
        if (!image) return image.error();
        out.image = std::move(*image);
    }
    out.metadata.orientation = orientation;
    readProperties(properties, out.metadata);
    return out;
}

}  // namespace

Size downsampledSize(int width, int height, std::int64_t maxDimension) {
    if (width <= 0 || height <= 0) return {std::max(width, 0), std::max(height, 0)};
    const double m = static_cast<double>(maxDimension);
    const double s = std::min({1.0, m / width, m / height});
    auto side = [s](int v) { return std::max(1, static_cast<int>(std::round(v * s))); };
    return {side(width), side(height)};
}

std::optional<PropertyDictionary> properties(const std::filesystem::path& file) {
    return ImageProperties::read(file);
}

Expected<Decoded> decode(const std::filesystem::path& file, std::int64_t maxDimension, bool measureQuality) {
    try {
        if (Shots::rawExtensions().count(FileNames::lowerExtension(file.filename().string()))) return decodeRAW(file, maxDimension, measureQuality);
        return decodeStill(file, maxDimension, measureQuality);
    } catch (...) {  // an allocation that fails on an absurd image size
        return DecodeError::unreadable();
    }
}

Expected<OrientedImage> decodeCGImage(const std::filesystem::path& file, std::int64_t maxDimension) {
    auto decoded = decode(file, maxDimension, false);
    if (!decoded) return decoded.error();
    return OrientedImage{std::move(decoded->image), decoded->metadata.orientation};
}

}  // namespace talonby::ImageDecoder
