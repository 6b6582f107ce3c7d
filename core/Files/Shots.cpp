#include "Files/Shots.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "Files/FileNames.h"
#include "Files/FileScanner.h"
#include "Files/VideoDecoder.h"

namespace talonby::Shots {

namespace fs = std::filesystem;

const std::set<std::string>& rawExtensions() {
    static const std::set<std::string> extensions{"raw", "cr2", "cr3", "nef", "arw", "dng", "orf", "rw2"};
    return extensions;
}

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

// The folder (standardised, case kept) and the lower-cased stem of a file.
std::string groupingKey(const fs::path& url) {
    const std::string& full = url.native();
    const std::size_t slash = full.rfind('/');
    if (slash != std::string::npos) {
        const std::string_view folder(full.data(), slash);
        const std::string_view name = std::string_view(full).substr(slash + 1);
        // Scanned paths are already standard: their folder is the text before the last slash.
        if (isNormalFolder(folder) && !name.empty() && name != "." && name != "..") {
            std::string key(folder);
            key += '/';
            key += FileNames::foldCase(FileNames::stem(name));
            return key;
        }
    }
    std::string folder = url.parent_path().lexically_normal().string();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder + "/" + FileNames::foldCase(FileNames::stem(url.filename().string()));
}

}  // namespace

Grouping group(const std::vector<fs::path>& urls) {
    Grouping grouping;
    if (urls.size() < 2) return grouping;

    // Files with the same key are chained in index order from the first of them.
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::vector<std::string> keys(urls.size());
    std::vector<std::size_t> next(urls.size(), none), last(urls.size(), none), members(urls.size(), 0);
    std::unordered_map<std::string_view, std::size_t> firstOf;
    firstOf.reserve(urls.size());
    for (std::size_t i = 0; i < urls.size(); ++i) {
        keys[i] = groupingKey(urls[i]);
        auto [it, fresh] = firstOf.try_emplace(keys[i], i);
        const std::size_t first = it->second;
        if (!fresh) next[last[first]] = i;
        last[first] = i;
        ++members[first];
    }

    const auto& raw = rawExtensions();
    const auto& video = VideoDecoder::videoExtensions();
    for (std::size_t first = 0; first < urls.size(); ++first) {
        if (members[first] < 2) continue;
        std::size_t rawCount = 0, videoCount = 0;
        std::vector<std::int64_t> rest;
        for (std::size_t index = first; index != none; index = next[index]) {
            std::string ext = FileNames::lowerExtension(urls[index].filename().string());
            if (raw.count(ext)) ++rawCount;
            else if (video.count(ext)) ++videoCount;
            if (index != first) rest.push_back(static_cast<std::int64_t>(index));
        }
        std::size_t otherCount = members[first] - rawCount - videoCount;
        bool shot = (rawCount >= 1 && otherCount >= 1) || (rawCount + otherCount >= 1 && videoCount >= 1);
        if (!shot) continue;
        grouping.followers.insert(rest.begin(), rest.end());
        grouping.partners.emplace(static_cast<std::int64_t>(first), std::move(rest));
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
