/*
 * Opens the file through ExivImage, reads its metadata, then picks among exiv2's previews the JPEG
 * or TIFF one with the most pixels. That preview's bytes are copied out with the stated size and
 * the EXIF orientation. Any failure or exception gives nothing.
 */
#include "Media/EmbeddedPreview.h"

#include "Media/ExivImage.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace talonby::EmbeddedPreview {
namespace {

// Previews larger than this are not a camera's (a damaged length field): left alone.
constexpr std::uint32_t maxPreviewBytes = 64u << 20;

std::uint32_t orientationOf(const Exiv2::ExifData& exif) {
    auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    // A missing tag, or one with no values, counts as upright.
    if (it == exif.end() || it->count() < 1) return 1;
    const long code = it->toLong(0);
    return code >= 1 && code <= 8 ? static_cast<std::uint32_t>(code) : 1;
}

}  // namespace

std::optional<Preview> largest(const std::filesystem::path& file) {
    try {
        auto image = ExivImage::open(file);
        if (!image) return std::nullopt;
        image->readMetadata();
        Exiv2::PreviewManager manager(*image);
        const Exiv2::PreviewPropertiesList list = manager.getPreviewProperties();
        const Exiv2::PreviewProperties* best = nullptr;
        for (const auto& p : list) {
            if (p.mimeType_ != "image/jpeg" && p.mimeType_ != "image/tiff") continue;
            // Empty previews and ones over 64 MiB are skipped.
            if (p.size_ == 0 || p.size_ > maxPreviewBytes) continue;
            // Widened before multiplying so two large sides cannot wrap the product.
            const std::uint64_t pixels = std::uint64_t{p.width_} * p.height_;
            const std::uint64_t bestPixels = best ? std::uint64_t{best->width_} * best->height_ : 0;
            // Example: two 1920×1080 previews of 500000 and 700000 bytes tie on pixels, so the
            // 700000-byte one wins.
            if (!best || pixels > bestPixels || (pixels == bestPixels && p.size_ > best->size_)) best = &p;
        }
        if (!best) return std::nullopt;
        Exiv2::PreviewImage picture = manager.getPreviewImage(*best);
        if (picture.size() == 0 || picture.pData() == nullptr) return std::nullopt;
        Preview out;
        out.data.assign(picture.pData(), picture.pData() + picture.size());
        out.width = static_cast<int>(best->width_);
        out.height = static_cast<int>(best->height_);
        // Uses the EXIF data loaded by readMetadata above.
        out.orientation = orientationOf(image->exifData());
        return out;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace talonby::EmbeddedPreview

#pragma GCC diagnostic pop
