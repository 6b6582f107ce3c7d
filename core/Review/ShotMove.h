#pragma once
// A camera shot moved whole out of the destination's _Uncertain folder into a species folder, for
// a pasted decision: the photograph, the other files of its shot beside it and the sidecars of
// each, all under one stem that is free in the species folder (StemRegistry), as the sort engine
// keeps a shot's files under one stem.
//
// Before the first file moves, the shot's moves are written to a record in _Uncertain
// (`recordName`: the species folder, then for each file its name in _Uncertain, its name in the
// species folder and the file it is); the record goes once the last file has moved. A process
// that dies in between leaves the record, and `finishInterrupted` (which the next filing of
// decisions, and a window that opens the destination, call first) moves what it still names, so
// a shot is never left split between the two folders. The record is written without a sync: it
// outlives the death of the process, which is what it is for.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Files/StemRegistry.h"
#include "Models/Error.h"
#include "Util/UniqueFd.h"

namespace talonby::ShotMove {

// The record's name in _Uncertain: hidden, and no photograph's name.
inline constexpr std::string_view recordName = ".decision-filing.json";

// One file of a shot.
struct Move {
    std::string from;         // its name in _Uncertain
    std::string to;           // its name in the species folder
    // The file it is (its inode, size and modification time): only that file moves under `from`.
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t mtimeNanoseconds = 0;
    bool operator==(const Move&) const = default;
};

struct Plan {
    std::string folder;       // the species folder, directly inside the destination
    std::vector<Move> moves;  // the photograph first, then each partner followed by its sidecars,
                              // then the photograph's own sidecars
    bool operator==(const Plan&) const = default;
};

// The destination's _Uncertain folder held for filing decisions: opened without following a link
// in its place, and locked (flock) against another process filing decisions there meanwhile.
struct Hold {
    enum class State { held, missing, notAFolder, unreadable, busy };
    State state = State::missing;
    UniqueFd fd;  // the folder, while held (a file system without locks holds it unlocked)

    // `wait`: waits for another process's filing to end; else such a filing gives `busy`.
    // `notAFolder`: a symbolic link or a file stands at the folder's path.
    static Hold take(const std::filesystem::path& uncertain, bool wait);
};

// The moves that file the photograph `name` of `listing` (the names of _Uncertain, `uncertain`)
// into `speciesFolder` (named `folder` in the destination): the photograph, its shot partners
// (Shots::siblingNames) each followed by its sidecars (Sidecars::companionNames), then its own
// sidecars not moved with a partner; only regular files, each once. The shot keeps its names
// where its stem is free in the species folder (by `stems`), else all its files take the first
// free stem_N, and each sidecar follows the new name of its file (Sidecars::Companion::
// destinationName). The photograph must be a regular file of `uncertain`.
Plan plan(const std::filesystem::path& uncertain, const std::vector<std::string>& listing, const std::string& name,
          const std::string& folder, const std::filesystem::path& speciesFolder, StemRegistry& stems);

// Moves the files of `plan` from *destination*/_Uncertain into its species folder (which must be
// a folder there), the record written first and removed last; a name taken meanwhile in the
// species folder gives way to the next free one (DestinationLayout::resolveCollision). The
// previews of the files moved go (UncertainFolder::removePreview) and the names made are added to
// `stems`. Gives the photograph's name in the species folder, or the error of its move, when
// nothing of the shot moves; a partner or sidecar that cannot be moved stays where it is.
Expected<std::string> carryOut(const std::filesystem::path& destination, const Plan& plan, StemRegistry& stems);

// The photograph of a shot that finishInterrupted finished.
struct Finished {
    std::string name;       // its name in _Uncertain (the record's first file)
    std::string folder;     // the species folder it is in
    std::string filedName;  // its name there
    bool operator==(const Finished&) const = default;
};

// Finishes the shot whose record a filing that died left in *destination*/_Uncertain: each file
// the record names that is still there (the same file) moves to its name in the species folder
// (made again when it is gone), then the record goes. Does nothing while another process files
// decisions there, or when there is no record; a record that cannot be read goes, since it was
// written whole before any file moved. `held`: the folder as the caller holds it. Gives the
// shot's photograph when the record was read and that photograph now stands in the species folder
// (moved now, or before the filing died under its name in the record), so that the decision which
// names it can be told it was filed.
void finishInterrupted(const std::filesystem::path& destination);
std::optional<Finished> finishInterrupted(const std::filesystem::path& destination, const Hold& held);

// The record as JSON text, and read back (none for anything that is not a record whose names
// are each one name: no folder part, not "." or "..").
std::string recordText(const Plan& plan);
std::optional<Plan> planFromRecord(std::string_view text);

}  // namespace talonby::ShotMove
