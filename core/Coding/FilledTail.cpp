#include "Coding/FilledTail.h"

#include <webp/decode.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "Coding/DecodeBudget.h"
#include "Coding/WebpChunks.h"

namespace talonby::FilledTail {
namespace {

// The run of zero bytes at the end of a HEIF item's data that no encoder leaves (the header).
constexpr std::uint64_t heifRun = 16;
// The bytes a WebP's decoder may leave unread at the end of its data (an encoder flushes 2 or 3
// more than it needs), and the run of zero bytes that makes the test decode worth its while.
constexpr std::uint64_t webpSlack = 8;

bool anyEndsInZeros(const StillFile& file, const std::vector<HeifItems::CodedItem>& items) {
    return std::any_of(items.begin(), items.end(),
                       [&](const auto& item) { return zerosAtEnd(file, item.extents, heifRun) >= heifRun; });
}

// The width and height the first bytes of VP8 or VP8L data state (a lossy key frame's start
// code and sizes, a lossless image's signature byte and sizes less one, 14 bits each).
std::optional<std::pair<std::uint64_t, std::uint64_t>> pictureSize(const StillFile& file, const WebpChunks::ImageData& image) {
    unsigned char b[10];
    if (image.extent.length < sizeof b || file.readAt(image.extent.offset, b, sizeof b) != static_cast<long>(sizeof b))
        return std::nullopt;
    if (image.lossless) {
        if (b[0] != 0x2f) return std::nullopt;
        const std::uint32_t bits = b[1] | std::uint32_t{b[2]} << 8 | std::uint32_t{b[3]} << 16 | std::uint32_t{b[4]} << 24;
        return std::pair<std::uint64_t, std::uint64_t>{(bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1};
    }
    if (b[3] != 0x9d || b[4] != 0x01 || b[5] != 0x2a) return std::nullopt;
    return std::pair<std::uint64_t, std::uint64_t>{(b[6] | b[7] << 8) & 0x3fff, (b[8] | b[9] << 8) & 0x3fff};
}

// Whether libwebp decodes the image whose VP8 or VP8L data are the first `size` bytes of
// `data`, into a picture of at most 16 x 16 pixels.
bool decodes(const std::vector<std::uint8_t>& data, std::size_t size) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config) || WebPGetFeatures(data.data(), size, &config.input) != VP8_STATUS_OK)
        return false;
    config.options.use_scaling = 1;
    config.options.scaled_width = std::min(config.input.width, 16);
    config.options.scaled_height = std::min(config.input.height, 16);
    config.options.bypass_filtering = 1;
    config.options.no_fancy_upsampling = 1;
    config.output.colorspace = MODE_RGB;
    const bool ok = WebPDecode(data.data(), size, &config) == VP8_STATUS_OK;
    WebPFreeDecBuffer(&config.output);
    return ok;
}

}  // namespace

std::uint64_t zerosAtEnd(const StillFile& file, const std::vector<FileExtent>& extents, std::uint64_t most) {
    std::uint64_t zeros = 0;
    for (auto extent = extents.rbegin(); extent != extents.rend() && zeros < most; ++extent) {
        unsigned char bytes[64];
        const std::size_t want = static_cast<std::size_t>(std::min({extent->length, most - zeros, std::uint64_t{sizeof bytes}}));
        if (want == 0) continue;
        if (extent->end() < want || file.readAt(extent->end() - want, bytes, want) != static_cast<long>(want)) break;
        std::size_t k = want;
        while (k > 0 && bytes[k - 1] == 0) --k;
        zeros += want - k;
        if (k > 0 || want < extent->length) break;
    }
    return std::min(zeros, most);
}

bool heif(const StillFile& file, const HeifItems::Items& items) {
    return anyEndsInZeros(file, HeifItems::images(items).primary);
}

bool heifThumbnail(const StillFile& file, const HeifItems::Items& items) {
    const auto thumbnails = HeifItems::images(items).thumbnails;
    return std::any_of(thumbnails.begin(), thumbnails.end(), [&](const auto& coded) { return anyEndsInZeros(file, coded); });
}

bool webp(const StillFile& file) {
    const auto image = WebpChunks::imageData(file);
    if (!image || image->extent.length <= webpSlack || zerosAtEnd(file, {image->extent}, webpSlack) < webpSlack)
        return false;
    const std::uint64_t length = image->extent.length;
    const auto size = pictureSize(file, *image);
    if (!size) return false;
    // The data, and what the decoder allocates by the image's size: a lossless image's whole
    // picture, a lossy one's rows of macroblocks.
    const auto [w, h] = *size;
    const auto share = DecodeBudget::shared().get()->take(length + (image->lossless ? w * h * 4 : w * 1024));
    if (!share) return false;
    std::vector<std::uint8_t> data(static_cast<std::size_t>(length));
    if (file.readAt(image->extent.offset, data.data(), data.size()) != static_cast<long>(data.size())) return false;
    return decodes(data, data.size() - webpSlack);
}

}  // namespace talonby::FilledTail
