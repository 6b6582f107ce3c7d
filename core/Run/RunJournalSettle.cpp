// Settling the runs of a destination whose process died: what they finished counts, what they
// had begun is taken back, and a paused-run record continues them.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <set>

#include "Files/AtomicFile.h"
#include "Files/CopiedOriginal.h"
#include "Files/DestinationLayout.h"
#include "Files/FileBytes.h"
#include "Files/InsideFolder.h"
#include "Files/SafeFileOps.h"
#include "Files/SourceClaim.h"
#include "Files/Trash.h"
#include "Review/ReviewPage.h"
#include "Review/ReviewSpreadsheet.h"
#include "Run/RecordEntries.h"
#include "Run/RunJournal.h"
#include "Util/UniqueFd.h"

namespace talonby {

namespace fs = std::filesystem;

namespace {

bool somethingAt(const fs::path& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

fs::path inDestination(const fs::path& destination, const fs::path& p) {
    return p.is_absolute() ? p : destination / p;
}

// Removes the copy `to` (inside the destination, RecordEntries) while it is the copy of an
// original whose identity was `original`, reaching it without following a link.
void removeCopy(const fs::path& destination, const fs::path& to, const CopiedOriginal::Identity& original) {
    (void)InsideFolder::removeFile(destination, to, [&](const struct stat& st) {
        return CopiedOriginal::isCopyOf(CopiedOriginal::identityOf(st), original);
    });
}

// The last copy among `copies` announced of `file`; none when none was.
const RunJournal::Copy* copyOf(const fs::path& file, const std::vector<RunJournal::Copy>& copies) {
    for (auto it = copies.rbegin(); it != copies.rend(); ++it)
        if (it->from == file) return &*it;
    return nullptr;
}

// Whether `file`, a file that a copy among `copies` was made of, may go to the Trash: it is still
// the file that was copied and its copy stands in the destination holding its bytes. Gives none when it may, and
// otherwise the warning of a file that stays; `gone` is set when nothing is at its path (and
// nothing is said of it).
std::optional<std::string> whyKept(const fs::path& file, const std::vector<RunJournal::Copy>& copies,
                                   const fs::path& destination, bool& gone) {
    gone = false;
    const RunJournal::Copy* copy = copyOf(file, copies);
    if (!copy) {
        // Nothing tells that it is the file that was filed.
        gone = !somethingAt(file);
        return gone ? std::nullopt : std::optional<std::string>(CopiedOriginal::noCopyWarning(file));
    }
    const CopiedOriginal::Identity identity{copy->size, copy->mtimeNanoseconds};
    const fs::path target = inDestination(destination, copy->to);
    switch (CopiedOriginal::stateOf(file, identity, target)) {
    case CopiedOriginal::State::gone:
        gone = true;
        return std::nullopt;
    case CopiedOriginal::State::other:
        return CopiedOriginal::notTrashedWarning(file);
    case CopiedOriginal::State::same:
        break;
    }
    if (!CopiedOriginal::copyStands(target, identity)) return CopiedOriginal::copyGoneWarning(file, copy->to);
    // The copy has to hold the photograph itself: another file of its size in its place (a copy
    // overwritten, a stand-in) vouches for nothing.
    if (!CopiedOriginal::copyHoldsOriginal(target, file, identity))
        return CopiedOriginal::copyDiffersWarning(file, copy->to);
    return std::nullopt;
}

// The originals of a finished photograph that were due for the Trash: each original that is
// still the file that was copied, and whose copy stands in the destination, goes; then (when it
// went, or had gone before) its sidecars that are so too. An original that stays (another file
// under its name, or its copy gone from the destination) is named in a warning, and so are its
// sidecars. Gives the warnings of what failed or stayed.
std::vector<std::string> disposeRemaining(const RunJournal::Disposal& d, const std::vector<RunJournal::Copy>& copies,
                                          const fs::path& destination) {
    std::vector<std::string> warnings;
    // An original that a live run is filing stays for it.
    if (const auto claimed = SourceClaim().claimedByAnother(d.original))
        return {SourceClaim::keptWarning(d.original, *claimed)};
    bool gone = false;
    // A file that stays leaves no record in the Trash that a move of it killed halfway had named.
    if (auto kept = whyKept(d.original, copies, destination, gone)) {
        (void)Trash::forgetUnmoved(d.original);
        for (const fs::path& sidecar : d.sidecars) (void)Trash::forgetUnmoved(sidecar);
        return {*kept};
    }
    if (!gone)
        if (auto trashed = Trash::trash(d.original); !trashed) return {trashed.error().localizedDescription()};
    for (const fs::path& sidecar : d.sidecars) {
        if (auto kept = whyKept(sidecar, copies, destination, gone)) {
            (void)Trash::forgetUnmoved(sidecar);
            warnings.push_back(*kept);
            continue;
        }
        if (gone) continue;
        if (auto trashed = Trash::trash(sidecar); !trashed) warnings.push_back(trashed.error().localizedDescription());
    }
    return warnings;
}

// The copies of the shot a run was filing when its process died (photograph `index`): those a
// settling before kept (`earlier`, when it was of that shot), then those the journal announced.
// When any whole copy is the only one left of its photograph (its original gone, or another file
// under its name), every whole copy of the shot stays (kept); else each whole copy goes, and the
// shot is filed afresh from its originals.
BegunShot settleBegunShot(const fs::path& destination, std::int64_t index, const std::optional<BegunShot>& earlier,
                          const RunJournal::Replay& replay) {
    BegunShot shot{index, {}, {}};
    if (earlier && earlier->index == index) shot = *earlier;
    for (const RunJournal::Copy& c : replay.unfinishedCopies)
        if (c.index == index) shot.copies.push_back({c.from, c.to, {c.size, c.mtimeNanoseconds}, false});
    for (const auto& [i, sidecar] : replay.unfinishedSidecars)
        if (i == index && std::find(shot.sidecars.begin(), shot.sidecars.end(), sidecar) == shot.sidecars.end())
            shot.sidecars.push_back(sidecar);
    shot.settleIn(destination, false);
    return shot;
}

struct Interrupted {
    std::string token;
    PausedRun record;
    std::string journal;
    UniqueFd lock;  // the journal, locked; none when there is none
};

// Settles one run; false when its record could not be written (it is then kept for next time).
// A run that had filed every photograph is added to `ended`.
bool settleOne(const fs::path& destination, Interrupted& run, std::vector<RunJournal::Ended>* ended) {
    const PausedRun& record = run.record;
    const CarriedState start = record.carriedOrCounts();
    auto replay = RunJournal::replay(run.journal, start, record.stoppedAtIndex, start.elapsedSeconds);
    // What the journal and the record name outside the destination, or as originals that are not
    // the run's, is left alone, with a warning.
    const RecordEntries::RunOriginals originals(record.sourcePaths);
    std::optional<BegunShot> earlier = record.begunShot;
    auto refused = RecordEntries::confine(replay, destination, originals);
    if (earlier)
        for (std::string& warning : RecordEntries::confine(*earlier, destination, originals))
            if (std::find(refused.begin(), refused.end(), warning) == refused.end()) refused.push_back(std::move(warning));
    replay.state.warnings.insert(replay.state.warnings.end(), refused.begin(), refused.end());

    // The photograph in flight is taken back whole (its copies, what was left of an unfinished
    // copy, its folders and its review spreadsheet line), unless a copy of it is all that is left
    // of one of its files: then its whole copies stay, for the continued run to file the rest of
    // the shot beside them.
    const BegunShot begun = settleBegunShot(destination, replay.nextIndex, earlier, replay);
    std::set<fs::path> folders;
    for (const RunJournal::Copy& c : replay.unfinishedCopies) {
        if (c.index != replay.nextIndex) removeCopy(destination, c.to, {c.size, c.mtimeNanoseconds});
        folders.insert(c.to.parent_path());
    }
    for (const fs::path& folder : folders) (void)InsideFolder::removeTemporaries(destination, folder);
    for (const fs::path& folder : replay.unfinishedFolders)
        (void)InsideFolder::removeEmptyFolder(destination, folder);  // only when empty
    // A line kept for review.csv (ReviewSpreadsheet::keep) goes with its photograph's copy taken
    // back: no other photograph had that name in _Uncertain.
    std::set<std::string> takenBack;
    for (const RunJournal::Copy& c : replay.unfinishedCopies)
        if (c.to.parent_path() == DestinationLayout::uncertainFolderName && !somethingAt(destination / c.to))
            takenBack.insert(c.to.filename().string());
    if (!takenBack.empty()) ReviewSpreadsheet::forgetKept(destination, takenBack);
    if (replay.spreadsheetSize) {
        // A spreadsheet that the photograph began goes whole, header and all, also when it was
        // made but its header not yet written: the next line makes it again, with its header.
        const fs::path csv = fs::path(DestinationLayout::uncertainFolderName) / DestinationLayout::reviewCSVName;
        if (*replay.spreadsheetSize == 0) (void)InsideFolder::removeFile(destination, csv);
        else (void)InsideFolder::truncateFile(destination, csv, *replay.spreadsheetSize);
    }

    // A review page or record that was being replaced when the process died.
    (void)AtomicFile::removeTemporaries(DestinationLayout::uncertainFolder(destination) /
                                        DestinationLayout::reviewPageName);
    (void)AtomicFile::removeTemporaries(PausedRun::manifestURL(destination));

    for (const auto& [index, disposal] : replay.pendingDisposals) {
        const auto warnings = disposeRemaining(disposal, replay.pendingCopies, destination);
        replay.state.warnings.insert(replay.state.warnings.end(), warnings.begin(), warnings.end());
    }
    replay.state.sort.warnings = replay.state.find.warnings = replay.state.warnings;
    replay.state.elapsedSeconds = replay.elapsedSeconds;
    replay.state.sort.elapsedSeconds = replay.state.find.elapsedSeconds = replay.elapsedSeconds;

    if (replay.nextIndex >= record.totalPhotos) {
        // Every photograph was filed: the run ends as it would have, but for the burst pass. The
        // review page lists the photographs still in _Uncertain.
        std::vector<ReviewPage::Row> rows;
        const fs::path uncertain = DestinationLayout::uncertainFolder(destination);
        for (const ReviewPage::Row& row : replay.state.reviewRows)
            if (somethingAt(uncertain / row.fileName)) rows.push_back(row);
        (void)ReviewPage::write(destination, rows, record.gate, std::chrono::system_clock::now());
        (void)PausedRun::clear(destination);
        if (ended) {
            replay.state.reviewRows = std::move(rows);
            ended->push_back(RunJournal::Ended{record.mode == storedText(AppMode::find), record.totalPhotos, std::move(replay.state)});
        }
        return true;
    }

    PausedRun paused = record;
    paused.reason = PausedRun::Reason::userCancelled;
    paused.interrupted = true;
    paused.stoppedAtIndex = replay.nextIndex;
    paused.sortedSoFar = replay.state.sort.sorted;
    paused.uncertainSoFar = replay.state.sort.unidentified;
    paused.carried = replay.state;
    paused.begunShot =
        begun.copies.empty() && begun.sidecars.empty() ? std::nullopt : std::optional<BegunShot>(begun);
    // When it stopped: the last word of its journal.
    struct stat st;
    if (::stat(RunJournal::journalPath(destination, run.token).c_str(), &st) == 0)
        paused.pausedAt = PausedRun::TimeStamp{std::chrono::seconds{st.st_mtim.tv_sec}};
    else
        paused.pausedAt = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    return paused.write(destination).has_value();
}

}  // namespace

namespace {

// `carried`, a result of a run that `ended`, as the run's completed end.
template <class Result>
Result completed(Result result, const RunJournal::Ended& ended) {
    result.total = ended.totalPhotos;
    result.stopped = false;
    result.stopReason = StopReason::completed();
    result.warnings = ended.state.warnings;
    result.elapsedSeconds = ended.state.elapsedSeconds;
    return result;
}

}  // namespace

SortResult RunJournal::Ended::sortResult() const {
    SortResult result = completed(state.sort, *this);
    result.perSpecies = state.perSpecies;
    return result;
}

FindResult RunJournal::Ended::findResult() const { return completed(state.find, *this); }

int RunJournal::settle(const fs::path& destination, std::vector<Ended>* ended) {
    const fs::path folder = destination / PausedRun::folderName;
    std::set<std::string> tokens;
    std::vector<fs::path> hiddenJournals;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() > 1 + journalSuffix.size() && name[0] == '.' && name.ends_with(journalSuffix)) {
            hiddenJournals.push_back(it->path());
            continue;
        }
        for (std::string_view suffix : {recordSuffix, journalSuffix})
            if (name.size() > suffix.size() && name.ends_with(suffix) && name[0] != '.')
                tokens.insert(name.substr(0, name.size() - suffix.size()));
    }

