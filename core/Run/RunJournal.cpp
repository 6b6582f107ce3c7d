/*
 * Keeps, for each run into a destination, an append-only journal and a record file in the
 * destination's _Paused folder, both named after a random token, and reads journals back. begin
 * makes and locks the journal, refuses when another run's journal is locked, then writes a header
 * line and the record; during the run copying, madeFolders, shotSidecars and spreadsheetSize log
 * what a photograph index is doing, finished logs its completed step with any disposals, and
 * disposed closes those out. end removes both files, while leave only closes the journal and
 * leaves them in place. replay rebuilds the carried state, next index and elapsed time from the
 * lines, along with what was begun but never finished and disposals never confirmed.
 */
#include "Run/RunJournal.h"

#include "Files/FileNames.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include <nlohmann/json.hpp>

#include "Files/OwnFiles.h"
#include "Files/PathBytes.h"
#include "Util/RandomToken.h"
#include "Util/WriteAll.h"

namespace talonby {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

Error journalError(int err, const fs::path& destination) {
    std::string name = destination.filename().string();
    // A destination given with a trailing separator has an empty filename. Example: "/v/Photos/"
    // has parent "/v/Photos", so the message names "Photos".
    if (name.empty()) name = destination.parent_path().filename().string();
    // A full volume and an exceeded quota both read as lack of space; any other code uses the
    // system's text.
    const std::string why = err == ENOSPC || err == EDQUOT ? "there isn't enough space"
                                                           : std::string(std::strerror(err));
    return Error::posix(err, "The progress of the run couldn't be recorded in \u201C" + name + "\u201D because " +
                                 why + ".");
}

// `p` relative to `base` when it lies inside it, else as it is.
fs::path inside(const fs::path& base, const fs::path& p) {
    const fs::path relative = p.lexically_relative(base);
    // An empty result means no relation between the two paths, and a leading ".." means p is
    // outside base. Example: base /d with p /d/x/y gives x/y, but p /e/f gives ../e/f and is kept
    // as /e/f.
    if (relative.empty() || *relative.begin() == "..") return p;
    return relative;
}

json pathsJSON(const std::vector<fs::path>& paths) {
    json list = json::array();
    // Each path is stored as its native bytes through PathBytes, so names that are not valid UTF-8
    // survive the round trip.
    for (const fs::path& p : paths) list.push_back(PathBytes::toJSON(p.native()));
    return list;
}

std::optional<std::vector<fs::path>> pathsFrom(const json& list) {
    // A single unreadable item rejects the whole list rather than giving part of it.
    if (!list.is_array()) return std::nullopt;
    std::vector<fs::path> paths;
    for (const json& item : list) {
        auto bytes = PathBytes::fromJSON(item);
        if (!bytes) return std::nullopt;
        paths.emplace_back(*bytes);
    }
    return paths;
}

// Whether a run other than the run `ownToken` holds a journal in the _Paused folder `paused` locked.
bool otherLiveRun(int paused, std::string_view ownToken) {
    for (const std::string& name : OwnFiles::names(paused)) {
        // Dot-names are journals still being made by begin and are skipped, as is a name that is
        // the suffix alone.
        if (name.size() <= RunJournal::journalSuffix.size() || !name.ends_with(RunJournal::journalSuffix) ||
            name[0] == '.')
            continue;
        if (!ownToken.empty() && name == std::string(ownToken) + std::string(RunJournal::journalSuffix)) continue;
        int error = 0;
        const UniqueFd fd = OwnFiles::openFile(paused, name, O_RDONLY, false, error);
        // A journal that cannot be opened, or a volume where flock fails for another reason, does
        // not count as a live run.
        if (!fd.valid()) continue;
        // A shared probe: it conflicts with the running process's lock, never with another probe.
        if (::flock(fd.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) return true;
    }
    return false;
}

}  // namespace

bool RunJournal::liveRunIn(const fs::path& destination) {
    int error = 0;
    const UniqueFd paused = PausedRun::openFolder(destination, false, error);
    // An empty token skips no journal, and a destination with no _Paused folder has no live run.
    return paused.valid() && otherLiveRun(paused.get(), {});
}

Error RunJournal::busyError(const fs::path& destination) {
    return Error::app(Error::appDestinationBusy,
                      "Another run is filing photographs into \u201C" + FileNames::folderName(destination) +
                          "\u201D at the moment. Sort into it again once that run has ended.");
}

fs::path RunJournal::recordPath(const fs::path& destination, std::string_view token) {
    return destination / PausedRun::folderName / (std::string(token) + std::string(recordSuffix));
}

fs::path RunJournal::journalPath(const fs::path& destination, std::string_view token) {
    return destination / PausedRun::folderName / (std::string(token) + std::string(journalSuffix));
}

Expected<RunJournal> RunJournal::begin(const fs::path& destination, const PausedRun& record) {
    RunJournal journal;
    journal.destination_ = destination;
    UniqueFd folder;  // the destination's _Paused folder, as this run makes its files there
    // Eight attempts at most; each failure that only means a clash or a vanished folder starts
    // over with a new token.
    for (int attempt = 0; attempt < 8 && !journal.fd_.valid(); ++attempt) {
        // A run that ends, or settles the destination, takes an empty _Paused away: one made
        // again here may be gone before the journal is in it, and is made once more.
        int error = 0;
        folder = PausedRun::openFolder(destination, true, error);
        if (!folder.valid()) return journalError(error, destination);
        const int paused = folder.get();
        // The journal is made and locked under a hidden name, which settling passes over, and
        // only then given its own: another run never meets it unlocked and takes it for the
        // journal of a run whose process died. The lock says that this run is alive; volumes
        // without locks leave the journal unlocked.
        journal.token_ = randomToken();
        const std::string named = journal.token_ + std::string(journalSuffix), hidden = "." + named;
        journal.fd_ = OwnFiles::openFile(paused, hidden, O_WRONLY | O_CREAT | O_EXCL | O_APPEND, true, error);
        if (!journal.fd_.valid()) {
            // EEXIST means the random token collided and ENOENT that _Paused vanished; both are
            // retried, any other error ends begin.
            if (error != EEXIST && error != ENOENT) return journalError(error, destination);
            continue;
        }
        // Only EWOULDBLOCK, meaning another holder, restarts; a volume that refuses locks goes on
        // with the journal unlocked.
        if (::flock(journal.fd_.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            // A settling run took it, in the instant before the lock, for one that a dead run
            // left under its hidden name, and removes it: begin again under another token.
            ::unlinkat(paused, hidden.c_str(), 0);
            journal.close();
            continue;
        }
        if (::renameat(paused, hidden.c_str(), paused, named.c_str()) != 0) {
            const int err = errno;
            ::unlinkat(paused, hidden.c_str(), 0);
            journal.close();
            // ENOENT means _Paused was removed between create and rename; the closed journal
            // leaves fd_ invalid, so the loop runs again.
            if (err != ENOENT) return journalError(err, destination);
        }
    }
    // Every attempt clashed or lost the folder, reported as EEXIST.
    if (!journal.fd_.valid()) return journalError(EEXIST, destination);
    const int paused = folder.get();
    const std::string recordName = journal.token_ + std::string(recordSuffix);
    const std::string journalName = journal.token_ + std::string(journalSuffix);
    // Removes both files by name whether or not each exists yet, so it serves any failure after
    // the journal is named.
    const auto undo = [&](int err) -> Error {
        ::unlinkat(paused, recordName.c_str(), 0);
        ::unlinkat(paused, journalName.c_str(), 0);
        journal.close();
        return journalError(err, destination);
    };
    // One run at a time into a destination: the journal is locked before the others are looked
    // at, so of two runs that start together at least one sees the other.
    if (otherLiveRun(paused, journal.token_)) {
        ::unlinkat(paused, journalName.c_str(), 0);
        journal.close();
        return busyError(destination);
    }
    // The header is the journal's first line and carries the token; its failure code comes from
    // the stored journal error.
    if (auto header = journal.append(json{{"journal", 1}, {"token", journal.token_}}); !header)
        return undo(header.error().code);

    int error = 0;
    // O_EXCL keeps an existing record under the same token from being overwritten.
    UniqueFd fd = OwnFiles::openFile(paused, recordName, O_WRONLY | O_CREAT | O_EXCL, true, error);
    if (!fd.valid()) return undo(error);
    int err = writeAll(fd.get(), record.json()) ? 0 : errno;
    // A failed close counts as a failure too, but a write error found first is the one reported.
    if (const int closeErr = fd.close(); closeErr && !err) err = closeErr;
    if (err) return undo(err);
    return journal;
}

void RunJournal::close() { fd_.reset(); }

void RunJournal::end() {
    // A journal that was closed by leave or end, or never opened, makes this a no-op.
    if (!active()) return;
    // In the destination at its path now: a destination moved away keeps the account, for the
    // run to be continued there.
    int error = 0;
    if (const UniqueFd paused = PausedRun::openFolder(destination_, false, error); paused.valid()) {
        (void)OwnFiles::remove(paused.get(), token_ + std::string(recordSuffix));
        (void)OwnFiles::remove(paused.get(), token_ + std::string(journalSuffix));
    }
    close();
}

// Closing without removing leaves the record and journal for settling or for a resumed run.
void RunJournal::leave() { close(); }

Status RunJournal::append(const json& line) {
    if (!active()) return ok();
    // The first write failure is kept: every later append returns that same error and writes
    // nothing more.
    if (failed_) return *failed_;
    // One JSON object per line, ended with a line feed; replay drops a last line that lacks it.
    const std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    if (!writeAll(fd_.get(), text)) {
        failed_ = journalError(errno, destination_);
        return *failed_;
    }
    return ok();
}

Status RunJournal::copying(std::int64_t index, const fs::path& from, const fs::path& to) {
    if (!active()) return ok();
    json copy = {{"from", PathBytes::toJSON(from.native())},
                 {"to", PathBytes::toJSON(inside(destination_, to).native())}};
    struct stat st;
    if (::stat(from.c_str(), &st) == 0) {
        copy["size"] = static_cast<std::uintmax_t>(st.st_size);
        // Size and modification time are added only when the source can be stat'ed; the time is in
        // nanoseconds, e.g. 2 s and 5 ns give 2000000005.
        copy["mtime"] = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    }
    return append(json{{"i", index}, {"copy", std::move(copy)}});
}

Status RunJournal::madeFolders(std::int64_t index, const std::vector<fs::path>& folders) {
    if (!active() || folders.empty()) return ok();
    std::vector<fs::path> relative;
    for (const fs::path& f : folders) relative.push_back(inside(destination_, f));
    return append(json{{"i", index}, {"made", pathsJSON(relative)}});
}

Status RunJournal::shotSidecars(std::int64_t index, const std::vector<fs::path>& sidecars) {
    if (!active() || sidecars.empty()) return ok();
    // Sidecar paths are stored as given, not made relative to the destination.
    return append(json{{"i", index}, {"sidecars", pathsJSON(sidecars)}});
}

Status RunJournal::spreadsheetSize(std::int64_t index, std::uintmax_t bytes) {
    // The activity check is left to append.
    return append(json{{"i", index}, {"csv", bytes}});
}

Status RunJournal::finished(std::int64_t index, const CarriedState& step, double elapsedSeconds,
                            const std::vector<Disposal>& disposals) {
    if (!active()) return ok();
    json line = {{"i", index}, {"step", step.toJSON(true)}, {"t", elapsedSeconds}};
    if (!disposals.empty()) {
        json list = json::array();
        for (const Disposal& d : disposals) {
            // Each disposal becomes one array with the original first and its sidecars after it,
            // the shape that replay splits back apart.
            std::vector<fs::path> files{d.original};
            files.insert(files.end(), d.sidecars.begin(), d.sidecars.end());
            list.push_back(pathsJSON(files));
        }
        line["dispose"] = std::move(list);
    }
    return append(line);
}

Status RunJournal::disposed(std::int64_t index, const std::vector<std::string>& shotWarnings) {
    return append(json{{"i", index}, {"disposed", shotWarnings}});
}

namespace {

// What a journal says, read one line at a time.
class Replayer {
public:
    // Replay starts from the state, index and elapsed time of the record the journal belongs to.
    Replayer(const CarriedState& start, std::int64_t startIndex, double startElapsed) {
        r.state = start;
        r.nextIndex = startIndex;
        r.elapsedSeconds = startElapsed;
    }
    void line(std::string_view text);
    RunJournal::Replay finish();

private:
    using Copy = RunJournal::Copy;
    using Disposal = RunJournal::Disposal;
    RunJournal::Replay r;
    // What a photograph index logged before its step line arrived.
    struct Begun {
        std::vector<Copy> copies;
        std::vector<fs::path> folders;
        std::vector<fs::path> sidecars;
        std::optional<std::uintmax_t> spreadsheetSize;
    };
    // Indexes begun and not yet finished, in index order.
    std::map<std::int64_t, Begun> begun;
    struct Pending {
        std::vector<Disposal> disposals;
        // Warnings from this offset onward belong to the photograph, so a later disposed line can
        // replace them.
        std::size_t warningsFrom = 0;  // where the photograph's warnings begin in the state
        std::vector<Copy> copies;
    };
    // Finished indexes whose disposals have no disposed line yet.
    std::map<std::int64_t, Pending> pending;
};

void Replayer::line(std::string_view text) {
// Parsed without exceptions, so a broken line is skipped rather than ending the replay; each line
// is read as one kind only, tested in the order below.
const json line = json::parse(text, nullptr, false);
    if (!line.is_object()) return;
    const auto at = line.find("i");
    if (at == line.end() || !at->is_number_integer()) return;
    const std::int64_t i = at->get<std::int64_t>();
    if (const auto copy = line.find("copy"); copy != line.end() && copy->is_object()) {
        auto from = copy->contains("from") ? PathBytes::fromJSON(copy->at("from")) : std::nullopt;
        auto to = copy->contains("to") ? PathBytes::fromJSON(copy->at("to")) : std::nullopt;
        if (!from || !to) return;
        // Size and time default to zero when the line lacks them, and the copy remembers its
        // index.
        Copy c{*from, *to, 0, 0, i};
        if (auto size = copy->find("size"); size != copy->end() && size->is_number_unsigned())
            c.size = size->get<std::uintmax_t>();
        if (auto mtime = copy->find("mtime"); mtime != copy->end() && mtime->is_number_integer())
            c.mtimeNanoseconds = mtime->get<std::int64_t>();
        begun[i].copies.push_back(std::move(c));
    } else if (const auto sidecars = line.find("sidecars"); sidecars != line.end()) {
        if (auto paths = pathsFrom(*sidecars)) {
            auto& into = begun[i].sidecars;
            into.insert(into.end(), paths->begin(), paths->end());
        }
    } else if (const auto made = line.find("made"); made != line.end()) {
        if (auto folders = pathsFrom(*made)) {
            auto& into = begun[i].folders;
            into.insert(into.end(), folders->begin(), folders->end());
        }
    } else if (const auto csv = line.find("csv"); csv != line.end() && csv->is_number_unsigned()) {
        auto& size = begun[i].spreadsheetSize;
        // The smallest size logged for an index is kept. Example: 120 then 80 gives 80.
        size = std::min(size.value_or(UINTMAX_MAX), csv->get<std::uintmax_t>());
    } else if (const auto stepJSON = line.find("step"); stepJSON != line.end()) {
        const auto step = CarriedState::fromJSON(*stepJSON, false);
        // A step that does not parse is ignored, so the index stays begun and its entries end up
        // unfinished.
        if (!step) return;
        const std::size_t warningsFrom = r.state.warnings.size();
        r.state.add(*step);
        // The next index only moves forward. Example: starting at 5, a step at 7 makes it 8, and a
        // later step at 3 leaves it 8.
        r.nextIndex = std::max(r.nextIndex, i + 1);
        if (auto t = line.find("t"); t != line.end() && t->is_number()) r.elapsedSeconds = t->get<double>();
        std::vector<Copy> copies;
        // A finished index leaves begun: its copies move on for any disposals, while its folders
        // and sidecars are dropped.
        if (auto b = begun.find(i); b != begun.end()) {
            copies = std::move(b->second.copies);
            begun.erase(b);
        }
        if (auto dispose = line.find("dispose"); dispose != line.end() && dispose->is_array()) {
            Pending p{{}, warningsFrom, {}};
            for (const json& files : *dispose) {
                auto paths = pathsFrom(files);
                // One malformed entry drops the whole dispose list of this line, after the step
                // has already been counted.
                if (!paths || paths->empty()) return;
                p.disposals.push_back(Disposal{paths->front(), {paths->begin() + 1, paths->end()}});
            }
            p.copies = std::move(copies);
            if (!p.disposals.empty()) pending[i] = std::move(p);
        }
    } else if (const auto disposed = line.find("disposed"); disposed != line.end() && disposed->is_array()) {
        const auto p = pending.find(i);
        // A disposed line with no pending disposals for its index is ignored.
        if (p == pending.end()) return;
        // The photograph's warnings in full replace those it was finished with, when nothing
        // came after them.
        std::vector<std::string> warnings;
        for (const json& w : *disposed)
            if (w.is_string()) warnings.push_back(w.get<std::string>());
        auto& all = r.state.warnings;
        // The offset is checked against the current count before the warnings after it are cut and
        // replaced.
        if (p->second.warningsFrom <= all.size()) {
            all.resize(p->second.warningsFrom);
            all.insert(all.end(), warnings.begin(), warnings.end());
            // The sort and find warning lists are set to the same combined list.
            r.state.sort.warnings = r.state.find.warnings = all;
        }
        pending.erase(p);
    }
}

RunJournal::Replay Replayer::finish() {
    // Whatever is still begun never reached its step line and is reported as unfinished; the
    // smallest spreadsheet size across those indexes is kept.
    for (auto& [i, b] : begun) {
        r.unfinishedCopies.insert(r.unfinishedCopies.end(), b.copies.begin(), b.copies.end());
        r.unfinishedFolders.insert(r.unfinishedFolders.end(), b.folders.begin(), b.folders.end());
        for (const fs::path& sidecar : b.sidecars) r.unfinishedSidecars.emplace_back(i, sidecar);
        if (b.spreadsheetSize)
            r.spreadsheetSize = std::min(r.spreadsheetSize.value_or(UINTMAX_MAX), *b.spreadsheetSize);
    }
    for (auto& [i, p] : pending) {
        // Each disposal keeps its index, and the copies of those indexes come along as pending
        // copies.
        for (Disposal& d : p.disposals) r.pendingDisposals.emplace_back(i, std::move(d));
        r.pendingCopies.insert(r.pendingCopies.end(), p.copies.begin(), p.copies.end());
    }
    return std::move(r);
}

}  // namespace

RunJournal::Replay RunJournal::replay(std::string_view journal, const CarriedState& start, std::int64_t startIndex,
                                      double startElapsed) {
    Replayer replayer(start, startIndex, startElapsed);
    // Only lines ended by a line feed are fed to the replayer.
    for (std::size_t end; (end = journal.find('\n')) != std::string_view::npos;) {
        replayer.line(journal.substr(0, end));
        journal.remove_prefix(end + 1);
    }
    // A last line without its line feed was cut short by the end of the process.
    return replayer.finish();
}

RunJournal::Replay RunJournal::replay(int journal, const CarriedState& start, std::int64_t startIndex,
                                      double startElapsed) {
    Replayer replayer(start, startIndex, startElapsed);
    // OwnFiles::forEachLine reads the open journal within OwnFiles::lineLimit; returning true goes
    // on to the next line.
    OwnFiles::forEachLine(journal, OwnFiles::lineLimit, [&](std::string_view line) {
        replayer.line(line);
        return true;
    });
    return replayer.finish();
}

}  // namespace talonby
