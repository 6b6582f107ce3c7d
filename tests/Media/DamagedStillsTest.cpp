// A still cut short or left unwritten in its image data is refused, in every read of it, and
// the whole file it came from is read.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <csetjmp>
#include <cstdio>
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

#include "Media/ImageDecoder.h"
#include "support/ByteFields.h"
#include "support/RunCommand.h"
#include "support/StillFixtures.h"
#include "support/FileContents.h"
#include "support/TempDir.h"
#include "support/TestData.h"

using namespace talonby;
using namespace talonby::test;
namespace fs = std::filesystem;

namespace {

// Where the first strip of the TIFF at `path` begins and its last one ends, by libtiff.
std::pair<std::uint64_t, std::uint64_t> stripExtent(const fs::path& path) {
    std::uint64_t first = UINT64_MAX, end = 0;
    if (TIFF* tiff = TIFFOpen(path.c_str(), "r")) {
        for (tstrip_t s = 0; s < TIFFNumberOfStrips(tiff); ++s) {
            first = std::min<std::uint64_t>(first, TIFFGetStrileOffset(tiff, s));
            end = std::max<std::uint64_t>(end, TIFFGetStrileOffset(tiff, s) + TIFFGetStrileByteCount(tiff, s));
        }
        TIFFClose(tiff);
    }
    return {first, end};
}

// `bytes` with everything from `from` to its end zero, as a write that stopped there leaves a
// file whose length was set first; its end marker kept when `ended`.
std::string zeroedFrom(const std::string& bytes, std::size_t from, bool ended) {
    std::string out = bytes.substr(0, from) + std::string(bytes.size() - from, '\0');
    if (ended) out.replace(out.size() - 2, 2, "\xFF\xD9");
    return out;
}

// What libjpeg reports on decoding the JPEG `bytes` to its last row and its end marker, as djpeg
// would print it: the codes of its warnings.
std::set<int> libjpegWarnings(const std::string& bytes) {
    struct Errors {
        jpeg_error_mgr manager;
        std::jmp_buf failed;
        std::set<int> codes;
    } errors;
    jpeg_decompress_struct cinfo{};
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<Errors*>(c->err)->failed, 1); };
    errors.manager.emit_message = [](j_common_ptr c, int level) {
        if (level < 0) reinterpret_cast<Errors*>(c->err)->codes.insert(c->err->msg_code);
    };
    std::vector<JSAMPLE> row;
    if (setjmp(errors.failed) == 0) {
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        jpeg_read_header(&cinfo, TRUE);
        jpeg_start_decompress(&cinfo);
        row.resize(static_cast<std::size_t>(cinfo.output_width) * static_cast<std::size_t>(cinfo.output_components));
        JSAMPROW rows[] = {row.data()};
        while (cinfo.output_scanline < cinfo.output_height) jpeg_read_scanlines(&cinfo, rows, 1);
        jpeg_finish_decompress(&cinfo);
    } else {
        errors.codes.insert(-1);  // an error: no image
    }
    jpeg_destroy_decompress(&cinfo);
    return errors.codes;
}

// Where the entropy-coded data of the JPEG `bytes` begin: after the header of its first scan.
std::size_t scanDataStart(const std::string& bytes) {
    std::size_t at = 2;
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    while (at + 4 <= bytes.size() && byte(at) == 0xFF && byte(at + 1) != 0xDA)
        at += 2 + (static_cast<std::size_t>(byte(at + 2)) << 8 | byte(at + 3));
    return at + 2 + (static_cast<std::size_t>(byte(at + 2)) << 8 | byte(at + 3));
}

// The picture `picture` (any format ImageMagick reads) as cjpeg writes it with `options`.
fs::path cjpeg(const TempDir& dir, const fs::path& picture, const std::string& name, const std::vector<std::string>& options) {
    const fs::path ppm = dir / (picture.stem().string() + ".ppm"), out = dir / name;
    if (!fs::exists(ppm)) runCommand({"convert", picture.string(), ppm.string()});
    std::vector<std::string> argv = {"cjpeg", "-outfile", out.string()};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(ppm.string());
    EXPECT_TRUE(runCommand(argv).ok()) << name;
    return out;
}

}  // namespace

