// Helper of the review-page browser test: writes a review page from given rows, files pasted
// decisions into a destination the way the application does, and makes a camera RAW file.
//   review_fixture page DEST ROWS.json GATE
//       ROWS.json: [{"f": file name, "k": [[label, confidence], ...], "i": token}, ...]; a name
//       that is not UTF-8 is given percent-encoded as "fp" instead of "f"; "i" may be left out
//   review_fixture apply DEST DECISIONS.txt
//       prints {"decisions": [[file, species]...], "moved": n, "notFound": [...], "failed": [...],
//               "controlInSpecies": [...], "folders": [...]} (bytes of names that are not UTF-8
//               as U+FFFD)
//   review_fixture dng PHOTO OUT
//       writes OUT as a DNG (support/SyntheticDng.h) whose raw mosaic is the photograph PHOTO
#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>

#include <nlohmann/json.hpp>
#include <vips/vips.h>

#include "Review/ReviewDecisions.h"
#include "Review/ReviewPage.h"
#include "support/SyntheticDng.h"

using namespace talonby;

namespace {

std::string readAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string percentDecoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

int page(const char* dest, const char* rowsFile, const char* gate) {
    const auto json = nlohmann::json::parse(readAll(rowsFile));
    std::vector<ReviewPage::Row> rows;
    for (const auto& r : json) {
        const std::string name =
            r.contains("fp") ? percentDecoded(r.at("fp").get<std::string>()) : r.at("f").get<std::string>();
        ReviewPage::Row row{name, {}};
        if (r.contains("i")) row.id = r.at("i").get<std::string>();
        for (const auto& k : r.at("k")) row.candidates.push_back({k.at(0).get<std::string>(), k.at(1).get<double>()});
        rows.push_back(std::move(row));
    }
    auto written = ReviewPage::write(dest, rows, std::stod(gate), std::chrono::system_clock::now());
    if (!written) {
        std::cerr << written.error().localizedDescription() << "\n";
        return 1;
    }
    return 0;
}

int apply(const char* dest, const char* decisionsFile) {
    const auto decisions = ReviewDecisions::parse(readAll(decisionsFile));
    const auto outcome = ReviewDecisions::apply(decisions, dest);
    nlohmann::json out;
    out["decisions"] = nlohmann::json::array();
    for (const auto& d : decisions) out["decisions"].push_back({d.fileName, d.species});
    out["moved"] = outcome.moved;
    out["notFound"] = outcome.notFound;
    out["failed"] = outcome.failed;
    out["controlInSpecies"] = outcome.controlInSpecies;
    out["folders"] = outcome.folders;
    std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    return 0;
}

int dng(const char* photo, const char* out) {
    if (VIPS_INIT("review_fixture") != 0) return 1;
    VipsImage* image = vips_image_new_from_file(photo, "access", VIPS_ACCESS_RANDOM, nullptr);
    VipsImage* rgb = nullptr;
    if (!image || vips_colourspace(image, &rgb, VIPS_INTERPRETATION_sRGB, nullptr) != 0) {
        std::cerr << "cannot read " << photo << "\n";
        return 1;
    }
    std::size_t size = 0;
    auto* pixels = static_cast<std::uint8_t*>(vips_image_write_to_memory(rgb, &size));
    const int width = rgb->Xsize, height = rgb->Ysize, bands = rgb->Bands;
    g_object_unref(rgb);
    g_object_unref(image);
    if (!pixels || bands < 3) return 1;
    // The photograph's sRGB samples as the linear light the sensor saw.
    const test::DngScene scene = [&](int x, int y, int w, int h, double c[3]) {
        const int px = std::min(width - 1, x * width / w), py = std::min(height - 1, y * height / h);
        const std::uint8_t* p = pixels + (static_cast<std::size_t>(py) * width + px) * bands;
        for (int k = 0; k < 3; ++k) c[k] = std::pow(p[k] / 255.0, 2.2);
    };
    const bool written = test::writeSyntheticDng(out, {width, height, width / 4, height / 4, true, 1}, scene);
    g_free(pixels);
    return written ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "page" && argc == 5) return page(argv[2], argv[3], argv[4]);
    if (command == "apply" && argc == 4) return apply(argv[2], argv[3]);
    if (command == "dng" && argc == 4) return dng(argv[2], argv[3]);
    std::cerr << "usage: review_fixture page DEST ROWS.json GATE | apply DEST DECISIONS.txt | dng PHOTO OUT\n";
    return 2;
}
