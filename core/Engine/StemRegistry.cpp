/*
 * Hands out file names in a folder so that a new shot's stem clashes with no name already there,
 * compared case-folded. namesIn lists a folder once and caches its folded names, freeName consults
 * that cache, and add extends it, so a caller must add each file it creates or a later freeName
 * can give the same stem again.
 */
#include "Engine/StemRegistry.h"

#include <system_error>

#include "Files/FileNames.h"
#include "Util/FolderPath.h"

namespace talonby {

namespace fs = std::filesystem;

std::set<std::string>& StemRegistry::namesIn(const fs::path& folder) {
    const std::string key = FolderPath::canonical(folder, FolderPath::Links::kept).string();
    // The key is FolderPath::canonical's result, so two spellings of one folder share a listing;
    // try_emplace lists the folder only when the key is new.
    auto [it, fresh] = names_.try_emplace(key);
    if (fresh) {
        std::error_code ec;
        // A listing error ends the loop quietly: the names gathered so far stay cached, and the
        // folder is not listed again.
        for (fs::directory_iterator entry(folder, ec), end; !ec && entry != end; entry.increment(ec))
            it->second.insert(FileNames::foldCase(entry->path().filename().string()));
    }
    return it->second;
}

std::string StemRegistry::freeName(const fs::path& folder, const std::string& wanted) {
    const std::set<std::string>& names = namesIn(folder);
    const std::string stem = FileNames::stem(wanted);
    const std::string extension = FileNames::extension(wanted);
    auto isFree = [&](const std::string& candidate) {
        const std::string folded = FileNames::foldCase(candidate);
        if (names.count(folded)) return false;
        // Names that begin with the stem and a dot lie between "stem." and "stem/".
        auto from = names.lower_bound(folded + ".");
        // Worked: stem "img_1" against names {"img_1.cr3"}: lower_bound("img_1.") lands on
        // "img_1.cr3", whose first six characters are "img_1.", so the stem is taken.
        return from == names.end() || from->compare(0, folded.size() + 1, folded + ".") != 0;
    };
    auto withExtension = [&](const std::string& s) { return extension.empty() ? s : s + "." + extension; };
    if (isFree(stem)) return wanted;
    for (int n = 1; n <= 9999; ++n) {
        const std::string candidate = stem + "_" + std::to_string(n);
        if (isFree(candidate)) return withExtension(candidate);
    }
    // With all 9999 numbered stems taken, the wanted name comes back unchanged.
    return wanted;
}

void StemRegistry::add(const fs::path& folder, const std::vector<fs::path>& made) {
    std::set<std::string>& names = namesIn(folder);
    for (const fs::path& p : made) names.insert(FileNames::foldCase(p.filename().string()));
}

}  // namespace talonby
