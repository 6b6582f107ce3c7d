#include "Coding/JpegCompleteness.h"

#include <array>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include <jpeglib.h>
#include <jerror.h>

#include "Coding/DecodeError.h"
#include "Coding/JpegDataFloor.h"

namespace talonby::JpegCompleteness {
namespace {

struct Errors {
    jpeg_error_mgr manager;
    std::jmp_buf failed;
    // libjpeg found the entropy-coded data corrupt (the rule in the header): rows of the image
    // are missing or decoded from bytes that are not their data.
    bool corrupt = false;
};

// Whether the decoder is inside a scan's data before its last row of MCUs (each scan counts
// its rows from 0; between scans the count stands at the total).
bool beforeLastRow(j_decompress_ptr cinfo) { return cinfo->input_iMCU_row + 1 < cinfo->total_iMCU_rows; }

[[noreturn]] void onError(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<Errors*>(cinfo->err)->failed, 1);
}

// A source that gives the data followed by an end-of-image marker of its own. A file that lacks
// only its marker then ends exactly where the decoder looks for one; a file cut anywhere else
// (inside a scan, or inside the headers between the scans of a progressive file) makes the
// decoder read on past that marker, into the end of the data.
//
// It keeps the offset in the data of each byte it gives, and where the run of zero bytes that
// ends the bytes given so far begins, so that the data can be told to end in a filled tail.
struct Source {
    jpeg_source_mgr manager{};
    const unsigned char* data = nullptr;  // given first, whole
    std::size_t size = 0;
    const StillFile* file = nullptr;      // then read on from here
    std::uint64_t offset = 0;
    std::vector<JOCTET> buffer;
    int endsGiven = 0;  // end-of-image markers given after the data
    // The arithmetic decoder, which reads on as zeros past a marker without a word, asked for
    // more when the data had ended before the last row of MCUs of a scan.
    bool arithmeticRanOut = false;

    // The bytes given last: their offset in the data, where they start and how many (none once
    // the data have ended and only end markers are given).
    std::uint64_t given = 0;
    const JOCTET* givenAt = nullptr;
    std::size_t givenCount = 0;
    // Where the run of zero bytes that ends the data before `given` begins (`given` when the
    // byte before it is not zero).
    std::uint64_t zerosFrom = 0;
    // The offset the decoder had read to when it had decoded the last row of MCUs of the last
    // scan it finished, and that scan's number.
    std::optional<std::uint64_t> lastRowRead;
    int lastRowScan = 0;

    static constexpr JOCTET endMarker[2] = {0xFF, JPEG_EOI};

    static Source& of(j_decompress_ptr cinfo) { return *reinterpret_cast<Source*>(cinfo->src); }

