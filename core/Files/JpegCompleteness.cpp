/*
 * Judges whether JPEG data is complete, for a memory buffer or a file, in two ways. The cheap test
 * checks that the last two bytes are the end-of-image marker. The full test decodes with libjpeg
 * and succeeds only if every output row comes out without the decoder running short of data. Both
 * hasEveryRow forms share decodesEveryRow and differ only in the callback that sets the data
 * source.
 */
#include "Files/JpegCompleteness.h"

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace talonby::JpegCompleteness {
namespace {

struct Errors {
    jpeg_error_mgr manager;
    std::jmp_buf failed;
    bool ranOut = false;  // the entropy decoder needed bits the data no longer held
};

// libjpeg requires error_exit not to return. Fatal errors jump back to the setjmp in
// decodesEveryRow, which destroys the decompressor and reports the data incomplete.
[[noreturn]] void onError(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<Errors*>(cinfo->err)->failed, 1);
}

// On truncated data libjpeg pads with zeros and warns instead of failing. This flag is what tells
// a padded decode from a full one.
void onMessage(j_common_ptr cinfo, int level) {
    // JWRN_HIT_MARKER: the data ended (or a marker came) while a block still needed its bits.
    if (level < 0 && cinfo->err->msg_code == JWRN_HIT_MARKER) reinterpret_cast<Errors*>(cinfo->err)->ranOut = true;
}

void silent(j_common_ptr) {}

template <class Source>
bool decodesEveryRow(Source&& setSource) {
    jpeg_decompress_struct cinfo{};
    Errors errors;
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = onError;
    errors.manager.emit_message = onMessage;
    errors.manager.output_message = silent;
    // Locals changed after setjmp and read after a longjmp are volatile.
    std::vector<JSAMPLE> row;
    volatile bool complete = false;
    if (setjmp(errors.failed) == 0) {
        jpeg_create_decompress(&cinfo);
        setSource(cinfo);
        if (jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK) {
            // The one-eighth scale, fast DCT and disabled smoothing make output cheap. The test
            // depends on the entropy decoder still running over the data while every row is
            // produced.
            cinfo.scale_num = 1;
            cinfo.scale_denom = 8;
            cinfo.dct_method = JDCT_IFAST;
            cinfo.do_fancy_upsampling = FALSE;
            cinfo.do_block_smoothing = FALSE;
            if (jpeg_start_decompress(&cinfo)) {
                row.resize(static_cast<std::size_t>(cinfo.output_width) * cinfo.output_components);
                JSAMPROW rows[1] = {row.data()};
                // Stops right after the row during which the shortfall warning appeared, since the
                // result is already known to be incomplete.
                while (cinfo.output_scanline < cinfo.output_height && !errors.ranOut)
                    if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) break;
                complete = cinfo.output_scanline == cinfo.output_height && !errors.ranOut;
            }
        }
    }
    jpeg_destroy_decompress(&cinfo);
    return complete;
}

}  // namespace

bool endsWithEndMarker(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    // Looks at p[size - 2] only when size is at least 2; a null pointer also gives false.
    return p && size >= 2 && p[size - 2] == 0xFF && p[size - 1] == 0xD9;
}

bool endsWithEndMarker(const std::filesystem::path& file) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(file.c_str(), "rb"), &std::fclose);
    unsigned char tail[2];
    // A file shorter than two bytes fails the seek or the read, so it counts as not ending with
    // the marker.
    if (!f || std::fseek(f.get(), -2, SEEK_END) != 0 || std::fread(tail, 1, 2, f.get()) != 2) return false;
    return endsWithEndMarker(tail, 2);
}

bool hasEveryRow(const void* data, std::size_t size) {
    if (!data || size == 0) return false;
    return decodesEveryRow([&](jpeg_decompress_struct& cinfo) {
        jpeg_mem_src(&cinfo, static_cast<const unsigned char*>(data), static_cast<unsigned long>(size));
    });
}

bool hasEveryRow(const std::filesystem::path& file) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(file.c_str(), "rb"), &std::fclose);
    if (!f) return false;
    return decodesEveryRow([&](jpeg_decompress_struct& cinfo) { jpeg_stdio_src(&cinfo, f.get()); });
}

}  // namespace talonby::JpegCompleteness
