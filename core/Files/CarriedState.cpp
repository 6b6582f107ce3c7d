#include "Files/CarriedState.h"
#include <tuple>

namespace talonby {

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

}  // namespace talonby