TEST(DamagedStills, APNGOrTIFFCutInItsImageDataIsRefusedInEveryRead) {
    // libvips's loaders, read on several threads, once lost the error of a cut that only the
    // last rows miss: such a file was read as whole in most reads and refused in others.
    TempDir dir;
    const fs::path png = dir / "whole.png", tiff = dir / "whole.tif";
    ASSERT_TRUE(runCommand({"convert", testPhoto("Bombycilla_cedrorum").string(), png.string()}).ok());
    ASSERT_TRUE(runCommand({"convert", testPhoto("Bombycilla_cedrorum").string(), "-compress", "none", tiff.string()}).ok());
    ASSERT_TRUE(exiftoolWrite(tiff, {"-Artist=x"}));  // exiftool puts the directory first
    const std::string pngBytes = readAll(png), tiffBytes = readAll(tiff);
    const auto [stripsFrom, stripsEnd] = stripExtent(tiff);
    ASSERT_EQ(tiffBytes.substr(0, 2), "II");
    ASSERT_LT(getLittleEndian(tiffBytes, 4, 4), stripsFrom);  // the directory before the image data
    ASSERT_LE(stripsEnd, tiffBytes.size());

    const std::vector<fs::path> refused = {
        dir.write("png-99.png", pngBytes.substr(0, pngBytes.size() * 99 / 100)),
        dir.write("png-90.png", pngBytes.substr(0, pngBytes.size() * 9 / 10)),
        dir.write("tiff-less-one.tif", tiffBytes.substr(0, stripsEnd - 1)),
        dir.write("tiff-90.tif", tiffBytes.substr(0, tiffBytes.size() * 9 / 10))};
    auto pngReference = ImageDecoder::decode(png, 640), tiffReference = ImageDecoder::decode(tiff, 640);
    ASSERT_TRUE(pngReference);
    ASSERT_TRUE(tiffReference);
    for (int read = 0; read < 20; ++read) {
        for (const fs::path& file : refused) {
            auto d = ImageDecoder::decode(file, 640);
            EXPECT_FALSE(d) << file.filename() << " read " << read;
            if (!d) {
                EXPECT_EQ(d.error().code, Error::fileReadUnknown);
            }
        }
        auto wholePng = ImageDecoder::decode(png, 640), wholeTiff = ImageDecoder::decode(tiff, 640);
        ASSERT_TRUE(wholePng && wholeTiff) << "read " << read;
        EXPECT_EQ(wholePng->image, pngReference->image);
        EXPECT_EQ(wholeTiff->image, tiffReference->image);
    }
    // Measuring quality reads them at full size: the same answers.
    for (const fs::path& file : refused) EXPECT_FALSE(ImageDecoder::decode(file, 640, true)) << file.filename();
    EXPECT_TRUE(ImageDecoder::decode(png, 640, true));
    EXPECT_TRUE(ImageDecoder::decode(tiff, 640, true));
}

