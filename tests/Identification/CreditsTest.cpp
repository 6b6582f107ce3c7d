#include "Identification/Credits.h"

#include <clocale>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unicode/locid.h>

#include "IdentifierTestSupport.h"

namespace talonby {
namespace {
using nlohmann::json;

json validFile() {
    return json::parse(R"J({
      "version": 2, "generated": "2026-01-01", "roster_status": "complete",
      "training": {"images_total": 12346, "note": "A note.", "sources": [
        {"id": "inat", "name": "iNaturalist", "holder": "iNat", "url": "https://www.inaturalist.org",
         "images": 12345, "licenses": {"cc0": 1, "CC BY": 2, "CC BY-NC": 3}, "extra": true},
        {"id": "one", "name": "One", "holder": "h", "url": "u", "images": 1, "licenses": {}}]},
      "gbif_citation": {"doi": " 10.15468/dl.abc ", "text": "GBIF.org (2026)"},
      "components": [{"name": "OpenCV", "role": "runtime", "holder": "OpenCV", "license": "Apache-2.0",
                      "citation": "", "url": "https://opencv.org"}],
      "photographers": ["Ann", "Bob"]})J");
}

TEST(Credits, DecodesTheFile) {
    auto p = Credits::Payload::decode(validFile().dump());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->version, 2);
    EXPECT_EQ(p->training.imagesTotal, 12346);
    ASSERT_EQ(p->training.sources.size(), 2u);
    EXPECT_EQ(p->training.sources[0].licenses.size(), 3u);
    EXPECT_EQ(p->components[0].id(), "OpenCV");
    EXPECT_EQ(p->photographers, (std::vector<std::string>{"Ann", "Bob"}));
    EXPECT_TRUE(Credits::rosterIsComplete(p));
    EXPECT_TRUE(Credits::outstandingObligations(p).empty());
}

TEST(Credits, AnyBadMemberFailsTheWholeFile) {
    std::vector<std::function<void(json&)>> breaks = {
        [](json& j) { j.erase("version"); },
        [](json& j) { j["version"] = 1.5; },
        [](json& j) { j["generated"] = nullptr; },
        [](json& j) { j["training"].erase("note"); },
        [](json& j) { j["training"]["sources"][0].erase("images"); },
        [](json& j) { j["training"]["sources"][0]["licenses"]["cc0"] = "1"; },
        [](json& j) { j["gbif_citation"].erase("doi"); },
        [](json& j) { j["components"][0]["url"] = 3; },
        [](json& j) { j["photographers"][1] = nullptr; },
        [](json& j) { j["photographers"] = "Ann"; },
    };
    for (std::size_t i = 0; i < breaks.size(); ++i) {
        json j = validFile();
        breaks[i](j);
        EXPECT_FALSE(Credits::Payload::decode(j.dump())) << i;
    }
    EXPECT_FALSE(Credits::Payload::decode("[]"));
    EXPECT_FALSE(Credits::Payload::decode("{"));
    EXPECT_EQ(Credits::outstandingObligations(std::nullopt),
              (std::vector<std::string>{"credits.json is missing from the bundle."}));
    EXPECT_FALSE(Credits::rosterIsComplete(std::nullopt));
}

TEST(Credits, RosterAndCitationObligations) {
    const std::string roster = "Photographer roster not folded in \u2014 run build_credits.py with the dataset drive mounted.";
    const std::string doi = "No GBIF derived-dataset DOI \u2014 register the pull and set it in build_credits.py.";
    struct Case {
        std::string status;
        std::vector<std::string> photographers;
        std::string doi;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"complete", {"Ann"}, "10.1/x", {}},
        {"complete", {}, "10.1/x", {roster}},
        {"Complete", {"Ann"}, "10.1/x", {roster}},
        {"pending", {"Ann"}, "   ", {roster, doi}},
        {"complete", {"Ann"}, "", {doi}},
        {"complete", {"Ann"}, "\t", {doi}},
    };
    for (const auto& c : cases) {
        json j = validFile();
        j["roster_status"] = c.status;
        j["photographers"] = c.photographers;
        j["gbif_citation"]["doi"] = c.doi;
        auto p = Credits::Payload::decode(j.dump());
        ASSERT_TRUE(p);
        EXPECT_EQ(Credits::outstandingObligations(p), c.expected) << c.status << "/" << c.doi;
    }
    EXPECT_TRUE((Credits::Citation{"\n", ""}).hasDOI());  // line ends are not trimmed
}

TEST(Credits, SummariesCountAndListLicences) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_GB"), status);
    Credits::Source s{"id", "n", "h", "u", 12345, {{"cc0", 1}, {"CC BY", 2}, {"CC BY-NC", 3}}};
    EXPECT_EQ(s.summary(), "12,345 photographs \u00b7 CC BY, CC BY-NC, cc0");
    // A screen's own number format in place of ICU's.
    EXPECT_EQ(s.summary([](std::int64_t n) { return "12.345 (" + std::to_string(n) + ")"; }),
              "12.345 (12345) photographs \u00b7 CC BY, CC BY-NC, cc0");
    s.licenses.clear();
    s.images = 1;
    EXPECT_EQ(s.summary(), "1 photograph");
    s.images = 2;
    EXPECT_EQ(s.summary(), "2 photographs");
    for (std::int64_t n : {0, -3}) {
        s.images = n;
        s.licenses = {{"CC0", 1}};
        EXPECT_FALSE(s.summary());
    }
}

TEST(Credits, TheBundledFileIsReadOnce) {
    test::TempDir resources;
    test::EnvGuard env("TALONBY_RESOURCES", resources.path().string());
    resources.write("credits.json", validFile().dump());
    // The bundled payload as a new process makes it: decoded once, a later change of the file
    // not seen.
    ProcessWide<std::optional<Credits::Payload>> fresh(&Credits::readBundled);
    ASSERT_TRUE(fresh.get());
    EXPECT_EQ(fresh.get()->training.sources.size(), 2u);
    resources.write("credits.json", "{");
    EXPECT_TRUE(fresh.get());
    EXPECT_FALSE(Credits::readBundled());
}

TEST(Credits, ATestPutsAPayloadOfItsOwnInPlace) {
    // The process's own payload, whoever read it first, gives way to a test's for a while.
    const auto before = Credits::payload();
    {
        ProcessWide<std::optional<Credits::Payload>>::Replacement own(Credits::bundledPayload(),
                                                                      Credits::Payload::decode(validFile().dump()));
        EXPECT_EQ(Credits::sources().size(), 2u);
        EXPECT_EQ(Credits::components().size(), 1u);
        EXPECT_EQ(Credits::photographers().size(), 2u);
        EXPECT_TRUE(Credits::rosterIsComplete());
        ProcessWide<std::optional<Credits::Payload>>::Replacement none(Credits::bundledPayload(), std::nullopt);
        EXPECT_FALSE(Credits::payload());
        EXPECT_TRUE(Credits::components().empty());
    }
    EXPECT_EQ(Credits::payload(), before);
}

}  // namespace
}  // namespace talonby
