#include "Files/StemRegistry.h"

#include <system_error>

#include "Files/DestinationLayout.h"
#include "Files/FileNames.h"
#include "Util/FolderPath.h"

namespace talonby {

namespace fs = std::filesystem;

std::set<std::string>& StemRegistry::namesIn(const fs::path& folder) {
    const std::string key = FolderPath::canonical(folder, FolderPath::Links::kept).string();
    auto [it, fresh] = names_.try_emplace(key);
    if (fresh) {
        std::error_code ec;
        for (fs::directory_iterator entry(folder, ec), end; !ec && entry != end; entry.increment(ec))
            it->second.insert(FileNames::foldCase(entry->path().filename().string()));
    }
    return it->second;
}

std::string StemRegistry::freeStem(const fs::path& folder, const std::string& stem, std::size_t suffixBytes) {
    const std::set<std::string>& names = namesIn(folder);
    auto isFree = [&](const std::string& candidate) {
        const std::string folded = FileNames::foldCase(candidate);
        if (names.count(folded)) return false;
        // Names that begin with the stem and a dot lie between "stem." and "stem/".
        auto from = names.lower_bound(folded + ".");
        return from == names.end() || from->compare(0, folded.size() + 1, folded + ".") != 0;
    };
    if (isFree(stem)) return stem;
    const std::size_t limit = DestinationLayout::nameLimit(folder);
    for (int n = 1; n <= 9999; ++n) {
        const std::string number = "_" + std::to_string(n);
        if (number.size() + suffixBytes >= limit) break;
        const std::string candidate = DestinationLayout::cutStem(stem, limit - suffixBytes - number.size()) + number;
        if (isFree(candidate)) return candidate;
    }
    return stem;
}

std::string StemRegistry::freeName(const fs::path& folder, const std::string& wanted) {
    const std::string stem = FileNames::stem(wanted);
    const std::string extension = FileNames::extension(wanted);
    const std::string free = freeStem(folder, stem, extension.empty() ? 0 : extension.size() + 1);
    if (free == stem) return wanted;
    return extension.empty() ? free : free + "." + extension;
}

void StemRegistry::add(const fs::path& folder, const std::vector<fs::path>& made) {
    std::set<std::string>& names = namesIn(folder);
    for (const fs::path& p : made) names.insert(FileNames::foldCase(p.filename().string()));
}

void StemRegistry::take(const fs::path& folder, const std::set<std::string>& taken) {
    std::set<std::string>& names = namesIn(folder);
    for (const std::string& name : taken) names.insert(FileNames::foldCase(name));
}

}  // namespace talonby