TEST(DamagedStills, AJPEGWhoseDataEndInARunOfZeroBytesIsRefusedWhereverTheRunBegins) {
    // A write that stopped leaves the file at its full length with zeros from where it stopped,
    // with or without the end marker the file was meant to end with: from the middle, from a
    // block of the disk three quarters in, and inside the last rows of blocks, where the
    // decoder takes few of the zeros or runs out of them. Zero bits decode as valid codes.
    TempDir dir;
    const fs::path noise = dir / "noise.jpg", progressive = dir / "progressive.jpg", restarts = dir / "restarts.jpg";
    ASSERT_TRUE(runCommand({"convert", "-size", "1024x768", "xc:gray", "+noise", "Gaussian", "-quality", "92",
                            noise.string()}).ok());
    ASSERT_TRUE(runCommand({"jpegtran", "-progressive", "-outfile", progressive.string(),
                            testPhoto("Bombycilla_cedrorum").string()}).ok());
    ASSERT_TRUE(runCommand({"jpegtran", "-restart", "1", "-outfile", restarts.string(),
                            testPhoto("Cepphus_grylle").string()}).ok());
    // Camera files: 4:4:4, 4:2:0 and 4:2:2 (Onychoprion).
    std::vector<fs::path> originals = {noise, progressive, restarts};
    for (const char* species : {"Bombycilla_cedrorum", "Pheucticus_melanocephalus", "Cepphus_grylle", "Onychoprion_fuscatus"})
        originals.push_back(testPhoto(species));
    for (const fs::path& original : originals) {
        SCOPED_TRACE(original.filename().string());
        const std::string bytes = readAll(original);
        ASSERT_TRUE(ImageDecoder::decode(original, 640));
        const std::size_t end = bytes.size() - 2, data = end - scanDataStart(bytes);
        const std::size_t cuts[] = {bytes.size() / 2, bytes.size() * 3 / 4 / 4096 * 4096, end - data / 100, end - 256};
        for (std::size_t from : cuts)
            for (bool ended : {false, true}) {
                const fs::path file = dir.write("zeroed-" + std::to_string(end - from) + (ended ? "-ended" : "") + ".jpg",
                                                zeroedFrom(bytes, from, ended));
                auto d = ImageDecoder::decode(file, 640);
                EXPECT_FALSE(d) << file.filename();
                if (!d) {
                    EXPECT_EQ(d.error().code, Error::fileReadUnknown) << file.filename();
                }
                if (from == cuts[0]) {
                    EXPECT_FALSE(ImageDecoder::decode(file, 640, true)) << file.filename();
                }
            }
    }
}

TEST(DamagedStills, AJPEGWhoseEntropyCodedDataLibjpegReportsCorruptIsRefused) {
    // A block of 4 KB zeroed as a bad sector of a card leaves it, and single bits flipped: the
    // decoder falls out of step with the data. libjpeg reports each and still gives every row:
    // the data end before the decoder has all it needs (inside the last row, too), a code is
    // not in the tables, or bytes that are not data stand before a restart or the end marker.
    TempDir dir;
    struct Damage {
        const char* species;
        int percent;  // where, in the file
        int bit;      // the bit flipped there; -1: the 4 KB block it falls in zeroed
    };
    const Damage cases[] = {{"Bucephala_clangula", 50, -1},       {"Bombycilla_cedrorum", 30, -1},
                            {"Onychoprion_fuscatus", 75, -1},     {"Meleagris_gallopavo", 60, -1},
                            {"Melanerpes_carolinus", 55, 3},      {"Bucephala_clangula", 70, 0},
                            {"Cepphus_grylle", 70, 6},            {"Pheucticus_melanocephalus", 70, 0},
                            {"Amazilia_yucatanensis", 50, 3},     {"Bombycilla_cedrorum", 25, 0},
                            {"Bombycilla_cedrorum", 60, 3}};
    for (const Damage& c : cases) {
        std::string bytes = readAll(testPhoto(c.species));
        const std::size_t at = bytes.size() * static_cast<std::size_t>(c.percent) / 100;
        if (c.bit < 0) {
            bytes.replace(at / 4096 * 4096, 4096, std::string(4096, '\0'));
        } else {
            bytes[at] = static_cast<char>(bytes[at] ^ (1 << c.bit));
        }
        const fs::path file =
            dir.write(std::string(c.species) + "-" + std::to_string(c.percent) + "-" + std::to_string(c.bit) + ".jpg", bytes);
        SCOPED_TRACE(file.filename().string());
        const std::set<int> warnings = libjpegWarnings(bytes);
        ASSERT_FALSE(warnings.count(-1));
        ASSERT_TRUE(warnings.count(JWRN_HIT_MARKER) || warnings.count(JWRN_HUFF_BAD_CODE) ||
                    warnings.count(JWRN_EXTRANEOUS_DATA) || warnings.count(JWRN_MUST_RESYNC));
        auto d = ImageDecoder::decode(file, 640);
        EXPECT_FALSE(d);
        if (!d) {
            EXPECT_EQ(d.error().code, Error::fileReadUnknown);
        }
    }
}

