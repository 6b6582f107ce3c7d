#include "Identification/RangeTable.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "Files/FileBytes.h"
#include "Identification/NoSpeciesPrior.h"
#include "Util/ResourceBundle.h"

namespace talonby {
using nlohmann::json;

namespace {

struct DecodeFailure {
    std::string text;
};

// Keyed decoding of one JSON object: required keys must be present, not null and of their type;
// optional keys count as absent when missing or null.
class Keyed {
public:
    Keyed(const json& object, std::string path) : o_(object), path_(std::move(path)) {}

    const json* find(const char* key) const {
        auto it = o_.find(key);
        return it == o_.end() || it->is_null() ? nullptr : &*it;
    }
    const json& required(const char* key) const {
        const json* v = find(key);
        if (!v) throw DecodeFailure{"the key \"" + at(key) + "\" is missing"};
        return *v;
    }
    std::string at(const char* key) const { return path_.empty() ? key : path_ + "." + key; }

    std::string string(const json& v, const char* key) const {
        if (!v.is_string()) throw DecodeFailure{"\"" + at(key) + "\" is not a string"};
        return v.get<std::string>();
    }
    std::vector<std::string> strings(const json& v, const char* key) const {
        if (!v.is_array()) throw DecodeFailure{"\"" + at(key) + "\" is not an array of strings"};
        std::vector<std::string> out;
        for (const auto& e : v) {
            if (!e.is_string()) throw DecodeFailure{"\"" + at(key) + "\" is not an array of strings"};
            out.push_back(e.get<std::string>());
        }
        return out;
    }
    std::vector<double> numbers(const json& v, const char* key) const {
        if (!v.is_array()) throw DecodeFailure{"\"" + at(key) + "\" is not an array of numbers"};
        std::vector<double> out;
        for (const auto& e : v) {
            if (!e.is_number()) throw DecodeFailure{"\"" + at(key) + "\" is not an array of numbers"};
            out.push_back(e.get<double>());
        }
        return out;
    }

private:
    const json& o_;
    std::string path_;
};

struct RawRegion {
    std::string id, name;
    std::vector<std::string> countries;
    std::vector<double> latitudes, longitudes;
    std::optional<std::string> refines;
    std::vector<std::string> labels;
};

Error malformed(std::string text) {
    return RangeTable::LoadError{RangeTable::LoadError::Kind::malformed, std::move(text)}.toError();
}

}  // namespace

std::string RangeTable::LoadError::localizedDescription() const {
    if (kind == Kind::notBundled) return "range_regions.json was not found in the package bundle.";
    return "range_regions.json is malformed. " + text;
}

std::optional<PhotoLocation> RangeTable::RegionInfo::representativePoint() const {
    return PhotoLocation::make((latitudes.lowerBound + latitudes.upperBound) * 0.5,
                               (longitudes.lowerBound + longitudes.upperBound) * 0.5);
}

Expected<RangeTable> RangeTable::fromData(std::string_view data) {
    json root = json::parse(data.begin(), data.end(), nullptr, false);
    if (root.is_discarded()) return malformed("The data is not valid JSON.");
    RangeTable table;
    std::vector<RawRegion> raw;
    try {
        if (!root.is_object()) throw DecodeFailure{"the top level is not an object"};
        Keyed top(root, "");
        const json& version = top.required("version");
        if (!version.is_number_integer() ||
            (version.is_number_unsigned() && version.get<std::uint64_t>() > INT64_MAX))
            throw DecodeFailure{"\"version\" is not an integer"};
        table.version = version.get<std::int64_t>();
        if (const json* s = top.find("source")) table.source = top.string(*s, "source");
        const json& regions = top.required("regions");
        if (!regions.is_array()) throw DecodeFailure{"\"regions\" is not an array"};
        for (std::size_t i = 0; i < regions.size(); ++i) {
            std::string path = "regions[" + std::to_string(i) + "]";
            if (!regions[i].is_object()) throw DecodeFailure{"\"" + path + "\" is not an object"};
            Keyed k(regions[i], path);
            RawRegion r;
            r.id = k.string(k.required("id"), "id");
            r.name = k.string(k.required("name"), "name");
            if (const json* c = k.find("countries")) r.countries = k.strings(*c, "countries");
            r.latitudes = k.numbers(k.required("latitudes"), "latitudes");
            r.longitudes = k.numbers(k.required("longitudes"), "longitudes");
            if (const json* ref = k.find("refines")) r.refines = k.string(*ref, "refines");
            r.labels = k.strings(k.required("labels"), "labels");
            raw.push_back(std::move(r));
        }
    } catch (const DecodeFailure& f) {
        return malformed("The data couldn't be read because " + f.text + ".");
    }

    if (raw.empty()) return malformed("no regions");
    for (auto& r : raw) {
        const bool validBounds =
            r.latitudes.size() == 2 && r.longitudes.size() == 2 && r.latitudes[0] <= r.latitudes[1] &&
            r.longitudes[0] <= r.longitudes[1] && std::fabs(r.latitudes[0]) <= 90 &&
            std::fabs(r.latitudes[1]) <= 90 && std::fabs(r.longitudes[0]) <= 180 &&
            std::fabs(r.longitudes[1]) <= 180;
        if (!validBounds) return malformed("region '" + r.id + "' has invalid bounds");
        if (r.labels.empty()) return malformed("region '" + r.id + "' has no labels");
        if (table.labelsByRegion_.count(r.id)) return malformed("duplicate region id '" + r.id + "'");
        table.regions.push_back(RegionInfo{r.id, r.name, std::move(r.countries),
                                           ClosedRange{r.latitudes[0], r.latitudes[1]},
                                           ClosedRange{r.longitudes[0], r.longitudes[1]},
                                           std::move(r.refines)});
        table.labelsByRegion_[r.id] = std::set<std::string>(r.labels.begin(), r.labels.end());
    }
    return table;
}

Expected<RangeTable> RangeTable::fromFile(const std::filesystem::path& file) {
    auto bytes = FileBytes::read(file);
    if (!bytes) return bytes.error();
    return fromData(*bytes);
}

std::optional<RangeTable> RangeTable::bundled() {
    auto url = ResourceBundle::url("range_regions", "json");
    if (!url) return std::nullopt;
    auto table = fromFile(*url);
    if (!table) return std::nullopt;
    return std::move(*table);
}

ProcessWide<std::optional<RangeTable>>& RangeTable::shared() {
    static ProcessWide<std::optional<RangeTable>> table(&RangeTable::bundled);
    return table;
}

std::shared_ptr<const SpeciesPrior> RangeTable::bundledPrior(double offRangeWeight,
                                                             std::optional<std::string> restrictedTo) {
    auto table = bundled();
    if (!table) return std::make_shared<NoSpeciesPrior>();
    return std::make_shared<RangeListPrior>(table->prior(offRangeWeight, std::move(restrictedTo)));
}

std::optional<RangeTable::RegionInfo> RangeTable::region(std::string_view id) const {
    for (const auto& r : regions)
        if (r.id == id) return r;
    return std::nullopt;
}

std::set<std::string> RangeTable::labels(std::string_view forRegion) const {
    auto it = labelsByRegion_.find(std::string(forRegion));
    return it == labelsByRegion_.end() ? std::set<std::string>{} : it->second;
}

RangeListPrior RangeTable::prior(double offRangeWeight, std::optional<std::string> restrictedTo) const {
    std::vector<RangeListPrior::Region> taken;
    for (const auto& r : regions) {
        if (restrictedTo && r.id != *restrictedTo) continue;
        taken.emplace_back(r.name, r.latitudes, r.longitudes, labels(r.id));
    }
    return RangeListPrior(std::move(taken), offRangeWeight);
}

std::set<std::string> RangeTable::labelsUnknownTo(const std::set<std::string>& modelLabels) const {
    std::set<std::string> out;
    for (const auto& [id, set] : labelsByRegion_)
        for (const auto& l : set)
            if (!modelLabels.count(l)) out.insert(l);
    return out;
}

}  // namespace talonby
