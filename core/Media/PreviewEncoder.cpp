#include "Media/PreviewEncoder.h"

#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <vector>

namespace talonby::PreviewEncoder {

namespace {

// Good enough for a picture a few hundred pixels wide, at a few tens of kilobytes.
constexpr int quality = 80;

// `image` turned and mirrored as the EXIF orientation code says, so that it stands upright (the
// code names where the stored first row and first column are seen: 6, the first row on the right
// and the first column at the top, is a quarter turn clockwise).
Image upright(const Image& image, std::uint32_t orientation) {
    if (orientation < 2 || orientation > 8) return image;
    const int w = image.width, h = image.height;
    const bool turned = orientation >= 5;
    Image out{turned ? h : w, turned ? w : h, std::vector<std::uint8_t>(image.rgb.size())};
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            int sx = x, sy = y;
            switch (orientation) {
                case 2: sx = w - 1 - x; break;
                case 3: sx = w - 1 - x, sy = h - 1 - y; break;
                case 4: sy = h - 1 - y; break;
                case 5: sx = y, sy = x; break;
                case 6: sx = y, sy = h - 1 - x; break;
                case 7: sx = w - 1 - y, sy = h - 1 - x; break;
                case 8: sx = w - 1 - y, sy = x; break;
            }
            const std::uint8_t* from = &image.rgb[(static_cast<std::size_t>(sy) * w + sx) * 3];
            std::copy(from, from + 3, &out.rgb[(static_cast<std::size_t>(y) * out.width + x) * 3]);
        }
    return out;
}

// The source samples one output sample of a side of `to` covers on a side of `from` (to <= from),
// and the share of its area each of them gives.
struct Span {
    int first = 0;
    std::vector<float> weights;
};

std::vector<Span> spans(int from, int to) {
    std::vector<Span> out(static_cast<std::size_t>(to));
    const double scale = static_cast<double>(from) / to;
    for (int i = 0; i < to; ++i) {
        const double begin = i * scale, end = std::min<double>(from, (i + 1) * scale);
        Span& span = out[static_cast<std::size_t>(i)];
        span.first = static_cast<int>(begin);
        for (int s = span.first; s < end; ++s)
            span.weights.push_back(static_cast<float>((std::min(end, s + 1.0) - std::max(begin, double(s))) / scale));
    }
    return out;
}

// `image` reduced to width x height (no larger than it) by averaging the area of the image each
// output pixel covers, across and then down.
Image reduced(const Image& image, int width, int height) {
    if (width == image.width && height == image.height) return image;
    const std::vector<Span> across = spans(image.width, width), down = spans(image.height, height);
    std::vector<float> rows(static_cast<std::size_t>(image.height) * width * 3);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < width; ++x) {
            const Span& span = across[static_cast<std::size_t>(x)];
            float sum[3] = {0, 0, 0};
            for (std::size_t k = 0; k < span.weights.size(); ++k) {
                const std::uint8_t* p = &image.rgb[(static_cast<std::size_t>(y) * image.width + span.first + k) * 3];
                for (int c = 0; c < 3; ++c) sum[c] += span.weights[k] * p[c];
            }
            std::copy(sum, sum + 3, &rows[(static_cast<std::size_t>(y) * width + x) * 3]);
        }
    Image out{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
    for (int y = 0; y < height; ++y) {
        const Span& span = down[static_cast<std::size_t>(y)];
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                float sum = 0;
                for (std::size_t k = 0; k < span.weights.size(); ++k)
                    sum += span.weights[k] * rows[((span.first + k) * width + x) * 3 + c];
                out.rgb[(static_cast<std::size_t>(y) * width + x) * 3 + c] =
                    static_cast<std::uint8_t>(std::clamp(std::lround(sum), 0L, 255L));
            }
    }
    return out;
}

struct Errors {
    jpeg_error_mgr manager;
    std::jmp_buf failed;
};

[[noreturn]] void onError(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<Errors*>(cinfo->err)->failed, 1); }

void silent(j_common_ptr) {}

// A libjpeg destination that writes into a vector, grown a chunk at a time.
struct Destination {
    jpeg_destination_mgr manager{};
    std::vector<std::uint8_t>* out = nullptr;
    static constexpr std::size_t chunk = 64 * 1024;

    static Destination& of(j_compress_ptr cinfo) { return *reinterpret_cast<Destination*>(cinfo->dest); }
    static void grow(j_compress_ptr cinfo) {
        Destination& self = of(cinfo);
        const std::size_t used = self.out->size() - self.manager.free_in_buffer;
        self.out->resize(used + chunk);
        self.manager.next_output_byte = self.out->data() + used;
        self.manager.free_in_buffer = chunk;
    }
    static void init(j_compress_ptr cinfo) { grow(cinfo); }
    static boolean empty(j_compress_ptr cinfo) {
        of(cinfo).manager.free_in_buffer = 0;  // libjpeg asks only once the chunk is full
        grow(cinfo);
        return TRUE;
    }
    static void term(j_compress_ptr cinfo) {
        Destination& self = of(cinfo);
        self.out->resize(self.out->size() - self.manager.free_in_buffer);
    }
};

// `image` as a baseline JPEG by libjpeg into `out`; false when libjpeg fails. Nothing between the
// jump back from a libjpeg error and here needs destroying: `out` is the caller's.
bool encoded(const Image& image, std::vector<std::uint8_t>& out) {
    jpeg_compress_struct cinfo{};
    Errors errors{};
    Destination destination;
    destination.out = &out;
    destination.manager.init_destination = Destination::init;
    destination.manager.empty_output_buffer = Destination::empty;
    destination.manager.term_destination = Destination::term;
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = onError;
    errors.manager.output_message = silent;
    if (setjmp(errors.failed)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    cinfo.dest = &destination.manager;
    cinfo.image_width = static_cast<JDIMENSION>(image.width);
    cinfo.image_height = static_cast<JDIMENSION>(image.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&image.rgb[static_cast<std::size_t>(cinfo.next_scanline) * image.width * 3]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> jpeg(const Image& image, std::uint32_t orientation, int maxWidth,
                                              int maxHeight) {
    if (image.empty() || maxWidth < 1 || maxHeight < 1 ||
        image.rgb.size() != static_cast<std::size_t>(image.width) * image.height * 3)
        return std::nullopt;
    const Image standing = upright(image, orientation);
    const double scale = std::min({1.0, static_cast<double>(maxWidth) / standing.width,
                                   static_cast<double>(maxHeight) / standing.height});
    const int width = std::clamp(static_cast<int>(std::lround(standing.width * scale)), 1, standing.width);
    const int height = std::clamp(static_cast<int>(std::lround(standing.height * scale)), 1, standing.height);
    std::vector<std::uint8_t> out;
    if (!encoded(reduced(standing, width, height), out) || out.empty()) return std::nullopt;
    return out;
}

}  // namespace talonby::PreviewEncoder