TEST(DamagedStills, ZerosThatAreNotATailOfTheImageDataLeaveAWholeJPEGRead) {
    TempDir dir;
    // A flat picture coded with optimised tables: its most frequent codes are all zero bits, so
    // its data hold long runs of zero bytes up to their end.
    const fs::path flat = dir / "flat.jpg", flatBelow = dir / "flat-below.jpg";
    ASSERT_TRUE(runCommand({"convert", "-size", "1200x800", "xc:rgb(90,120,150)", "-define", "jpeg:optimize-coding=true",
                            flat.string()}).ok());
    ASSERT_TRUE(runCommand({"convert", testPhoto("Bombycilla_cedrorum").string(), "-resize", "1200x400!", "(", "-size",
                            "1200x400", "xc:rgb(90,120,150)", ")", "-append", "-define", "jpeg:optimize-coding=true",
                            flatBelow.string()}).ok());
    // And flat pictures from cjpeg: optimised tables, progressive (whose own scans optimise
    // theirs), restart markers, arithmetic coding (whose coder leaves out the zero bytes the
    // flat part below would end its data with, which its decoder then reads from the padding).
    const fs::path optimised = cjpeg(dir, flat, "cjpeg-optimised.jpg", {"-optimize"});
    const fs::path progressive = cjpeg(dir, flat, "cjpeg-progressive.jpg", {"-progressive"});
    const fs::path restarts = cjpeg(dir, flat, "cjpeg-restarts.jpg", {"-optimize", "-restart", "1"});
    const fs::path arithmetic = cjpeg(dir, flat, "cjpeg-arithmetic.jpg", {"-arithmetic"});
    const fs::path arithmeticBelow = cjpeg(dir, flatBelow, "cjpeg-arithmetic-below.jpg", {"-arithmetic"});
    for (const fs::path& file : {flat, flatBelow, optimised, progressive, restarts, arithmetic, arithmeticBelow}) {
        const std::string bytes = readAll(file);
        if (file == flat || file == flatBelow || file == optimised) {
            ASSERT_NE(bytes.find(std::string(64, '\0')), std::string::npos) << file.filename();
        }
        auto reference = ImageDecoder::decode(file, 640);
        ASSERT_TRUE(reference) << file.filename();
        const std::string body = bytes.substr(0, bytes.size() - 2);
        // Without its end marker, with zeros a camera pads it with after its data, with zeros
        // before its end marker. (An arithmetic coder leaves out the zero bytes its data end
        // with: without its end marker, its decoder reads on past them from the first row, as
        // it would past a cut.)
        std::vector<fs::path> variants = {dir.write("padded-" + file.filename().string(), body + std::string(4096, '\0')),
                                          dir.write("zeros-ended-" + file.filename().string(),
                                                    body + std::string(4096, '\0') + "\xFF\xD9")};
        if (file != arithmetic && file != arithmeticBelow)
            variants.push_back(dir.write("no-end-" + file.filename().string(), body));
        for (const fs::path& variant : variants) {
            auto d = ImageDecoder::decode(variant, 640);
            ASSERT_TRUE(d) << variant.filename();
            EXPECT_EQ(d->image, reference->image) << variant.filename();
        }
    }
    // Every photograph the repository holds, as it is, padded with zeros after its end marker
    // and between its data and its end marker.
    for (const auto& entry : fs::directory_iterator(testPhotos())) {
        if (entry.path().extension() != ".jpg") continue;
        const std::string bytes = readAll(entry.path());
        for (const std::string& variant : {bytes, bytes + std::string(4096, '\0'),
                                           bytes.substr(0, bytes.size() - 2) + std::string(4096, '\0') + "\xFF\xD9"}) {
            const fs::path file = dir.write("padded.jpg", variant);
            EXPECT_TRUE(ImageDecoder::decode(file, 640)) << entry.path().filename();
        }
    }
}

