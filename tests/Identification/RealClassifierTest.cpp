// The classifier the build ships on the repository's bird photographs, through the identifier and
// beside a bare OpenCV DNN forward pass of the same model.
#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <opencv2/dnn.hpp>
#include <sstream>
#include <thread>
#include <vips/vips.h>

#include "Identification/BirdIdentifier.h"
#include "Media/MediaModule.h"
#include "Identification/BirdIdentifierProvider.h"
#include "Identification/NoSpeciesPrior.h"
#include "Identification/RangeTable.h"
#include "IdentifierTestSupport.h"
#include "support/RunCommand.h"
#include "support/TestData.h"
#include "Util/ThreadShare.h"

namespace talonby {
namespace {
namespace fs = std::filesystem;
using test::EnvGuard;
using test::TempDir;

// Decodes a photograph at most `size` pixels on its longer side, turned upright by its EXIF
// orientation (test-only decoding through libvips).
std::optional<Image> decode(const fs::path& file, int size) {
    static const bool ready = VIPS_INIT("talonby_tests") == 0;
    if (!ready) return std::nullopt;
    VipsImage* thumb = nullptr;
    if (vips_thumbnail(file.c_str(), &thumb, size, "height", size, "size", VIPS_SIZE_DOWN, nullptr)) return std::nullopt;
    VipsImage* srgb = nullptr;
    vips_colourspace(thumb, &srgb, VIPS_INTERPRETATION_sRGB, nullptr);
    g_object_unref(thumb);
    if (!srgb) return std::nullopt;
    VipsImage* rgb = srgb;
    if (vips_image_get_bands(srgb) > 3) {
        vips_extract_band(srgb, &rgb, 0, "n", 3, nullptr);
        g_object_unref(srgb);
    }
    VipsImage* u8 = nullptr;
    vips_cast_uchar(rgb, &u8, nullptr);
    g_object_unref(rgb);
    if (!u8) return std::nullopt;
    std::size_t len = 0;
    void* mem = vips_image_write_to_memory(u8, &len);
    Image img{vips_image_get_width(u8), vips_image_get_height(u8), {}};
    g_object_unref(u8);
    if (!mem || len != static_cast<std::size_t>(img.width) * img.height * 3) {
        g_free(mem);
        return std::nullopt;
    }
    img.rgb.assign(static_cast<std::uint8_t*>(mem), static_cast<std::uint8_t*>(mem) + len);
    g_free(mem);
    return img;
}

// file -> model label, from a labels.csv whose first column is the file.
std::map<std::string, std::string> expectedLabels(const fs::path& csv) {
    std::map<std::string, std::string> out;
    std::ifstream in(csv);
    std::string header, line;
    std::getline(in, header);
    // The column named model_label.
    std::vector<std::string> cols;
    std::stringstream hs(header);
    for (std::string c; std::getline(hs, c, ',');) cols.push_back(c);
    auto col = std::find(cols.begin(), cols.end(), "model_label") - cols.begin();
    while (std::getline(in, line)) {
        // Fields before model_label hold no quoted commas in these files except "notes" (last).
        std::vector<std::string> fields;
        std::string field;
        bool quoted = false;
        for (char ch : line) {
            if (ch == '"') quoted = !quoted;
            else if (ch == ',' && !quoted) fields.push_back(std::exchange(field, {}));
            else field += ch;
        }
        fields.push_back(field);
        if (static_cast<std::size_t>(col) < fields.size()) out[fields[0]] = fields[static_cast<std::size_t>(col)];
    }
    return out;
}

bool sameSpecies(const std::string& predicted, const std::string& truth) {
    return predicted == truth || predicted.rfind(truth + "_", 0) == 0;
}

class RealClassifier : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(package)) GTEST_SKIP() << "the build was configured without a classifier (TALONBY_MODEL_DIR)";
        std::ifstream in(fs::path(TALONBY_RESOURCES_DIR) / "bird_common_names.json");
        const nlohmann::json names = nlohmann::json::parse(in);
        for (const auto& [label, name] : names.items()) lookup.insert(label);
    }

    std::unique_ptr<BirdIdentifier> identifier(std::shared_ptr<const SpeciesPrior> prior, std::int64_t topK) {
        auto made = BirdIdentifier::make({0.5375, topK}, std::move(prior), package, lookup);
        EXPECT_TRUE(made) << made.error().localizedDescription();
        return made ? std::move(*made) : nullptr;
    }

    TempDir dir;
    EnvGuard cache{"XDG_CACHE_HOME", (dir / "cache").string()};
    const fs::path package = test::shippedClassifier();
    std::set<std::string> lookup;
};

