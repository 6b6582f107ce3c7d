// Times the identifier on one decoded 640-pixel photograph against, in the same run, a bare
// OpenCV DNN forward pass of the same model on the same pixels (blob, input, forward), and the
// identifier's start-up with a cold and a warm compiled-classifier cache. Prints the medians and
// the ratio (target: identification within 1.15x of the bare pass).
//
// Usage: bench_identifier [PHOTO] [ROUNDS]   (default: the Cedar Waxwing of tests/data/photos, 60)
// The classifier is the build's bundled one; the cache lives in a temporary folder.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <opencv2/dnn.hpp>
#include <string>
#include <vector>
#include <vips/vips.h>

#include "Identification/BirdIdentifier.h"
#include "Identification/SeasonTable.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The photograph at most 640 pixels on its longer side, upright, as RGB.
bool decode(const fs::path& file, talonby::Image& out) {
    VipsImage *thumb = nullptr, *srgb = nullptr, *rgb = nullptr, *u8 = nullptr;
    if (vips_thumbnail(file.c_str(), &thumb, 640, "height", 640, "size", VIPS_SIZE_DOWN, nullptr)) return false;
    vips_colourspace(thumb, &srgb, VIPS_INTERPRETATION_sRGB, nullptr);
    g_object_unref(thumb);
    if (!srgb) return false;
    if (vips_image_get_bands(srgb) > 3) {
        vips_extract_band(srgb, &rgb, 0, "n", 3, nullptr);
        g_object_unref(srgb);
    } else {
        rgb = srgb;
    }
    vips_cast_uchar(rgb, &u8, nullptr);
    g_object_unref(rgb);
    if (!u8) return false;
    std::size_t len = 0;
    void* mem = vips_image_write_to_memory(u8, &len);
    out.width = vips_image_get_width(u8);
    out.height = vips_image_get_height(u8);
    g_object_unref(u8);
    if (!mem) return false;
    out.rgb.assign(static_cast<std::uint8_t*>(mem), static_cast<std::uint8_t*>(mem) + len);
    g_free(mem);
    return len == static_cast<std::size_t>(out.width) * out.height * 3;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace talonby;
    const fs::path photo = argc > 1 ? fs::path(argv[1])
                                    : fs::path(TALONBY_SOURCE_DIR) / "tests/data/photos/Bombycilla_cedrorum.jpg";
    const int rounds = argc > 2 ? std::max(5, std::atoi(argv[2])) : 60;
    if (VIPS_INIT(argv[0])) return 1;

    auto model = BirdIdentifier::bundledModelURL();
    if (!model) {
        std::fprintf(stderr, "no classifier in the resource bundle (configure with TALONBY_MODEL_DIR)\n");
        return 1;
    }
    char templ[] = "/tmp/talonby-bench-identifier-XXXXXX";
    if (!::mkdtemp(templ)) return 1;
    const fs::path cache = templ;
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);

    // Start-up: cold (compiles into the cache) and warm (finds the entry).
    auto prior = SeasonTable::bundledCombinedPrior(std::nullopt);
    std::vector<double> cold, warm;
    std::unique_ptr<BirdIdentifier> identifier;
    for (int i = 0; i < 3; ++i) {
        fs::remove_all(cache / "talonby");
        auto start = Clock::now();
        auto made = BirdIdentifier::make(ConfidencePolicy::defaultPolicy(), prior);
        cold.push_back(msSince(start));
        if (!made) {
            std::fprintf(stderr, "%s\n", made.error().localizedDescription().c_str());
            return 1;
        }
    }
    for (int i = 0; i < 5; ++i) {
        auto start = Clock::now();
        auto made = BirdIdentifier::make(ConfidencePolicy::defaultPolicy(), prior);
        warm.push_back(msSince(start));
        if (made) identifier = std::move(*made);
    }
    if (!identifier) return 1;

    Image image;
    if (!decode(photo, image)) {
        std::fprintf(stderr, "could not decode %s\n", photo.c_str());
        return 1;
    }
    const fs::path onnx = fs::is_directory(*model) ? *model / "model.onnx" : *model;
    cv::dnn::Net bare = cv::dnn::readNetFromONNX(onnx.string());
    cv::Mat rgb(image.height, image.width, CV_8UC3, image.rgb.data());
    const IdentificationContext context(PhotoLocation{40.7, -74.0}, 5);

    auto runBare = [&] {
        bare.setInput(cv::dnn::blobFromImage(rgb, 1.0, cv::Size(224, 224), cv::Scalar(), false, true));
        cv::Mat out = bare.forward();
        return out.total();
    };
    for (int i = 0; i < 5; ++i) {  // warm both
        runBare();
        (void)identifier->identify(image, 1, context);
    }
    std::vector<double> ours, reference;
    std::string top;
    for (int i = 0; i < rounds; ++i) {
        auto start = Clock::now();
        auto r = identifier->identify(image, 1, context);
        ours.push_back(msSince(start));
        if (r) top = r->top.label;
        start = Clock::now();
        runBare();
        reference.push_back(msSince(start));
    }
    const double o = median(ours), b = median(reference);
    std::printf("photo: %s (%dx%d), top candidate %s\n", photo.filename().c_str(), image.width, image.height, top.c_str());
    std::printf("identification (median of %d): %.2f ms\n", rounds, o);
    std::printf("bare OpenCV DNN forward pass (median of %d): %.2f ms\n", rounds, b);
    std::printf("ratio: %.3fx (target within 1.15x)\n", b > 0 ? o / b : 0.0);
    std::printf("identifier start-up, cold cache (compiles; median of %zu): %.1f ms\n", cold.size(), median(cold));
    std::printf("identifier start-up, warm cache (median of %zu): %.1f ms\n", warm.size(), median(warm));
    fs::remove_all(cache);
    return 0;
}
