#pragma once
// The shot that a run had begun to file when its process died, as the run's settling found it
// (RunJournal::settle): every copy announced for it, and which of those were whole and are kept.
// A kept copy is one whose original is no longer the file that was copied (gone, or another file
// under its name), so that it is the only one left of that photograph; the other whole copies of
// the shot are kept with it. The run that continues files the rest of the shot beside them, into
// the folder of the first announced copy (the leader's) and under its stem, and does not copy
// again an original whose copy is kept. A shot none of whose copies is kept is filed afresh; its
// announced copies and the sidecars it had when its filing began tell that run which of the
// shot's files (sidecars included) have gone since.
// The paused-run record keeps it (key "begunShot") while the run stops at that shot.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Files/CopiedOriginal.h"

namespace talonby {

struct BegunShot {
    struct Copy {
        std::filesystem::path from;     // the original
        std::filesystem::path to;       // its copy, relative to the destination
        CopiedOriginal::Identity original;  // the original when it was copied
        bool kept = false;
        bool operator==(const Copy&) const = default;
    };
    std::int64_t index = 0;  // of the shot's leader in the run's list
    std::vector<Copy> copies;  // in the order they were announced: the leader's first
    // The sidecars of the shot's files when its filing began (key "sidecars", left out when none).
    std::vector<std::filesystem::path> sidecars;

    bool operator==(const BegunShot&) const = default;

    // Whether any copy is kept: the rest of the shot is then filed beside them.
    bool keepsCopies() const;
    // The copy the rest of the shot is filed beside (its folder, and its stem for every file of
    // the shot): the first kept copy; none when none is kept.
    const Copy* anchor() const;

    // Settles the shot against what `destination` holds now. Each copy looked at (every copy, or
    // with `onlyKept` those kept before) is kept while it is the whole copy of its original
    // (CopiedOriginal::isWholeCopy). When a kept copy is all that is left of its photograph (its
    // original gone, or another file under its name), the kept copies stay; otherwise each is
    // removed (its original is there to be filed afresh), and none is kept. A copy's path is a
    // place inside the destination by plain names; one that is not is never kept, and nothing is
    // read or removed outside the destination (InsideFolder).
    void settleIn(const std::filesystem::path& destination, bool onlyKept);

    nlohmann::json toJSON() const;
    // None for anything toJSON does not write.
    static std::optional<BegunShot> fromJSON(const nlohmann::json& j);
};

}  // namespace talonby
