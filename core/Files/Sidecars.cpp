#include "Files/Sidecars.h"

#include <dirent.h>

#include <algorithm>

#include "Files/FileNames.h"
#include "Util/FolderPath.h"

namespace talonby {

namespace fs = std::filesystem;

namespace Sidecars {

const std::set<std::string>& extensions() {
    static const std::set<std::string> set{"xmp", "aae", "dop", "pp3", "on1", "cos", "nksc"};
    return set;
}

std::vector<NamedCompanion> companionNames(std::string_view photoName, const std::vector<std::string>& listing) {
    std::vector<NamedCompanion> found;
    const std::string stem = FileNames::stem(photoName);
    if (stem.empty()) return found;
    const std::string foldedName = FileNames::foldCase(photoName);
    const std::string foldedStem = FileNames::foldCase(stem);
    const auto& sidecarExtensions = extensions();
    for (const std::string& name : listing) {
        if (!sidecarExtensions.count(FileNames::lowerExtension(name))) continue;
        const std::string own = FileNames::foldCase(FileNames::stem(name));
        if (own == foldedName)
            found.push_back({name, true});
        else if (own == foldedStem)
            found.push_back({name, false});
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const NamedCompanion& a, const NamedCompanion& b) { return a.name < b.name; });
    return found;
}

std::string Companion::destinationName(std::string_view newName) const {
    const std::string extension = FileNames::extension(url.filename().string());
    if (matchedWholeName) return std::string(newName) + "." + extension;
    return FileNames::stem(newName) + "." + extension;
}

}  // namespace Sidecars

namespace {

// The names of the entries of `folder` (not recursive), empty when it cannot be listed.
std::vector<std::string> listFolder(const fs::path& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

}  // namespace

std::string SidecarIndex::key(const fs::path& folder) {
    return FolderPath::canonical(folder, FolderPath::Links::kept).string();
}

std::vector<Sidecars::Companion> SidecarIndex::companions(const fs::path& photoURL) {
    const fs::path folder = photoURL.parent_path();
    const std::string folderKey = key(folder);
    auto it = listings.find(folderKey);
    if (it == listings.end()) it = listings.emplace(folderKey, listFolder(folder)).first;

    std::vector<Sidecars::Companion> result;
    for (const auto& named : Sidecars::companionNames(photoURL.filename().string(), it->second))
        result.push_back({folder / named.name, named.wholeName});
    return result;
}

void SidecarIndex::forget(const fs::path& folder) { listings.erase(key(folder)); }

}  // namespace talonby
