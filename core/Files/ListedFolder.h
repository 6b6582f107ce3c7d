#pragma once
// The one rule by which the folder that a run's photographs were listed from is there: its path
// opens as a folder, and it is that folder and not a stand-in at its path (the empty mount point
// of a volume unmounted, another folder of the same name, a card of other photographs). What
// tells them apart is the photographs still to be filed: at least one of those sampled when the
// list was made is in it as it was then (the same size and modification time). A card put back
// at the same place is there whatever device number it is mounted with now; a folder with no
// photograph left to file is there when it opens. The engine asks before a run or resume files
// anything, the window before it offers Sort or Resume.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Models/PathList.h"

namespace talonby {

struct ListedFolder {
    // A photograph of a list as it was when the list was made: its index in the list, its size
    // in bytes and its modification time in whole seconds since the epoch.
    struct Sample {
        std::int64_t index = 0;
        std::int64_t size = 0;
        std::int64_t modified = 0;
        bool operator==(const Sample&) const = default;
    };
    // A photograph to look for: its path, and how it was when listed (none: looked for by its
    // name alone, for a list kept without samples).
    struct Witness {
        std::string path;
        std::optional<Sample> sample;
        bool operator==(const Witness&) const = default;
    };
    // What the look found.
    struct Look {
        bool there = false;
        int error = 0;  // errno of a folder that did not open; 0 when it opened
        bool operator==(const Look&) const = default;
    };

    // How many photographs of a list are sampled.
    static constexpr std::size_t samplesTaken = 16;

    std::filesystem::path folder;
    std::vector<Witness> witnesses;  // a few of the photographs still to be filed; none: none left

    bool operator==(const ListedFolder&) const = default;

    // Up to samplesTaken photographs of `photographs` from index `from` on, as they are now:
    // evenly spread, the first and the last among them; one that cannot be looked at is left
    // out. Looks at the disk.
    static std::vector<Sample> sample(const PathList& photographs, std::int64_t from);
    // The folder `folder` of `photographs`, those from index `from` on still to be filed,
    // witnessed by the `samples` among them; where none of the samples is of those, up to
    // samplesTaken of them evenly spread, by name alone. Keeps only the witnesses' paths.
    static ListedFolder of(std::filesystem::path folder, const PathList& photographs, std::int64_t from,
                           const std::vector<Sample>& samples);

    // The rule: whether the folder is there, and why not. Looks at the disk (on a share that
    // does not answer it can take long).
    Look look() const;

    // Why a run over the photographs of `folder`, which `look` did not find there, filed nothing,
    // naming the folder; `continues`: the run continues a stopped one.
    static std::string absentMessage(const std::filesystem::path& folder, const Look& look, bool continues);
};

}  // namespace talonby
