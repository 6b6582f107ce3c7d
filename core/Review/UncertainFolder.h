#pragma once
// Moving a photograph's copy out of the destination's _Uncertain folder into a species folder,
// with the other files of its camera shot beside it and the sidecars of each (the burst pass of a
// sort run, through the shot filing and its sidecar index), and the previews the review page
// shows of copies a browser cannot show, which live and go with their copies.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Files/Sidecars.h"
#include "Models/Error.h"

namespace talonby::UncertainFolder {

// Moves the copy at `from` into *baseDest*/*folder* (never a day folder), keeping its name unless
// it collides (DestinationLayout::resolveCollision); then its shot siblings in the same folder, each with
// its sidecars, then its own sidecars, each beside its file's new name. Nothing is replaced.
// False when no file exists at `from` (nothing moved). Fails with the file system's error when
// the species folder cannot be created or the copy itself cannot be moved; a sibling or sidecar
// that cannot be moved stays where it is, silently. Drops the cached listing of the copy's folder
// from `index` when the copy had sidecars. The previews of the files moved go (removePreview).
Expected<bool> moveOut(SidecarIndex& index, const std::filesystem::path& from,
                       const std::filesystem::path& baseDest, const std::string& folder);

// The preview of the copy named `copyName` in the uncertain folder `uncertain`, relative to that
// folder: ".previews/" + copyName + ".jpg" where that name, and the name of a replacement of it
// in writing (AtomicFile), fit the folder's file system; else, for a name too long for that,
// ".previews/long-names/" + copyName + "/preview.jpg". One name per copy, found from the copy's
// name alone, and never the name of another copy's preview.
std::string previewName(const std::filesystem::path& uncertain, const std::string& copyName);

// Writes `jpeg` as the preview of the copy `copyName` in `uncertain` (its folders made as
// needed), replacing an older preview of that name (one left by a copy that has since gone), and
// gives its name (previewName). Not synced. Fails with the file system's error, and where a
// preview folder is a link: previews are only ever written, and removed, in folders of their own.
Expected<std::string> writePreview(const std::filesystem::path& uncertain, const std::string& copyName,
                                   const std::vector<std::uint8_t>& jpeg);

// Removes the preview of the copy `copyName` in `uncertain`, if there is one, under either name
// previewName may give it, and each preview folder once it is empty. Failures are passed over.
void removePreview(const std::filesystem::path& uncertain, const std::string& copyName);

// Removes the previews in `uncertain` whose copies are no longer there (moved or deleted by hand,
// or taken back after their run's process died) and the replacements of previews cut short, and
// each preview folder once it is empty; other files are left alone. Failures are passed over.
void prunePreviews(const std::filesystem::path& uncertain);

}  // namespace talonby::UncertainFolder
