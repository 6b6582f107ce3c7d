#pragma once
// The whole contents of a file, for tests that compare what was written or cut, or edit a file's
// bytes.
#include <filesystem>
#include <fstream>
#include <iterator>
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

}  // namespace talonby::test