    bool liveRun = false;
    // A journal under its hidden name belongs to a run that is beginning (it holds it locked), or
    // to one whose process died before the journal took its own name, having filed nothing. The
    // latter goes. A run beginning that finds its journal locked here, in the instant between its
    // making and its lock, begins again under another name (RunJournal::begin).
    for (const fs::path& hidden : hiddenJournals) {
        const UniqueFd fd(::open(hidden.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        if (!fd.valid()) continue;
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            liveRun = true;
            continue;
        }
        ::unlink(hidden.c_str());
    }
    std::vector<Interrupted> interrupted;
    for (const std::string& token : tokens) {
        Interrupted run{token, {}, {}, {}};
        const fs::path journal = journalPath(destination, token), record = recordPath(destination, token);
        run.lock.reset(::open(journal.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (run.lock.valid() && ::flock(run.lock.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            liveRun = true;  // its process is alive
            continue;
        }
        auto text = FileBytes::read(record);
        auto parsed = text ? PausedRun::fromJSON(*text) : std::nullopt;
        if (!parsed) {
            // A journal without its record, or a record cut short: the run had filed nothing it
            // could account for, or had already ended.
            ::unlink(record.c_str());
            ::unlink(journal.c_str());
            continue;
        }
        run.record = std::move(*parsed);
        auto journalText = FileBytes::read(journal);
        run.journal = journalText ? std::move(*journalText) : std::string();
        interrupted.push_back(std::move(run));
    }
    std::sort(interrupted.begin(), interrupted.end(), [](const Interrupted& a, const Interrupted& b) {
        return std::tie(a.record.pausedAt, a.token) < std::tie(b.record.pausedAt, b.token);
    });

    int settled = 0;
    for (Interrupted& run : interrupted) {
        if (settleOne(destination, run, ended)) {
            ::unlink(recordPath(destination, run.token).c_str());
            ::unlink(journalPath(destination, run.token).c_str());
            ++settled;
        }
        run.lock.reset();
    }
    // Room set aside for a record belongs to a live run, or to none; a _Paused folder left
    // with nothing in it goes.
    if (!liveRun) {
        PausedRun::releaseReserve(destination);
        ::rmdir(folder.c_str());
    }
    return settled;
}

}  // namespace talonby
