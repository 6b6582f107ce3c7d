#pragma once
// Steps shared by the filing of sort mode (ShotFiling) and find mode (FindFiling): the folder a
// shot goes to, making it and taking it back, and the stem of a renamed copy.
#include <filesystem>
#include <string>
#include <vector>

#include "Media/PhotoMetadata.h"
#include "Models/Error.h"

namespace talonby::filing {

// *baseDest*/*folder*, with the capture day of the photograph appended when `dateSubfolders`;
// fails with LinkedFolders::refusal when *baseDest*/*folder*, or the day's folder in it, is a link.
Expected<std::filesystem::path> targetFolder(const std::filesystem::path& baseDest, const std::string& folder,
                                             bool dateSubfolders, const PhotoMetadata& metadata,
                                             const std::filesystem::path& source);

// Creates `folder` with its missing parents, listing in `made` the folders it created, deepest
// first.
Status makeFolder(const std::filesystem::path& folder, std::vector<std::filesystem::path>& made);
// Removes the folders of `made` that are empty, deepest first: a shot taken back leaves no
// empty folder of its own making.
void removeEmptyFolders(const std::vector<std::filesystem::path>& made);

// The folder name as the stem of a renamed copy: spaces made "_", then only letters, numbers
// (with their combining marks) and "_" kept.
std::string cleanedForFileName(const std::string& folder);

template <class T>
void append(std::vector<T>& to, const std::vector<T>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

}  // namespace talonby::filing
