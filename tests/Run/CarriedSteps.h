#pragma once
// What one photograph adds to a run's carried state, as a journal's finished line says it, for the
// tests that write journals by hand.
#include <string>

#include "Run/CarriedState.h"

namespace talonby::test {

// A photograph filed into the species folder `folder`.
inline CarriedState filedInto(const std::string& folder) {
    CarriedState step;
    step.sort.sorted = 1;
    step.sort.processed = step.find.processed = 1;
    step.perSpecies[folder] = 1;
    return step;
}

}  // namespace talonby::test
