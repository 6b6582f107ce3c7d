#pragma once
// What the window keeps of a destination's paused-run record: the record's own fields without
// its list of photographs and the state it carries (together megabytes for a large run), the
// first few photographs of that list, how many it holds and what tells whether their folder is
// there. Loading one settles and reads the
// record, which is slow for a large run, so the store does it off the main thread.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Run/PausedRun.h"
#include "Run/RunJournal.h"

namespace talonby::app {

struct PausedRunSummary {
    // How many of the record's photographs the summary keeps.
    static constexpr std::size_t namesKept = 5;

    // The record; its `sourcePaths` holds only the first `namesKept` photographs, and `carried`
    // is absent.
    PausedRun record;
    // How many photographs the record lists.
    std::size_t photoCount = 0;
    // The folder the record's photographs were listed from, with a few of those still to be filed
    // to tell it from a stand-in (PausedRun::listedFolder).
    ListedFolder source;

    bool operator==(const PausedRunSummary&) const = default;

    static PausedRunSummary of(PausedRun record);
    // Settles a run of `destination` whose process died (RunJournal::settle, adding to `ended` a
    // run that settling finished), then reads the destination's record: none when there is no
    // usable one (PausedRun::read, and a gate within 0 ... 1 and counts that fit the record's own
    // list). Any thread.
    static std::optional<PausedRunSummary> load(const std::filesystem::path& destination,
                                                std::vector<RunJournal::Ended>* ended = nullptr);
    // The title of the call level `record` filed with ("Confirmed", "Most likely", "Probable"):
    // its own call level, else the level whose gate its gate is; none for a gate of no level.
    static std::optional<std::string> callLevelTitle(const PausedRun& record);
};

}  // namespace talonby::app
