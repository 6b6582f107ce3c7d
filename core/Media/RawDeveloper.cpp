#include "Media/RawDeveloper.h"

#include <algorithm>
#include <memory>

#include <libraw/libraw.h>

#include "Coding/DecodeBudget.h"
#include "Coding/DecodeError.h"
#include "Files/RegularFile.h"
#include "Media/EmbeddedPreview.h"
#include "Media/ImageDecoder.h"
#include "Media/VipsStill.h"
#include "Util/UniqueFd.h"

namespace talonby::RawDeveloper {
namespace {

// LibRaw's flip code as an EXIF orientation code.
std::uint32_t orientationOfFlip(int flip) {
    switch (flip) {
    case 1: return 2;
    case 2: return 4;
    case 3: return 3;
    case 4: return 5;
    case 5: return 8;
    case 6: return 6;
    case 7: return 7;
    default: return 1;
    }
}

struct ProcessedImage {
    void operator()(libraw_processed_image_t* p) const { LibRaw::dcraw_clear_mem(p); }
};
using ProcessedPtr = std::unique_ptr<libraw_processed_image_t, ProcessedImage>;

// An 8-bit bitmap from LibRaw as RGB (gray expanded).
std::optional<Image> bitmapOf(const libraw_processed_image_t& p) {
    if (p.type != LIBRAW_IMAGE_BITMAP || p.bits != 8 || (p.colors != 3 && p.colors != 1) ||
        p.width == 0 || p.height == 0)
        return std::nullopt;
    const std::size_t pixels = static_cast<std::size_t>(p.width) * p.height;
    if (p.data_size < pixels * p.colors) return std::nullopt;
    Image img;
    img.width = p.width;
    img.height = p.height;
    if (p.colors == 3) {
        img.rgb.assign(p.data, p.data + pixels * 3);
    } else {
        img.rgb.resize(pixels * 3);
        for (std::size_t i = 0; i < pixels; ++i) img.rgb[i * 3] = img.rgb[i * 3 + 1] = img.rgb[i * 3 + 2] = p.data[i];
    }
    return img;
}

// The embedded preview, upright and scaled, when it is at least maxDimension on its longer side.
std::optional<Image> fromPreview(LibRaw& raw, std::int64_t maxDimension, std::uint32_t orientation) {
    if (raw.unpack_thumb() != LIBRAW_SUCCESS) return std::nullopt;
    int err = 0;
    ProcessedPtr thumb(raw.dcraw_make_mem_thumb(&err));
    if (!thumb) return std::nullopt;
    if (thumb->type == LIBRAW_IMAGE_JPEG) {
        auto dims = VipsStill::dimensions(thumb->data, thumb->data_size);
        if (!dims || std::max(dims->width, dims->height) < maxDimension) return std::nullopt;
        auto size = ImageDecoder::downsampledSize(dims->width, dims->height, maxDimension);
        auto img = VipsStill::load(thumb->data, thumb->data_size, size.width, size.height);
        return img ? VipsStill::oriented(*img, orientation) : std::nullopt;  // else developed from the raw data
    }
    auto bitmap = bitmapOf(*thumb);
    if (!bitmap || std::max(bitmap->width, bitmap->height) < maxDimension) return std::nullopt;
    auto size = ImageDecoder::downsampledSize(bitmap->width, bitmap->height, maxDimension);
    auto img = VipsStill::resized(*bitmap, size.width, size.height);
    return img ? VipsStill::oriented(*img, orientation) : std::nullopt;
}

// LibRaw's answers that mean it does not know this camera's raw data (a body newer than the
// library, a compression it lacks), as against data that is damaged or cut short.
bool isRefusal(int code) {
    return code == LIBRAW_FILE_UNSUPPORTED || code == LIBRAW_NOT_IMPLEMENTED ||
           code == LIBRAW_REQUEST_FOR_NONEXISTENT_IMAGE;
}

// The largest preview the camera stored, upright and scaled (never enlarged).
Expected<Image> fromEmbeddedPreview(const std::filesystem::path& file, std::int64_t maxDimension) {
    auto preview = EmbeddedPreview::largest(file);
    if (!preview) return DecodeError::unreadable();
    auto dims = VipsStill::dimensions(preview->data.data(), preview->data.size());
    if (!dims) return DecodeError::unreadable();
    auto size = ImageDecoder::downsampledSize(dims->width, dims->height, maxDimension);
    auto img = VipsStill::load(preview->data.data(), preview->data.size(), size.width, size.height);
    if (!img) return img.error();
    if (auto upright = VipsStill::oriented(*img, preview->orientation)) return std::move(*upright);
    return DecodeError::unreadable();
}

// What LibRaw allocates by the size of the raw data it has opened, developing it at the size it
// was opened for: the raw data (a sample a pixel on a colour filter array, four otherwise), the
// image of four samples a pixel it develops into, and the 8-bit picture it writes out with our
// copy of it.
std::uint64_t need(const LibRaw& raw) {
    const auto& sizes = raw.imgdata.sizes;
    const std::uint64_t rawPixels = std::uint64_t{sizes.raw_width} * sizes.raw_height;
    const std::uint64_t pixels = std::uint64_t{sizes.iwidth} * sizes.iheight;
    return rawPixels * (raw.imgdata.idata.filters ? 2 : 8) + pixels * 8 + pixels * 3 * 2;
}

struct Development {
    std::optional<Image> image;
    bool refused = false;   // LibRaw does not know the raw data (rather than finding it damaged)
    bool tooLarge = false;  // developing it would need more memory than the decode budget
};

Development developWithLibRaw(const std::filesystem::path& path, std::int64_t maxDimension) {
    // LibRaw opens the file by name: it is given the regular file held open here, so that a FIFO
    // or device standing at the path is refused rather than waited on.
    const UniqueFd held = RegularFile::open(path);
    if (!held.valid()) return {};
    const std::string file = RegularFile::nameOf(held.get());
    // Given back only once LibRaw, declared after it, has let go of what it allocated.
    std::optional<DecodeBudget::Share> share;
    // LibRaw's own callbacks would print; ours only notes that the raw data ran short or was
    // damaged, and such a file gives nothing rather than a partly filled picture.
    auto raw = std::make_unique<LibRaw>(LIBRAW_OPIONS_NO_MEMERR_CALLBACK);
    bool dataError = false;
    raw->set_dataerror_handler([](void* flag, const char*, const int) { *static_cast<bool*>(flag) = true; },
                               &dataError);
    libraw_output_params_t& params = raw->imgdata.params;
    params.use_camera_wb = 1;
    params.output_color = 1;  // sRGB
    params.output_bps = 8;
    // Half size is fixed when the file is opened: assume it, and open again at full size when
    // half would fall short of the asked size.
    params.half_size = 1;
    if (int rc = raw->open_file(file.c_str()); rc != LIBRAW_SUCCESS) return {std::nullopt, isRefusal(rc)};
    const std::uint32_t orientation = orientationOfFlip(raw->imgdata.sizes.flip);

    if (auto preview = fromPreview(*raw, maxDimension, orientation)) return {std::move(preview)};

    const int longer = std::max<int>(raw->imgdata.sizes.width, raw->imgdata.sizes.height);
    if (longer / 2 < maxDimension) {
        raw->recycle();
        params.half_size = 0;
        if (int rc = raw->open_file(file.c_str()); rc != LIBRAW_SUCCESS) return {std::nullopt, isRefusal(rc)};
    }
    share = DecodeBudget::shared().get()->take(need(*raw));
    if (!share) return {std::nullopt, false, true};
    dataError = false;
    if (int rc = raw->unpack(); rc != LIBRAW_SUCCESS) return {std::nullopt, isRefusal(rc)};
    if (dataError || raw->dcraw_process() != LIBRAW_SUCCESS) return {};
    int err = 0;
    ProcessedPtr developed(raw->dcraw_make_mem_image(&err));
    if (!developed) return {};
    auto image = bitmapOf(*developed);  // already upright
    developed.reset();
    raw.reset();
    if (!image) return {};
    auto size = ImageDecoder::downsampledSize(image->width, image->height, maxDimension);
    return {VipsStill::resized(*image, size.width, size.height)};
}

}  // namespace

Expected<Image> develop(const std::filesystem::path& file, std::int64_t maxDimension) {
    Development d = developWithLibRaw(file, maxDimension);
    if (d.image) return std::move(*d.image);
    if (d.tooLarge) return DecodeError::tooLarge();
    if (d.refused) return fromEmbeddedPreview(file, maxDimension);
    return DecodeError::unreadable();
}

}  // namespace talonby::RawDeveloper
