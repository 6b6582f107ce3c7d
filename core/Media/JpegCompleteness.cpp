#include "Media/JpegCompleteness.h"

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
    // The entropy decoder needed bits the data no longer held before the last row of MCUs of a
    // scan: rows of the image are missing.
    bool ranOutEarly = false;
};

[[noreturn]] void onError(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<Errors*>(cinfo->err)->failed, 1);
}

void onMessage(j_common_ptr cinfo, int level) {
    // JWRN_HIT_MARKER: the data ended (or a marker came) while a block still needed its bits. A
    // file whose data end inside its last row of MCUs (as some cameras and phones leave them)
    // lacks only part of that row; one whose data end before it lacks whole rows.
    if (level < 0 && cinfo->err->msg_code == JWRN_HIT_MARKER && cinfo->is_decompressor) {
        const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
        if (d->input_iMCU_row + 1 < d->total_iMCU_rows) reinterpret_cast<Errors*>(cinfo->err)->ranOutEarly = true;
    }
}

void silent(j_common_ptr) {}

// A source that gives the data followed by an end-of-image marker of its own. A file that lacks
// only its marker then ends exactly where the decoder looks for one; a file cut anywhere else
// (inside a scan, or inside the headers between the scans of a progressive file) makes the
// decoder read on past that marker, into the end of the data.
struct Source {
    jpeg_source_mgr manager{};
    FILE* file = nullptr;                // read from, or
    const unsigned char* data = nullptr; // given whole
    std::size_t size = 0;
    std::vector<JOCTET> buffer;
    int endsGiven = 0;  // end-of-image markers given after the data

    static constexpr JOCTET endMarker[2] = {0xFF, JPEG_EOI};

    static Source& of(j_decompress_ptr cinfo) { return *reinterpret_cast<Source*>(cinfo->src); }

    static void init(j_decompress_ptr) {}
    static boolean fill(j_decompress_ptr cinfo) {
        Source& self = of(cinfo);
        std::size_t n = 0;
        if (self.file) {
            n = std::fread(self.buffer.data(), 1, self.buffer.size(), self.file);
            self.manager.next_input_byte = self.buffer.data();
        } else if (self.data) {
            n = self.size;
            self.manager.next_input_byte = self.data;
            self.data = nullptr;
        }
        if (n == 0) {
            ++self.endsGiven;
            self.manager.next_input_byte = endMarker;
            n = sizeof endMarker;
        }
        self.manager.bytes_in_buffer = n;
        return TRUE;
    }
    static void skip(j_decompress_ptr cinfo, long count) {
        Source& self = of(cinfo);
        while (count > static_cast<long>(self.manager.bytes_in_buffer)) {
            count -= static_cast<long>(self.manager.bytes_in_buffer);
            fill(cinfo);
        }
        self.manager.next_input_byte += count;
        self.manager.bytes_in_buffer -= static_cast<std::size_t>(count);
    }
    static void term(j_decompress_ptr) {}

    void attach(jpeg_decompress_struct& cinfo) {
        manager.init_source = init;
        manager.fill_input_buffer = fill;
        manager.skip_input_data = skip;
        manager.resync_to_restart = jpeg_resync_to_restart;
        manager.term_source = term;
        cinfo.src = &manager;
    }
};

bool decodesEveryRow(Source& source) {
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
        source.attach(cinfo);
        if (jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK) {
            cinfo.scale_num = 1;
            cinfo.scale_denom = 8;
            cinfo.dct_method = JDCT_IFAST;
            cinfo.do_fancy_upsampling = FALSE;
            cinfo.do_block_smoothing = FALSE;
            if (jpeg_start_decompress(&cinfo)) {
                row.resize(static_cast<std::size_t>(cinfo.output_width) * cinfo.output_components);
                JSAMPROW rows[1] = {row.data()};
                while (cinfo.output_scanline < cinfo.output_height && !errors.ranOutEarly)
                    if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) break;
                bool everyRow = cinfo.output_scanline == cinfo.output_height && !errors.ranOutEarly;
                // A progressive file holds every row after its first scan: it is whole when its
                // scans have refined every coefficient to its last bit.
                if (everyRow && cinfo.progressive_mode && cinfo.coef_bits)
                    for (int c = 0; c < cinfo.num_components && everyRow; ++c)
                        for (int k = 0; k < DCTSIZE2 && everyRow; ++k) everyRow = cinfo.coef_bits[c][k] == 0;
                if (everyRow) (void)jpeg_finish_decompress(&cinfo);  // reads on to the end marker
                // And the only end-of-image marker read is the one given after the data: the
                // decoder never read past the data's end.
                complete = everyRow && !errors.ranOutEarly && source.endsGiven <= 1;
            }
        }
    }
    jpeg_destroy_decompress(&cinfo);
    return complete;
}

}  // namespace

bool endsWithEndMarker(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    return p && size >= 2 && p[size - 2] == 0xFF && p[size - 1] == 0xD9;
}

bool endsWithEndMarker(const std::filesystem::path& file) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(file.c_str(), "rb"), &std::fclose);
    unsigned char tail[2];
    if (!f || std::fseek(f.get(), -2, SEEK_END) != 0 || std::fread(tail, 1, 2, f.get()) != 2) return false;
    return endsWithEndMarker(tail, 2);
}

bool hasEveryRow(const void* data, std::size_t size) {
    if (!data || size == 0) return false;
    Source source;
    source.data = static_cast<const unsigned char*>(data);
    source.size = size;
    return decodesEveryRow(source);
}

bool hasEveryRow(const std::filesystem::path& file) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(file.c_str(), "rb"), &std::fclose);
    if (!f) return false;
    Source source;
    source.file = f.get();
    source.buffer.resize(64 * 1024);
    return decodesEveryRow(source);
}

}  // namespace talonby::JpegCompleteness
