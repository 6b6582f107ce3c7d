#include "Files/Shots.h"

#include <algorithm>
#include <string_view>
#include <cstdint>

#include "Files/FileNames.h"
#include "Files/FileScanner.h"
#include "Files/MediaExtensions.h"

namespace talonby::Shots {

namespace fs = std::filesystem;

namespace {

// Whether `folder` (the text before a path's last slash) is already in normal form: no empty,
// "." or ".." component after its leading slash, and not the root itself.
bool isNormalFolder(std::string_view folder) {
    if (folder.empty()) return false;
    std::size_t start = folder.front() == '/' ? 1 : 0;
    if (start == folder.size()) return false;
    while (start <= folder.size()) {
        std::size_t end = folder.find('/', start);
        if (end == std::string_view::npos) end = folder.size();
        const std::string_view part = folder.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

// The grouping key of a file: its folder (standardised, case kept) and its case-folded stem.
// For the usual scanned path (a folder already in normal form, an ASCII stem) both are views
// into the path and the stem is folded on the fly (ASCII lower case); otherwise `owned` holds
// the standardised folder and the folded stem.
struct Key {
    std::string_view pathFolder;  // views into the path, when `owned` is empty
    std::string_view pathStem;
    std::string owned;            // folder + '\0' + folded stem, when used
    std::size_t split = 0;        // where the '\0' is in `owned`

    std::string_view folder() const { return owned.empty() ? pathFolder : std::string_view(owned).substr(0, split); }
    std::string_view stem() const { return owned.empty() ? pathStem : std::string_view(owned).substr(split + 1); }
    // The stem's i-th character, case-folded.
    char stemChar(std::size_t i) const {
        if (!owned.empty()) return owned[split + 1 + i];
        const char c = pathStem[i];
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
};

bool isAsciiText(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// `full` outlives the key, which may view into it.
Key groupingKey(std::string_view full) {
    Key key;
    const std::size_t slash = full.rfind('/');
    if (slash != std::string::npos) {
        const std::string_view folder(full.data(), slash);
        const std::string_view name = std::string_view(full).substr(slash + 1);
        // Scanned paths are already standard: their folder is the text before the last slash.
        if (isNormalFolder(folder) && !name.empty() && name != "." && name != "..") {
            const std::size_t dot = name.rfind('.');
            const std::string_view stem = dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()
                                              ? name
                                              : name.substr(0, dot);
            if (isAsciiText(stem)) {
                key.pathFolder = folder;
                key.pathStem = stem;
                return key;
            }
            key.split = folder.size();
            key.owned = std::string(folder) + '\0' + FileNames::foldCase(stem);
            return key;
        }
    }
    const fs::path url(full);
    std::string folder = url.parent_path().lexically_normal().string();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    key.split = folder.size();
    key.owned = std::move(folder) + '\0' + FileNames::foldCase(FileNames::stem(url.filename().string()));
    return key;
}

bool sameKey(const Key& a, const Key& b) {
    if (a.folder() != b.folder() || a.stem().size() != b.stem().size()) return false;
    for (std::size_t i = 0; i < a.stem().size(); ++i)
        if (a.stemChar(i) != b.stemChar(i)) return false;
    return true;
}

// FNV-1a over the folder, a separator and the folded stem.
std::uint64_t keyHash(const Key& k) {
    std::uint64_t h = 1469598103934665603ull;
    const auto mix = [&h](char c) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    };
    for (char c : k.folder()) mix(c);
    mix('\0');
    for (std::size_t i = 0, n = k.stem().size(); i < n; ++i) mix(k.stemChar(i));
    return h;
}

}  // namespace

const std::set<std::string>& rawExtensions() {
    static const std::set<std::string> extensions{"raw", "cr2", "cr3", "nef", "arw", "dng", "orf", "rw2"};
    return extensions;
}

Grouping group(const PathList& urls) {
    Grouping grouping;
    if (urls.size() < 2) return grouping;

    // Files are sorted by the hash of their key (then by index), so the files of one key lie
    // together in index order; keys are compared in full only within a run of equal hashes.
    struct Entry {
        std::uint64_t hash;
        std::size_t index;
    };
    std::vector<Entry> entries(urls.size());
    for (std::size_t i = 0; i < urls.size(); ++i) entries[i] = Entry{keyHash(groupingKey(urls.view(i))), i};
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.hash != b.hash ? a.hash < b.hash : a.index < b.index;
    });

    const auto& raw = rawExtensions();
    const auto consider = [&](const std::vector<std::size_t>& members) {
        std::size_t rawCount = 0, videoCount = 0;
        for (std::size_t index : members) {
            const fs::path file = urls[index];
            if (raw.count(FileNames::lowerExtension(file.filename().string()))) ++rawCount;
            else if (MediaExtensions::isVideo(file)) ++videoCount;
        }
        const std::size_t otherCount = members.size() - rawCount - videoCount;
        const bool shot = (rawCount >= 1 && otherCount >= 1) || (rawCount + otherCount >= 1 && videoCount >= 1);
        if (!shot) return;
        std::vector<std::int64_t> rest(members.begin() + 1, members.end());
        grouping.followers.insert(rest.begin(), rest.end());
        grouping.partners.emplace(static_cast<std::int64_t>(members.front()), std::move(rest));
    };
    for (std::size_t begin = 0; begin < entries.size();) {
        std::size_t end = begin + 1;
        while (end < entries.size() && entries[end].hash == entries[begin].hash) ++end;
        if (end - begin >= 2) {
            // Split the run into files of equal keys, each in index order.
            std::vector<Key> keys;
            std::vector<std::vector<std::size_t>> groups;
            for (std::size_t e = begin; e < end; ++e) {
                const std::size_t index = entries[e].index;
                Key key = groupingKey(urls.view(index));
                std::size_t g = 0;
                while (g < keys.size() && !sameKey(keys[g], key)) ++g;
                if (g == keys.size()) {
                    keys.push_back(std::move(key));
                    groups.emplace_back();
                }
                groups[g].push_back(index);
            }
            for (const auto& members : groups)
                if (members.size() >= 2) consider(members);
        }
        begin = end;
    }
    return grouping;
}

std::vector<std::string> siblingNames(std::string_view photoName, const std::vector<std::string>& listing) {
    std::vector<std::string> names;
    const std::string stem = FileNames::stem(photoName);
    if (stem.empty()) return names;
    const std::string foldedStem = FileNames::foldCase(stem);
    const std::string foldedName = FileNames::foldCase(photoName);
    const auto media = FileScanner::mediaExtensions();
    for (const std::string& name : listing) {
        if (!media.count(FileNames::lowerExtension(name))) continue;
        if (FileNames::foldCase(name) == foldedName) continue;
        if (FileNames::foldCase(FileNames::stem(name)) != foldedStem) continue;
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace talonby::Shots