    static void init(j_decompress_ptr) {}
    static boolean fill(j_decompress_ptr cinfo) {
        Source& self = of(cinfo);
        self.passOn();
        std::size_t n = 0;
        if (self.data) {
            n = self.size;
            self.manager.next_input_byte = self.data;
            self.data = nullptr;
        } else if (self.file) {
            if (self.buffer.empty()) self.buffer.resize(256 * 1024);
            const long got = self.file->readAt(self.offset, self.buffer.data(), self.buffer.size());
            n = got > 0 ? static_cast<std::size_t>(got) : 0;
            self.offset += n;
            self.manager.next_input_byte = self.buffer.data();
        }
        if (n == 0) {
            ++self.endsGiven;
            if (cinfo->arith_code && beforeLastRow(cinfo)) self.arithmeticRanOut = true;
            self.manager.next_input_byte = endMarker;
            self.manager.bytes_in_buffer = sizeof endMarker;
            return TRUE;
        }
        self.givenAt = self.manager.next_input_byte;
        self.givenCount = n;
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

    // The bytes the decoder has yet to take: the rest of the data and of the file.
    std::uint64_t left() const {
        const std::uint64_t rest = (data ? size : 0) + (file && file->size() > offset ? file->size() - offset : 0);
        return endsGiven > 0 ? 0 : manager.bytes_in_buffer + rest;
    }

    // The bytes given last are done with: the zero run that ends the data moves on past them.
    void passOn() {
        if (!givenAt) return;
        std::size_t i = givenCount;
        while (i > 0 && givenAt[i - 1] == 0) --i;
        if (i > 0) zerosFrom = given + i;
        given += givenCount;
        givenAt = nullptr;
        givenCount = 0;
    }
    // The offset in the data of the next byte the decoder reads (the end of the data once only
    // end markers are given).
    std::uint64_t at() const {
        if (!givenAt) return given;
        return given + static_cast<std::uint64_t>(manager.next_input_byte - givenAt);
    }
    // Where the run of zero bytes that ends at offset `end` of the data begins (`end` when the
    // byte before it is not zero or no longer at hand).
    std::uint64_t zerosBefore(std::uint64_t end) const {
        if (end == given) return zerosFrom;
        if (!givenAt || end < given || end > given + givenCount) return end;
        std::size_t i = static_cast<std::size_t>(end - given);
        while (i > 0 && givenAt[i - 1] == 0) --i;
        return i > 0 ? given + i : zerosFrom;
    }
    // Notes where the decoder stands as scan `scan` has had its last row (once a scan).
    void noteLastRowRead(int scan) {
        if (scan == lastRowScan) return;
        lastRowRead = at();
        lastRowScan = scan;
    }

    // Whether the data end in two or more zero bytes, once they have all been given. A cut
    // leaves a byte of zero now and then; a write that stopped leaves them all zero.
    bool endsInZeros() const { return endsGiven > 0 && zerosFrom + 2 <= given; }

    // Whether the `count` bytes before the marker the decoder is reading, which libjpeg has just
    // discarded as not its data, are all zero. libjpeg gives up on them at the marker's first
    // 0xFF byte (fill bytes and the marker's code are read after).
    bool discardedZeros(unsigned count) const {
        const std::uint64_t marker = at();
        return count <= marker && zerosBefore(marker) <= marker - count;
    }

    // Whether the data end in a filled tail, once the decoder has read the end-of-image marker:
    // the last scan's last row of MCUs was decoded from a run of zero bytes that goes on, past
    // what the decoder took for that row, to the end marker or the end of the file. An encoder
    // ends a scan's data with the last MCU's bits, padded with 1-bits; a write that stopped
    // leaves zeros from where it stopped to the end, and zero bits decode as valid codes until
    // the last row. Zeros a camera pads a whole file with begin after the data's own last byte,
    // within the decoder's read-ahead of the end of its last MCU. A whole picture's own zero
    // bytes (a flat area coded with optimised tables) reach at most its end marker: the decoder
    // reads them all.
    bool endsInFilledTail(bool arithmetic) const {
        if (!lastRowRead) return false;
        // The end marker's offset: the end of the data when it is the one given after them.
        const std::uint64_t end = givenAt ? at() - 2 : given;
        // The most bytes the entropy decoder takes ahead of the bits it has used: libjpeg's
        // Huffman decoder holds at most 64 bits in its bit buffer. An arithmetic coder leaves
        // out the zero bytes its data would end with, and its decoder, which takes a byte as
        // it needs it, reads zeros in their place, from a camera's padding too: as many as a
        // flat area at the bottom of the picture leaves out (it is given 16).
        const std::uint64_t readAhead = arithmetic ? 16 : 8;
        return end > *lastRowRead && zerosBefore(end) + readAhead < *lastRowRead;
    }

    void attach(jpeg_decompress_struct& cinfo) {
        manager.init_source = init;
        manager.fill_input_buffer = fill;
        manager.skip_input_data = skip;
        manager.resync_to_restart = jpeg_resync_to_restart;
        manager.term_source = term;
        cinfo.src = &manager;
    }
};

// Notes which components the scans read so far cover. libjpeg calls it as it takes in each row
// of a scan, so every scan with data is seen.
struct ScanWatch {
    jpeg_progress_mgr manager{};
    std::array<bool, MAX_COMPONENTS> scanned{};

