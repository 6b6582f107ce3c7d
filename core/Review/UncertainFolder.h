#pragma once
// Moving a photograph's copy out of the destination's _Uncertain folder into a species folder,
// with the other files of its camera shot beside it and the sidecars of each (the burst pass of a
// sort run, through the shot filing and its sidecar index).
#include <filesystem>
#include <string>

#include "Files/Sidecars.h"
#include "Models/Error.h"

namespace talonby::UncertainFolder {

// Moves the copy at `from` into *baseDest*/*folder* (never a day folder), keeping its name unless
// it collides (DestinationLayout::resolveCollision); then its shot siblings in the same folder, each with
// its sidecars, then its own sidecars, each beside its file's new name. Nothing is replaced.
// False when no file exists at `from` (nothing moved). Fails with the file system's error when
// the species folder cannot be created or the copy itself cannot be moved; a sibling or sidecar
// that cannot be moved stays where it is, silently. Drops the cached listing of the copy's folder
// from `index` when the copy had sidecars.
Expected<bool> moveOut(SidecarIndex& index, const std::filesystem::path& from,
                       const std::filesystem::path& baseDest, const std::string& folder);

}  // namespace talonby::UncertainFolder