TEST_F(RealClassifier, IdentifiesRealPhotographsAsWellAsABareForwardPass) {
    auto id = identifier(std::make_shared<NoSpeciesPrior>(), 5);
    ASSERT_TRUE(id);
    ASSERT_EQ(id->classLabels().size(), 964u);

    std::vector<std::string> outputs;
    {
        std::ifstream in(package / "labels.txt");
        for (std::string l; std::getline(in, l);) outputs.push_back(l);
    }
    cv::dnn::Net bare = cv::dnn::readNetFromONNX((package / "model.onnx").string());

    std::map<fs::path, std::string> photos;
    for (const auto& [file, label] : expectedLabels(test::testPhotos() / "labels.csv"))
        photos[test::testPhotos() / file] = label;
    ASSERT_GE(photos.size(), 10u);

    int oursRight = 0, bareRight = 0, oursTop5 = 0;
    for (const auto& [file, label] : photos) {
        auto img = decode(file, 640);
        ASSERT_TRUE(img) << file;
        auto ours = id->identify(*img);
        ASSERT_TRUE(ours) << file << ": " << ours.error().localizedDescription();

        cv::Mat rgb(img->height, img->width, CV_8UC3, img->rgb.data());
        bare.setInput(cv::dnn::blobFromImage(rgb, 1.0, cv::Size(224, 224), cv::Scalar(), false, true));
        cv::Mat prob = bare.forward();
        std::vector<std::pair<float, std::string>> ranked;
        for (std::size_t i = 0; i < outputs.size(); ++i)
            if (outputs[i] != "background") ranked.push_back({prob.ptr<float>()[i], outputs[i]});
        std::stable_sort(ranked.begin(), ranked.end(), [](auto& a, auto& b) { return a.first > b.first; });

        ASSERT_EQ(ours->topK.size(), 5u);
        for (std::size_t k = 0; k < 5; ++k) {
            EXPECT_EQ(ours->topK[k].label, ranked[k].second) << file << " rank " << k;
            EXPECT_NEAR(ours->topK[k].confidence, ranked[k].first, 1e-6) << file << " rank " << k;
        }
        oursRight += sameSpecies(ours->top.label, label);
        bareRight += sameSpecies(ranked[0].second, label);
        oursTop5 += std::any_of(ours->topK.begin(), ours->topK.end(),
                                [&](const auto& c) { return sameSpecies(c.label, label); });
    }
    std::cout << "top-1: identifier " << oursRight << "/" << photos.size() << ", bare forward pass "
              << bareRight << "/" << photos.size() << "; identifier top-5 " << oursTop5 << "\n";
    EXPECT_GE(oursRight, bareRight);
    EXPECT_GE(oursRight * 10, static_cast<int>(photos.size()) * 7);  // the model's measured level
}

// Threads identifying at once, each on a network of its own with the runtime's threads shared
// out among them, get the results of one identification at a time.
TEST_F(RealClassifier, ThreadsIdentifyingAtOnceGetTheOneByOneResults) {
    auto id = identifier(std::make_shared<NoSpeciesPrior>(), 5);
    ASSERT_TRUE(id);
    std::vector<Image> images;
    for (const auto& e : fs::directory_iterator(test::testPhotos()))
        if (e.path().extension() == ".jpg" && images.size() < 6)
            if (auto img = decode(e.path(), 640)) images.push_back(std::move(*img));
    ASSERT_FALSE(images.empty());
    std::vector<IdentifiedSpecies> alone;
    for (const Image& img : images) {
        auto r = id->identify(img);
        ASSERT_TRUE(r) << r.error().localizedDescription();
        alone.push_back(*r);
    }
    const int threads = 6;
    const ThreadShare share(classifierThreads(), threads, threads);
    std::vector<std::vector<std::optional<IdentifiedSpecies>>> together(threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round)
                for (std::size_t k = 0; k < images.size(); ++k) {
                    auto r = id->identify(images[(k + static_cast<std::size_t>(t)) % images.size()]);
                    together[static_cast<std::size_t>(t)].push_back(r ? std::optional(*r) : std::nullopt);
                }
        });
    for (auto& th : pool) th.join();
    for (int t = 0; t < threads; ++t)
        for (std::size_t n = 0; n < together[static_cast<std::size_t>(t)].size(); ++n) {
            const auto& got = together[static_cast<std::size_t>(t)][n];
            const auto& want = alone[(n + static_cast<std::size_t>(t)) % images.size()];
            ASSERT_TRUE(got) << "thread " << t << " identification " << n;
            ASSERT_EQ(got->topK.size(), want.topK.size());
            for (std::size_t k = 0; k < want.topK.size(); ++k) {
                EXPECT_EQ(got->topK[k].label, want.topK[k].label);
                EXPECT_NEAR(got->topK[k].confidence, want.topK[k].confidence, 1e-6);
            }
        }
}

