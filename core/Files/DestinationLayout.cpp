#include "Files/DestinationLayout.h"

#include <system_error>

#include "Models/UnicodeText.h"

namespace talonby::DestinationLayout {

namespace fs = std::filesystem;

namespace {

bool somethingAt(const fs::path& p) {
    std::error_code ec;
    auto st = fs::symlink_status(p, ec);
    return !ec && st.type() != fs::file_type::not_found;
}

}  // namespace

fs::path uncertainFolder(const fs::path& destination) { return destination / uncertainFolderName; }

std::string speciesFolderName(std::string_view name) {
    std::string cleaned(name);
    for (char& c : cleaned)
        if (c == '/' || c == '\\' || c == ':' || c == '\0') c = ' ';
    std::string folder(trimUnicodeWhiteSpace(cleaned));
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
    for (int n = 1; n <= 9999; ++n) {
        fs::path candidate = folder / (stem + "_" + std::to_string(n) + ext);
        if (!somethingAt(candidate)) return candidate;
    }
    return wanted;
}

}  // namespace talonby::DestinationLayout
