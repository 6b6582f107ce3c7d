#pragma once
// Find mode: whether an identification names a target species, and the filing of a match into
// the target's folder, through the same shot filing as sort mode.
#include <filesystem>
#include <vector>

#include "Engine/ShotFiling.h"
#include "Identification/IdentifiedSpecies.h"
#include "Models/DomainTypes.h"

namespace talonby::FindFiling {

// Whether the top label names the target (by common or scientific name, loosely compared).
bool matches(const IdentifiedSpecies& identified, const BirdSpecies& target);

// The folder a target's photographs go to: the folder name of its common name, else of its
// scientific name; empty when neither can name a folder.
std::string folderName(const BirdSpecies& species);

// Files a matched shot through `shotFiling` (ShotFiling::fileShot), the find-mode twin of
// ShotFiling::place: the folder is the species' folder name
// (DestinationLayout::speciesFolderName of its display name, else of its scientific name; a
// species with neither fails with appUnusableSpeciesName), names are never changed, and the
// numbering of renamed copies is left as it was. The shot is what is left of it, as in
// ShotFiling::place. Fails as ShotFiling::place does, leaving no folder of its own making.
Expected<ShotFiling::Filed> place(ShotFiling& shotFiling, const std::filesystem::path& source,
                                  const std::vector<std::filesystem::path>& shotPartners,
                                  const std::filesystem::path& baseDest, const BirdSpecies& species,
                                  const SortOptions& options, const PhotoMetadata& metadata);

}  // namespace talonby::FindFiling
