#include "Run/CarriedState.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <tuple>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "Files/DestinationLayout.h"
#include "Files/InsideFolder.h"
#include "Files/PathBytes.h"
#include "Models/UnicodeText.h"

namespace talonby {

namespace {

using nlohmann::json;

// One field of what is carried: its key in the stored form and where it lives in `Owner`.
template <class Owner, class T>
struct Field {
    const char* key;
    T Owner::*member;
};

using Count = std::int64_t;
using Counts = std::map<std::string, std::int64_t>;

// The counts of the run's results that are carried, under "sort" and "find".
constexpr std::array sortCounts = {
    Field<SortResult, Count>{"sorted", &SortResult::sorted},
    Field<SortResult, Count>{"burstPromoted", &SortResult::burstPromoted},
    Field<SortResult, Count>{"unidentified", &SortResult::unidentified},
    Field<SortResult, Count>{"lowConfidence", &SortResult::lowConfidence},
    Field<SortResult, Count>{"errors", &SortResult::errors},
    Field<SortResult, Count>{"processed", &SortResult::processed},
};
constexpr std::array findCounts = {
    Field<FindResult, Count>{"matched", &FindResult::matched},
    Field<FindResult, Count>{"scanned", &FindResult::scanned},
    Field<FindResult, Count>{"lowConfidence", &FindResult::lowConfidence},
    Field<FindResult, Count>{"errors", &FindResult::errors},
    Field<FindResult, Count>{"processed", &FindResult::processed},
};

// The rest of what is carried, each under its own key.
constexpr auto stateFields = std::tuple{
    Field<CarriedState, Counts>{"perSpecies", &CarriedState::perSpecies},
    Field<CarriedState, Count>{"unidentified", &CarriedState::unidentified},
    Field<CarriedState, std::vector<std::string>>{"warnings", &CarriedState::warnings},
    Field<CarriedState, double>{"elapsedSeconds", &CarriedState::elapsedSeconds},
    Field<CarriedState, Counts>{"perSpeciesCounter", &CarriedState::perSpeciesCounter},
    Field<CarriedState, std::vector<ReviewPage::Row>>{"reviewRows", &CarriedState::reviewRows},
};

// Calls `visit(field)` for every field of `stateFields`.
template <class Visit>
void forEachStateField(Visit&& visit) {
    std::apply([&](const auto&... field) { (visit(field), ...); }, stateFields);
}

template <class T>
json encode(const T& value) {
    return json(value);
}

// A row's name that is not UTF-8 goes also as its bytes ("fileNameBytes"); its picture, when it
// has one, under "picture" (and "pictureBytes" likewise); its token, when it has one, under "id".
json encode(const std::vector<ReviewPage::Row>& rows) {
    json list = json::array();
    for (const ReviewPage::Row& row : rows) {
        json candidates = json::array();
        for (const auto& candidate : row.candidates)
            candidates.push_back({{"label", candidate.label}, {"confidence", candidate.confidence}});
        json r = {{"fileName", row.fileName}, {"candidates", candidates}};
        if (!isWellFormedUTF8(row.fileName)) r["fileNameBytes"] = PathBytes::hex(row.fileName);
        if (!row.picture.empty()) {
            r["picture"] = row.picture;
            if (!isWellFormedUTF8(row.picture)) r["pictureBytes"] = PathBytes::hex(row.picture);
        }
        if (!row.id.empty()) r["id"] = row.id;
        list.push_back(std::move(r));
    }
    return list;
}

// The text under `key` of `r`, or its bytes under `bytesKey` where given; false when those are
// not hexadecimal bytes.
bool decodeName(const json& r, const char* key, const char* bytesKey, std::string& name) {
    if (auto bytes = r.find(bytesKey); bytes != r.end()) {
        auto decoded = PathBytes::fromHex(bytes->get<std::string>());
        if (!decoded) return false;
        name = *decoded;
        return true;
    }
    if (auto text = r.find(key); text != r.end()) name = text->get<std::string>();
    return true;
}

// `value` read from `j`; false (or a json exception) when it is of the wrong kind.
template <class T>
bool decode(const json& j, T& value) {
    value = j.get<T>();
    return true;
}

bool decode(const json& j, std::vector<ReviewPage::Row>& rows) {
    if (!j.is_array()) return false;
    for (const auto& r : j) {
        ReviewPage::Row row;
        row.fileName = r.at("fileName").get<std::string>();
        if (!decodeName(r, "fileName", "fileNameBytes", row.fileName) ||
            !decodeName(r, "picture", "pictureBytes", row.picture))
            return false;
        if (auto id = r.find("id"); id != r.end()) row.id = id->get<std::string>();
        for (const auto& candidate : r.at("candidates"))
            row.candidates.push_back(
                {candidate.at("label").get<std::string>(), candidate.at("confidence").get<double>()});
        rows.push_back(std::move(row));
    }
    return true;
}

}  // namespace

bool CarriedState::operator==(const CarriedState& o) const {
    bool same = true;
    for (const auto& count : sortCounts) same = same && sort.*count.member == o.sort.*count.member;
    for (const auto& count : findCounts) same = same && find.*count.member == o.find.*count.member;
    forEachStateField([&](const auto& field) { same = same && this->*field.member == o.*field.member; });
    return same;
}

void CarriedState::add(const CarriedState& step) {
    for (const auto& count : sortCounts) sort.*count.member += step.sort.*count.member;
    for (const auto& count : findCounts) find.*count.member += step.find.*count.member;
    for (const auto& [folder, n] : step.perSpecies) perSpecies[folder] += n;
    unidentified += step.unidentified;
    warnings.insert(warnings.end(), step.warnings.begin(), step.warnings.end());
    for (const auto& [folder, n] : step.perSpeciesCounter) {
        auto& number = perSpeciesCounter[folder];
        number = std::max(number, n);
    }
    reviewRows.insert(reviewRows.end(), step.reviewRows.begin(), step.reviewRows.end());
    sort.perSpecies = perSpecies;
    sort.warnings = warnings;
    find.warnings = warnings;
}

nlohmann::json CarriedState::toJSON(bool compact) const {
    json j = json::object();
    const auto counts = [&](const char* key, const auto& fields, const auto& result) {
        json into = json::object();
        for (const auto& count : fields)
            if (!compact || result.*count.member != 0) into[count.key] = result.*count.member;
        if (!compact || !into.empty()) j[key] = std::move(into);
    };
    counts("sort", sortCounts, sort);
    counts("find", findCounts, find);
    forEachStateField([&](const auto& field) {
        const auto& value = this->*field.member;
        if (!compact || value != std::remove_cvref_t<decltype(value)>{}) j[field.key] = encode(value);
    });
    return j;
}

std::optional<CarriedState> CarriedState::fromJSON(const nlohmann::json& j, bool requireAll) {
    if (!j.is_object()) return std::nullopt;
    const json empty = json::object();
    // The value under `key`, or none when it is missing and may be.
    const auto at = [&](const json& from, const char* key) -> const json* {
        auto it = from.find(key);
        if (it != from.end()) return &*it;
        if (requireAll) throw std::out_of_range(key);
        return nullptr;
    };
    try {
        CarriedState c;
        const auto counts = [&](const char* key, const auto& fields, auto& result) {
            const json* from = at(j, key);
            if (!from) from = &empty;
            for (const auto& count : fields) {
                const json* v = at(*from, count.key);
                result.*count.member = v ? v->get<std::int64_t>() : 0;
            }
        };
        counts("sort", sortCounts, c.sort);
        counts("find", findCounts, c.find);
        bool readable = true;
        forEachStateField([&](const auto& field) {
            if (const json* v = readable ? at(j, field.key) : nullptr) readable = decode(*v, c.*field.member);
        });
        if (!readable) return std::nullopt;
        // A row's picture is addressed from the page in _Uncertain: one that is not a place
        // inside that folder by plain names is left out, and the card shows the photograph.
        for (ReviewPage::Row& row : c.reviewRows)
            if (!row.picture.empty() && !InsideFolder::isPlain(row.picture)) {
                c.warnings.push_back("A record of the run gives \u201C" + row.picture + "\u201D as the picture of " +
                                     row.fileName + " on the review page, which is not a place inside " +
                                     std::string(DestinationLayout::uncertainFolderName) +
                                     ", so its card shows the photograph itself.");
                row.picture.clear();
            }
        c.sort.perSpecies = c.perSpecies;
        c.sort.warnings = c.warnings;
        c.find.warnings = c.warnings;
        c.sort.elapsedSeconds = c.elapsedSeconds;
        c.find.elapsedSeconds = c.elapsedSeconds;
        return c;
    } catch (const json::exception&) {
        return std::nullopt;
    } catch (const std::out_of_range&) {
        return std::nullopt;
    }
}

}  // namespace talonby
