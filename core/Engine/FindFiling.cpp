/*
 * Decides whether an identification names the target species by comparing loosely normalized
 * names, and files a matched shot into that species' folder through the ShotFiling it is given,
 * which holds the journal, the sidecar index and the copy records. place follows the same steps as
 * ShotFiling::place: it takes what is left of the shot, makes and records the folder, then copies,
 * with no renaming and no _Uncertain stems. Any folder it made is removed again, when empty, if
 * the filing fails.
 */
#include "Engine/FindFiling.h"

#include "Engine/FilingSupport.h"
#include "Files/DestinationLayout.h"
#include "Identification/BirdClassifierLabels.h"

namespace talonby::FindFiling {

namespace fs = std::filesystem;

namespace {

std::string normalized(std::string_view text) {
    // "-" and "_" become spaces; case and diacritics folded; trimmed; inner white space runs
    // become one space.
    return BirdClassifierLabels::normalizeLoose(text);
}

}  // namespace

// Both sides go through the same normalization, so "Blue-jay" and "blue jay" compare equal; the
// top label counts both as it stands and as its display name.
bool matches(const IdentifiedSpecies& identified, const BirdSpecies& target) {
    const std::string label = normalized(identified.top.label);
    const std::string display = normalized(BirdClassifierLabels::displayName(identified.top.label));
    for (const std::string* name : {&target.commonName, &target.scientificName}) {
        const std::string wanted = normalized(*name);
        // Skipped so that an empty target name cannot match a label that normalizes to nothing.
        if (wanted.empty()) continue;
        if (wanted == display || wanted == label) return true;
    }
    return false;
}

std::string folderName(const BirdSpecies& species) {
    std::string folder = DestinationLayout::speciesFolderName(species.displayName());
    // The scientific name is tried only when the display name gives no usable folder name.
    if (folder.empty()) folder = DestinationLayout::speciesFolderName(species.scientificName);
    return folder;
}

Expected<ShotFiling::Filed> place(ShotFiling& shotFiling, const fs::path& listedLeader,
                                  const std::vector<fs::path>& shotPartners,
                                  const fs::path& baseDest, const BirdSpecies& species, const SortOptions& options,
                                  const PhotoMetadata& metadata) {
    const std::string folder = folderName(species);
    if (folder.empty())
        return Error::app(Error::appUnusableSpeciesName, "The species name “" + species.displayName() +
                                                             "” can’t be used as a folder name.");
    auto remains = shotFiling.remainsOf(listedLeader, shotPartners);
    if (!remains) return remains.error();
    // remainsOf fails when nothing of the shot is left, so there is at least one file here; the
    // first file left leads even when the listed leader is gone.
    const fs::path& source = remains->there.front();
    const std::vector<fs::path> partners(remains->there.begin() + 1, remains->there.end());

    auto folderURL = filing::targetFolder(baseDest, folder, options.dateSubfolders, metadata, source);
    if (!folderURL) return folderURL.error();
    std::vector<fs::path> madeFolders;
    if (auto made = filing::makeFolder(*folderURL, madeFolders); !made) return made.error();
    if (auto noted = shotFiling.noteFolders(madeFolders); !noted) {
        filing::removeEmptyFolders(madeFolders);
        return noted.error();
    }

    const std::string sourceName = source.filename().string();
    auto filed = shotFiling.fileShot(
        source, partners, remains->gone, *folderURL, sourceName,
        [](const fs::path& partner, const fs::path&) { return partner.filename().string(); },
        [&](const fs::path& partner, const Error&) {
            return "Matched " + sourceName + " but could not file " + partner.filename().string();
        },
        options);
    if (!filed) filing::removeEmptyFolders(madeFolders);
    return filed;
}

}  // namespace talonby::FindFiling
