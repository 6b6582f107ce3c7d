#pragma once
// The burst pass at the end of a sort run: the confident frames of a burst vote on the species of
// the uncertain frames near them (BurstResolver), and each accepted promotion moves its copy out
// of the uncertain folder into the voted species' folder.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Engine/BurstResolver.h"
#include "Engine/ShotFiling.h"
#include "Models/DomainTypes.h"

namespace talonby::BurstPass {

// One copy moved out of the uncertain folder.
struct Promoted {
    std::string copyName;  // its name in the uncertain folder
    std::string folder;    // the species folder it went to
};

struct Result {
    std::vector<Promoted> promoted;     // in the order of the frames
    std::vector<std::string> warnings;  // one per copy that could not be moved
};

// Runs the pass over the run's `frames` with the run's `gate`: promotions of the kinds that
// `inheritance` accepts (confirmed; with confirmedAndCorrected also corrected) move the copy that
// `uncertainCopies` records for the frame's position in `frames` through `filing`. A copy no
// longer there is passed over; a move that fails becomes a warning. Nothing happens with
// inheritance off.
Result run(const std::vector<BurstResolver::Frame>& frames,
           const std::map<std::int64_t, std::filesystem::path>& uncertainCopies, BurstInheritance inheritance,
           double gate, const std::filesystem::path& destination, ShotFiling& filing);

}  // namespace talonby::BurstPass
