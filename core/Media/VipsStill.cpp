#include "Media/VipsStill.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

#include <vips/vips.h>

#include "Coding/DecodeBudget.h"
#include "Coding/DecodeError.h"
#include "Coding/FileTypeBox.h"
#include "Coding/FilledTail.h"
#include "Coding/HeifCodedSize.h"
#include "Coding/HeifItems.h"
#include "Coding/JpegCompleteness.h"
#include "Coding/PngDataFloor.h"
#include "Coding/PngRows.h"
#include "Media/BandShrink.h"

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

// 8-bit sRGB, three bands, alpha laid over black, as steps still to be computed; nothing when a
// step cannot be made.
ImagePtr rgb8(ImagePtr img) {
    if (!img) return nullptr;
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
    if (!img || img->Bands != 3) return nullptr;
    return img;
}

// The same, copied out.
std::optional<Image> toImage(ImagePtr img) {
    img = rgb8(std::move(img));
    if (!img) return std::nullopt;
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

namespace {

// libjpeg's shrink on load for a thumbnail of `target` (as libvips's thumbnail picks it): a block
// shrink to a little above the target, leaving at least a factor of two to the resampler.
int jpegShrink(int width, int height, Dimensions target) {
    if (target.width < 1 || target.height < 1) return 1;
    const double shrink = std::min(static_cast<double>(width) / target.width,
                                   static_cast<double>(height) / target.height);
    return shrink >= 16 ? 8 : shrink >= 8 ? 4 : shrink >= 4 ? 2 : 1;
}

// Decoded JPEG pixels at exactly `target`, as libvips's thumbnail resamples an image shrunk on
// load: CMYK turned into sRGB first, then both sides resampled with its high-quality filter.
std::optional<Image> fitted(ImagePtr img, Dimensions target) {
    if (!img || target.width < 1 || target.height < 1) return std::nullopt;
    if (img->Bands == 4)
        img = step(img, [](VipsImage* in, VipsImage** out) {
            return vips_colourspace(in, out, VIPS_INTERPRETATION_sRGB, nullptr);
        });
    if (img && (img->Xsize != target.width || img->Ysize != target.height)) {
        const double hscale = static_cast<double>(target.width) / img->Xsize;
        const double vscale = static_cast<double>(target.height) / img->Ysize;
        img = step(img, [&](VipsImage* in, VipsImage** out) {
            return vips_resize(in, out, hscale, "vscale", vscale, "kernel", VIPS_KERNEL_LANCZOS3, nullptr);
        });
        // Rounding inside the resampler may leave a side one pixel off: trim or extend the edge.
        if (img && (img->Xsize != target.width || img->Ysize != target.height))
            img = step(img, [&](VipsImage* in, VipsImage** out) {
                return vips_embed(in, out, 0, 0, target.width, target.height, "extend", VIPS_EXTEND_COPY, nullptr);
            });
    }
    return toImage(std::move(img));
}

// Decoded JPEG samples as a libvips image over them (valid while `pixels` lives).
ImagePtr wrap(const JpegCompleteness::Pixels& pixels) {
    VipsImage* raw = vips_image_new_from_memory(pixels.samples.data(), pixels.samples.size(), pixels.width,
                                                pixels.height, pixels.bands, VIPS_FORMAT_UCHAR);
    if (!raw) {
        vips_error_clear();
        return nullptr;
    }
    ImagePtr img(raw);
    if (pixels.bands != 4) return img;
    img = step(img, [](VipsImage* in, VipsImage** out) {
        return vips_copy(in, out, "interpretation", VIPS_INTERPRETATION_CMYK, nullptr);
    });
    if (img && !pixels.iccProfile.empty())
        vips_image_set_blob_copy(img.get(), VIPS_META_ICC_NAME, pixels.iccProfile.data(), pixels.iccProfile.size());
    return img;
}

template <class Decode>
Expected<Image> loadJpeg(Decode&& decode, const SizeFor& sizeFor) {
    Dimensions stored, target;
    int shrink = 1;
    auto pixels = decode([&](int width, int height) {
        stored = {width, height};
        target = sizeFor(stored);
        shrink = jpegShrink(width, height, target);
        return shrink;
    });
    if (!pixels) return pixels.error();
    ImagePtr img = wrap(*pixels);
    // libjpeg rounds a reduced size up, giving the last column and row of blocks in part; the
    // loader of libvips leaves that part out, and so does this.
    const int width = stored.width / shrink, height = stored.height / shrink;
    if (img && width >= 1 && height >= 1 && (width < img->Xsize || height < img->Ysize))
        img = step(img, [&](VipsImage* in, VipsImage** out) {
            return vips_extract_area(in, out, 0, 0, std::min(width, in->Xsize), std::min(height, in->Ysize), nullptr);
        });
    if (auto image = fitted(std::move(img), target)) return std::move(*image);
    return DecodeError::unreadable();
}

// The bytes of a picture delivered at `target` (8-bit RGB).
std::uint64_t delivered(Dimensions target) {
    return static_cast<std::uint64_t>(std::max(target.width, 0)) * static_cast<std::uint64_t>(std::max(target.height, 0)) * 3;
}

// A picture shrunk as it was decoded (BandShrink) at exactly `target`, resampled as libvips's
// thumbnail resamples what it has shrunk.
Expected<Image> fittedShrunk(Image& shrunk, Dimensions target) {
    if (shrunk.width == target.width && shrunk.height == target.height) return std::move(shrunk);
    if (auto image = fitted(fromImage(shrunk), target)) return std::move(*image);
    return DecodeError::unreadable();
}

// A PNG at exactly the size `sizeFor` gives for its stored size: decoded by libpng row after row
// (PngRows) and shrunk as its rows come (BandShrink), under a share of the decode budget taken
// once its header has told its size. One whose data cannot hold the image its header claims
// (PngDataFloor) is refused before anything is decoded.
Expected<Image> loadPng(const StillFile& file, const SizeFor& sizeFor) {
    if (!PngDataFloor::canHold(file)) return DecodeError::unreadable();
    Dimensions target;
    std::optional<DecodeBudget::Share> share;
    std::optional<BandShrink::Blocks> blocks;
    const auto outcome = PngRows::decode(
        file,
        [&](int width, int height, bool interlaced) {
            target = sizeFor({width, height});
            if (target.width < 1 || target.height < 1) return false;
            const int hshrink = BandShrink::factor(width, target.width), vshrink = BandShrink::factor(height, target.height);
            share = DecodeBudget::shared().get()->take(PngRows::need(width, height, interlaced) +
                                                       BandShrink::Blocks::need(width, height, hshrink, vshrink) +
                                                       2 * delivered(target));
            if (share) blocks.emplace(width, height, hshrink, vshrink);
            return share.has_value();
        },
        [&](const unsigned char* rgb) { blocks->add(rgb); });
    if (outcome == PngRows::Outcome::stopped && target.width >= 1 && target.height >= 1 && !share)
        return DecodeError::tooLarge();
    if (outcome != PngRows::Outcome::whole || !blocks || !blocks->complete()) return DecodeError::unreadable();
    return fittedShrunk(blocks->image(), target);
}

struct UnrefSource {
    void operator()(VipsSource* source) const {
        if (source) g_object_unref(source);
    }
};

// What reading the image of `header` (its loader's header) allocates by the image's size, and the
// picture delivered at `target`: a TIFF (whose strip or tile may hold the whole image) and a WebP
// are decoded whole at worst, a HEIF whole into libheif's planes and again into the RGB it
// converts them to, its items read whole before that (at most the file). A TIFF is shrunk as its
// rows are read (BandShrink).
std::uint64_t need(Format format, const VipsImage& header, Dimensions target, std::uint64_t fileSize) {
    const std::uint64_t width = static_cast<std::uint64_t>(std::max(header.Xsize, 0));
    const std::uint64_t height = static_cast<std::uint64_t>(std::max(header.Ysize, 0));
    const std::uint64_t pixel = static_cast<std::uint64_t>(std::max(header.Bands, 0)) *
                                static_cast<std::uint64_t>(vips_format_sizeof(header.BandFmt));
    const std::uint64_t whole = width * height * pixel;
    std::uint64_t bytes = whole;
    if (format == Format::heif) bytes = 2 * whole + fileSize;
    if (format == Format::tiff)
        bytes += BandShrink::bandNeed(width) +
                 BandShrink::Blocks::need(header.Xsize, header.Ysize, BandShrink::factor(header.Xsize, target.width),
                                          BandShrink::factor(header.Ysize, target.height));
    return bytes + 2 * delivered(target);
}

// A loader's image as libvips's pipeline reads it: every region the pipeline asks of it is
// taken from the loader here, and one the loader cannot give (its data cut short or damaged) is
// noted and given black instead of failing. libvips's thread pool, whose threads run the
// pipeline, can lose an error one of them meets and answer as if the image were whole, so the
// pipeline is never handed one; whether the image was whole is asked of the watch afterwards.
struct LoadWatch {
    std::atomic<bool> failed{false};
    std::atomic<int> rowsRead{0};  // every row above this one has been given
};

int watchedRegion(VipsRegion* out, void* seq, void*, void* b, gboolean*) {
    auto* in = static_cast<VipsRegion*>(seq);
    auto* watch = static_cast<LoadWatch*>(b);
    const VipsRect& r = out->valid;
    if (!watch->failed && vips_region_prepare(in, &r) == 0 && vips_region_region(out, in, &r, r.left, r.top) == 0) {
        int below = watch->rowsRead.load();
        while (r.top + r.height > below && !watch->rowsRead.compare_exchange_weak(below, r.top + r.height)) {}
        return 0;
    }
    watch->failed = true;
    vips_error_clear();
    vips_region_black(out);
    return 0;
}

ImagePtr watched(VipsImage* loaded, LoadWatch& watch) {
    ImagePtr out(vips_image_new());
    if (vips_image_pipelinev(out.get(), VIPS_DEMAND_STYLE_THINSTRIP, loaded, nullptr) != 0 ||
        vips_image_generate(out.get(), vips_start_one, watchedRegion, vips_stop_one, loaded, &watch) != 0) {
        vips_error_clear();
        return nullptr;
    }
    return out;
}

// Whether the loader gave every row of `loaded`: the rows the pipeline never asked for (below
// the last ones its shrinking uses) are read here, in order, on this thread.
bool readWhole(VipsImage* loaded, const LoadWatch& watch) {
    if (watch.failed) return false;
    const std::unique_ptr<VipsRegion, void (*)(VipsRegion*)> region(vips_region_new(loaded),
                                                                     [](VipsRegion* r) { g_object_unref(r); });
    constexpr int band = 16;
    for (int top = watch.rowsRead; top < loaded->Ysize; top += band) {
        const VipsRect rows{0, top, loaded->Xsize, std::min(band, loaded->Ysize - top)};
        if (vips_region_prepare(region.get(), &rows) != 0) {
            vips_error_clear();
            return false;
        }
    }
    return true;
}

// The picture libvips's thumbnail makes at exactly `target` of the image `open` gives through
// its loader, made under a share of the decode budget of `need` bytes; the too-large error when
// that is more than the whole budget, the unreadable-file error when the loader cannot give
// every row of the image.
template <class Open>
Expected<Image> thumbnail(std::uint64_t need, Dimensions target, Open&& open) {
    const auto share = DecodeBudget::shared().get()->take(need);
    if (!share) return DecodeError::tooLarge();
    const ImagePtr loaded = open();
    if (!loaded) return DecodeError::unreadable();
    LoadWatch watch;
    const ImagePtr in = watched(loaded.get(), watch);
    VipsImage* out = nullptr;
    if (!in || vips_thumbnail_image(in.get(), &out, target.width, "height", target.height, "size", VIPS_SIZE_FORCE,
                                    "no_rotate", TRUE, nullptr) != 0) {
        if (out) g_object_unref(out);
        vips_error_clear();
        return DecodeError::unreadable();
    }
    auto image = toImage(ImagePtr(out));
    if (!image || !readWhole(loaded.get(), watch)) return DecodeError::unreadable();
    return std::move(*image);
}

// The picture at exactly `target` of the image a TIFF loader gives through `open`, read in bands
// and shrunk as it is read (BandShrink), under a share of the decode budget of `need` bytes; the
// too-large error when that is more than the whole budget, the unreadable-file error when the
// loader cannot give every row of the image.
template <class Open>
Expected<Image> loadInBands(std::uint64_t need, Dimensions target, Open&& open) {
    const auto share = DecodeBudget::shared().get()->take(need);
    if (!share) return DecodeError::tooLarge();
    ImagePtr loaded = open();
    if (!loaded) return DecodeError::unreadable();
    BandShrink::Blocks blocks(loaded->Xsize, loaded->Ysize, BandShrink::factor(loaded->Xsize, target.width),
                              BandShrink::factor(loaded->Ysize, target.height));
    if (!BandShrink::read(rgb8(std::move(loaded)).get(), blocks)) return DecodeError::unreadable();
    return fittedShrunk(blocks.image(), target);
}

// The image a loader gives through `load(&out)`.
template <class Load>
ImagePtr loaded(Load&& load) {
    VipsImage* out = nullptr;
    if (load(&out) != 0) {
        if (out) g_object_unref(out);
        vips_error_clear();
        return nullptr;
    }
    return ImagePtr(out);
}

// Whether libvips's thumbnail would take a HEIF file's own thumbnail for `target`: one smaller
// than the primary image (`stored`) that still has more than `target`'s pixels on both sides.
bool heifThumbnailFits(VipsSource* source, Dimensions stored, Dimensions target) {
    const ImagePtr own = loaded([&](VipsImage** out) { return vips_heifload_source(source, out, "thumbnail", TRUE, nullptr); });
    if (!own || own->Xsize >= stored.width) return false;
    return std::min(static_cast<double>(own->Xsize) / target.width, static_cast<double>(own->Ysize) / target.height) > 1.0;
}

// Whether the coded image data of a WebP or HEIF file (with the items its meta box describes)
// end in a filled tail (FilledTail), which its decoder would read as whole.
bool endsInFilledTail(const StillFile& file, Format format, const std::optional<HeifItems::Items>& heifItems) {
    if (format == Format::webp) return FilledTail::webp(file);
    if (format == Format::heif) return heifItems && FilledTail::heif(file, *heifItems);
    return false;
}

// The header of the image of `format` (a TIFF, WebP or HEIF), through its loader alone.
ImagePtr header(VipsSource* source, Format format) {
    return loaded([&](VipsImage** out) {
        switch (format) {
        case Format::tiff: return vips_tiffload_source(source, out, nullptr);
        case Format::webp: return vips_webpload_source(source, out, nullptr);
        case Format::heif: return vips_heifload_source(source, out, nullptr);
        case Format::jpeg:
        case Format::png: break;  // decoded by libjpeg and libpng
        }
        return -1;
    });
}

// The image of `format` (a TIFF, WebP or HEIF) through its loader, shrunk on load as libvips's
// thumbnail does for `target`: WebP at a scale, HEIF from its own thumbnail when
// `heifThumbnail`. Read in order, every truncation an error.
ImagePtr open(VipsSource* source, Format format, Dimensions stored, Dimensions target, bool heifThumbnail) {
    const int access = VIPS_ACCESS_SEQUENTIAL, failOn = VIPS_FAIL_ON_TRUNCATED;
    switch (format) {
    case Format::tiff:
        return loaded([&](VipsImage** out) { return vips_tiffload_source(source, out, "access", access, "fail_on", failOn, nullptr); });
    case Format::webp: {
        const double shrink = std::max(1.0, std::min(static_cast<double>(stored.width) / target.width,
                                                     static_cast<double>(stored.height) / target.height));
        return loaded([&](VipsImage** out) {
            return vips_webpload_source(source, out, "access", access, "fail_on", failOn, "scale", 1.0 / shrink, nullptr);
        });
    }
    case Format::heif:
        return loaded([&](VipsImage** out) {
            return vips_heifload_source(source, out, "access", access, "fail_on", failOn, "thumbnail",
                                        heifThumbnail ? TRUE : FALSE, nullptr);
        });
    case Format::jpeg:
    case Format::png: break;  // decoded by libjpeg and libpng
    }
    return nullptr;
}

}  // namespace

std::optional<Format> format(const unsigned char* head, std::size_t size) {
    if (!head) return std::nullopt;
    auto starts = [&](std::string_view magic, std::size_t at = 0) {
        return size >= at + magic.size() && std::memcmp(head + at, magic.data(), magic.size()) == 0;
    };
    using namespace std::string_view_literals;
    if (starts("\xFF\xD8"sv)) return Format::jpeg;
    if (starts("\x89PNG\r\n\x1A\n"sv)) return Format::png;
    if (starts("II*\0"sv) || starts("MM\0*"sv) || starts("II+\0"sv) || starts("MM\0+"sv)) return Format::tiff;
    if (starts("RIFF"sv) && starts("WEBP"sv, 8)) return Format::webp;
    if (FileTypeBox::isHeif(head, size)) return Format::heif;
    return std::nullopt;
}

Expected<Image> load(const StillFile& file, Format kind, const SizeFor& sizeFor) {
    if (!initialise()) return DecodeError::unreadable();
    if (kind == Format::jpeg)
        return loadJpeg([&](const JpegCompleteness::ScaleFor& scaleFor) { return JpegCompleteness::decode(file, scaleFor); },
                        sizeFor);
    if (kind == Format::png) return loadPng(file, sizeFor);
    // A HEIF file's items, read once for the checks of its coded data: one whose coded images
    // hold more than its items claim is refused before libheif takes their memory.
    std::optional<HeifItems::Items> heifItems;
    if (kind == Format::heif) heifItems = HeifItems::read(file);
    if (heifItems && !HeifCodedSize::withinClaims(file, *heifItems)) return DecodeError::unreadable();

    std::unique_ptr<VipsSource, UnrefSource> source(vips_source_new_from_descriptor(file.descriptor()));
    if (!source) {
        vips_error_clear();
        return DecodeError::unreadable();
    }
    ImagePtr img = header(source.get(), kind);
    if (!img) return DecodeError::unreadable();
    const Dimensions stored{img->Xsize, img->Ysize};
    const Dimensions target = sizeFor(stored);
    if (target.width < 1 || target.height < 1) return DecodeError::unreadable();
    const std::uint64_t needed = need(kind, *img, target, file.size());
    img.reset();  // what its loader holds goes before the image is read
    if (kind == Format::tiff)
        return loadInBands(needed, target, [&] { return open(source.get(), kind, stored, target, false); });
    // The loader reads the same source again (from the bytes it holds, opening nothing) and
    // shrinks on load as libvips's thumbnail would; a HEIF file whose own thumbnail cannot be
    // decoded, or whose thumbnail's data end in a filled tail, is read from its primary image.
    // The coded data's tails are looked at once the loader has read the file.
    const bool heifThumbnail = kind == Format::heif && heifThumbnailFits(source.get(), stored, target);
    auto image = thumbnail(needed, target, [&] { return open(source.get(), kind, stored, target, heifThumbnail); });
    if (heifThumbnail && (image ? heifItems && FilledTail::heifThumbnail(file, *heifItems)
                                : image.error().code == Error::fileReadUnknown))
        image = thumbnail(needed, target, [&] { return open(source.get(), kind, stored, target, false); });
    if (image && endsInFilledTail(file, kind, heifItems)) return DecodeError::unreadable();
    return image;
}

std::optional<Dimensions> dimensions(const void* data, std::size_t size) {
    if (!initialise() || !data || size == 0) return std::nullopt;
    const auto kind = format(static_cast<const unsigned char*>(data), size);
    if (kind == Format::jpeg) {
        auto stored = JpegCompleteness::size(data, size);
        if (!stored) return std::nullopt;
        return Dimensions{stored->width, stored->height};
    }
    if (kind != Format::tiff) return std::nullopt;
    VipsImage* out = nullptr;
    if (vips_tiffload_buffer(const_cast<void*>(data), size, &out, nullptr) != 0) {
        if (out) g_object_unref(out);
        vips_error_clear();
        return std::nullopt;
    }
    ImagePtr img(out);
    return Dimensions{img->Xsize, img->Ysize};
}

Expected<Image> load(const void* data, std::size_t size, int width, int height) {
    if (!initialise() || !data || size == 0 || width < 1 || height < 1) return DecodeError::unreadable();
    const auto kind = format(static_cast<const unsigned char*>(data), size);
    const SizeFor exactly = [&](Dimensions) { return Dimensions{width, height}; };
    if (kind == Format::jpeg)
        return loadJpeg([&](const JpegCompleteness::ScaleFor& scaleFor) { return JpegCompleteness::decode(data, size, scaleFor); },
                        exactly);
    if (kind != Format::tiff) return DecodeError::unreadable();
    VipsImage* raw = nullptr;
    if (vips_tiffload_buffer(const_cast<void*>(data), size, &raw, nullptr) != 0) {
        if (raw) g_object_unref(raw);
        vips_error_clear();
        return DecodeError::unreadable();
    }
    const ImagePtr img(raw);
    const Dimensions target{width, height};
    return loadInBands(need(Format::tiff, *img, target, size), target, [&] {
        return loaded([&](VipsImage** out) {
            return vips_tiffload_buffer(const_cast<void*>(data), size, out, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                        VIPS_FAIL_ON_TRUNCATED, nullptr);
        });
    });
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
