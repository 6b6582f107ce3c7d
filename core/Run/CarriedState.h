#pragma once
// What a run hands on to the run that continues it: the totals so far, the numbering of renamed
// copies and the rows of the review page. The engine keeps it in memory between a stop and its
// continuation, and the paused-run record keeps it on disk, so a run continued by a new process
// reports the whole run and its review page lists every photograph of `_Uncertain`.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Models/DomainTypes.h"
#include "Review/ReviewPage.h"

namespace talonby {

struct CarriedState {
    SortResult sort;  // counts, per-species counts, warnings and elapsed time of the run so far
    FindResult find;
    std::map<std::string, std::int64_t> perSpecies;  // photographs filed per species folder
    std::int64_t unidentified = 0;                   // photographs filed into _Uncertain
    std::vector<std::string> warnings;
    double elapsedSeconds = 0;
    std::map<std::string, std::int64_t> perSpeciesCounter;  // last number given per folder (rename)
    std::vector<ReviewPage::Row> reviewRows;

    // The counts, maps, warnings, numbering and rows (the results' stop fields and totals are
    // not part of what is carried).
    bool operator==(const CarriedState& other) const;

    // Adds what one step of a run changed (`step`): its counts, per-species counts and
    // unidentified tally are added, its warnings and review rows appended, and each folder's
    // numbering raised to the step's number where that is higher. The elapsed time is not added.
    void add(const CarriedState& step);

    // As a JSON object with one key per field (the results' counts under "sort" and "find"); a
    // review row's name that is not UTF-8 also as its bytes ("fileNameBytes"). `compact` leaves
    // out every count that is 0 and every list or map that is empty.
    nlohmann::json toJSON(bool compact = false) const;
    // The state in `j`. With `requireAll` every key must be present; otherwise a missing one
    // counts as 0 or empty. None when a value is of the wrong kind (or a key is missing).
    static std::optional<CarriedState> fromJSON(const nlohmann::json& j, bool requireAll = true);
};

}  // namespace talonby
