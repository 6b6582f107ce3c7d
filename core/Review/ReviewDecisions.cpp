#include "Review/ReviewDecisions.h"

#include <sys/stat.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "Files/DestinationLayout.h"
#include "Files/FileNames.h"
#include "Files/FileScanner.h"
#include "Files/MediaExtensions.h"
#include "Files/SafeFileOps.h"
#include "Files/Shots.h"
#include "Files/Sidecars.h"
#include "Models/FileNameBytes.h"
#include "Review/UncertainFolder.h"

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

// The name that review.csv wrote as `name` with a leading apostrophe (ReviewSpreadsheet::
// escapeField), or none when `name` is not written so.
std::optional<std::string> withoutSpreadsheetApostrophe(std::string_view name) {
    if (name.size() < 2 || name[0] != '\'' || std::string_view("=+-@\t\r").find(name[1]) == std::string_view::npos)
        return std::nullopt;
    return std::string(name.substr(1));
}

// Moves the regular file `name` of `from` into `to` under `newName`, or the next free name.
bool moveFile(const std::filesystem::path& from, std::string_view name, const std::filesystem::path& to,
              std::string_view newName, std::filesystem::path* placed = nullptr) {
    const std::filesystem::path source = from / name;
    if (kindAt(source) != Kind::regular) return false;
    const std::filesystem::path target = DestinationLayout::resolveCollision(to / newName);
    if (!SafeFileOps::moveItem(source, target)) return false;
    if (placed) *placed = target;
    return true;
}

// Moves the sidecars that `listing` holds for the photograph `photoName` beside its filed name.
void moveSidecars(const std::filesystem::path& uncertain, const std::vector<std::string>& listing,
                  std::string_view photoName, const std::filesystem::path& speciesFolder,
                  const std::string& filedName) {
    for (const auto& companion : Sidecars::companionNames(photoName, listing)) {
        const Sidecars::Companion c{uncertain / companion.name, companion.wholeName};
        moveFile(uncertain, companion.name, speciesFolder, c.destinationName(filedName));
    }
}

}  // namespace

std::vector<std::vector<std::string>> readCSV(std::string_view text) {
    // Byte by byte: the quote, the comma and the line ends are ASCII and never part of a longer
    // UTF-8 sequence.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // U+FEFF
    std::vector<std::vector<std::string>> records;
    if (text.empty()) return records;
    std::vector<std::string> fields;
    std::size_t i = 0;
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    const auto lineEndAt = [&](std::size_t at) {  // the length of a line end at `at`, or 0
        if (at < text.size() && text[at] == '\n') return std::size_t{1};
        if (at + 1 < text.size() && text[at] == '\r' && text[at + 1] == '\n') return std::size_t{2};
        return std::size_t{0};
    };
    for (;;) {
        // One field, from its start.
        std::string field;
        std::size_t at = i;
        while (at < text.size() && blank(text[at])) ++at;
        if (at < text.size() && text[at] == '"') {
            for (i = at + 1; i < text.size(); ++i) {
                if (text[i] != '"') {
                    field += text[i];
                } else if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    break;
                }
            }
            if (i < text.size()) ++i;  // the closing quote
            std::string after;         // text after the closing quote: kept, less its trailing blanks
            while (i < text.size() && text[i] != ',' && lineEndAt(i) == 0) after += text[i++];
            after.erase(after.find_last_not_of(" \t") + 1);
            field += after;
        } else {
            i = at;
            while (i < text.size() && text[i] != ',' && lineEndAt(i) == 0) field += text[i++];
            field.erase(field.find_last_not_of(" \t") + 1);
        }
        fields.push_back(std::move(field));
        if (i < text.size() && text[i] == ',') {
            ++i;
            continue;
        }
        records.push_back(std::move(fields));
        fields.clear();
        if (i >= text.size()) break;
        i += lineEndAt(i);
        if (i >= text.size()) break;  // a final line end ends the last record
    }
    return records;
}

std::vector<Decision> parse(std::string_view text) {
    std::vector<Decision> decisions;
    for (const auto& fields : readCSV(text)) {
        if (fields.size() < 2) continue;
        const std::string& name = fields[0];
        const std::string& species = fields[1];
        if (name.empty() || species.empty()) continue;
        if (FileNames::asciiLower(name) == "filename") continue;
        // A name that is not UTF-8 comes with its exact bytes in a third field.
        std::optional<std::string> exact;
        if (fields.size() >= 3) exact = FileNameBytes::fromCarried(fields[2], name);
        decisions.push_back({exact ? *exact : name, species});
    }
    return decisions;
}

Outcome apply(const std::vector<Decision>& decisions, const std::filesystem::path& destination) {
    Outcome outcome;
    const std::filesystem::path uncertain = DestinationLayout::uncertainFolder(destination);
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
    for (const Decision& d : decisions) {
        const auto slash = d.fileName.rfind('/');
        const std::string pasted = slash == std::string::npos ? d.fileName : d.fileName.substr(slash + 1);
        const std::string folder = DestinationLayout::speciesFolderName(d.species);
        if (pasted.empty() || folder.empty() || pasted == "." || pasted == "..") {
            outcome.failed.push_back(d.fileName);
            continue;
        }
        if (isOwnOrHiddenFolder(folder)) {
            outcome.refused.push_back(pasted);
            continue;
        }
        std::string name = pasted;
        Kind kind = kindOf(name);
        if (!(kind == Kind::regular && isPhotographName(name))) {
            if (const auto bare = withoutSpreadsheetApostrophe(name)) {
                if (const Kind bareKind = kindOf(*bare); bareKind != Kind::missing) {
                    name = *bare;
                    kind = bareKind;
                }
            }
        }
        switch (kind) {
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
        std::filesystem::path target;
        if (!moveFile(uncertain, name, speciesFolder, name, &target)) {
            outcome.failed.push_back(name);
            continue;
        }
        ++outcome.moved;
        outcome.folders.insert(folder);
        const std::string filedName = target.filename().string();
        outcome.filed.push_back({name, folder, filedName});
        UncertainFolder::removePreview(uncertain, name);

        for (const std::string& partner : Shots::siblingNames(name, listing)) {
            std::filesystem::path placedPartner;
            if (moveFile(uncertain, partner, speciesFolder, partner, &placedPartner)) {
                UncertainFolder::removePreview(uncertain, partner);
                moveSidecars(uncertain, listing, partner, speciesFolder, placedPartner.filename().string());
            }
        }
        moveSidecars(uncertain, listing, name, speciesFolder, filedName);
    }
    return outcome;
}

}  // namespace talonby::ReviewDecisions
