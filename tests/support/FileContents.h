#pragma once
// The whole contents of a file, for tests that compare what was written or cut, or edit a file's
// bytes, and what a folder holds.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace talonby::test {

// Empty when the file cannot be opened.
inline std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes `bytes` as the whole contents of the file at `p`; false when it cannot.
inline bool writeAll(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out);
}

// Every entry below `root` (links not followed, none when `root` is not there) with what it
// holds: a file's bytes, a link's target after "-> ", or "folder".
inline std::map<std::string, std::string> entriesBelow(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> out;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(root, ec))) return out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().lexically_relative(root).string();
        if (entry.is_symlink()) out[name] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file()) out[name] = readAll(entry.path());
        else out[name] = "folder";
    }
    return out;
}

}  // namespace talonby::test
