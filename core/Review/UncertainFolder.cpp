#include "Review/UncertainFolder.h"

#include <system_error>
#include <vector>

#include "Files/DestinationLayout.h"
#include "Files/SafeFileOps.h"
#include "Files/Shots.h"

namespace talonby::UncertainFolder {

namespace {

// Moves each sidecar beside `placedName` in `speciesFolder`; failures are passed over.
void moveSidecars(const std::vector<Sidecars::Companion>& sidecars,
                  const std::filesystem::path& speciesFolder, const std::string& placedName) {
    for (const auto& sidecar : sidecars) {
        const auto target = DestinationLayout::resolveCollision(speciesFolder / sidecar.destinationName(placedName));
        (void)SafeFileOps::moveItem(sidecar.url, target);
    }
}

}  // namespace

Expected<bool> moveOut(SidecarIndex& index, const std::filesystem::path& from,
                       const std::filesystem::path& baseDest, const std::string& folder) {
    std::error_code ec;
    if (!std::filesystem::exists(from, ec)) return false;

    const std::filesystem::path speciesFolder = baseDest / folder;
    if (auto created = SafeFileOps::createDirectories(speciesFolder); !created) return created.error();
    const std::filesystem::path target = DestinationLayout::resolveCollision(speciesFolder / from.filename());

    // Looked up before anything moves: the sidecars through the cache, the siblings from a fresh
    // listing of the copy's folder.
    const std::vector<Sidecars::Companion> sidecars = index.companions(from);
    const std::filesystem::path uncertain = from.parent_path();
    std::vector<std::string> listing;
    for (std::filesystem::directory_iterator it(uncertain, ec), end; !ec && it != end; it.increment(ec))
        listing.push_back(it->path().filename().string());
    const std::vector<std::string> siblings = Shots::siblingNames(from.filename().string(), listing);

    if (auto moved = SafeFileOps::moveItem(from, target); !moved) return moved.error();

    for (const std::string& sibling : siblings) {
        const std::filesystem::path source = uncertain / sibling;
        const std::vector<Sidecars::Companion> siblingSidecars = index.companions(source);
        const std::filesystem::path siblingTarget = DestinationLayout::resolveCollision(speciesFolder / sibling);
        if (!SafeFileOps::moveItem(source, siblingTarget)) continue;
        moveSidecars(siblingSidecars, speciesFolder, siblingTarget.filename().string());
    }
    moveSidecars(sidecars, speciesFolder, target.filename().string());

    if (!sidecars.empty()) index.forget(uncertain);
    return true;
}

}  // namespace talonby::UncertainFolder
