#pragma once
// The stems taken in a folder where a shot's files are found again by their stem (`_Uncertain`,
// and a species folder that a decision files a shot into): a stem is free for a new shot only when
// no file of the folder is named by the stem alone or by the stem, a dot and more (a sibling
// "IMG_1.CR3", a sidecar "IMG_1.jpg.xmp"), compared without regard to case. Each folder is listed
// once, at its first use; the files the owner puts there afterwards are added as they are made.
#include <cstddef>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace talonby {

class StemRegistry {
public:
    // `wanted` itself when its stem is free in `folder`, else stem_N.ext for the first N from 1
    // whose stem is free (freeStem, the stem cut where stem_N.ext would pass the name limit).
    std::string freeName(const std::filesystem::path& folder, const std::string& wanted);
    // `stem` itself when it is free in `folder`, else stem_N for the first N from 1 whose stem is
    // free; where stem_N followed by `suffixBytes` more bytes (the longest rest of a name the stem
    // is for, ".JPG.xmp" say) would pass the folder's name limit, stem_N is made from `stem` cut
    // short (DestinationLayout::cutStem). `stem` itself again when none of N = 1 ... 9999 is free.
    std::string freeStem(const std::filesystem::path& folder, const std::string& stem, std::size_t suffixBytes = 0);
    // Records files made in `folder` (their names taken from the paths).
    void add(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& made);
    // Counts `names` as taken in `folder` as though files of those names stood there (the names a
    // record keeps for files that may have left).
    void take(const std::filesystem::path& folder, const std::set<std::string>& names);
    // Forgets every listing.
    void clear() { names_.clear(); }

private:
    std::set<std::string>& namesIn(const std::filesystem::path& folder);
    std::map<std::string, std::set<std::string>> names_;  // folder -> case-folded names
};

}  // namespace talonby
