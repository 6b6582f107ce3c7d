#include "Review/ReviewDecisions.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

#include "Files/DestinationLayout.h"
#include "Files/FileNames.h"
#include "Files/FileScanner.h"
#include "Files/MediaExtensions.h"
#include "Files/SafeFileOps.h"
#include "Files/StemRegistry.h"
#include "Models/FileNameBytes.h"
#include "Review/CommaSeparatedText.h"
#include "Review/ReviewSpreadsheet.h"
#include "Review/ShotMove.h"

namespace talonby::ReviewDecisions {

namespace {

enum class Kind { missing, regular, other, unreadable };

// What lies at `p`, without following a symbolic link.
Kind kindAt(const std::filesystem::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? Kind::missing : Kind::unreadable;
    return S_ISREG(st.st_mode) ? Kind::regular : Kind::other;
}

bool isPhotographName(std::string_view name) {
    return FileScanner::imageExtensions().count(FileNames::lowerExtension(name)) > 0 ||
           MediaExtensions::isVideo(std::filesystem::path(name));
}

// Whether a species folder is one the application keeps for itself in a destination, or hidden:
// no decision files into one. Names are compared ignoring case, as on a card's file system,
// where "_uncertain" is the uncertain folder.
bool isOwnOrHiddenFolder(std::string_view folder) {
    if (folder.front() == '.') return true;
    const std::string lower = FileNames::asciiLower(folder);
    return lower == FileNames::asciiLower(DestinationLayout::uncertainFolderName) ||
           lower == FileNames::asciiLower(DestinationLayout::pausedFolderName);
}

// The name without any folder part up to its last slash.
std::string lastComponent(const std::string& name) {
    const auto slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Whether a species holds a control character (C0 or DEL), which makes no folder name.
bool holdsControlCharacter(std::string_view folder) {
    return std::any_of(folder.begin(), folder.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F;
    });
}

}  // namespace

std::vector<std::vector<std::string>> readCSV(std::string_view text, bool* quoteLeftOpen) {
    std::vector<std::vector<std::string>> records;
    for (auto& fields : CommaSeparatedText::read(text, quoteLeftOpen)) {
        std::vector<std::string> record;
        record.reserve(fields.size());
        for (auto& field : fields) record.push_back(std::move(field.text));
        records.push_back(std::move(record));
    }
    return records;
}

Parsed parseText(std::string_view text) {
    Parsed parsed;
    auto records = CommaSeparatedText::read(text, &parsed.quoteLeftOpen);
    if (parsed.quoteLeftOpen) records.pop_back();  // the record the open quote ran to the end
    for (const auto& fields : records) {
        if (fields.size() < 2) continue;
        const std::string& field = fields[0].text;
        const std::string& species = fields[1].text;
        if (field.empty() || species.empty()) continue;
        if (FileNames::asciiLower(field) == "filename") continue;
        const std::string name = ReviewSpreadsheet::fileNameOf(field);
        // A name that is not UTF-8 may come with its exact bytes in a third field.
        std::optional<std::string> exact;
        if (fields.size() >= 3) exact = FileNameBytes::fromCarried(fields[2].text, name);
        Decision decision{exact ? *exact : name, species};
        if (!exact && fields[0].unquoted && *fields[0].unquoted != field)
            decision.untrimmedFileName = ReviewSpreadsheet::fileNameOf(*fields[0].unquoted);
        parsed.decisions.push_back(std::move(decision));
    }
    return parsed;
}

std::vector<Decision> parse(std::string_view text) { return parseText(text).decisions; }

void finishInterrupted(const std::filesystem::path& destination) { ShotMove::finishInterrupted(destination); }

Outcome apply(const std::vector<Decision>& decisions, const std::filesystem::path& destination,
              const std::atomic<bool>* stop) {
    Outcome outcome;
    if (decisions.empty()) return outcome;
    const std::filesystem::path uncertain = DestinationLayout::uncertainFolder(destination);
    // Held for the whole filing; a shot that a filing which died left half moved is finished first.
    const ShotMove::Hold held = ShotMove::Hold::take(uncertain, true);
    if (held.state == ShotMove::Hold::State::notAFolder) {
        // A link to a folder elsewhere is no uncertain folder of this destination.
        for (const Decision& d : decisions) outcome.failed.push_back(lastComponent(d.fileName));
        return outcome;
    }
    // The photograph of a shot left half moved, which its decision (the same one again) is told
    // was filed.
    const std::optional<ShotMove::Finished> finished = ShotMove::finishInterrupted(destination, held);
    bool finishedTold = false;
    // One listing serves every decision, also after files have moved.
    std::vector<std::string> listing;
    bool listed = false;
    {
        std::error_code ec;
        std::filesystem::directory_iterator it(uncertain, ec), end;
        listed = !ec;
        for (; !ec && it != end; it.increment(ec)) listing.push_back(it->path().filename().string());
        if (ec) listed = false;
    }
    const std::set<std::string_view> listedNames(listing.begin(), listing.end());
    // What lies in _Uncertain under exactly `name`: a name the listing does not hold is missing,
    // whatever a file system that ignores case would find under it.
    const auto kindOf = [&](const std::string& name) {
        if (listed && !listedNames.count(name)) return Kind::missing;
        return kindAt(uncertain / name);
    };
    StemRegistry stems;  // the stems taken in the species folders, as filing goes
    // The name each decision gives exactly: an unquoted one with its blanks.
    std::set<std::string> namedExactly;
    for (const Decision& d : decisions)
        namedExactly.insert(lastComponent(d.untrimmedFileName.empty() ? d.fileName : d.untrimmedFileName));
    // The names review.csv lists or is to list, read when a decision first needs them.
    std::optional<std::set<std::string>> reviewed;
    const auto listedInReview = [&](const std::string& name) {
        if (!reviewed) reviewed = ReviewSpreadsheet::takenNames(destination);
        return reviewed->count(name) > 0;
    };
    // The name a decision files: its untrimmed name where the listing (or, without one, the folder
    // or what this filing moved from it) holds exactly that, or where that name is a photograph's
    // that has left _Uncertain (one review.csv lists, one finished here) or another decision names
    // the trimmed one; else its name.
    std::set<std::string> moved;
    const auto nameOf = [&](const Decision& d) {
        const std::string trimmed = lastComponent(d.fileName);
        if (!d.untrimmedFileName.empty()) {
            std::string untrimmed = lastComponent(d.untrimmedFileName);
            if (!untrimmed.empty() && untrimmed != trimmed) {
                const bool held = listed ? listedNames.count(untrimmed) > 0
                                         : moved.count(untrimmed) > 0 || kindAt(uncertain / untrimmed) != Kind::missing;
                if (held || (finished && finished->name == untrimmed) || namedExactly.count(trimmed) ||
                    listedInReview(untrimmed))
                    return untrimmed;
            }
        }
        return trimmed;
    };
    for (const Decision& d : decisions) {
        if (stop && stop->load()) break;
        const std::string name = nameOf(d);
        const std::string folder = DestinationLayout::speciesFolderName(d.species);
        if (name.empty() || folder.empty() || name == "." || name == "..") {
            outcome.failed.push_back(d.fileName);
            continue;
        }
        // A NUL, which the folder name makes a space, is a control character of the species.
        if (holdsControlCharacter(folder) || d.species.find('\0') != std::string::npos) {
            outcome.controlInSpecies.push_back(name);
            continue;
        }
        if (isOwnOrHiddenFolder(folder)) {
            outcome.refused.push_back(name);
            continue;
        }
        // The shot finished above went where this decision files it: this decision filed it.
        if (finished && !finishedTold && name == finished->name && folder == finished->folder) {
            finishedTold = true;
            ++outcome.moved;
            outcome.folders.insert(folder);
            outcome.filed.push_back({name, folder, finished->filedName});
            moved.insert(name);
            continue;
        }
        switch (kindOf(name)) {
            case Kind::missing:
                outcome.notFound.push_back(name);
                continue;
            case Kind::regular:
                if (isPhotographName(name)) break;
                [[fallthrough]];  // review.csv, review.html, a sidecar on its own
            case Kind::other:      // a folder, a link, a device
            case Kind::unreadable:
                outcome.failed.push_back(name);
                continue;
        }
        const std::filesystem::path speciesFolder = destination / folder;
        const Kind existing = kindAt(speciesFolder);
        if (existing != Kind::missing) {
            struct stat st {};
            // Only a real folder: a link could lead out of the destination.
            if (::lstat(speciesFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
                outcome.failed.push_back(name);
                continue;
            }
        } else if (!SafeFileOps::createDirectories(speciesFolder)) {
            outcome.failed.push_back(name);
            continue;
        }
        const auto filed =
            ShotMove::carryOut(destination, ShotMove::plan(uncertain, listing, name, folder, speciesFolder, stems), stems);
        if (!filed) {
            outcome.failed.push_back(name);
            continue;
        }
        ++outcome.moved;
        outcome.folders.insert(folder);
        outcome.filed.push_back({name, folder, *filed});
        moved.insert(name);
    }
    return outcome;
}

}  // namespace talonby::ReviewDecisions
