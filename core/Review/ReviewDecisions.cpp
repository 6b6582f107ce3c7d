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

std::string_view trimSpacesAndTabs(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}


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

std::vector<std::string> splitCSV(std::string_view line) {
    // Byte by byte: the quote and the comma are ASCII and never part of a longer UTF-8 sequence.
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < line.size() && line[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.push_back(std::move(field));
            field.clear();
        } else {
            field += c;
        }
    }
    fields.push_back(std::move(field));
    return fields;
}

std::vector<Decision> parse(std::string_view text) {
    std::string unified;
    unified.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        unified += text[i];
    }
    std::vector<Decision> decisions;
    std::string_view rest = unified;
    while (!rest.empty()) {
        const auto lf = rest.find('\n');
        const std::string_view piece = rest.substr(0, lf);
        rest = lf == std::string_view::npos ? std::string_view{} : rest.substr(lf + 1);
        const std::string_view line = trimSpacesAndTabs(piece);
        if (line.empty()) continue;
        const auto fields = splitCSV(line);
        if (fields.size() < 2) continue;
        const std::string_view name = trimSpacesAndTabs(fields[0]);
        const std::string_view species = trimSpacesAndTabs(fields[1]);
        if (name.empty() || species.empty()) continue;
        if (FileNames::asciiLower(name) == "filename") continue;
        // A name that is not UTF-8 comes with its exact bytes in a third field.
        std::optional<std::string> exact;
        if (fields.size() >= 3) exact = FileNameBytes::fromCarried(trimSpacesAndTabs(fields[2]), name);
        decisions.push_back({exact ? *exact : std::string(name), std::string(species)});
    }
    return decisions;
}

Outcome apply(const std::vector<Decision>& decisions, const std::filesystem::path& destination) {
    Outcome outcome;
    const std::filesystem::path uncertain = DestinationLayout::uncertainFolder(destination);
    // One listing serves every decision, also after files have moved.
    std::vector<std::string> listing;
    {
        std::error_code ec;
        for (std::filesystem::directory_iterator it(uncertain, ec), end; !ec && it != end; it.increment(ec))
            listing.push_back(it->path().filename().string());
    }
    for (const Decision& d : decisions) {
        const auto slash = d.fileName.rfind('/');
        const std::string name = slash == std::string::npos ? d.fileName : d.fileName.substr(slash + 1);
        const std::string folder = DestinationLayout::speciesFolderName(d.species);
        if (name.empty() || folder.empty() || name == "." || name == "..") {
            outcome.failed.push_back(d.fileName);
            continue;
        }
        const std::filesystem::path source = uncertain / name;
        switch (kindAt(source)) {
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
