/*
 * Holds the counts, warnings and review rows that a run carries from one stretch to the next, and
 * turns them to and from JSON for the paused-run record. add folds a later stretch into this one,
 * operator== compares the fields that the JSON holds, and toJSON and fromJSON carry them through
 * the record. After add or fromJSON, the copies kept inside sort and find (perSpecies, warnings,
 * and in fromJSON elapsedSeconds) are set again from the top-level fields, which are the ones
 * written out.
 */
#include "Files/CarriedState.h"

#include <algorithm>
#include <tuple>

#include <nlohmann/json.hpp>

#include "Files/PathBytes.h"
#include "Models/UnicodeText.h"

namespace talonby {

// Counts are compared through tuples, plus the top-level maps, warnings, time and rows; the copies
// of perSpecies and warnings inside sort and find are not compared.
bool CarriedState::operator==(const CarriedState& o) const {
    const auto sortCounts = [](const SortResult& r) {
        return std::tuple(r.sorted, r.burstPromoted, r.unidentified, r.lowConfidence, r.errors, r.processed);
    };
    const auto findCounts = [](const FindResult& r) {
        return std::tuple(r.matched, r.scanned, r.lowConfidence, r.errors, r.processed);
    };
    return sortCounts(sort) == sortCounts(o.sort) && findCounts(find) == findCounts(o.find) &&
           perSpecies == o.perSpecies && unidentified == o.unidentified && warnings == o.warnings &&
           elapsedSeconds == o.elapsedSeconds && perSpeciesCounter == o.perSpeciesCounter &&
           reviewRows == o.reviewRows;
}

// Counts are summed: sorted 3 plus a step's 2 gives 5.
void CarriedState::add(const CarriedState& step) {
    sort.sorted += step.sort.sorted;
    sort.burstPromoted += step.sort.burstPromoted;
    sort.unidentified += step.sort.unidentified;
    sort.lowConfidence += step.sort.lowConfidence;
    sort.errors += step.sort.errors;
    sort.processed += step.sort.processed;
    find.matched += step.find.matched;
    find.scanned += step.find.scanned;
    find.lowConfidence += step.find.lowConfidence;
    find.errors += step.find.errors;
    find.processed += step.find.processed;
    for (const auto& [folder, n] : step.perSpecies) perSpecies[folder] += n;
    unidentified += step.unidentified;
    warnings.insert(warnings.end(), step.warnings.begin(), step.warnings.end());
    // perSpeciesCounter keeps the larger value instead of the sum: 7 here and 4 in the step stays
    // 7.
    for (const auto& [folder, n] : step.perSpeciesCounter) {
        auto& number = perSpeciesCounter[folder];
        number = std::max(number, n);
    }
    reviewRows.insert(reviewRows.end(), step.reviewRows.begin(), step.reviewRows.end());
    // The copies inside sort and find are overwritten with the merged top-level values, so they
    // always follow them.
    sort.perSpecies = perSpecies;
    sort.warnings = warnings;
    find.warnings = warnings;
}

// compact leaves out zero counts, empty maps and lists and a zero time, and drops an all-zero sort
// or find object whole: with only sorted = 3 set, the result is {"sort":{"sorted":3}}.
nlohmann::json CarriedState::toJSON(bool compact) const {
    nlohmann::json j = nlohmann::json::object();
    const auto put = [&](nlohmann::json& into, const char* key, std::int64_t n) {
        if (!compact || n != 0) into[key] = n;
    };
    nlohmann::json s = nlohmann::json::object();
    put(s, "sorted", sort.sorted);
    put(s, "burstPromoted", sort.burstPromoted);
    put(s, "unidentified", sort.unidentified);
    put(s, "lowConfidence", sort.lowConfidence);
    put(s, "errors", sort.errors);
    put(s, "processed", sort.processed);
    if (!compact || !s.empty()) j["sort"] = std::move(s);
    nlohmann::json f = nlohmann::json::object();
    put(f, "matched", find.matched);
    put(f, "scanned", find.scanned);
    put(f, "lowConfidence", find.lowConfidence);
    put(f, "errors", find.errors);
    put(f, "processed", find.processed);
    if (!compact || !f.empty()) j["find"] = std::move(f);
    if (!compact || !perSpecies.empty()) j["perSpecies"] = perSpecies;
    put(j, "unidentified", unidentified);
    if (!compact || !warnings.empty()) j["warnings"] = warnings;
    if (!compact || elapsedSeconds != 0) j["elapsedSeconds"] = elapsedSeconds;
    if (!compact || !perSpeciesCounter.empty()) j["perSpeciesCounter"] = perSpeciesCounter;
    if (!compact || !reviewRows.empty()) {
        nlohmann::json rows = nlohmann::json::array();
        for (const ReviewPage::Row& row : reviewRows) {
            nlohmann::json candidates = nlohmann::json::array();
            for (const auto& candidate : row.candidates)
                candidates.push_back({{"label", candidate.label}, {"confidence", candidate.confidence}});
            nlohmann::json r = {{"fileName", row.fileName}, {"candidates", candidates}};
            // A name that is not well-formed UTF-8 also keeps its exact bytes as hex under
            // fileNameBytes, which fromJSON prefers over fileName.
            if (!isWellFormedUTF8(row.fileName)) r["fileNameBytes"] = PathBytes::hex(row.fileName);
            rows.push_back(std::move(r));
        }
        j["reviewRows"] = std::move(rows);
    }
    return j;
}

// With requireAll, any missing key fails the whole parse through the out_of_range thrown by at;
// without it, a missing key reads as zero, empty or the default. A value of the wrong type throws
// a json exception and also gives none.
std::optional<CarriedState> CarriedState::fromJSON(const nlohmann::json& j, bool requireAll) {
    if (!j.is_object()) return std::nullopt;
    const nlohmann::json empty = nlohmann::json::object();
    // The value under `key`, or none when it is missing and may be.
    const auto at = [&](const nlohmann::json& from, const char* key) -> const nlohmann::json* {
        auto it = from.find(key);
        if (it != from.end()) return &*it;
        if (requireAll) throw std::out_of_range(key);
        return nullptr;
    };
    try {
        CarriedState c;
        const auto count = [&](const nlohmann::json& from, const char* key) -> std::int64_t {
            const nlohmann::json* v = at(from, key);
            return v ? v->get<std::int64_t>() : 0;
        };
        const nlohmann::json* s = at(j, "sort");
        // A missing sort object, when allowed, is read as an empty one, so each of its counts
        // comes out 0.
        if (!s) s = &empty;
        c.sort.sorted = count(*s, "sorted");
        c.sort.burstPromoted = count(*s, "burstPromoted");
        c.sort.unidentified = count(*s, "unidentified");
        c.sort.lowConfidence = count(*s, "lowConfidence");
        c.sort.errors = count(*s, "errors");
        c.sort.processed = count(*s, "processed");
        const nlohmann::json* f = at(j, "find");
        if (!f) f = &empty;
        c.find.matched = count(*f, "matched");
        c.find.scanned = count(*f, "scanned");
        c.find.lowConfidence = count(*f, "lowConfidence");
        c.find.errors = count(*f, "errors");
        c.find.processed = count(*f, "processed");
        if (const auto* v = at(j, "perSpecies")) c.perSpecies = v->get<std::map<std::string, std::int64_t>>();
        c.unidentified = count(j, "unidentified");
        if (const auto* v = at(j, "warnings")) c.warnings = v->get<std::vector<std::string>>();
        if (const auto* v = at(j, "elapsedSeconds")) c.elapsedSeconds = v->get<double>();
        if (const auto* v = at(j, "perSpeciesCounter"))
            c.perSpeciesCounter = v->get<std::map<std::string, std::int64_t>>();
        if (const auto* rows = at(j, "reviewRows")) {
            // reviewRows that is present but not an array fails the whole state.
            if (!rows->is_array()) return std::nullopt;
            for (const auto& r : *rows) {
                ReviewPage::Row row;
                // Each row needs fileName and candidates even without requireAll: r.at throws a
                // json exception when either is missing.
                row.fileName = r.at("fileName").get<std::string>();
                if (auto bytes = r.find("fileNameBytes"); bytes != r.end()) {
                    auto decoded = PathBytes::fromHex(bytes->get<std::string>());
                    // Hex that does not decode fails the whole state rather than keep a wrong
                    // name.
                    if (!decoded) return std::nullopt;
                    row.fileName = *decoded;
                }
                for (const auto& candidate : r.at("candidates"))
                    row.candidates.push_back(
                        {candidate.at("label").get<std::string>(), candidate.at("confidence").get<double>()});
                c.reviewRows.push_back(std::move(row));
            }
        }
        // The copies inside sort and find are rebuilt from the top-level fields, as add does, and
        // here elapsedSeconds is copied too.
        c.sort.perSpecies = c.perSpecies;
        c.sort.warnings = c.warnings;
        c.find.warnings = c.warnings;
        c.sort.elapsedSeconds = c.elapsedSeconds;
        c.find.elapsedSeconds = c.elapsedSeconds;
        return c;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    } catch (const std::out_of_range&) {
        return std::nullopt;
    }
}

}  // namespace talonby