    static void monitor(j_common_ptr cinfo) {
        const auto d = reinterpret_cast<j_decompress_ptr>(cinfo);
        reinterpret_cast<ScanWatch*>(d->progress)->note(*d);
        // A file of several scans is read whole before its first row comes out, a row of MCUs
        // between two calls: the count at the total means a scan has just had its last row.
        if (d->input_iMCU_row >= d->total_iMCU_rows && d->total_iMCU_rows > 0)
            Source::of(d).noteLastRowRead(d->input_scan_number);
    }
    void note(const jpeg_decompress_struct& d) {
        for (int i = 0; i < d.comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i)
            if (const jpeg_component_info* c = d.cur_comp_info[i]; c && c->component_index < MAX_COMPONENTS)
                scanned[static_cast<std::size_t>(c->component_index)] = true;
    }
    void attach(jpeg_decompress_struct& cinfo) {
        manager.progress_monitor = monitor;
        cinfo.progress = &manager;
    }
    bool everyComponent(const jpeg_decompress_struct& d) const {
        for (int c = 0; c < d.num_components; ++c)
            if (!scanned[static_cast<std::size_t>(c)]) return false;
        return true;
    }
};

// libjpeg's warnings on the entropy-coded data (the rule in the header). The decoder ran out of
// data (a premature end of a data segment): before the last row of MCUs of a scan, rows are
// missing; at a marker of the file, the data the encoder wrote are not the data the decoder
// reads; inside the last row at the end of the file, the data were cut there, which is whole
// unless they end in zeros. A bad Huffman or arithmetic code, a restart marker out of its place
// and bytes that are not data before a marker after the first scan tell the same; zero bytes
// before the end marker are left to the filled-tail rule.
void onMessage(j_common_ptr common, int level) {
    if (level >= 0 || !common->is_decompressor) return;
    const auto cinfo = reinterpret_cast<j_decompress_ptr>(common);
    if (!cinfo->src) return;
    const Source& source = Source::of(cinfo);
    bool& corrupt = reinterpret_cast<Errors*>(common->err)->corrupt;
    switch (common->err->msg_code) {
    case JWRN_HIT_MARKER:
        if (beforeLastRow(cinfo) || source.endsGiven == 0 || source.endsInZeros()) corrupt = true;
        break;
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
        corrupt = true;
        break;
    case JWRN_EXTRANEOUS_DATA:
        if (cinfo->input_scan_number > 0 &&
            (common->err->msg_parm.i[1] != JPEG_EOI ||
             !source.discardedZeros(static_cast<unsigned>(common->err->msg_parm.i[0]))))
            corrupt = true;
        break;
    default:
        break;
    }
}

void silent(j_common_ptr) {}

struct Decompress {
    jpeg_decompress_struct cinfo{};
    Errors errors;
    Decompress() {
        cinfo.err = jpeg_std_error(&errors.manager);
        errors.manager.error_exit = onError;
        errors.manager.emit_message = onMessage;
        errors.manager.output_message = silent;
    }
    ~Decompress() { jpeg_destroy_decompress(&cinfo); }
};

// What the decode of the image whose headers `cinfo` has read will allocate by its size: the
// whole-image coefficient buffers when it has several scans, the decoded samples (and one copy
// of at most their size, made by whoever takes them), and libjpeg's buffers of a few rows.
std::uint64_t need(const jpeg_decompress_struct& cinfo) {
    auto roundUp = [](std::uint64_t n, int unit) { return (n + unit - 1) / unit * unit; };
    std::uint64_t bytes = 0;
    if (cinfo.progressive_mode || cinfo.comps_in_scan < cinfo.num_components)
        for (int c = 0; c < cinfo.num_components; ++c) {
            const jpeg_component_info& comp = cinfo.comp_info[c];
            bytes += roundUp(comp.width_in_blocks, comp.h_samp_factor) * roundUp(comp.height_in_blocks, comp.v_samp_factor) *
                     sizeof(JBLOCK);
        }
    const std::uint64_t samples = std::uint64_t{cinfo.output_width} * cinfo.output_height *
                                  static_cast<std::uint64_t>(cinfo.output_components);
    const std::uint64_t rows = std::uint64_t{cinfo.image_width} * static_cast<std::uint64_t>(cinfo.num_components) *
                               static_cast<std::uint64_t>(cinfo.max_v_samp_factor) * DCTSIZE * 4;
    return bytes + 2 * samples + rows;
}

enum class Outcome { whole, notWhole, tooLarge };

// Decodes every row into `out` at the scale `scaleFor` picks and tells whether the data held
// the whole image (the rule in the header).
Outcome decodeWhole(Source& source, const ScaleFor& scaleFor, Pixels& out) {
    Decompress d;
    jpeg_decompress_struct& cinfo = d.cinfo;
    ScanWatch watch;
    // Locals changed after setjmp and read after a longjmp are volatile; what must be released
    // on every path (the rows, the budget's share in `out`) lives outside this frame's registers.
    std::vector<JSAMPROW> rows;
    volatile Outcome outcome = Outcome::notWhole;
    if (setjmp(d.errors.failed) == 0) {
        jpeg_create_decompress(&cinfo);
        source.attach(cinfo);
        watch.attach(cinfo);
        jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);  // an ICC profile
        if (jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK) {
            watch.note(cinfo);  // the first scan, whose header has been read
            cinfo.scale_num = 1;
            cinfo.scale_denom = static_cast<unsigned>(scaleFor(static_cast<int>(cinfo.image_width),
                                                               static_cast<int>(cinfo.image_height)));
            const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
            cinfo.out_color_space = cmyk ? JCS_CMYK : cinfo.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
            jpeg_calc_output_dimensions(&cinfo);
            // Data that cannot hold the image are refused before its memory is taken.
            if (source.left() < JpegDataFloor::leastBytes(cinfo)) {
                outcome = Outcome::notWhole;
            } else if (out.share = DecodeBudget::shared().get()->take(need(cinfo)); !out.share) {
                outcome = Outcome::tooLarge;
            } else if (jpeg_start_decompress(&cinfo)) {
                out.width = static_cast<int>(cinfo.output_width);
                out.height = static_cast<int>(cinfo.output_height);
                out.bands = cinfo.output_components;
                const std::size_t stride = static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.bands);
                out.samples.resize(stride * static_cast<std::size_t>(out.height));
                rows.resize(cinfo.output_height);
                for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = out.samples.data() + y * stride;
                while (cinfo.output_scanline < cinfo.output_height && !d.errors.corrupt)
                    if (jpeg_read_scanlines(&cinfo, rows.data() + cinfo.output_scanline,
                                            cinfo.output_height - cinfo.output_scanline) == 0)
                        break;
                // A file of one scan reads its data as its rows come out: its last row has just
                // been decoded.
                if (!cinfo.progressive_mode && cinfo.comps_in_scan == cinfo.num_components &&
                    cinfo.input_iMCU_row >= cinfo.total_iMCU_rows)
                    source.noteLastRowRead(cinfo.input_scan_number);
                bool whole = cinfo.output_scanline == cinfo.output_height && !d.errors.corrupt &&
                             !source.arithmeticRanOut && watch.everyComponent(cinfo);
                // Every component's DC to its last bit; the AC refinements may stop short. (The
                // progression is read now: finishing the decode frees it.)
                bool everyBit = true;
                if (whole && cinfo.progressive_mode && cinfo.coef_bits)
                    for (int c = 0; c < cinfo.num_components && whole; ++c) {
                        whole = cinfo.coef_bits[c][0] == 0;
                        for (int k = 1; k < DCTSIZE2; ++k) everyBit = everyBit && cinfo.coef_bits[c][k] == 0;
                    }
                if (whole) {
                    if (cmyk) {
                        // Adobe's CMYK JPEGs store inverted ink amounts.
                        if (cinfo.saw_Adobe_marker)
                            for (auto& s : out.samples) s = static_cast<unsigned char>(255 - s);
                        JOCTET* icc = nullptr;
                        unsigned int iccSize = 0;
                        if (jpeg_read_icc_profile(&cinfo, &icc, &iccSize) && icc) out.iccProfile.assign(icc, icc + iccSize);
                        std::free(icc);
                    }
                    (void)jpeg_finish_decompress(&cinfo);  // reads on to the end marker
                    if (source.endsInFilledTail(cinfo.arith_code)) whole = false;
                }
                // A progressive file that ends without its own end marker, every coefficient
                // refined to its last bit.
                if (source.endsGiven > 0 && !everyBit) whole = false;
                // And the only end-of-image marker read is the one given after the data: the
                // decoder never read past the data's end.
                if (whole && !d.errors.corrupt && !source.arithmeticRanOut && source.endsGiven <= 1)
                    outcome = Outcome::whole;
            }
        }
    }
    return outcome;
}

