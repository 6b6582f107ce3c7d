#include "Identification/SeasonTable.h"

#include <charconv>
#include <nlohmann/json.hpp>
#include <vector>

#include "Files/FileBytes.h"
#include "Identification/CompositePrior.h"
#include "Identification/NoSpeciesPrior.h"
#include "Identification/RangeTable.h"
#include "Util/ResourceBundle.h"

namespace talonby {
using nlohmann::json;

namespace {

// A decimal integer: an optional sign, then one or more ASCII digits and nothing else.
std::optional<std::int64_t> decimalKey(std::string_view key) {
    std::string_view digits = key;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    std::int64_t value = 0;
    // from_chars takes a leading "-" but not a "+".
    std::string_view text = key.front() == '+' ? key.substr(1) : key;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<SeasonTable> SeasonTable::fromData(std::string_view data) {
    json root = json::parse(data.begin(), data.end(), nullptr, false);
    if (root.is_discarded() || !root.is_object()) return std::nullopt;
    auto months = root.find("months");
    if (months == root.end() || !months->is_object()) return std::nullopt;
    // Every value must be an array of strings, whatever its key.
    for (const auto& [key, value] : months->items()) {
        if (!value.is_array()) return std::nullopt;
        for (const auto& e : value)
            if (!e.is_string()) return std::nullopt;
    }
    SeasonTable table;
    for (const auto& [key, value] : months->items()) {
        auto month = decimalKey(key);
        if (!month || *month < 1 || *month > 12) continue;
        std::set<std::string> labels;
        for (const auto& e : value) labels.insert(e.get<std::string>());
        table.labelsByMonth[*month] = std::move(labels);
    }
    if (table.labelsByMonth.size() != 12) return std::nullopt;
    if (auto v = root.find("version");
        v != root.end() && v->is_number_integer() &&
        !(v->is_number_unsigned() && v->get<std::uint64_t>() > INT64_MAX))
        table.version = v->get<std::int64_t>();
    if (auto s = root.find("source"); s != root.end() && s->is_string()) table.source = s->get<std::string>();
    return table;
}

std::optional<SeasonTable> SeasonTable::bundled() {
    auto url = ResourceBundle::url("season_months", "json");
    if (!url) return std::nullopt;
    auto bytes = FileBytes::read(*url);
    if (!bytes) return std::nullopt;
    return fromData(*bytes);
}

std::shared_ptr<const SpeciesPrior> SeasonTable::bundledCombinedPrior(std::optional<std::string> restrictedTo) {
    std::vector<std::shared_ptr<const SpeciesPrior>> priors;
    if (auto url = ResourceBundle::url("range_regions", "json")) {
        if (auto table = RangeTable::fromFile(*url))
            priors.push_back(std::make_shared<RangeListPrior>(table->prior(0.15, std::move(restrictedTo))));
    }
    if (auto season = bundled())
        priors.push_back(std::make_shared<SeasonPrior>(season->labelsByMonth, 0.35));
    if (priors.empty()) return std::make_shared<NoSpeciesPrior>();
    if (priors.size() == 1) return priors.front();
    return std::make_shared<CompositePrior>(std::move(priors));
}

std::set<std::string> SeasonTable::labels(std::int64_t forMonth) const {
    auto it = labelsByMonth.find(forMonth);
    return it == labelsByMonth.end() ? std::set<std::string>{} : it->second;
}

SeasonPrior SeasonTable::prior(double offSeasonWeight) const { return SeasonPrior(labelsByMonth, offSeasonWeight); }

}  // namespace talonby
