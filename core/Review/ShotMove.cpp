#include "Review/ShotMove.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include <nlohmann/json.hpp>

#include "Files/AtomicFile.h"
#include "Files/DestinationLayout.h"
#include "Files/OwnFiles.h"
#include "Files/FileNames.h"
#include "Files/PathBytes.h"
#include "Files/SafeFileOps.h"
#include "Files/Shots.h"
#include "Files/Sidecars.h"
#include "Review/UncertainFolder.h"

namespace talonby::ShotMove {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The regular file `name` of `folder` (not a link), or none.
std::optional<struct stat> regularFile(const fs::path& folder, const std::string& name) {
    struct stat st {};
    if (::lstat((folder / name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return st;
}

std::int64_t mtimeOf(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// Whether the regular file under `name` in `folder` is the file `move` names.
bool stands(const fs::path& folder, const std::string& name, const Move& move) {
    const auto st = regularFile(folder, name);
    return st && static_cast<std::uint64_t>(st->st_ino) == move.inode &&
           static_cast<std::uint64_t>(st->st_size) == move.size && mtimeOf(*st) == move.mtimeNanoseconds;
}

// Whether `move` names the regular file that stands under its name in `uncertain`.
bool isThere(const fs::path& uncertain, const Move& move) { return stands(uncertain, move.from, move); }

bool isRealFolder(const fs::path& folder) {
    struct stat st {};
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// One name of a folder: not empty, no folder part, not "." or "..".
bool isOneName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

fs::path recordPath(const fs::path& uncertain) { return uncertain / recordName; }

// Moves the file of `move` into `speciesFolder`, under its name there or, where that was taken
// meanwhile, the next free one. Fails when the file is not in `uncertain` as the move names it.
Expected<fs::path> moveOne(const fs::path& uncertain, const Move& move, const fs::path& speciesFolder) {
    if (!isThere(uncertain, move))
        return Error::posix(ENOENT, "\u201C" + move.from + "\u201D is no longer in " +
                                        std::string(DestinationLayout::uncertainFolderName) + ".");
    fs::path target = speciesFolder / move.to;
    auto moved = SafeFileOps::moveItem(uncertain / move.from, target);
    if (!moved && moved.error().code == EEXIST) {
        target = DestinationLayout::resolveCollision(speciesFolder / move.to);
        moved = SafeFileOps::moveItem(uncertain / move.from, target);
    }
    if (!moved) return moved.error();
    return target;
}

// Moves what `plan` names that is still in `uncertain`, each file's preview going with it; the
// paths made, and the first move's result.
Expected<fs::path> moveAll(const fs::path& uncertain, const Plan& plan, const fs::path& speciesFolder,
                           std::vector<fs::path>& made, bool stopWhenFirstFails) {
    Expected<fs::path> first = Error::posix(ENOENT, "Nothing to move.");
    for (std::size_t i = 0; i < plan.moves.size(); ++i) {
        auto placed = moveOne(uncertain, plan.moves[i], speciesFolder);
        if (i == 0) first = placed;
        if (!placed) {
            if (i == 0 && stopWhenFirstFails) return first;
            continue;
        }
        made.push_back(*placed);
        UncertainFolder::removePreview(uncertain, plan.moves[i].from);
    }
    return first;
}

}  // namespace

Hold Hold::take(const fs::path& uncertain, bool wait) {
    Hold hold;
    hold.fd.reset(::open(uncertain.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!hold.fd.valid()) {
        hold.state = errno == ENOENT ? State::missing
                     : errno == ELOOP || errno == ENOTDIR ? State::notAFolder
                                                          : State::unreadable;
        return hold;
    }
    int locked;
    while ((locked = ::flock(hold.fd.get(), LOCK_EX | (wait ? 0 : LOCK_NB))) != 0 && errno == EINTR) {
    }
    // A file system that keeps no locks (some network volumes) is held without one.
    hold.state = locked != 0 && errno == EWOULDBLOCK ? State::busy : State::held;
    if (hold.state == State::busy) hold.fd.reset();
    return hold;
}

Plan plan(const fs::path& uncertain, const std::vector<std::string>& listing, const std::string& name,
          const std::string& folder, const fs::path& speciesFolder, StemRegistry& stems) {
    // The shot's files: each photograph with the sidecars that go with it, each file once.
    struct File {
        std::string name;
        bool photograph = true;
        bool wholeName = false;   // a sidecar named after its photograph's whole name
        std::size_t photo = 0;    // a sidecar's photograph (an index of `files`)
        struct stat st {};
    };
    std::vector<File> files;
    std::set<std::string> taken;
    const auto add = [&](File file) {
        const auto st = regularFile(uncertain, file.name);
        if (!st || !taken.insert(file.name).second) return;
        file.st = *st;
        files.push_back(std::move(file));
    };
    const auto addSidecars = [&](std::size_t photo) {
        for (const auto& companion : Sidecars::companionNames(files[photo].name, listing))
            add(File{companion.name, false, companion.wholeName, photo, {}});
    };
    add(File{name});
    if (files.empty()) return Plan{folder, {}};
    for (const std::string& partner : Shots::siblingNames(name, listing)) {
        const std::size_t before = files.size();
        add(File{partner});
        if (files.size() > before) addSidecars(before);
    }
    addSidecars(0);

    // Each file's name under the stem `stem`: a photograph's own name while the shot keeps its
    // stem, else the stem and its extension; a sidecar after its photograph's new name.
    const std::string ownStem = FileNames::stem(name);
    const auto namesUnder = [&](const std::string& stem) {
        std::vector<std::string> names;
        for (const File& file : files) {
            if (file.photograph) {
                names.push_back(stem == ownStem ? file.name : stem + "." + FileNames::extension(file.name));
            } else {
                const Sidecars::Companion companion{uncertain / file.name, file.wholeName};
                names.push_back(companion.destinationName(names[file.photo]));
            }
        }
        return names;
    };
    std::size_t longestRest = 0;
    for (const std::string& renamed : namesUnder(ownStem + "_")) longestRest = std::max(longestRest, renamed.size());
    longestRest -= ownStem.size() + 1;
    const std::vector<std::string> targets = namesUnder(stems.freeStem(speciesFolder, ownStem, longestRest));

    Plan shot{folder, {}};
    for (std::size_t i = 0; i < files.size(); ++i)
        shot.moves.push_back(Move{files[i].name, targets[i], static_cast<std::uint64_t>(files[i].st.st_ino),
                                  static_cast<std::uint64_t>(files[i].st.st_size), mtimeOf(files[i].st)});
    return shot;
}

std::string recordText(const Plan& plan) {
    json moves = json::array();
    for (const Move& m : plan.moves)
        moves.push_back({{"from", PathBytes::toJSON(m.from)},
                         {"to", PathBytes::toJSON(m.to)},
                         {"inode", m.inode},
                         {"size", m.size},
                         {"mtime", m.mtimeNanoseconds}});
    return json{{"folder", PathBytes::toJSON(plan.folder)}, {"moves", moves}}.dump();
}

std::optional<Plan> planFromRecord(std::string_view text) {
    const json j = json::parse(text, nullptr, false);
    if (!j.is_object() || !j.contains("folder") || !j.contains("moves") || !j["moves"].is_array()) return std::nullopt;
    Plan plan;
    const auto folder = PathBytes::fromJSON(j["folder"]);
    if (!folder || !isOneName(*folder)) return std::nullopt;
    plan.folder = *folder;
    for (const json& m : j["moves"]) {
        if (!m.is_object() || !m.contains("inode") || !m["inode"].is_number_unsigned() || !m.contains("size") ||
            !m["size"].is_number_unsigned() || !m.contains("mtime") || !m["mtime"].is_number_integer())
            return std::nullopt;
        const auto from = m.contains("from") ? PathBytes::fromJSON(m["from"]) : std::nullopt;
        const auto to = m.contains("to") ? PathBytes::fromJSON(m["to"]) : std::nullopt;
        if (!from || !to || !isOneName(*from) || !isOneName(*to)) return std::nullopt;
        plan.moves.push_back(Move{*from, *to, m["inode"].get<std::uint64_t>(), m["size"].get<std::uint64_t>(),
                                  m["mtime"].get<std::int64_t>()});
    }
    return plan;
}

Expected<std::string> carryOut(const fs::path& destination, const Plan& plan, StemRegistry& stems) {
    const fs::path uncertain = DestinationLayout::uncertainFolder(destination);
    const fs::path speciesFolder = destination / plan.folder;
    // The record guards the shot against a death halfway; without it (a folder that takes no more
    // files) the shot still moves.
    const bool recorded =
        AtomicFile::replace(recordPath(uncertain), recordText(plan), std::nullopt, SafeFileOps::Durability::written)
            .hasValue();
    std::vector<fs::path> made;
    auto first = moveAll(uncertain, plan, speciesFolder, made, true);
    if (recorded) ::unlink(recordPath(uncertain).c_str());
    stems.add(speciesFolder, made);
    if (!first) return first.error();
    return first->filename().string();
}

void finishInterrupted(const fs::path& destination) {
    const Hold held = Hold::take(DestinationLayout::uncertainFolder(destination), false);
    if (held.state == Hold::State::held) (void)finishInterrupted(destination, held);
}

std::optional<Finished> finishInterrupted(const fs::path& destination, const Hold& held) {
    if (held.state != Hold::State::held) return std::nullopt;
    const fs::path uncertain = DestinationLayout::uncertainFolder(destination);
    const fs::path record = recordPath(uncertain);
    (void)AtomicFile::removeTemporaries(record);
    // Read from its folder, never through a link nor waiting on a pipe, and never larger than any
    // the program writes.
    int error = 0;
    const UniqueFd folder = OwnFiles::openFolder(uncertain, error);
    auto text = folder.valid() ? OwnFiles::read(folder.get(), recordName, OwnFiles::recordLimit, error) : std::nullopt;
    if (!text) return std::nullopt;
    std::optional<Finished> finished;
    if (const auto plan = planFromRecord(*text); plan && !plan->moves.empty()) {
        const fs::path speciesFolder = destination / plan->folder;
        const bool leftToMove =
            std::any_of(plan->moves.begin(), plan->moves.end(), [&](const Move& m) { return isThere(uncertain, m); });
        // A species folder that went meanwhile is made again; a link in its place is no folder.
        std::optional<fs::path> photograph;
        if (leftToMove && (isRealFolder(speciesFolder) ||
                           (SafeFileOps::createDirectories(speciesFolder) && isRealFolder(speciesFolder)))) {
            std::vector<fs::path> made;
            if (auto moved = moveAll(uncertain, *plan, speciesFolder, made, false)) photograph = *moved;
        }
        // Moved before the filing died: the same file under its name in the species folder.
        const Move& first = plan->moves.front();
        if (!photograph && isRealFolder(speciesFolder) && stands(speciesFolder, first.to, first))
            photograph = speciesFolder / first.to;
        if (photograph) finished = Finished{first.from, plan->folder, photograph->filename().string()};
    }
    ::unlink(record.c_str());
    return finished;
}

}  // namespace talonby::ShotMove