TEST(DamagedStills, AHEIFAVIFOrWebPWhoseCodedDataEndInZeroBytesIsRefusedAndAFlatPictureRead) {
    // A write that stopped leaves the file at its full length with zeros from where it stopped.
    // Their decoders take the zeros for data without a word: libheif (HEVC and AV1) and libwebp
    // (lossy and lossless) give garbage rows. The files hold nothing but their image data after
    // their headers (their source stripped of its metadata), so each cut falls inside them.
    TempDir dir;
    const fs::path source = dir / "source.jpg", flat = dir / "flat.png", flatBelow = dir / "flat-below.png";
    ASSERT_TRUE(runCommand({"convert", testPhoto("Cepphus_grylle").string(), "-strip", source.string()}).ok());
    ASSERT_TRUE(runCommand({"convert", "-size", "1200x800", "xc:rgb(90,120,150)", "PNG24:" + flat.string()}).ok());
    ASSERT_TRUE(runCommand({"convert", testPhoto("Bombycilla_cedrorum").string(), "-strip", "-resize", "1200x400!", "(",
                            "-size", "1200x400", "xc:rgb(90,120,150)", ")", "-append", "PNG24:" + flatBelow.string()}).ok());
    auto encode = [&](const fs::path& from, const std::string& name) {
        const fs::path out = dir / name;
        const std::string ext = out.extension().string();
        if (ext == ".heic" || ext == ".avif") {
            EXPECT_TRUE(encodeHeif(from, out)) << name;
            return out;
        }
        std::vector<std::string> argv;
        if (name.find("lossless") != std::string::npos)
            argv = {"convert", from.string(), "-strip", "-define", "webp:lossless=true", out.string()};
        else argv = {"convert", from.string(), "-strip", "-quality", "75", out.string()};
        EXPECT_TRUE(runCommand(argv).ok()) << name;
        return out;
    };
    for (const char* name : {"photo.heic", "photo.avif", "photo.webp", "photo-lossless.webp"}) {
        SCOPED_TRACE(name);
        const fs::path whole = encode(source, name);
        ASSERT_TRUE(ImageDecoder::decode(whole, 640));
        const std::string bytes = readAll(whole);
        // The headers: a HEIF's file-type and meta boxes, a WebP's RIFF and chunk headers.
        std::size_t headers = 20;
        if (auto heif = HeifBytes::read(whole)) {
            if (const std::size_t meta = heif->meta(); meta != std::string::npos) headers = meta + heif->get(meta, 4) + 16;
        }
        for (std::size_t from : {bytes.size() * 3 / 10, bytes.size() * 6 / 10, bytes.size() * 9 / 10, bytes.size() - 64}) {
            ASSERT_GT(from, headers);
            const fs::path file = dir.write("zeroed-" + std::to_string(bytes.size() - from) + "-" + name,
                                            bytes.substr(0, from) + std::string(bytes.size() - from, '\0'));
            auto d = ImageDecoder::decode(file, 640);
            EXPECT_FALSE(d) << file.filename();
            if (!d) {
                EXPECT_EQ(d.error().code, Error::fileReadUnknown) << file.filename();
            }
        }
    }
    // Flat pictures: a lossy WebP's boolean coder writes zero bytes for them, up to the end of
    // its data; they are read, with their colour.
    for (const char* name : {"flat.webp", "flat-below.webp", "flat-lossless.webp", "flat.heic", "flat.avif"}) {
        SCOPED_TRACE(name);
        const fs::path file = encode(std::string(name).find("below") != std::string::npos ? flatBelow : flat, name);
        const std::string bytes = readAll(file);
        if (file.extension() == ".webp" && std::string(name).find("lossless") == std::string::npos) {
            ASSERT_EQ(bytes.find_last_not_of('\0') + 1 + 64 <= bytes.size(), true);  // its data end in zeros
        }
        auto d = ImageDecoder::decode(file, 640);
        ASSERT_TRUE(d);
        const std::size_t last = d->image.rgb.size() - 3;  // the bottom-right pixel, of the flat colour
        EXPECT_NEAR(d->image.rgb[last], 90, 6);
        EXPECT_NEAR(d->image.rgb[last + 1], 120, 6);
        EXPECT_NEAR(d->image.rgb[last + 2], 150, 6);
    }
}