TEST_F(RealClassifier, RefusesPhotographsSmallerThanItsInput) {
    auto id = identifier(std::make_shared<NoSpeciesPrior>(), 3);
    ASSERT_TRUE(id);
    // Square crops of every photograph: 150 pixels is refused, 224 (the input size) is identified.
    int refused = 0;
    for (const auto& entry : fs::directory_iterator(test::testPhotos())) {
        if (entry.path().extension() != ".jpg") continue;
        for (int side : {150, 224}) {
            const fs::path crop = dir / (std::to_string(side) + "-" + entry.path().filename().string());
            ASSERT_TRUE(test::runCommand({"vips", "thumbnail", entry.path().string(), crop.string(), std::to_string(side),
                                          "--height", std::to_string(side), "--crop", "centre"})
                            .ok());
            auto img = decode(crop, 640);
            ASSERT_TRUE(img);
            EXPECT_EQ(img->width, side);
            auto r = id->identify(*img);
            if (side == 224) {
                EXPECT_TRUE(r) << crop;
                continue;
            }
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().localizedDescription(), "Image is smaller than 224\u00d7224 pixels.");
            ++refused;
        }
    }
    EXPECT_GE(refused, 10);
}

TEST_F(RealClassifier, ARangeTableMovesTheBuffBelliedHummingbirdAheadInTexas) {
    // Without a prior the model calls this Buff-bellied Hummingbird (photographed in the Rio Grande
    // valley) a Rufous-tailed Hummingbird, a bird of Central America.
    auto plain = identifier(std::make_shared<NoSpeciesPrior>(), 964);
    ASSERT_TRUE(plain);
    auto img = decode(test::testPhoto("Amazilia_yucatanensis"), 640);
    ASSERT_TRUE(img);
    auto before = plain->identify(*img);
    ASSERT_TRUE(before);
    ASSERT_EQ(before->top.label, "Amazilia_tzacatl");

    auto table = RangeTable::fromData(R"({"version": 1, "regions": [
        {"id": "rio-grande", "name": "Rio Grande Valley", "latitudes": [24, 31], "longitudes": [-100, -94],
         "labels": ["Amazilia_yucatanensis", "Archilochus_colubris", "Archilochus_alexandri"]},
        {"id": "central-america", "name": "Central America", "latitudes": [7, 18], "longitudes": [-92, -77],
         "labels": ["Amazilia_tzacatl", "Archilochus_colubris"]}]})");
    ASSERT_TRUE(table) << table.error().localizedDescription();
    auto id = identifier(std::make_shared<RangeListPrior>(table->prior(0.15, std::nullopt)), 964);
    ASSERT_TRUE(id);
    EXPECT_TRUE(id->usesLocation());
    const PhotoLocation texas{25.84, -97.42};
    auto after = id->identify(*img, 1, IdentificationContext(texas, 5));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->top.label, "Amazilia_yucatanensis");
    // Every confidence is the model's, times 0.15 when off the region's list, over their sum.
    const std::set<std::string> allowed{"Amazilia_yucatanensis", "Archilochus_colubris", "Archilochus_alexandri"};
    double sum = 0;
    for (const auto& c : before->topK) sum += c.confidence * (allowed.count(c.label) ? 1 : 0.15);
    std::map<std::string, double> adjusted;
    for (const auto& c : after->topK) adjusted[c.label] = c.confidence;
    ASSERT_EQ(adjusted.size(), 964u);
    for (const auto& c : before->topK)
        EXPECT_NEAR(adjusted[c.label], c.confidence * (allowed.count(c.label) ? 1 : 0.15) / sum, 1e-12) << c.label;

    // In Costa Rica the model's own answer stands.
    auto costaRica = id->identify(*img, 1, IdentificationContext(PhotoLocation{9.93, -84.08}, 5));
    ASSERT_TRUE(costaRica);
    EXPECT_EQ(costaRica->top.label, "Amazilia_tzacatl");
}

TEST(BundledClassifier, TheBuildsResourcesIdentifyARealPhotograph) {
    EnvGuard resources("TALONBY_RESOURCES", TALONBY_RESOURCES_DIR);
    if (!BirdIdentifierProvider::isModelBundled())
        GTEST_SKIP() << "the build was configured without a classifier (TALONBY_MODEL_DIR)";
    TempDir cacheDir;
    EnvGuard cache("XDG_CACHE_HOME", cacheDir.path().string());
    auto id = BirdIdentifierProvider::make(ConfidencePolicy::defaultPolicy(), std::make_shared<NoSpeciesPrior>());
    auto img = decode(test::testPhoto("Bombycilla_cedrorum"), 640);
    ASSERT_TRUE(img);
    auto r = id->identify(*img);
    ASSERT_TRUE(r) << r.error().localizedDescription();
    EXPECT_EQ(r->top.label, "Bombycilla_cedrorum");
    EXPECT_EQ(r->topK.size(), 3u);
}

}  // namespace
}  // namespace talonby
