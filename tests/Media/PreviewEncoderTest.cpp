#include "Media/PreviewEncoder.h"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <string>
#include <tuple>

namespace talonby {
namespace {

// A `width` x `height` picture, blue with a red block in its top-left quarter.
Image blockImage(int width, int height) {
    Image image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool red = x < width / 2 && y < height / 2;
            auto* p = &image.rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            p[0] = red ? 220 : 20;
            p[1] = 20;
            p[2] = red ? 20 : 220;
        }
    return image;
}

struct Decoded {
    int width = 0;
    int height = 0;
    std::string redCorner;  // "TL", "TR", "BL" or "BR"
    bool metadata = false;  // an EXIF block came along
};

// The JPEG `bytes` decoded by libvips: its size and where its red block lies.
Decoded decode(const std::vector<std::uint8_t>& bytes) {
    Decoded out;
    VipsImage* image = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
    if (!image) return out;
    out.width = image->Xsize;
    out.height = image->Ysize;
    out.metadata = vips_image_get_typeof(image, VIPS_META_EXIF_NAME) != 0;
    for (auto [name, fx, fy] : {std::tuple{"TL", 0.2, 0.2}, std::tuple{"TR", 0.8, 0.2}, std::tuple{"BL", 0.2, 0.8},
                                std::tuple{"BR", 0.8, 0.8}}) {
        double* pixel = nullptr;
        int bands = 0;
        if (vips_getpoint(image, &pixel, &bands, static_cast<int>(fx * out.width), static_cast<int>(fy * out.height),
                          nullptr) == 0) {
            if (bands >= 3 && pixel[0] > 140 && pixel[2] < 110) out.redCorner += name;
            g_free(pixel);
        }
    }
    g_object_unref(image);
    return out;
}

// Every preview fits the card's box, never larger than the decode it is made from, standing
// upright by the orientation the decode travels with.
TEST(PreviewEncoder, FitsTheBoxUprightAndBare) {
    struct Case {
        int width, height;
        std::uint32_t orientation;
        int wantWidth, wantHeight;
        const char* wantRed;
    };
    for (const Case& c : {Case{640, 427, 1, 450, 300, "TL"}, Case{640, 427, 2, 450, 300, "TR"},
                          Case{640, 427, 3, 450, 300, "BR"}, Case{640, 427, 4, 450, 300, "BL"},
                          Case{640, 427, 5, 200, 300, "TL"}, Case{640, 427, 6, 200, 300, "TR"},
                          Case{640, 427, 7, 200, 300, "BR"}, Case{640, 427, 8, 200, 300, "BL"},
                          Case{427, 640, 1, 200, 300, "TL"}, Case{300, 100, 1, 300, 100, "TL"},
                          Case{640, 100, 1, 600, 94, "TL"}, Case{640, 427, 0, 450, 300, "TL"},
                          Case{640, 427, 99, 450, 300, "TL"}}) {
        const auto jpeg = PreviewEncoder::jpeg(blockImage(c.width, c.height), c.orientation, 600, 300);
        ASSERT_TRUE(jpeg) << c.width << "x" << c.height << " orientation " << c.orientation;
        const Decoded d = decode(*jpeg);
        EXPECT_EQ(std::tuple(d.width, d.height, d.redCorner, d.metadata),
                  std::tuple(c.wantWidth, c.wantHeight, std::string(c.wantRed), false))
            << c.width << "x" << c.height << " orientation " << c.orientation;
    }
}

TEST(PreviewEncoder, NothingToMakeGivesNothing) {
    EXPECT_FALSE(PreviewEncoder::jpeg(Image{}, 1, 600, 300));
    EXPECT_FALSE(PreviewEncoder::jpeg(Image{4, 4, std::vector<std::uint8_t>(5)}, 6, 600, 300));  // pixels missing
    EXPECT_FALSE(PreviewEncoder::jpeg(blockImage(40, 30), 1, 0, 300));
    EXPECT_FALSE(PreviewEncoder::jpeg(blockImage(40, 30), 1, 600, -1));
}

}  // namespace
}  // namespace talonby
