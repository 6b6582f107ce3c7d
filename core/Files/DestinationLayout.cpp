/*
 * Turns species names into folder names and picks free paths in a destination folder. It looks at
 * entries without following links and keeps numbered names within the folder's name limit.
 */
#include "Files/DestinationLayout.h"

#include <system_error>
#include <unistd.h>

#include "Models/UnicodeText.h"

namespace talonby::DestinationLayout {

namespace fs = std::filesystem;

namespace {

bool somethingAt(const fs::path& p) {
    std::error_code ec;
    auto st = fs::symlink_status(p, ec);
    // symlink_status looks at the entry itself, so a dangling link counts as present; an error
    // while looking counts as nothing there.
    return !ec && st.type() != fs::file_type::not_found;
}

}  // namespace

std::size_t nameLimit(const fs::path& folder) {
    const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    // pathconf gives -1 when the file system states no limit or the query fails; 255 is used then.
    return limit > 0 ? static_cast<std::size_t>(limit) : 255;
}

std::string cutStem(const std::string& stem, std::size_t bytes) {
    if (stem.size() <= bytes) return stem;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(stem[end]) & 0xC0) == 0x80) --end;
    return stem.substr(0, end);
}

fs::path uncertainFolder(const fs::path& destination) { return destination / uncertainFolderName; }

std::string speciesFolderName(std::string_view name) {
    std::string cleaned(name);
    for (char& c : cleaned)
        if (c == '/' || c == '\\' || c == ':' || c == '\0') c = ' ';
    std::string folder(trimUnicodeWhiteSpace(cleaned));
    // A name of only full stops, such as "." or "..", would name the folder itself or its parent.
    if (folder.find_first_not_of('.') == std::string::npos) return {};
    return folder;
}

fs::path resolveCollision(const fs::path& wanted) {
    if (!somethingAt(wanted)) return wanted;
    const fs::path folder = wanted.parent_path();
    const fs::path name = wanted.filename();
    std::string stem = name.stem().string();
    std::string ext = name.extension().string();  // with its dot, or empty
    if (ext == ".") {  // "name." has no extension to keep apart
        stem = name.string();
        ext.clear();
    }
    // A numbered name that would pass the folder's name limit is made from a shortened stem.
    const std::size_t limit = nameLimit(folder);
    for (int n = 1; n <= 9999; ++n) {
        const std::string suffix = "_" + std::to_string(n) + ext;
        // A suffix as long as the limit leaves no room for any stem, and longer numbers only grow
        // it, so the search ends.
        if (suffix.size() >= limit) break;
        // With a 255-byte limit, the suffix "_12.jpg" (7 bytes) leaves the stem at most 248 bytes.
        fs::path candidate = folder / (cutStem(stem, limit - suffix.size()) + suffix);
        if (!somethingAt(candidate)) return candidate;
    }
    return wanted;
}

}  // namespace talonby::DestinationLayout
