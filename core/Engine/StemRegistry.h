#pragma once
// The stems taken in a folder where a shot's files are found again by their stem (`_Uncertain`):
// a name is free for a new shot only when no file of the folder is named by its stem alone or
// by its stem, a dot and more (a sibling "IMG_1.CR3", a sidecar "IMG_1.jpg.xmp"), compared
// without regard to case. Each folder is listed once, at its first use; the files the owner
// creates there afterwards are added as they are made.
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace talonby {

class StemRegistry {
public:
    // `wanted` itself when its stem is free in `folder`, else stem_N.ext for the first N from 1
    // whose stem is free.
    std::string freeName(const std::filesystem::path& folder, const std::string& wanted);
    // Records files made in `folder` (their names taken from the paths).
    void add(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& made);
    // Forgets every listing.
    void clear() { names_.clear(); }

private:
    std::set<std::string>& namesIn(const std::filesystem::path& folder);
    std::map<std::string, std::set<std::string>> names_;  // folder -> case-folded names
};

}  // namespace talonby
