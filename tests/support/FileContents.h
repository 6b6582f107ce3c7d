#pragma once
// The whole contents of a file, for tests that compare what was written or cut.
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

}  // namespace talonby::test
