#pragma once
// Real video clips made at test time with ffmpeg and exiftool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Models/Image.h"

namespace talonby::test {

// `text` quoted for the shell.
inline std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

// Runs a shell command quietly; true when it exits with 0.
inline bool runQuietly(const std::string& command) {
    return std::system((command + " </dev/null >/dev/null 2>&1").c_str()) == 0;
}

// Encodes `seconds` of the lavfi source `source` (a filter chain such as
// "testsrc2=s=320x240:r=30") into `out` with H.264, then the extra output arguments `extra`.
inline bool makeClip(const std::filesystem::path& out, const std::string& source, double seconds,
                     const std::string& extra = "") {
    return runQuietly("ffmpeg -nostdin -y -f lavfi -i " + shellQuoted(source) + " -t " +
                      std::to_string(seconds) + " -c:v libx264 -pix_fmt yuv420p " + extra + " " +
                      shellQuoted(out.string()));
}

// Runs exiftool with `arguments` on `file`, in place.
inline bool exiftool(const std::filesystem::path& file, const std::string& arguments) {
    return runQuietly("exiftool -q -overwrite_original " + arguments + " " + shellQuoted(file.string()));
}

// A source whose frame N shows N in binary: bit k is the 16-pixel column band k, white for 1
// and black for 0 (10 bits, 160 x 32 pixels).
inline std::string frameNumberSource(int rate) {
    return "nullsrc=s=160x32:r=" + std::to_string(rate) +
           ",format=gray,geq=lum='if(bitand(N\\,pow(2\\,floor(X/16)))\\,235\\,16)'";
}

// The frame number shown by an unscaled frame of `frameNumberSource`, or -1.
inline int frameNumber(const Image& image) {
    if (image.width != 160 || image.height != 32) return -1;
    int n = 0;
    for (int bit = 0; bit < 10; ++bit) {
        const std::size_t at = (static_cast<std::size_t>(16) * image.width + bit * 16 + 8) * 3;
        if (image.rgb[at] > 128) n |= 1 << bit;
    }
    return n;
}

// The average colour of the pixels in [x0, x1) x [y0, y1).
struct Rgb {
    double r = 0, g = 0, b = 0;
};
inline Rgb averageColour(const Image& image, int x0, int y0, int x1, int y1) {
    Rgb sum;
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const std::size_t at = (static_cast<std::size_t>(y) * image.width + x) * 3;
            sum.r += image.rgb[at];
            sum.g += image.rgb[at + 1];
            sum.b += image.rgb[at + 2];
            ++count;
        }
    if (count) sum = {sum.r / count, sum.g / count, sum.b / count};
    return sum;
}

}  // namespace talonby::test