Expected<Pixels> decodeFrom(Source& source, const ScaleFor& scaleFor) {
    Pixels out;
    switch (decodeWhole(source, scaleFor, out)) {
    case Outcome::whole: return out;
    case Outcome::tooLarge: return DecodeError::tooLarge();
    case Outcome::notWhole: break;
    }
    return DecodeError::unreadable();
}

}  // namespace

Expected<Pixels> decode(const StillFile& file, const ScaleFor& scaleFor) {
    Source source;
    source.data = file.head().data();
    source.size = file.head().size();
    source.file = &file;
    source.offset = file.head().size();
    if (source.size == 0) return DecodeError::unreadable();
    return decodeFrom(source, scaleFor);
}

Expected<Pixels> decode(const void* data, std::size_t size, const ScaleFor& scaleFor) {
    if (!data || size == 0) return DecodeError::unreadable();
    Source source;
    source.data = static_cast<const unsigned char*>(data);
    source.size = size;
    return decodeFrom(source, scaleFor);
}

std::optional<Size> size(const void* data, std::size_t bytes) {
    if (!data || bytes == 0) return std::nullopt;
    Source source;
    source.data = static_cast<const unsigned char*>(data);
    source.size = bytes;
    Decompress d;
    volatile bool read = false;
    Size out;
    if (setjmp(d.errors.failed) == 0) {
        jpeg_create_decompress(&d.cinfo);
        source.attach(d.cinfo);
        if (jpeg_read_header(&d.cinfo, TRUE) == JPEG_HEADER_OK) {
            out = {static_cast<int>(d.cinfo.image_width), static_cast<int>(d.cinfo.image_height)};
            read = true;
        }
    }
    if (!read) return std::nullopt;
    return out;
}

}  // namespace talonby::JpegCompleteness
