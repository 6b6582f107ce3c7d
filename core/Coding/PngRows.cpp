#include "Coding/PngRows.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace talonby::PngRows {
namespace {

// The largest side libvips takes, which libpng is told in place of its own soft limit of a
// million pixels.
constexpr png_uint_32 mostPixels = 10000000;

// Ancillary chunks whose data libpng would take into memory to no use here (text, profiles,
// metadata): skipped as they are met.
constexpr png_byte skipped[] = "iCCP\0iTXt\0zTXt\0tEXt\0eXIf\0sPLT\0pCAL\0hIST\0sCAL";

// The state of one decode; it stays put (no destructor runs) while libpng may jump out of a call.
struct Decoder {
    const StillFile* file = nullptr;
    std::uint64_t position = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<unsigned char> row;            // a row as libpng gives it (RGB or RGBA)
    std::vector<unsigned char> rgb;            // the same as RGB over black
    std::vector<unsigned char> whole;          // an interlaced image
    std::vector<png_bytep> rows;               // its rows
    bool stopped = false;

    ~Decoder() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

void onError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void onWarning(png_structp, png_const_charp) {}

// The file's bytes in order (StillFile::readAt: the head read ahead, then from the descriptor);
// a file that ends first is cut short.
void readBytes(png_structp png, png_bytep into, png_size_t count) {
    auto& d = *static_cast<Decoder*>(png_get_io_ptr(png));
    const long n = d.file->readAt(d.position, into, count);
    if (n < 0 || static_cast<png_size_t>(n) != count) png_error(png, "cut short");
    d.position += count;
}

// `rgba` (`channels` bytes a pixel) as RGB, transparency laid over black as libvips lays it.
void toRgb(const unsigned char* in, int channels, std::size_t width, unsigned char* out) {
    if (channels == 3) {
        std::memcpy(out, in, width * 3);
        return;
    }
    for (std::size_t x = 0; x < width; ++x, in += 4, out += 3) {
        const unsigned alpha = in[3];
        for (int b = 0; b < 3; ++b) out[b] = static_cast<unsigned char>(in[b] * alpha / 255);
    }
}

// Every step that libpng may leave by a jump. Nothing here owns memory: what it makes lives in
// `d`, so that a jump back to the start leaves nothing behind.
Outcome run(Decoder& d, const Start& start, const Row& row) {
    if (setjmp(png_jmpbuf(d.png))) return d.stopped ? Outcome::stopped : Outcome::damaged;
    png_set_read_fn(d.png, &d, readBytes);
    png_set_user_limits(d.png, mostPixels, mostPixels);
    png_set_keep_unknown_chunks(d.png, PNG_HANDLE_CHUNK_NEVER, skipped, static_cast<int>(sizeof skipped / 5));
    png_read_info(d.png, d.info);
    const png_uint_32 width = png_get_image_width(d.png, d.info), height = png_get_image_height(d.png, d.info);
    const bool interlaced = png_get_interlace_type(d.png, d.info) != PNG_INTERLACE_NONE;
    if (!start(static_cast<int>(width), static_cast<int>(height), interlaced)) {
        d.stopped = true;
        return Outcome::stopped;
    }
    png_set_expand(d.png);  // a palette looked up, grey of fewer bits widened, tRNS made alpha
    png_set_strip_16(d.png);
    png_set_gray_to_rgb(d.png);
    const int passes = png_set_interlace_handling(d.png);
    png_read_update_info(d.png, d.info);
    const int channels = png_get_channels(d.png, d.info);
    if (png_get_bit_depth(d.png, d.info) != 8 || (channels != 3 && channels != 4) ||
        png_get_rowbytes(d.png, d.info) != std::size_t{width} * channels)
        return Outcome::damaged;
    d.rgb.resize(std::size_t{width} * 3);
    if (passes > 1) {
        d.whole.resize(std::size_t{width} * channels * height);
        d.rows.resize(height);
        for (png_uint_32 y = 0; y < height; ++y) d.rows[y] = d.whole.data() + std::size_t{y} * width * channels;
        png_read_image(d.png, d.rows.data());
        for (png_uint_32 y = 0; y < height; ++y) {
            toRgb(d.rows[y], channels, width, d.rgb.data());
            row(d.rgb.data());
        }
        return Outcome::whole;
    }
    d.row.resize(std::size_t{width} * channels);
    for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(d.png, d.row.data(), nullptr);
        toRgb(d.row.data(), channels, width, d.rgb.data());
        row(d.rgb.data());
    }
    return Outcome::whole;
}

}  // namespace

std::uint64_t need(int width, int height, bool interlaced) {
    const std::uint64_t w = static_cast<std::uint64_t>(std::max(width, 0));
    // libpng's rows (this one and the one before, of up to 8 bytes a pixel), the row it gives
    // (up to 4 bytes a pixel) and its RGB; an interlaced image whole, 4 bytes a pixel.
    const std::uint64_t rows = w * (2 * 8 + 4 + 3);
    return rows + (interlaced ? w * static_cast<std::uint64_t>(std::max(height, 0)) * 4 : 0);
}

Outcome decode(const StillFile& file, const Start& start, const Row& row) {
    Decoder d;
    d.file = &file;
    d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
    if (!d.png) return Outcome::damaged;
    d.info = png_create_info_struct(d.png);
    if (!d.info) return Outcome::damaged;
    return run(d, start, row);
}

}  // namespace talonby::PngRows
