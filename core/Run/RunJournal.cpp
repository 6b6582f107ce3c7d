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

#include "Files/PathBytes.h"
#include "Util/RandomToken.h"
#include "Util/WriteAll.h"

namespace talonby {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

Error journalError(int err, const fs::path& destination) {
    std::string name = destination.filename().string();
    if (name.empty()) name = destination.parent_path().filename().string();
    const std::string why = err == ENOSPC || err == EDQUOT ? "there isn't enough space"
                                                           : std::string(std::strerror(err));
    return Error::posix(err, "The progress of the run couldn't be recorded in \u201C" + name + "\u201D because " +
                                 why + ".");
}

// `p` relative to `base` when it lies inside it, else as it is.
fs::path inside(const fs::path& base, const fs::path& p) {
    const fs::path relative = p.lexically_relative(base);
    if (relative.empty() || *relative.begin() == "..") return p;
    return relative;
}

json pathsJSON(const std::vector<fs::path>& paths) {
    json list = json::array();
    for (const fs::path& p : paths) list.push_back(PathBytes::toJSON(p.native()));
    return list;
}

std::optional<std::vector<fs::path>> pathsFrom(const json& list) {
    if (!list.is_array()) return std::nullopt;
    std::vector<fs::path> paths;
    for (const json& item : list) {
        auto bytes = PathBytes::fromJSON(item);
        if (!bytes) return std::nullopt;
        paths.emplace_back(*bytes);
    }
    return paths;
}

// Whether a run other than the one holding `ownFd` holds a journal of `destination` locked.
bool otherLiveRun(const fs::path& destination, std::string_view ownToken) {
    std::error_code ec;
    for (fs::directory_iterator it(destination / PausedRun::folderName, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= RunJournal::journalSuffix.size() || !name.ends_with(RunJournal::journalSuffix) ||
            name[0] == '.')
            continue;
        if (!ownToken.empty() && name == std::string(ownToken) + std::string(RunJournal::journalSuffix)) continue;
        const UniqueFd fd(::open(it->path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (!fd.valid()) continue;
        // A shared probe: it conflicts with the running process's lock, never with another probe.
        if (::flock(fd.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) return true;
    }
    return false;
}

}  // namespace

bool RunJournal::liveRunIn(const fs::path& destination) { return otherLiveRun(destination, {}); }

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
    for (int attempt = 0; attempt < 8 && !journal.fd_.valid(); ++attempt) {
        // A run that ends, or settles the destination, takes an empty _Paused away: one made
        // again here may be gone before the journal is in it, and is made once more.
        std::error_code ec;
        fs::create_directories(destination / PausedRun::folderName, ec);
        if (ec) return journalError(ec.value(), destination);
        // The journal is made and locked under a hidden name, which settling passes over, and
        // only then given its own: another run never meets it unlocked and takes it for the
        // journal of a run whose process died. The lock says that this run is alive; volumes
        // without locks leave the journal unlocked.
        journal.token_ = randomToken();
        const fs::path named = journalPath(destination, journal.token_);
        const fs::path hidden = named.parent_path() / ("." + named.filename().string());
        journal.fd_.reset(::open(hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644));
        if (!journal.fd_.valid()) {
            if (errno != EEXIST && errno != ENOENT) return journalError(errno, destination);
            continue;
        }
        if (::flock(journal.fd_.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            // A settling run took it, in the instant before the lock, for one that a dead run
            // left under its hidden name, and removes it: begin again under another token.
            ::unlink(hidden.c_str());
            journal.close();
            continue;
        }
        if (::rename(hidden.c_str(), named.c_str()) != 0) {
            const int err = errno;
            ::unlink(hidden.c_str());
            journal.close();
            if (err != ENOENT) return journalError(err, destination);
        }
    }
    if (!journal.fd_.valid()) return journalError(EEXIST, destination);
    const auto undo = [&](int err) -> Error {
        ::unlink(recordPath(destination, journal.token_).c_str());
        ::unlink(journalPath(destination, journal.token_).c_str());
        journal.close();
        return journalError(err, destination);
    };
    // One run at a time into a destination: the journal is locked before the others are looked
    // at, so of two runs that start together at least one sees the other.
    if (otherLiveRun(destination, journal.token_)) {
        ::unlink(journalPath(destination, journal.token_).c_str());
        journal.close();
        return busyError(destination);
    }
    if (auto header = journal.append(json{{"journal", 1}, {"token", journal.token_}}); !header)
        return undo(header.error().code);

    UniqueFd fd(::open(recordPath(destination, journal.token_).c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!fd.valid()) return undo(errno);
    int err = writeAll(fd.get(), record.json()) ? 0 : errno;
    if (const int closeErr = fd.close(); closeErr && !err) err = closeErr;
    if (err) return undo(err);
    return journal;
}

void RunJournal::close() { fd_.reset(); }

void RunJournal::end() {
    if (!active()) return;
    ::unlink(recordPath(destination_, token_).c_str());
    ::unlink(journalPath(destination_, token_).c_str());
    close();
}

void RunJournal::leave() { close(); }

Status RunJournal::append(const json& line) {
    if (!active()) return ok();
    if (failed_) return *failed_;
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
    return append(json{{"i", index}, {"sidecars", pathsJSON(sidecars)}});
}

Status RunJournal::spreadsheetSize(std::int64_t index, std::uintmax_t bytes) {
    return append(json{{"i", index}, {"csv", bytes}});
}

Status RunJournal::finished(std::int64_t index, const CarriedState& step, double elapsedSeconds,
                            const std::vector<Disposal>& disposals) {
    if (!active()) return ok();
    json line = {{"i", index}, {"step", step.toJSON(true)}, {"t", elapsedSeconds}};
    if (!disposals.empty()) {
        json list = json::array();
        for (const Disposal& d : disposals) {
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

RunJournal::Replay RunJournal::replay(std::string_view journal, const CarriedState& start, std::int64_t startIndex,
                                      double startElapsed) {
    Replay r;
    r.state = start;
    r.nextIndex = startIndex;
    r.elapsedSeconds = startElapsed;
    struct Begun {
        std::vector<Copy> copies;
        std::vector<fs::path> folders;
        std::vector<fs::path> sidecars;
        std::optional<std::uintmax_t> spreadsheetSize;
    };
    std::map<std::int64_t, Begun> begun;
    struct Pending {
        std::vector<Disposal> disposals;
        std::size_t warningsFrom = 0;  // where the photograph's warnings begin in the state
        std::vector<Copy> copies;
    };
    std::map<std::int64_t, Pending> pending;

    while (!journal.empty()) {
        const std::size_t end = journal.find('\n');
        if (end == std::string_view::npos) break;  // cut short by the end of the process
        const json line = json::parse(journal.substr(0, end), nullptr, false);
        journal.remove_prefix(end + 1);
        if (!line.is_object()) continue;
        const auto at = line.find("i");
        if (at == line.end() || !at->is_number_integer()) continue;
        const std::int64_t i = at->get<std::int64_t>();
        if (const auto copy = line.find("copy"); copy != line.end() && copy->is_object()) {
            auto from = copy->contains("from") ? PathBytes::fromJSON(copy->at("from")) : std::nullopt;
            auto to = copy->contains("to") ? PathBytes::fromJSON(copy->at("to")) : std::nullopt;
            if (!from || !to) continue;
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
            size = std::min(size.value_or(UINTMAX_MAX), csv->get<std::uintmax_t>());
        } else if (const auto stepJSON = line.find("step"); stepJSON != line.end()) {
            const auto step = CarriedState::fromJSON(*stepJSON, false);
            if (!step) continue;
            const std::size_t warningsFrom = r.state.warnings.size();
            r.state.add(*step);
            r.nextIndex = std::max(r.nextIndex, i + 1);
            if (auto t = line.find("t"); t != line.end() && t->is_number()) r.elapsedSeconds = t->get<double>();
            std::vector<Copy> copies;
            if (auto b = begun.find(i); b != begun.end()) {
                copies = std::move(b->second.copies);
                begun.erase(b);
            }
            if (auto dispose = line.find("dispose"); dispose != line.end() && dispose->is_array()) {
                Pending p{{}, warningsFrom, {}};
                for (const json& files : *dispose) {
                    auto paths = pathsFrom(files);
                    if (!paths || paths->empty()) continue;
                    p.disposals.push_back(Disposal{paths->front(), {paths->begin() + 1, paths->end()}});
                }
                p.copies = std::move(copies);
                if (!p.disposals.empty()) pending[i] = std::move(p);
            }
        } else if (const auto disposed = line.find("disposed"); disposed != line.end() && disposed->is_array()) {
            const auto p = pending.find(i);
            if (p == pending.end()) continue;
            // The photograph's warnings in full replace those it was finished with, when nothing
            // came after them.
            std::vector<std::string> warnings;
            for (const json& w : *disposed)
                if (w.is_string()) warnings.push_back(w.get<std::string>());
            auto& all = r.state.warnings;
            if (p->second.warningsFrom <= all.size()) {
                all.resize(p->second.warningsFrom);
                all.insert(all.end(), warnings.begin(), warnings.end());
                r.state.sort.warnings = r.state.find.warnings = all;
            }
            pending.erase(p);
        }
    }
    for (auto& [i, b] : begun) {
        r.unfinishedCopies.insert(r.unfinishedCopies.end(), b.copies.begin(), b.copies.end());
        r.unfinishedFolders.insert(r.unfinishedFolders.end(), b.folders.begin(), b.folders.end());
        for (const fs::path& sidecar : b.sidecars) r.unfinishedSidecars.emplace_back(i, sidecar);
        if (b.spreadsheetSize)
            r.spreadsheetSize = std::min(r.spreadsheetSize.value_or(UINTMAX_MAX), *b.spreadsheetSize);
    }
    for (auto& [i, p] : pending) {
        for (Disposal& d : p.disposals) r.pendingDisposals.emplace_back(i, std::move(d));
        r.pendingCopies.insert(r.pendingCopies.end(), p.copies.begin(), p.copies.end());
    }
    return r;
}

}  // namespace talonby
