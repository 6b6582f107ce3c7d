#pragma once
// The account of a run in progress, kept in the destination's `_Paused` folder so that a run
// whose process died (killed, crashed, logged out) can be finished without filing anything twice.
//
// When a run begins it writes its own record, `<token>.run.json` (the paused-run record's format,
// its stop index the run's start index, its carried state what the run starts from), and opens
// an append-only journal beside it, `<token>.journal`, one JSON line per event of filing:
//
//   {"i":7,"copy":{"from":SOURCE,"to":TARGET,"size":N,"mtime":NS}}   before a file is copied; TARGET
//                                                                  is relative to the destination
//   {"i":7,"sidecars":[SIDECAR...]}                                  the shot's sidecars as its filing begins
//   {"i":7,"made":[FOLDER...]}                                       folders made for the shot
//   {"i":7,"csv":N}                       the review spreadsheet's size before the shot's line
//   {"i":7,"step":{...},"t":S,"dispose":[[ORIGINAL,SIDECAR...]...]}  the photograph is finished:
//        what it changed (CarriedState, compact), the run's elapsed seconds, and in delete mode
//        the originals (each with its copied sidecars) that go to the Trash next
//   {"i":7,"disposed":[WARNING...]}       the originals went; the photograph's warnings, in full
//
// Lines are written with plain writes and never synced: they outlive the death of the process,
// which is what they are for (each copy keeps its own durability rules). The running process
// holds a lock on its journal, so a run counts as interrupted only when no live process holds it.
//
// `settle` makes an ordinary paused-run record (`_Paused/resume.json`, marked `interrupted`) of
// every interrupted run of a destination: what the journal says is finished counts as done; a
// photograph whose filing had begun but not finished is taken back (its copies that are still
// there, recognised by size and modification time, its folders, its review spreadsheet line,
// the temporaries of its copies), so the continued run files it once. A whole copy whose
// original is no longer the file that was copied (gone, or another file under its name) is never
// taken back: then every whole copy of the shot stays, and the record's BegunShot has the
// continued run file the rest of the shot beside them. Originals that were due for the Trash go
// there while each is still the file that was copied and its copy in the destination holds its
// bytes; another file under its name, or a copy gone or changed, keeps it where it is, with a
// warning, and no record of a move of it killed halfway is left in the Trash. A run that had
// finished every photograph ends instead: its review page is written, no record is left, and
// `settle` tells its end (Ended). The destination may come from elsewhere: an entry of the journal or record
// that names a place outside it, or an original that is not one of the run's, is left alone with
// a warning (RecordEntries), and what settling removes is reached without following a link.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Models/Error.h"
#include "Run/CarriedState.h"
#include "Run/PausedRun.h"
#include "Util/UniqueFd.h"

namespace talonby {

class RunJournal {
public:
    static constexpr std::string_view recordSuffix = ".run.json";
    static constexpr std::string_view journalSuffix = ".journal";

    // An original that goes to the Trash once its shot is filed, with the sidecars that follow it
    // (only when it went).
    struct Disposal {
        std::filesystem::path original;
        std::vector<std::filesystem::path> sidecars;
        bool operator==(const Disposal&) const = default;
    };

    // A journal that records nothing (every call succeeds and does nothing).
    RunJournal() = default;
    // Begins the account of a run into `destination`: the locked journal, then `record` (the run
    // as it stands at its start). Fails when either cannot be written, and with busyError when
    // another live run is filing into the destination (then nothing of this run is left there).
    static Expected<RunJournal> begin(const std::filesystem::path& destination, const PausedRun& record);
    RunJournal(RunJournal&& other) noexcept = default;
    RunJournal& operator=(RunJournal&& other) noexcept = default;

    bool active() const { return fd_.valid(); }
    const std::string& token() const { return token_; }

