#pragma once
// A synthetic DNG written with libtiff, as cameras lay one out: IFD 0 holds a preview (a
// complete baseline JPEG in one strip, or uncompressed RGB) and the DNG tags, its SubIFD the
// 16-bit Bayer (RGGB) mosaic of the same scene. No metadata beyond orientation: add EXIF with
// exiftool afterwards.
#include <tiffio.h>
#include <vips/vips.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace talonby::test {

struct DngSpec {
    int width = 600;  // the raw mosaic
    int height = 400;
    int previewWidth = 300;  // 0: no preview (IFD 0 then holds a 16 x 16 thumbnail)
    int previewHeight = 200;
    bool jpegPreview = true;
    int orientation = 1;
    // false: a camera body LibRaw does not know, writing a raw format of its own: no DNG tags,
    // an unknown make and model, and the mosaic under a compression code no decoder knows,
    // so that only the preview can show the scene.
    bool openRaw = true;
};

// The scene as linear RGB in 0...1 at (x, y) of a w x h frame; the default is blue with a red
// block in its top-left quarter.
using DngScene = std::function<void(int x, int y, int w, int h, double rgb[3])>;

inline void blockScene(int x, int y, int w, int h, double rgb[3]) {
    const bool red = x < w / 2 && y < h / 2;
    rgb[0] = red ? 0.8 : 0.05;
    rgb[1] = 0.05;
    rgb[2] = red ? 0.05 : 0.8;
}

namespace dng_detail {

inline std::vector<std::uint8_t> previewPixels(int w, int h, const DngScene& scene) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
    double c[3];
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            scene(x, y, w, h, c);
            for (int k = 0; k < 3; ++k)
                rgb[(static_cast<std::size_t>(y) * w + x) * 3 + k] =
                    static_cast<std::uint8_t>(std::lround(255 * std::pow(std::clamp(c[k], 0.0, 1.0), 1 / 2.2)));
        }
    return rgb;
}

inline std::vector<std::uint8_t> jpegOf(const std::vector<std::uint8_t>& rgb, int w, int h) {
    std::vector<std::uint8_t> out;
    VipsImage* img = vips_image_new_from_memory(rgb.data(), rgb.size(), w, h, 3, VIPS_FORMAT_UCHAR);
    void* buf = nullptr;
    std::size_t len = 0;
    if (img && vips_jpegsave_buffer(img, &buf, &len, "Q", 90, nullptr) == 0) {
        const auto* p = static_cast<const std::uint8_t*>(buf);
        out.assign(p, p + len);
        g_free(buf);
    }
    if (img) g_object_unref(img);
    return out;
}

}  // namespace dng_detail

inline bool writeSyntheticDng(const std::filesystem::path& path, const DngSpec& spec,
                              const DngScene& scene = blockScene) {
    if (VIPS_INIT("talonby-test") != 0) return false;
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return false;
    bool ok = true;

    // IFD 0: the preview and the DNG tags.
    const int pw = spec.previewWidth > 0 ? spec.previewWidth : 16;
    const int ph = spec.previewHeight > 0 ? spec.previewHeight : 16;
    const auto preview = dng_detail::previewPixels(pw, ph, scene);
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, pw);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, ph);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, ph);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, spec.orientation);
    TIFFSetField(tif, TIFFTAG_MAKE, spec.openRaw ? "Talonby" : "Talonby Future");
    TIFFSetField(tif, TIFFTAG_MODEL, spec.openRaw ? "Synthetic" : "Body Z");
    if (spec.openRaw) {
        TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Talonby Synthetic");
        const std::uint8_t version[4] = {1, 4, 0, 0}, backward[4] = {1, 1, 0, 0};
        TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
        TIFFSetField(tif, TIFFTAG_DNGBACKWARDVERSION, backward);
        // An identity-like XYZ -> camera matrix (sRGB primaries, D65).
        const float matrix[9] = {3.2406f, -1.5372f, -0.4986f, -0.9689f, 1.8758f, 0.0415f, 0.0557f, -0.2040f, 1.0570f};
        TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, matrix);
        TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, 21);
        const float neutral[3] = {1.0f, 1.0f, 1.0f};
        TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
    }
    toff_t subifd = 0;
    TIFFSetField(tif, TIFFTAG_SUBIFD, 1, &subifd);
    if (spec.jpegPreview && spec.previewWidth > 0) {
        const auto jpeg = dng_detail::jpegOf(preview, pw, ph);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RAW);
        ok = ok && !jpeg.empty() &&
             TIFFWriteRawStrip(tif, 0, const_cast<std::uint8_t*>(jpeg.data()), static_cast<tmsize_t>(jpeg.size())) >= 0;
    } else {
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        ok = ok && TIFFWriteEncodedStrip(tif, 0, const_cast<std::uint8_t*>(preview.data()),
                                         static_cast<tmsize_t>(preview.size())) >= 0;
    }
    ok = ok && TIFFWriteDirectory(tif);

    // SubIFD: the RGGB mosaic, 16 bits, white level 65535.
    const int w = spec.width, h = spec.height;
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 32803);  // CFA
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);
    const std::uint16_t dim[2] = {2, 2};
    const std::uint8_t pattern[4] = {0, 1, 1, 2};
    TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, dim);
    TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, pattern);
    const std::uint32_t white[1] = {65535};
    TIFFSetField(tif, TIFFTAG_WHITELEVEL, 1, white);
    if (!spec.openRaw) TIFFSetField(tif, TIFFTAG_COMPRESSION, 52000);  // a maker's own
    std::vector<std::uint16_t> row(static_cast<std::size_t>(w));
    double c[3];
    for (int y = 0; y < h && ok; ++y) {
        for (int x = 0; x < w; ++x) {
            scene(x, y, w, h, c);
            const int k = pattern[(y & 1) * 2 + (x & 1)];
            row[static_cast<std::size_t>(x)] = static_cast<std::uint16_t>(std::lround(65535 * std::clamp(c[k], 0.0, 1.0)));
        }
        ok = spec.openRaw ? TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0) >= 0
                          : TIFFWriteRawStrip(tif, static_cast<std::uint32_t>(y), row.data(),
                                              static_cast<tmsize_t>(row.size() * 2)) >= 0;
    }
    ok = ok && TIFFWriteDirectory(tif);
    TIFFClose(tif);
    return ok;
}

}  // namespace talonby::test
