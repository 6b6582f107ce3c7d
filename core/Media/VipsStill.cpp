#include "Media/VipsStill.h"

#include <cstring>
#include <mutex>
#include <string_view>

#include <vips/vips.h>

#include "Media/JpegCompleteness.h"

namespace talonby::VipsStill {
namespace {

void silence(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

bool initialise() {
    static bool ok = [] {
        if (VIPS_INIT("talonby") != 0) return false;
        // Files change between calls: never hand back a cached load.
        vips_cache_set_max(0);
        // Nothing is logged.
        g_log_set_handler("VIPS", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE |
                                                              G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG),
                          silence, nullptr);
        return true;
    }();
    return ok;
}

}  // namespace

bool ready() { return initialise(); }

namespace {

struct Unref {
    void operator()(VipsImage* image) const {
        if (image) g_object_unref(image);
    }
};
using ImagePtr = std::unique_ptr<VipsImage, Unref>;

template <class F>
ImagePtr step(const ImagePtr& in, F&& op) {
    VipsImage* out = nullptr;
    if (!in || op(in.get(), &out) != 0) {
        if (out) g_object_unref(out);
        vips_error_clear();
        return nullptr;
    }
    return ImagePtr(out);
}

// 8-bit sRGB, three bands, alpha laid over black, then copied out.
std::optional<Image> toImage(ImagePtr img) {
    if (!img) return std::nullopt;
    if (vips_image_hasalpha(img.get()))
        img = step(img, [](VipsImage* in, VipsImage** out) { return vips_flatten(in, out, nullptr); });
    if (img && (img->Type != VIPS_INTERPRETATION_sRGB || img->Bands != 3))
        img = step(img, [](VipsImage* in, VipsImage** out) {
            return vips_colourspace(in, out, VIPS_INTERPRETATION_sRGB, nullptr);
        });
    if (img && img->BandFmt == VIPS_FORMAT_USHORT)
        img = step(img, [](VipsImage* in, VipsImage** out) { return vips_rshift_const1(in, out, 8, nullptr); });
    if (img && img->BandFmt != VIPS_FORMAT_UCHAR)
        img = step(img, [](VipsImage* in, VipsImage** out) { return vips_cast_uchar(in, out, nullptr); });
    if (img && img->Bands > 3)
        img = step(img, [](VipsImage* in, VipsImage** out) { return vips_extract_band(in, out, 0, "n", 3, nullptr); });
    if (!img || img->Bands != 3) return std::nullopt;

    std::size_t size = 0;
    void* bytes = vips_image_write_to_memory(img.get(), &size);  // runs the whole pipeline
    if (!bytes) {
        vips_error_clear();
        return std::nullopt;
    }
    Image out;
    out.width = img->Xsize;
    out.height = img->Ysize;
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    if (size == static_cast<std::size_t>(out.width) * out.height * 3) out.rgb.assign(p, p + size);
    g_free(bytes);
    if (out.rgb.empty()) return std::nullopt;
    return out;
}

ImagePtr fromImage(const Image& image) {
    if (image.empty() || image.rgb.size() != static_cast<std::size_t>(image.width) * image.height * 3)
        return nullptr;
    // Wraps the caller's pixels; the result must be used while `image` lives.
    VipsImage* v = vips_image_new_from_memory(image.rgb.data(), image.rgb.size(), image.width,
                                              image.height, 3, VIPS_FORMAT_UCHAR);
    if (!v) vips_error_clear();
    return ImagePtr(v);
}

}  // namespace

std::optional<Format> format(const std::filesystem::path& file) {
    if (!initialise()) return std::nullopt;
    const char* loader = vips_foreign_find_load(file.c_str());
    if (!loader) {
        vips_error_clear();
        return std::nullopt;
    }
    const std::string_view name(loader);
    if (name == "VipsForeignLoadJpegFile") return Format::jpeg;
    if (name == "VipsForeignLoadPngFile") return Format::png;
    if (name == "VipsForeignLoadTiffFile") return Format::tiff;
    if (name == "VipsForeignLoadWebpFile") return Format::webp;
    if (name == "VipsForeignLoadHeifFile") return Format::heif;
    return std::nullopt;
}

std::optional<Dimensions> dimensions(const std::filesystem::path& file) {
    if (!format(file)) return std::nullopt;
    ImagePtr img(vips_image_new_from_file(file.c_str(), nullptr));
    if (!img) {
        vips_error_clear();
        return std::nullopt;
    }
    return Dimensions{img->Xsize, img->Ysize};
}

std::optional<Image> load(const std::filesystem::path& file, int width, int height) {
    const auto kind = format(file);
    if (!kind || width < 1 || height < 1) return std::nullopt;
    // A JPEG is read only when every row of MCUs is there (the last perhaps in part), with or
    // without its end marker; without one, the loader is told not to stop at the missing marker.
    // (libvips's own truncation test cannot tell the cases apart, and does not always notice a
    // cut file, nor at all one given an end marker after the cut.)
    VipsFailOn failOn = VIPS_FAIL_ON_TRUNCATED;
    if (*kind == Format::jpeg) {
        if (!JpegCompleteness::hasEveryRow(file)) return std::nullopt;
        if (!JpegCompleteness::endsWithEndMarker(file)) failOn = VIPS_FAIL_ON_NONE;
    }
    VipsImage* out = nullptr;
    if (vips_thumbnail(file.c_str(), &out, width, "height", height, "size", VIPS_SIZE_FORCE,
                       "no_rotate", TRUE, "fail_on", failOn, nullptr) != 0) {
        if (out) g_object_unref(out);
        vips_error_clear();
        return std::nullopt;
    }
    return toImage(ImagePtr(out));
}

std::optional<Dimensions> dimensions(const void* data, std::size_t size) {
    if (!initialise() || !data || size == 0) return std::nullopt;
    const char* loader = vips_foreign_find_load_buffer(data, size);
    if (!loader || (std::string_view(loader) != "VipsForeignLoadJpegBuffer" &&
                    std::string_view(loader) != "VipsForeignLoadTiffBuffer")) {
        vips_error_clear();
        return std::nullopt;
    }
    ImagePtr img(vips_image_new_from_buffer(data, size, "", nullptr));
    if (!img) {
        vips_error_clear();
        return std::nullopt;
    }
    return Dimensions{img->Xsize, img->Ysize};
}

std::optional<Image> load(const void* data, std::size_t size, int width, int height) {
    if (!dimensions(data, size) || width < 1 || height < 1) return std::nullopt;
    VipsFailOn failOn = VIPS_FAIL_ON_TRUNCATED;
    const auto* bytes = static_cast<const unsigned char*>(data);
    const bool jpeg = size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8;
    if (jpeg) {
        if (!JpegCompleteness::hasEveryRow(data, size)) return std::nullopt;
        if (!JpegCompleteness::endsWithEndMarker(data, size)) failOn = VIPS_FAIL_ON_NONE;
    }
    VipsImage* out = nullptr;
    if (vips_thumbnail_buffer(const_cast<void*>(data), size, &out, width, "height", height, "size",
                              VIPS_SIZE_FORCE, "no_rotate", TRUE, "fail_on", failOn, nullptr) != 0) {
        if (out) g_object_unref(out);
        vips_error_clear();
        return std::nullopt;
    }
    return toImage(ImagePtr(out));
}

std::optional<Image> resized(const Image& image, int width, int height) {
    if (!initialise() || width < 1 || height < 1) return std::nullopt;
    if (image.width == width && image.height == height) return image;
    ImagePtr in = fromImage(image);
    const double hscale = static_cast<double>(width) / image.width;
    const double vscale = static_cast<double>(height) / image.height;
    ImagePtr out = step(in, [&](VipsImage* i, VipsImage** o) {
        return vips_resize(i, o, hscale, "vscale", vscale, "kernel", VIPS_KERNEL_LANCZOS3, nullptr);
    });
    // Rounding inside the resampler may leave a side one pixel off: trim or extend the edge.
    if (out && (out->Xsize != width || out->Ysize != height))
        out = step(out, [&](VipsImage* i, VipsImage** o) {
            return vips_embed(i, o, 0, 0, width, height, "extend", VIPS_EXTEND_COPY, nullptr);
        });
    return toImage(std::move(out));
}

std::optional<Image> oriented(const Image& image, std::uint32_t orientation) {
    if (!initialise()) return std::nullopt;
    if (orientation < 2 || orientation > 8) return image;
    ImagePtr in = fromImage(image);
    ImagePtr copy = step(in, [](VipsImage* i, VipsImage** out) { return vips_copy(i, out, nullptr); });
    if (!copy) return std::nullopt;
    vips_image_set_int(copy.get(), VIPS_META_ORIENTATION, static_cast<int>(orientation));
    return toImage(step(copy, [](VipsImage* i, VipsImage** out) { return vips_autorot(i, out, nullptr); }));
}

}  // namespace talonby::VipsStill