    // Each call appends one line; a failure (a full volume, for instance) is returned, and the
    // filing it announces must then not go ahead. A journal that failed once fails every later
    // call the same way: a line missing from its middle would make it say the wrong thing.
    Status copying(std::int64_t index, const std::filesystem::path& from, const std::filesystem::path& to);
    Status madeFolders(std::int64_t index, const std::vector<std::filesystem::path>& folders);
    // Nothing is written for no sidecars.
    Status shotSidecars(std::int64_t index, const std::vector<std::filesystem::path>& sidecars);
    Status spreadsheetSize(std::int64_t index, std::uintmax_t bytes);
    Status finished(std::int64_t index, const CarriedState& step, double elapsedSeconds,
                    const std::vector<Disposal>& disposals = {});
    Status disposed(std::int64_t index, const std::vector<std::string>& shotWarnings);

    // The run ended by its own course (its record, if any, is written): removes the run's record
    // and then its journal, and releases the lock.
    void end();
    // The run stopped without being able to write its record: closes the journal and releases
    // the lock, leaving the run's record and journal for `settle`.
    void leave();

    // What a journal says, read over the state the run started from.
    struct Copy {
        std::filesystem::path from;
        std::filesystem::path to;  // relative to the destination
        std::uintmax_t size = 0;
        std::int64_t mtimeNanoseconds = 0;
        std::int64_t index = 0;  // of the photograph it was made for
    };
    struct Replay {
        CarriedState state;           // the start plus every finished photograph
        std::int64_t nextIndex = 0;   // the first photograph not finished
        double elapsedSeconds = 0;    // of the last finished photograph (the start's when none)
        // Of the photographs begun but not finished: their copies, the folders made for them
        // (deepest first) and the smallest review spreadsheet size noted for them.
        std::vector<Copy> unfinishedCopies;
        std::vector<std::filesystem::path> unfinishedFolders;
        std::vector<std::pair<std::int64_t, std::filesystem::path>> unfinishedSidecars;  // with their photograph
        std::optional<std::uintmax_t> spreadsheetSize;
        // Originals of finished photographs whose disposal was not recorded as done, with the
        // index of their photograph, and the copies announced for those photographs (by which an
        // original is told to be still the file that was copied).
        std::vector<std::pair<std::int64_t, Disposal>> pendingDisposals;
        std::vector<Copy> pendingCopies;
    };
    // Lines that cannot be read (a line cut short by the end of the process) are passed over.
    static Replay replay(std::string_view journal, const CarriedState& start, std::int64_t startIndex,
                         double startElapsed);

    // Whether a live run (of this process or another) is filing into `destination` now: a
    // journal in its _Paused folder that its run holds locked.
    static bool liveRunIn(const std::filesystem::path& destination);
    // The error of a run refused because another is filing into `destination` (domain app, code
    // Error::appDestinationBusy).
    static Error busyError(const std::filesystem::path& destination);

    // A run that settling found had filed every photograph, and so ended as it would have but
    // for its burst pass: what it ended with, for the run's result to be told as its end.
    struct Ended {
        bool findMode = false;
        std::int64_t totalPhotos = 0;
        CarriedState state;  // the whole run, the warnings of settling it included

        // The run's result, completed.
        SortResult sortResult() const;
        FindResult findResult() const;
    };

    // Settles every interrupted run of `destination` (described above), oldest first; gives how
    // many were settled, and adds to `ended` each that had filed every photograph. Runs whose
    // process still lives are left alone. A journal that a run whose process died left under the
    // hidden name it is made with (killed as it began, before it filed anything) is removed.
    static int settle(const std::filesystem::path& destination, std::vector<Ended>* ended = nullptr);

    // The files of the run `token` in *destination*/_Paused.
    static std::filesystem::path recordPath(const std::filesystem::path& destination, std::string_view token);
    static std::filesystem::path journalPath(const std::filesystem::path& destination, std::string_view token);

private:
    Status append(const nlohmann::json& line);
    void close();

    std::filesystem::path destination_;
    std::string token_;
    UniqueFd fd_;
    std::optional<Error> failed_;
};

}  // namespace talonby
