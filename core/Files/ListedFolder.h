#pragma once
// The one rule by which the folder that a run's photographs were listed from is there: its path
// opens as a folder, and it is that folder and not a stand-in at its path (the empty mount point
// of a volume unmounted, another folder of the same name, a card of other photographs). What
// tells them apart is what its photographs are, not when they were last written: at least one of
// the photographs sampled from the list is in it with the same size and the same bytes at its
// head. Those still to be filed are looked for first, then those sampled before them (a run that
// keeps its originals leaves them where they were). So a photograph edited, touched or deleted
// never makes the folder a stand-in while others of the list are there, and a copy of the folder
// put back (a card mounted again, a backup restored, a folder copied without its times) is back.
// A photograph of a shot whose leader comes before the stop was filed with that shot, and is not
// left to file. A folder with no photograph left to file is there when it opens. The engine asks before a run
// or resume files anything, the window before it offers Sort or Resume.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Models/PathList.h"

namespace talonby {

struct ListedFolder {
    // A photograph of a list as it was when sampled: its index in the list, its size in bytes and
    // the SHA-256 of its first headBytes bytes (all of it when smaller), in hexadecimal. A sample
    // of the older form has no digest and its modification time (whole seconds since the epoch)
    // instead; it matches only a photograph of the same size and time.
    struct Sample {
        std::int64_t index = 0;
        std::int64_t size = 0;
        std::string headDigest;
        std::optional<std::int64_t> modified;
        bool operator==(const Sample&) const = default;
    };
    // A photograph to look for: its path, and how it was when sampled (none: looked for by its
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

    // How much of the head of a photograph its digest covers: its headers and what follows them
    // (a JPEG's metadata and thumbnail, a RAW file's tags), which no two photographs share.
    static constexpr std::size_t headBytes = 64 * 1024;
    // The photographs of a list that are sampled: this many evenly spread over those still to be
    // filed, and the last few of them with others ever further from the end (one, two, four,
    // eight... before it), so that wherever a run stops, several of those left are sampled.
    static constexpr std::size_t evenSamples = 16;
    static constexpr std::size_t lastSamples = 4;

    std::filesystem::path folder;
    // Those still to be filed first, then those before them; none: nothing left to file.
    std::vector<Witness> witnesses;

    bool operator==(const ListedFolder&) const = default;

    // The indices of the photographs sampled from a list of `count` whose first `from` are filed
    // (in increasing order, each once): spread as said above.
    static std::vector<std::size_t> sampled(std::size_t from, std::size_t count);
    // The photographs of `photographs` from index `from` on at the indices `sampled` gives, as
    // they are now (each read once, its head only); one that cannot be read as a regular file is
    // left out. Reads the disk.
    static std::vector<Sample> sample(const PathList& photographs, std::int64_t from);
    // The folder `folder` of `photographs`, those from index `from` on still to be filed,
    // witnessed by the `samples` of the list (those from `from` on first, then those before);
    // where none of the samples is of a photograph still to be filed, also by up to evenSamples of
    // those evenly spread, by name alone. Keeps only the witnesses' paths; no witness when none is
    // left to file.
    static ListedFolder of(std::filesystem::path folder, const PathList& photographs, std::int64_t from,
                           const std::vector<Sample>& samples);

    // The rule: whether the folder is there, and why not. Reads the disk (the head of a witness
    // of the same size; on a share that does not answer it can take long).
    Look look() const;

    // Why a run over the photographs of `folder`, which `look` did not find there, filed nothing,
    // naming the folder and what was found at its path; `continues`: the run continues a stopped
    // one.
    static std::string absentMessage(const std::filesystem::path& folder, const Look& look, bool continues);
};

}  // namespace talonby
