#include "Identification/BundleFingerprint.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "Files/FileBytes.h"
#include "Identification/BirdClassifierLabels.h"
#include "Identification/BirdIdentifier.h"
#include "Identification/RangeTable.h"
#include "Identification/SeasonTable.h"
#include "Util/Sha256.h"
#include "Util/ResourceBundle.h"

namespace talonby::BundleFingerprint {
using nlohmann::json;

namespace {

std::int64_t jsonArrayCount(const char* resource, const char* key) {
    auto url = ResourceBundle::url(resource, "json");
    if (!url) return 0;
    auto bytes = FileBytes::read(*url);
    if (!bytes) return 0;
    json root = json::parse(*bytes, nullptr, false);
    if (root.is_discarded() || !root.is_object()) return 0;
    auto it = root.find(key);
    if (it == root.end() || !it->is_array()) return 0;
    return static_cast<std::int64_t>(it->size());
}

std::string boolText(bool b) { return b ? "true" : "false"; }

}  // namespace

std::string Summary::digest() const {
    std::string text = std::to_string(labelCount) + "|" + firstLabel + "|" + lastLabel + "|" +
                       std::to_string(rangeRegionCount) + "|" + std::to_string(subcontinentLabelCount) +
                       "|" + std::to_string(seasonMonthCount) + "|" + std::to_string(placeCount) + "|" +
                       std::to_string(photographerCount) + "|" + boolText(modelPresent);
    return Sha256::hex(text).substr(0, 16);
}

json Summary::toJSON() const {
    return json{{"labelCount", labelCount},
                {"firstLabel", firstLabel},
                {"lastLabel", lastLabel},
                {"rangeRegionCount", rangeRegionCount},
                {"subcontinentLabelCount", subcontinentLabelCount},
                {"seasonMonthCount", seasonMonthCount},
                {"placeCount", placeCount},
                {"photographerCount", photographerCount},
                {"modelPresent", modelPresent}};
}

std::optional<Summary> Summary::fromJSON(const json& j) {
    if (!j.is_object()) return std::nullopt;
    Summary s;
    auto integer = [&](const char* key, std::int64_t& out) {
        auto it = j.find(key);
        if (it == j.end() || !it->is_number_integer()) return false;
        if (it->is_number_unsigned() && it->get<std::uint64_t>() > INT64_MAX) return false;
        out = it->get<std::int64_t>();
        return true;
    };
    auto text = [&](const char* key, std::string& out) {
        auto it = j.find(key);
        if (it == j.end() || !it->is_string()) return false;
        out = it->get<std::string>();
        return true;
    };
    auto present = j.find("modelPresent");
    if (!integer("labelCount", s.labelCount) || !text("firstLabel", s.firstLabel) ||
        !text("lastLabel", s.lastLabel) || !integer("rangeRegionCount", s.rangeRegionCount) ||
        !integer("subcontinentLabelCount", s.subcontinentLabelCount) ||
        !integer("seasonMonthCount", s.seasonMonthCount) || !integer("placeCount", s.placeCount) ||
        !integer("photographerCount", s.photographerCount) || present == j.end() ||
        !present->is_boolean())
        return std::nullopt;
    s.modelPresent = present->get<bool>();
    return s;
}

Summary summary() {
    Summary s;
    std::vector<std::string> labels;
    for (const auto& [label, name] : BirdClassifierLabels::commonNames()) labels.push_back(label);
    std::sort(labels.begin(), labels.end());
    s.labelCount = static_cast<std::int64_t>(labels.size());
    if (!labels.empty()) {
        s.firstLabel = labels.front();
        s.lastLabel = labels.back();
    }
    if (auto url = ResourceBundle::url("range_regions", "json")) {
        if (auto table = RangeTable::fromFile(*url)) {
            s.rangeRegionCount = static_cast<std::int64_t>(table->regions.size());
            s.subcontinentLabelCount = static_cast<std::int64_t>(table->labels("indian-subcontinent").size());
        }
    }
    if (auto season = SeasonTable::bundled())
        s.seasonMonthCount = static_cast<std::int64_t>(season->labelsByMonth.size());
    s.placeCount = jsonArrayCount("places", "places");
    s.photographerCount = jsonArrayCount("credits", "photographers");
    s.modelPresent = BirdIdentifier::bundledModelURL().has_value();
    return s;
}

std::map<std::string, std::string> deep() {
    std::map<std::string, std::string> out;
    for (const char* name : {"bird_common_names", "range_regions", "season_months", "places", "credits"}) {
        std::string value = "MISSING";
        if (auto url = ResourceBundle::url(name, "json"))
            if (auto bytes = FileBytes::read(*url)) value = Sha256::hex(*bytes);
        out[std::string(name) + ".json"] = value;
    }
    auto model = BirdIdentifier::bundledModelURL();
    if (!model) {
        out["model"] = "MISSING";
    } else if (auto weights = FileBytes::read(*model / "model.onnx")) {
        out["model.weights"] = Sha256::hex(*weights);
    } else {
        out["model"] = "PRESENT (weights not directly readable)";
    }
    return out;
}

Verdict verify(const Summary& expected) {
    Summary present = summary();
    if (present == expected) return Verdict{};
    std::vector<std::string> lines;
    auto compare = [&](const char* label, const std::string& want, const std::string& found) {
        if (want != found) lines.push_back(std::string(label) + ": expected " + want + ", found " + found);
    };
    using std::to_string;
    compare("model labels", to_string(expected.labelCount), to_string(present.labelCount));
    compare("first label", expected.firstLabel, present.firstLabel);
    compare("last label", expected.lastLabel, present.lastLabel);
    compare("range regions", to_string(expected.rangeRegionCount), to_string(present.rangeRegionCount));
    compare("subcontinent labels", to_string(expected.subcontinentLabelCount),
            to_string(present.subcontinentLabelCount));
    compare("season months", to_string(expected.seasonMonthCount), to_string(present.seasonMonthCount));
    compare("places", to_string(expected.placeCount), to_string(present.placeCount));
    compare("photographers", to_string(expected.photographerCount), to_string(present.photographerCount));
    compare("model present", boolText(expected.modelPresent), boolText(present.modelPresent));
    return Verdict{false, std::move(lines)};
}

}  // namespace talonby::BundleFingerprint
