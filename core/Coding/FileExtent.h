#pragma once
// A stretch of a file's bytes: where it begins and how many bytes it holds.
#include <cstdint>

namespace talonby {

struct FileExtent {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;

    std::uint64_t end() const { return offset + length; }
    bool operator==(const FileExtent&) const = default;
};

}  // namespace talonby
