#pragma once
// The working state of one run (internal to the engine): it lives while the run goes on and is
// handed to the engine's carried totals when the run ends.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "Engine/BurstResolver.h"
#include "Engine/SortEngine.h"
#include "Files/Shots.h"
#include "Files/SourceClaim.h"

namespace talonby {

struct SortEngine::Run {
    const RunInput& input;
    Events& sink;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::int64_t total = 0;
    std::int64_t startIndex = 0;
    bool pausedFolderExisted = false;  // whether the destination had its _Paused folder before the run
    double gate = 0;
    Shots::Grouping grouping;
    SortResult sort;
    FindResult find;
    std::map<std::string, std::int64_t> perSpecies;
    std::int64_t unidentified = 0;
    std::vector<std::string> warnings;
    std::vector<BurstResolver::Frame> frames;
    std::map<std::int64_t, std::filesystem::path> uncertainCopies;  // index in frames -> copy in _Uncertain
    std::int64_t lastProcessedIndex = -1;
    double fileSeconds = 0;
    const class ShotLookahead* lookahead = nullptr;
    SourceClaim claim;     // on the folder of the run's photographs
    bool refused = false;
    // The destination folder's device and inode when the run set up: a folder found there later
    // with others is not the run's destination.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> destinationIdentity;  // another live run was filing into the destination: nothing was touched

    Run(const RunInput& input, Events& sink) : input(input), sink(sink) {}
    bool sortMode() const { return input.mode == AppMode::sort; }
};

// The run's state before a photograph: what the photograph changed is the difference.
struct SortEngine::Mark {
    SortResult sort;  // its counts only
    FindResult find;  // its counts only
    std::map<std::string, std::int64_t> perSpecies;
    std::int64_t unidentified = 0;
    std::size_t warnings = 0;
    std::size_t reviewRows = 0;
    std::map<std::string, std::int64_t> numbering;
};

}  // namespace talonby
