#pragma once
// What a run hands on to the run that continues it: the totals so far, the numbering of renamed
// copies and the rows of the review page. The engine keeps it in memory between a stop and its
// continuation, and the paused-run record keeps it on disk, so a run continued by a new process
// reports the whole run and its review page lists every photograph of `_Uncertain`.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Files/ReviewPage.h"
#include "Models/DomainTypes.h"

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
};

}  // namespace talonby
