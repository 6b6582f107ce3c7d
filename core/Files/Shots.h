#pragma once
// Which files of a scanned source belong to one camera shot (a RAW file beside its JPEG or HEIC,
// a still beside its video), and which files of a folder listing are a photograph's shot
// siblings. Pure functions; nothing touches the disk; callable from any thread.
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Models/PathList.h"

namespace talonby::Shots {

// Lower-case extensions (without the dot) of camera RAW files: raw, cr2, cr3, nef, arw, dng,
// orf, rw2.
const std::set<std::string>& rawExtensions();

// The shot structure of one list of files, by 0-based position in that list. Only shots of two
// or more files appear: `partners` maps each such shot's leader (its smallest index) to the
// other indices of the shot, ascending; `followers` holds every index that is in a shot but does
// not lead it.
struct Grouping {
    std::map<std::int64_t, std::vector<std::int64_t>> partners;
    std::set<std::int64_t> followers;

    // The number of shots of two or more files.
    std::int64_t shotCount() const { return static_cast<std::int64_t>(partners.size()); }
    bool operator==(const Grouping&) const = default;
};

// Groups files of one folder whose stems are equal when lower-cased. Such files form one shot
// when they hold a RAW file and another still, or a still (RAW or not) and a video; two stills
// of the same kind (JPEG + HEIC, two RAW files) or two videos stay shots of their own.
Grouping group(const PathList& urls);

// The names in `listing` that are shot siblings of the photograph named `photoName`: not its
// own name, a photograph or video extension, and the same stem, both compared without regard to
// case. Sorted by plain byte order (capitals before small letters). Empty when the photograph's
// stem is empty.
std::vector<std::string> siblingNames(std::string_view photoName, const std::vector<std::string>& listing);

}  // namespace talonby::Shots
