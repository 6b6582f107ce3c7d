#pragma once
// The record of a run that a full destination stopped: `_Paused/resume.json` in the destination.
// Reading, writing and clearing never report an error: an empty result means "no paused run".
// Besides the seventeen fields of the record, the file holds what the run carries on to its
// continuation (`carried`, key "carried"), the exact bytes of every source path that is not
// valid UTF-8 (key "sourcePathBytes"), so a record read by a new process continues the run with
// the same photographs and totals, whether the run was interrupted rather than stopped (key
// "interrupted"), whether its photographs' folder went away (key "sourceMissing") and samples of
// the photographs it had still to file, their sizes and the digests of their heads (key
// "sourceSamples"), which tell that folder from a stand-in at its path, and the copies made of the
// shot that a killed run had begun (key "begunShot"). Readers that do not know
// these keys ignore them.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Files/DestinationLayout.h"
#include "Files/ListedFolder.h"
#include "Run/BegunShot.h"
#include "Run/CarriedState.h"
#include "Models/Error.h"
#include "Models/PhotoLocation.h"
#include "Util/UniqueFd.h"

namespace talonby {

struct PausedRun {
    enum class Reason { userCancelled, diskFull };
    static std::string_view text(Reason reason);  // the case name
    static std::optional<Reason> reasonNamed(std::string_view text);

    static constexpr std::int64_t currentVersion = 1;
    static constexpr std::string_view folderName = DestinationLayout::pausedFolderName;
    static constexpr std::string_view fileName = "resume.json";

    using TimeStamp = std::chrono::sys_seconds;

    std::int64_t version = currentVersion;
    TimeStamp pausedAt{};
    Reason reason = Reason::diskFull;
    std::vector<std::string> sourcePaths;
    std::string destination;
    std::string mode;  // "sort" or "find"
    double gate = 0;
    std::optional<std::string> callLevel;
    std::optional<std::string> assumedLocation;  // "latitude,longitude" (locationText)
    std::string burstInheritance;
    std::string copyMode;  // "keep" or "delete"
    bool rename = false;
    bool dateSubfolders = false;
    std::int64_t totalPhotos = 0;
    std::int64_t stoppedAtIndex = 0;
    std::int64_t sortedSoFar = 0;
    std::int64_t uncertainSoFar = 0;
    // What the stopped run carries on; absent in records written without it.
    std::optional<CarriedState> carried;
    // Whether the run did not stop by itself: its process was killed, or the machine went down,
    // and the record was made afterwards from the run's journal (RunJournal). Written only when
    // true (key "interrupted"); such a record's reason is `userCancelled`.
    bool interrupted = false;
    // Whether the run stopped because the folder of its photographs went away (moved, removed or
    // unplugged), to be resumed once it is back. Written only when true (key "sourceMissing");
    // such a record's reason is `userCancelled`.
    bool sourceMissing = false;
    // Photographs of `sourcePaths` as they were when the run that wrote the record set up: a spread
    // over those it had still to file (ListedFolder::sample from its start index). Empty in records
    // written without them (key "sourceSamples", left out when empty; samples that cannot be read
    // are left out too); records of the older form hold modification times instead of digests.
    std::vector<ListedFolder::Sample> sourceSamples;
    // The shot at the stop index that a run whose process died had begun to file, when its
    // settling recorded one (key "begunShot", left out when absent): the copies it had made of it.
    std::optional<BegunShot> begunShot;

    bool operator==(const PausedRun&) const = default;

    // The folder the run's photographs were listed from (the innermost folder holding them all),
    // those from the stop index on still to be filed, witnessed by `sourceSamples` (those still to
    // be filed first, ListedFolder::of): whether it is there tells whether the run can be continued.
    ListedFolder listedFolder() const;
    // Takes the photographs at `indexes` (into sourcePaths) out of the record: its counts, stop
    // index, samples and begun shot follow, so that the rest continue as they would have.
    void dropPhotographs(const std::vector<std::size_t>& indexes);
    // totalPhotos - stoppedAtIndex, and 0 when that is negative.
    std::int64_t remainingCount() const;
    // What a continuation of this run starts from: `carried`, or for a record without it the
    // counts it names, with the photographs before its stop index as processed.
    CarriedState carriedOrCounts() const;
    // "1 photo left to sort into Birds" / "250 photos left to sort into Birds".
    std::string summary() const;
    // Where the confidence slider stands to continue this run: at its call level when the record
    // names a known one, else at the position of its gate.
    std::int64_t sliderPosition() const;
    // Whether the current gate, assumed location (as locationText) and copy-mode text match.
    bool settingsMatch(double gate, const std::optional<std::string>& assumedLocation,
                       std::string_view copyMode) const;

    // The destination `folder`'s _Paused folder, opened without following a link (OwnFiles); made
    // first with `create`. Invalid on failure, with `error` set.
    static UniqueFd openFolder(const std::filesystem::path& folder, bool create, int& error);
    // *folder*/_Paused/resume.json.
    static std::filesystem::path manifestURL(const std::filesystem::path& folder);
    // Writes the record atomically (a reader sees the old file or the whole new one), creating
    // _Paused; when the volume has no room left, the record goes into the room reserved with
    // `reserve` (written there, then renamed into place). The file's path, or none on any failure.
    std::optional<std::filesystem::path> write(const std::filesystem::path& folder) const;
    // The record in `folder`, or none when there is no usable one: unreadable, not JSON, a key
    // missing or of the wrong kind, another version, an unknown reason, a malformed date, or
    // counts that do not fit together (negative, or a stop index beyond the photographs).
    static std::optional<PausedRun> read(const std::filesystem::path& folder);
    // Reserves `bytes` of allocated room for a record in *folder*/_Paused (a hidden spare file),
    // so that a record can be written when the volume is completely full. Room reserved before
    // is kept, and grown to `bytes` when it is smaller; where it cannot grow it stays as it was.
    // Fails with the system's error (domain posix) when the room cannot be had.
    static Status reserve(const std::filesystem::path& folder, std::uint64_t bytes);
    // Writes the small file *folder*/_Paused/*name* as `write` writes the record (replaced whole,
    // synced, into the reserved room when the volume is full; that room is then used up); the
    // _Paused folder must exist. False on any failure.
    static bool writeFile(const std::filesystem::path& folder, std::string_view name, std::string_view bytes);
    // Gives the reserved room back.
    static void releaseReserve(const std::filesystem::path& folder);
    static constexpr std::string_view spareName = ".resume.json.spare";

    // Removes the record's file (the _Paused folder stays); true when it was removed.
    static bool clear(const std::filesystem::path& folder);

    // The record as JSON text: pretty-printed, keys sorted, absent optionals left out.
    std::string json() const;
    static std::optional<PausedRun> fromJSON(std::string_view text);

    // The shared number-to-text conversion of an assumed location: each coordinate in the
    // shortest decimal form that reads back as the same double, ".0" kept on whole numbers.
    static std::string locationText(const PhotoLocation& location);
    static std::string numberText(double value);
};

}  // namespace talonby
