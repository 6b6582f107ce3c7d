// The data files that ship in the resource bundle (core/resources): their format as the loaders
// demand it, and the properties users depend on (every species of the classifier has a range and
// a season, every place names a real region).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Identification/BundleFingerprint.h"
#include "Identification/Credits.h"
#include "Identification/PlaceGazetteer.h"
#include "Identification/RangeTable.h"
#include "Identification/SeasonTable.h"
#include "Media/PhotoLocationSurveyor.h"
#include "Models/PhotoLocation.h"
#include "support/TestData.h"

namespace {

using nlohmann::json;

std::filesystem::path resourceFile(const std::string& name) {
    return std::filesystem::path(TALONBY_SOURCE_DIR) / "core" / "resources" / name;
}

std::string readBytes(const std::string& name) {
    std::ifstream in(resourceFile(name), std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot open " << resourceFile(name);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

json readJson(const std::string& name) {
    std::ifstream in(resourceFile(name), std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot open " << resourceFile(name);
    return json::parse(in);  // throws, and so fails the test, on malformed JSON
}

// The classifier's raw labels in output order, without the trailing "background" class.
std::vector<std::string> classifierLabels() {
    std::ifstream in(std::filesystem::path(TALONBY_SOURCE_DIR) / "core/resources/BirdClassifier/bird_classes_by_index.txt");
    std::vector<std::string> labels;
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty() && line != "background") labels.push_back(line);
    }
    return labels;
}

bool isStringArray(const json& value) {
    return value.is_array() &&
           std::all_of(value.begin(), value.end(), [](const json& v) { return v.is_string(); });
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

struct Box {
    double south, north, west, east;
};

std::map<std::string, Box> regionBoxes(const json& range) {
    std::map<std::string, Box> boxes;
    for (const json& region : range.at("regions")) {
        const json& lat = region.at("latitudes");
        const json& lon = region.at("longitudes");
        boxes[region.at("id").get<std::string>()] = {lat[0].get<double>(), lat[1].get<double>(),
                                                     lon[0].get<double>(), lon[1].get<double>()};
    }
    return boxes;
}

}  // namespace

TEST(DataFiles, RangeRegionsFollowTheFileFormat) {
    const json range = readJson("range_regions.json");
    ASSERT_TRUE(range.is_object());
    EXPECT_TRUE(range.at("version").is_number_integer());
    if (range.contains("source")) {
        EXPECT_TRUE(range["source"].is_string());
    }
    const json& regions = range.at("regions");
    ASSERT_TRUE(regions.is_array());
    ASSERT_FALSE(regions.empty());

    std::set<std::string> ids;
    for (const json& region : regions) {
        ASSERT_TRUE(region.at("id").is_string());
        const std::string id = region["id"].get<std::string>();
        SCOPED_TRACE(id);
        EXPECT_TRUE(ids.insert(id).second) << "duplicate region id";
        EXPECT_TRUE(region.at("name").is_string());
        EXPECT_FALSE(region["name"].get<std::string>().empty());
        if (region.contains("countries")) {
            EXPECT_TRUE(isStringArray(region["countries"]));
        }
        if (region.contains("refines") && !region["refines"].is_null()) {
            EXPECT_TRUE(region["refines"].is_string());
        }

        // Exactly two numbers each, south <= north and west <= east, within the globe's limits
        // (so no box wraps across the 180th meridian).
        const json& lat = region.at("latitudes");
        const json& lon = region.at("longitudes");
        ASSERT_TRUE(lat.is_array() && lat.size() == 2 && lat[0].is_number() && lat[1].is_number());
        ASSERT_TRUE(lon.is_array() && lon.size() == 2 && lon[0].is_number() && lon[1].is_number());
        const double south = lat[0], north = lat[1], west = lon[0], east = lon[1];
        EXPECT_LE(south, north);
        EXPECT_LE(west, east);
        for (double v : {south, north}) EXPECT_LE(std::abs(v), 90.0);
        for (double v : {west, east}) EXPECT_LE(std::abs(v), 180.0);

        const json& labels = region.at("labels");
        EXPECT_TRUE(isStringArray(labels));
        EXPECT_FALSE(labels.empty()) << "a region needs at least one label";
    }
    // The region that the bundle fingerprint counts, and the one many users pick.
    EXPECT_TRUE(ids.count("indian-subcontinent"));
}

TEST(DataFiles, RegionCentresStandForTheirRegion) {
    // The centre of a region is the assumed location of a photographer who names it, and the range
    // prior then allows the species of every box holding that point. So a centre lies in no other
    // region's box, except where the two regions' birds are much the same.
    const std::set<std::pair<std::string, std::string>> alike = {
        {"canada-north", "arctic"}, {"greenland", "arctic"}, {"scandinavia", "europe-east"}};
    const auto boxes = regionBoxes(readJson("range_regions.json"));
    for (const auto& [id, box] : boxes) {
        const double lat = (box.south + box.north) / 2, lon = (box.west + box.east) / 2;
        for (const auto& [other, b] : boxes) {
            if (other == id || alike.count({id, other})) continue;
            EXPECT_FALSE(b.south <= lat && lat <= b.north && b.west <= lon && lon <= b.east)
                << "the centre of " << id << " lies in " << other;
        }
    }
    const Box& india = boxes.at("indian-subcontinent");
    EXPECT_NEAR((india.south + india.north) / 2, 21.0, 3.0);
    EXPECT_NEAR((india.west + india.east) / 2, 79.0, 3.0);
}

TEST(DataFiles, SeasonTableHoldsTwelveMonthsOfLabels) {
    const json season = readJson("season_months.json");
    ASSERT_TRUE(season.is_object());
    EXPECT_TRUE(season.at("version").is_number_integer());
    const json& months = season.at("months");
    ASSERT_TRUE(months.is_object());
    std::set<int> present;
    for (const auto& [key, labels] : months.items()) {
        SCOPED_TRACE(key);
        // Every value must be an array of strings, whatever its key, or the file is rejected.
        EXPECT_TRUE(isStringArray(labels));
        ASSERT_FALSE(key.empty());
        ASSERT_TRUE(std::all_of(key.begin(), key.end(),
                                [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }));
        const int month = std::stoi(key);
        EXPECT_GE(month, 1);
        EXPECT_LE(month, 12);
        EXPECT_TRUE(present.insert(month).second) << "month given twice";
        EXPECT_FALSE(labels.empty());
    }
    EXPECT_EQ(present.size(), 12u);
}

TEST(DataFiles, EveryClassifierSpeciesHasARangeAndASeason) {
    const std::vector<std::string> labels = classifierLabels();
    ASSERT_EQ(labels.size(), 964u);
    const std::set<std::string> known(labels.begin(), labels.end());

    const json range = readJson("range_regions.json");
    const json season = readJson("season_months.json");
    std::set<std::string> ranged;
    for (const json& region : range.at("regions"))
        for (const json& label : region.at("labels")) {
            EXPECT_TRUE(known.count(label.get<std::string>()))
                << "range label unknown to the classifier: " << label << " in " << region["id"];
            ranged.insert(label.get<std::string>());
        }
    std::map<std::string, int> monthsOf;
    for (const auto& [key, month] : season.at("months").items())
        for (const json& label : month) {
            EXPECT_TRUE(known.count(label.get<std::string>()))
                << "season label unknown to the classifier: " << label << " in month " << key;
            ++monthsOf[label.get<std::string>()];
        }

    for (const std::string& label : labels) {
        EXPECT_TRUE(ranged.count(label)) << label << " is in no region";
        EXPECT_GT(monthsOf[label], 0) << label << " is in no month";
    }
    // The two hybrids carry the non-ASCII multiplication sign; the files must spell it the same.
    EXPECT_TRUE(ranged.count("Anas_superciliosa_\u00d7_platyrhynchos"));
    EXPECT_TRUE(ranged.count("Larus_glaucescens_\u00d7_occidentalis"));
}

TEST(DataFiles, SpeciesAreListedWhereTheyLive) {
    // Spot checks of the range table against well-known distributions, residents and migrants.
    const json range = readJson("range_regions.json");
    std::map<std::string, std::set<std::string>> labelsOf;
    for (const json& region : range.at("regions"))
        for (const json& label : region.at("labels"))
            labelsOf[region["id"].get<std::string>()].insert(label.get<std::string>());

    struct Case {
        const char* region;
        const char* label;
        bool expected;
    };
    const Case cases[] = {
        {"indian-subcontinent", "Pavo_cristatus", true},
        {"indian-subcontinent", "Coracias_benghalensis", true},
        {"indian-subcontinent", "Cardinalis_cardinalis", false},
        {"us-east", "Cardinalis_cardinalis", true},
        {"us-east", "Cyanocitta_cristata", true},
        {"us-west", "Cyanocitta_stelleri", true},
        {"us-west", "Cyanocitta_cristata", false},
        {"central-america", "Archilochus_colubris", true},  // wintering migrant
        {"south-america-central", "Setophaga_fusca", true},   // wintering migrant
        {"british-isles", "Erithacus_rubecula", true},
        {"british-isles", "Turdus_migratorius", false},
        {"new-zealand", "Nestor_notabilis", true},
        {"new-zealand", "Passer_domesticus", true},  // introduced
        {"australia", "Dacelo_novaeguineae", true},
        {"southern-africa", "Spheniscus_demersus", true},
        {"east-africa", "Balearica_regulorum", true},
        {"hawaii", "Branta_sandvicensis", true},
        {"galapagos", "Sula_nebouxii", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(labelsOf[c.region].count(c.label) == 1, c.expected) << c.region << " " << c.label;
}

TEST(DataFiles, EveryPlaceNamesAnExistingRegion) {
    const auto boxes = regionBoxes(readJson("range_regions.json"));
    const json places = readJson("places.json");
    ASSERT_TRUE(places.is_object());
    const json& list = places.at("places");
    ASSERT_TRUE(list.is_array());
    ASSERT_FALSE(list.empty());

    std::map<std::string, std::string> regionOf;  // lower-cased name or alias -> region id
    for (const json& place : list) {
        ASSERT_TRUE(place.is_object());  // one non-object rejects the whole file
        ASSERT_TRUE(place.at("name").is_string());
        const std::string name = place["name"].get<std::string>();
        SCOPED_TRACE(name);
        EXPECT_TRUE(place.at("latitude").is_number());
        EXPECT_TRUE(place.at("longitude").is_number());
        ASSERT_TRUE(place.at("regionID").is_string());
        const std::string region = place["regionID"].get<std::string>();
        EXPECT_TRUE(boxes.count(region)) << "unknown region " << region;
        std::vector<std::string> texts{name};
        if (place.contains("aliases")) {
            ASSERT_TRUE(isStringArray(place["aliases"]));  // else its aliases would be dropped
            for (const json& alias : place["aliases"]) texts.push_back(alias.get<std::string>());
        }
        for (const std::string& text : texts) {
            EXPECT_TRUE(regionOf.emplace(lower(text), region).second)
                << "'" << text << "' names two places";
        }
    }

    // What users type, and where it must take them.
    const std::pair<const char*, const char*> typed[] = {
        {"USA", "us-central"},          {"U.S.", "us-central"},
        {"UK", "british-isles"},        {"Britain", "british-isles"},
        {"India", "indian-subcontinent"}, {"Kerala", "indian-subcontinent"},
        {"Ladakh", "indian-subcontinent"}, {"Sri Lanka", "indian-subcontinent"},
        {"California", "us-west"},      {"Texas", "us-central"},
        {"Florida", "us-southeast"},    {"New York City", "us-east"},
        {"Ontario", "canada-south"},    {"Nova Scotia", "atlantic-canada"},
        {"Queensland", "australia"},    {"Tasmania", "australia"},
        {"Auckland", "new-zealand"},    {"Tokyo", "japan"},
        {"Seoul", "east-asia"},         {"Kenya", "east-africa"},
        {"Cape Town", "southern-africa"}, {"Costa Rica", "central-america"},
        {"Peru", "south-america-central"}, {"Germany", "europe-west"},
        {"Spain", "iberia"},            {"Norway", "scandinavia"},
        {"Hawaii", "hawaii"},           {"Galápagos", "galapagos"},
    };
    for (const auto& [text, region] : typed) {
        auto found = regionOf.find(lower(text));
        ASSERT_NE(found, regionOf.end()) << text;
        EXPECT_EQ(found->second, region) << text;
    }
}

TEST(DataFiles, CreditsHaveEveryRequiredMember) {
    const json credits = readJson("credits.json");
    ASSERT_TRUE(credits.is_object());
    EXPECT_TRUE(credits.at("version").is_number_integer());
    EXPECT_TRUE(credits.at("generated").is_string());
    EXPECT_TRUE(credits.at("roster_status").is_string());
    EXPECT_TRUE(isStringArray(credits.at("photographers")));

    const json& training = credits.at("training");
    EXPECT_TRUE(training.at("images_total").is_number_integer());
    EXPECT_TRUE(training.at("note").is_string());
    ASSERT_TRUE(training.at("sources").is_array());
    ASSERT_FALSE(training["sources"].empty());
    for (const json& source : training["sources"]) {
        for (const char* key : {"id", "name", "holder", "url"})
            EXPECT_TRUE(source.at(key).is_string()) << key;
        EXPECT_TRUE(source.at("images").is_number_integer());
        ASSERT_TRUE(source.at("licenses").is_object());
        for (const auto& [licence, count] : source["licenses"].items())
            EXPECT_TRUE(count.is_number_integer()) << licence;
    }

    const json& citation = credits.at("gbif_citation");
    EXPECT_TRUE(citation.at("doi").is_string());
    EXPECT_TRUE(citation.at("text").is_string());

    std::map<std::string, std::string> licenceOf;
    for (const json& component : credits.at("components")) {
        for (const char* key : {"name", "role", "holder", "license", "citation", "url"})
            EXPECT_TRUE(component.at(key).is_string()) << key;
        licenceOf[component["name"].get<std::string>()] = component["license"].get<std::string>();
    }
    // The classifier and the libraries whose licences oblige us to name them.
    EXPECT_EQ(licenceOf.at("AIY Vision Kit birds model (MobileNet V2, iNaturalist 2017)"),
              "Apache-2.0");
    for (const char* library : {"Qt 6", "libvips", "libheif", "LibRaw", "Exiv2", "FFmpeg", "OpenCV",
                                "ICU", "OpenSSL", "GLib", "JSON for Modern C++", "libjpeg-turbo"})
        EXPECT_TRUE(licenceOf.count(library)) << library;
}

// The committed files as the application's own loaders read them.

TEST(DataFiles, RangeTableLoaderAcceptsTheFile) {
    auto table = talonby::RangeTable::fromFile(resourceFile("range_regions.json"));
    ASSERT_TRUE(table) << table.error().localizedDescription();
    const json raw = readJson("range_regions.json");
    ASSERT_EQ(table->regions.size(), raw.at("regions").size());
    for (const auto& region : table->regions) {
        SCOPED_TRACE(region.id);
        // The assumed location of a photographer who names the region: present, and inside it.
        auto point = region.representativePoint();
        ASSERT_TRUE(point.has_value());
        EXPECT_FALSE(table->labels(region.id).empty());
        auto prior = table->prior(0.15, region.id);
        ASSERT_EQ(prior.regions().size(), 1u);
        EXPECT_TRUE(prior.regions()[0].contains(*point));
    }
    EXPECT_TRUE(table->region("indian-subcontinent").has_value());

    const auto labels = classifierLabels();
    ASSERT_EQ(labels.size(), 964u);
    EXPECT_TRUE(table->labelsUnknownTo({labels.begin(), labels.end()}).empty());
    // The copy in the build's resource bundle is the committed file.
    auto bundled = talonby::RangeTable::bundled();
    ASSERT_TRUE(bundled.has_value());
    EXPECT_EQ(*bundled, *table);
}

TEST(DataFiles, SeasonTableLoaderAcceptsTheFile) {
    auto table = talonby::SeasonTable::fromData(readBytes("season_months.json"));
    ASSERT_TRUE(table.has_value());
    EXPECT_EQ(table->labelsByMonth.size(), 12u);
    for (std::int64_t month = 1; month <= 12; ++month) EXPECT_FALSE(table->labels(month).empty());
    auto bundled = talonby::SeasonTable::bundled();
    ASSERT_TRUE(bundled.has_value());
    EXPECT_EQ(*bundled, *table);
    // With both files in the bundle, the application's prior weighs both place and month.
    auto prior = talonby::SeasonTable::bundledCombinedPrior(std::nullopt);
    ASSERT_TRUE(prior);
    EXPECT_TRUE(prior->usesLocation());
    EXPECT_TRUE(prior->usesDate());
}

TEST(DataFiles, GazetteerLoaderKeepsEveryPlaceAndFindsEachByItsOwnNames) {
    auto gazetteer = talonby::PlaceGazetteer::fromData(readBytes("places.json"));
    ASSERT_TRUE(gazetteer.has_value());
    // No entry is skipped for a missing or mistyped member.
    EXPECT_EQ(gazetteer->places.size(), readJson("places.json").at("places").size());
    const json raw = readJson("places.json");
    std::map<std::string, std::size_t> aliasCount;
    for (const json& p : raw.at("places"))
        aliasCount[p.at("name").get<std::string>()] = p.value("aliases", json::array()).size();
    auto table = talonby::RangeTable::fromFile(resourceFile("range_regions.json"));
    ASSERT_TRUE(table);
    for (const auto& place : gazetteer->places) {
        SCOPED_TRACE(place.name);
        EXPECT_TRUE(table->region(place.regionID).has_value()) << place.regionID;
        EXPECT_EQ(place.aliases.size(), aliasCount[place.name]) << "aliases dropped";
        // Neither an earlier place's name nor its alias shadows this place's own texts.
        auto byName = gazetteer->match(place.name);
        ASSERT_TRUE(byName.has_value());
        EXPECT_EQ(byName->name, place.name);
        for (const auto& alias : place.aliases) {
            auto byAlias = gazetteer->match(alias);
            ASSERT_TRUE(byAlias.has_value()) << alias;
            EXPECT_EQ(byAlias->name, place.name) << alias;
        }
    }
    // Typed as people type: loose case, punctuation, accents and small slips.
    const std::pair<const char*, const char*> typed[] = {
        {"usa", "us-central"},          {"u.s.a.", "us-central"},
        {"great britain", "british-isles"}, {"Englnd", "british-isles"},
        {"sao tome", "central-africa"}, {"cote d ivoire", "west-africa"},
        {"Bombay", "indian-subcontinent"}, {"Keral", "indian-subcontinent"},
        {"Califronia", "us-west"},      {"nyc", "us-east"},
        {"Queensland", "australia"},    {"Zürich", "europe-west"},
        // Not South Africa, two edits away.
        {"South America", "south-america-central"}, {"middle east", "middle-east"},
    };
    for (const auto& [query, region] : typed) {
        auto place = gazetteer->match(query);
        ASSERT_TRUE(place.has_value()) << query;
        EXPECT_EQ(place->regionID, region) << query;
    }
    auto bundled = talonby::PlaceGazetteer::bundled();
    ASSERT_TRUE(bundled.has_value());
    EXPECT_EQ(*bundled, *gazetteer);
}

TEST(DataFiles, CreditsLoaderAcceptsTheFile) {
    auto payload = talonby::Credits::Payload::decode(readBytes("credits.json"));
    ASSERT_TRUE(payload.has_value());
    ASSERT_FALSE(payload->training.sources.empty());
    EXPECT_TRUE(payload->training.sources[0].summary().has_value());
    EXPECT_TRUE(payload->gbifCitation.hasDOI());
    EXPECT_GE(payload->components.size(), 12u);
    // The photographer roster of the dataset is not folded in yet: the screen says it is pending,
    // and that is the one duty left open.
    EXPECT_FALSE(talonby::Credits::rosterIsComplete(payload));
    EXPECT_EQ(talonby::Credits::outstandingObligations(payload).size(), 1u);
    EXPECT_EQ(talonby::Credits::payload(), payload);
}

TEST(DataFiles, BundleFingerprintCountsTheShippedTables) {
    const auto summary = talonby::BundleFingerprint::summary();
    EXPECT_EQ(summary.rangeRegionCount,
              static_cast<std::int64_t>(readJson("range_regions.json").at("regions").size()));
    EXPECT_GT(summary.subcontinentLabelCount, 100);
    EXPECT_EQ(summary.seasonMonthCount, 12);
    EXPECT_EQ(summary.placeCount,
              static_cast<std::int64_t>(readJson("places.json").at("places").size()));
    EXPECT_EQ(summary.photographerCount, 0);
}

TEST(DataFiles, GeneratedFilesMatchTheirSourceTables) {
    // The range, season and place files are generated from scripts/data; a hand edit of the JSON
    // or a table edited without regenerating would be lost or unshipped.
    const std::filesystem::path python = "/usr/bin/python3";
    if (!std::filesystem::exists(python)) GTEST_SKIP() << "no " << python;
    const auto script =
        std::filesystem::path(TALONBY_SOURCE_DIR) / "scripts" / "data" / "build_data_files.py";
    const std::string command = python.string() + " '" + script.string() + "' --check";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

TEST(DataFiles, RealPhotographsFindTheirSpeciesInTheirRegion) {
    // Labelled photographs with a GPS position: the range prior must not count their species as
    // out of range where they were taken.
    const auto folder = talonby::test::testPhotos();
    auto table = talonby::RangeTable::fromFile(resourceFile("range_regions.json"));
    ASSERT_TRUE(table);
    const auto prior = table->prior(0.15, std::nullopt);

    std::ifstream in(folder / "labels.csv");
    std::string line;
    std::getline(in, line);  // header: file,scientific_name,common_name,model_label,...
    int located = 0;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (int i = 0; i < 4; ++i) {
            const std::size_t comma = line.find(',', start);
            fields.push_back(line.substr(start, comma - start));
            start = comma + 1;
        }
        const std::string& file = fields[0];
        const std::string& label = fields[3];
        auto location = talonby::PhotoLocationSurveyor::location(folder / file);
        if (!location) continue;
        ++located;
        std::set<std::string> allowed;
        bool inside = false;
        for (const auto& region : prior.regions())
            if (region.contains(*location)) {
                inside = true;
                allowed.insert(region.labels.begin(), region.labels.end());
            }
        EXPECT_TRUE(inside) << file << " was taken outside every region";
        EXPECT_TRUE(allowed.count(label)) << file << ": " << label << " counted out of range at "
                                          << location->latitude << ", " << location->longitude;
    }
    EXPECT_GT(located, 0) << "no labelled photograph carries a location";
}
