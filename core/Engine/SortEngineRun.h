#pragma once
// The working state of one run (internal to the engine): it starts from what the run continues
// (its carried state), lives while the run goes on, and is handed to the engine as what the run
// carries on when the run ends.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "Engine/BurstResolver.h"
#include "Engine/SortEngineImpl.h"
#include "Files/Shots.h"
#include "Files/SourceClaim.h"

namespace talonby {

struct SortEngine::Impl::Run {
    const RunInput& input;
    Events& sink;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::int64_t total = 0;
    std::int64_t startIndex = 0;
    double carriedSeconds = 0;  // the elapsed time of the runs it continues
    double gate = 0;
    Shots::Grouping grouping;
    // The totals so far, of the runs it continues and then of this one. Both results count every
    // photograph processed (processed()); the other counts are those of the run's mode.
    SortResult sort;
    FindResult find;
    std::map<std::string, std::int64_t> perSpecies;
    std::int64_t unidentified = 0;
    std::vector<std::string> warnings;
    std::vector<ReviewPage::Row> reviewRows;  // of the review page: the carried rows, then this run's
    std::vector<BurstResolver::Frame> frames;
    std::map<std::int64_t, std::filesystem::path> uncertainCopies;  // index in frames -> copy in _Uncertain
    std::int64_t lastProcessedIndex = -1;
    double fileSeconds = 0;
    const class ShotLookahead* lookahead = nullptr;
    SourceClaim claim;     // on the folder of the run's photographs
    // Its photographs from the start index as they were when the run set up (the record's).
    std::vector<ListedFolder::Sample> sourceSamples;
    bool refused = false;  // another live run was filing into the destination: nothing was touched
    // The room the run's paused-run record would take now (at most), and the room set aside for
    // it in the destination.
    std::uint64_t recordBytes = 0;
    std::uint64_t reservedBytes = 0;
    bool keepAccount = false;  // the run's journal stays for settling: its record could not be written
    // The shot at the start index that a killed run had begun (RunInput::begunShot), as the
    // destination holds it when the run sets up.
    std::optional<BegunShot> begunShot;
    // The destination folder's device and inode when the run set up: a folder found there later
    // with others is not the run's destination.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> destinationIdentity;

    // A run of `input` that continues from `carried` (its numbering is the filing's, not the run's).
    Run(const RunInput& input, Events& sink, const CarriedState& carried);
    bool sortMode() const { return input.mode == AppMode::sort; }
    bool lowConfidence(const IdentifiedSpecies& species) const { return species.top.confidence < gate; }
    // The files of the shot that photograph `i` leads: the photograph, then its partners.
    std::vector<std::filesystem::path> shotFiles(std::int64_t i) const;
    // The files that the shot of photograph `i` is identified from: those of shotFiles(i) still
    // there, a file whose copy the begun shot keeps (`begunShot`) standing in by that
    // copy; all of them when none is there (its failure then names them).
    std::vector<std::filesystem::path> identifiedFiles(std::int64_t i) const;
    // Seconds since the run started plus the carried elapsed time.
    double elapsed() const;
    // Photograph `i` is done (filed, failed, left alone or filed with its shot): the last
    // processed, and counted as processed by both results.
    void processed(std::int64_t i);
    // Photograph `i` could not be identified or filed because of `error`: its prediction says
    // so, and it is an error of the run's mode.
    void failed(const Error& error);
    // As `failed`, for a shot none of whose files is left: the error is also a warning of the
    // run, so that the result names the files gone.
    void failedGone(const Error& error);
};

// The state of the run before a photograph: what the photograph changed is the difference.
struct SortEngine::Impl::Mark {
    SortResult sort;  // its counts only
    FindResult find;  // its counts only
    std::map<std::string, std::int64_t> perSpecies;
    std::int64_t unidentified = 0;
    std::size_t warnings = 0;
    std::size_t reviewRows = 0;
    std::map<std::string, std::int64_t> numbering;
};

// What filing one identified shot came to: the copies it made (none when it was not filed), or
// the stop of the run when the destination became full, read only or refused writes, or the
// folder of the run's photographs went away.
struct SortEngine::Impl::Step {
    enum class Stop { full, readOnly, refused, sourceLost, linkedFolder };
    std::optional<Stop> stop;
    std::optional<ShotFiling::Filed> filed;
    std::string message = {};  // of a linkedFolder stop

    // The stop that a failure to file ends the run with: a full or read-only destination, a
    // source that is gone, or a folder to file into that is a link; none for any other failure,
    // which is the photograph's own.
    static std::optional<Stop> stopFor(const Error& error) {
        if (error.domain == Error::Domain::app && error.code == Error::appSourceLost) return Stop::sourceLost;
        if (error.domain == Error::Domain::app && error.code == Error::appLinkedFolder) return Stop::linkedFolder;
        if (talonby::isOutOfSpace(error)) return Stop::full;
        if (isReadOnly(error)) return Stop::readOnly;
        return std::nullopt;
    }
};

}  // namespace talonby
