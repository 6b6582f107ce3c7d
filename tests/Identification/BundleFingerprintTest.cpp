#include "Identification/BundleFingerprint.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Identification/BirdClassifierLabels.h"
#include "Util/Sha256.h"
#include "IdentifierTestSupport.h"

namespace talonby {
namespace {
using test::EnvGuard;
using test::TempDir;

// The label fields come from the process-wide label table, whichever bundle it was read from.
void expectLabelFields(const BundleFingerprint::Summary& s) {
    const auto& names = BirdClassifierLabels::commonNames();
    EXPECT_EQ(s.labelCount, static_cast<std::int64_t>(names.size()));
    EXPECT_EQ(s.firstLabel, names.empty() ? "" : names.begin()->first);
    EXPECT_EQ(s.lastLabel, names.empty() ? "" : names.rbegin()->first);
}

TEST(BundleFingerprint, AnEmptyBundleCountsNothing) {
    TempDir resources;
    EnvGuard env("TALONBY_RESOURCES", resources.path().string());
    auto s = BundleFingerprint::summary();
    expectLabelFields(s);
    EXPECT_EQ(s.rangeRegionCount, 0);
    EXPECT_EQ(s.subcontinentLabelCount, 0);
    EXPECT_EQ(s.seasonMonthCount, 0);
    EXPECT_EQ(s.placeCount, 0);
    EXPECT_EQ(s.photographerCount, 0);
    EXPECT_FALSE(s.modelPresent);
    EXPECT_EQ(BundleFingerprint::Summary{}.digest(), Sha256::hex("0|||0|0|0|0|0|false").substr(0, 16));

    auto deep = BundleFingerprint::deep();
    EXPECT_EQ(deep, (std::map<std::string, std::string>{{"bird_common_names.json", "MISSING"},
                                                        {"range_regions.json", "MISSING"},
                                                        {"season_months.json", "MISSING"},
                                                        {"places.json", "MISSING"},
                                                        {"credits.json", "MISSING"},
                                                        {"model", "MISSING"}}));
}

TEST(BundleFingerprint, CountsWhatTheFilesHold) {
    TempDir resources;
    EnvGuard env("TALONBY_RESOURCES", resources.path().string());
    resources.write("range_regions.json", R"({"version": 1, "regions": [
        {"id": "indian-subcontinent", "name": "I", "latitudes": [5, 35], "longitudes": [60, 95], "labels": ["A", "B", "A"]},
        {"id": "x", "name": "X", "latitudes": [0, 1], "longitudes": [0, 1], "labels": ["C"]}]})");
    std::string months = "{";
    for (int m = 1; m <= 12; ++m) months += (m > 1 ? ", \"" : "\"") + std::to_string(m) + "\": []";
    resources.write("season_months.json", R"({"months": )" + months + "}}");
    resources.write("places.json", R"({"places": [{"name": "no region"}, 3, {}]})");
    resources.write("credits.json", R"({"photographers": ["a", null]})");
    test::writePackage(resources, "BirdClassifier.onnxpkg", "weights", {"a"});

    auto s = BundleFingerprint::summary();
    expectLabelFields(s);
    EXPECT_EQ(s.rangeRegionCount, 2);
    EXPECT_EQ(s.subcontinentLabelCount, 2);
    EXPECT_EQ(s.seasonMonthCount, 12);
    EXPECT_EQ(s.placeCount, 3);
    EXPECT_EQ(s.photographerCount, 2);
    EXPECT_TRUE(s.modelPresent);
    EXPECT_TRUE(BundleFingerprint::verify(s).isMatch());

    auto deep = BundleFingerprint::deep();
    EXPECT_EQ(deep.size(), 6u);
    EXPECT_EQ(deep["model.weights"], Sha256::hex("weights"));
    EXPECT_EQ(deep.count("model"), 0u);
    EXPECT_EQ(deep["places.json"], Sha256::hex(R"({"places": [{"name": "no region"}, 3, {}]})"));

    // A range file that fails to decode counts nothing but is still hashed; a season file
    // without every month counts 0; places under an array top level count 0.
    resources.write("range_regions.json", R"({"version": 1, "regions": []})");
    resources.write("season_months.json", R"({"months": {"1": []}})");
    resources.write("places.json", "[1, 2]");
    std::filesystem::remove_all(resources / "BirdClassifier.onnxpkg");
    resources.write("BirdClassifier.onnx", "single file");
    auto t = BundleFingerprint::summary();
    EXPECT_EQ(t.rangeRegionCount, 0);
    EXPECT_EQ(t.subcontinentLabelCount, 0);
    EXPECT_EQ(t.seasonMonthCount, 0);
    EXPECT_EQ(t.placeCount, 0);
    EXPECT_TRUE(t.modelPresent);
    deep = BundleFingerprint::deep();
    EXPECT_EQ(deep["range_regions.json"], Sha256::hex(R"({"version": 1, "regions": []})"));
    EXPECT_EQ(deep["model"], "PRESENT (weights not directly readable)");
    EXPECT_EQ(deep.count("model.weights"), 0u);
}

TEST(BundleFingerprint, VerifyNamesEveryDifferenceInFieldOrder) {
    TempDir resources;
    EnvGuard env("TALONBY_RESOURCES", resources.path().string());
    auto present = BundleFingerprint::summary();
    EXPECT_EQ(BundleFingerprint::verify(present), (BundleFingerprint::Verdict{}));
    auto expected = present;
    expected.placeCount = 7;
    expected.modelPresent = true;
    auto v = BundleFingerprint::verify(expected);
    EXPECT_FALSE(v.isMatch());
    EXPECT_EQ(v.differences, (std::vector<std::string>{"places: expected 7, found 0",
                                                       "model present: expected true, found false"}));
    expected = present;
    expected.firstLabel = "a|b";
    v = BundleFingerprint::verify(expected);
    ASSERT_EQ(v.differences.size(), 1u);
    EXPECT_EQ(v.differences[0], "first label: expected a|b, found " + present.firstLabel);
}

TEST(BundleFingerprint, SummariesRoundTripThroughJSON) {
    BundleFingerprint::Summary s{964, "A_b", "Z|y", 12, 80, 12, 150, 3, true};
    auto j = s.toJSON();
    EXPECT_EQ(j["firstLabel"], "A_b");
    EXPECT_EQ(j["modelPresent"], true);
    EXPECT_EQ(BundleFingerprint::Summary::fromJSON(j), s);
    EXPECT_EQ(s.digest(), Sha256::hex("964|A_b|Z|y|12|80|12|150|3|true").substr(0, 16));
    j.erase("placeCount");
    EXPECT_FALSE(BundleFingerprint::Summary::fromJSON(j));
    j = s.toJSON();
    j["modelPresent"] = 1;
    EXPECT_FALSE(BundleFingerprint::Summary::fromJSON(j));
}

}  // namespace
}  // namespace talonby
