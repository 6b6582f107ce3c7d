#pragma once
// A still file's bytes read through a window: reads of a few bytes each, near one another (the
// headers of a PNG's chunks, of the coded units of a HEIF's items), cost one read of the file
// between them, and what the file's head holds is taken from it without a read.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "Coding/StillFile.h"

namespace talonby {

class FileWindow {
public:
    explicit FileWindow(const StillFile& file) : file_(file) {}

    // Up to `count` bytes of the file from `offset`: fewer at its end, none when it cannot be
    // read. Valid until the next call. A request the window does not hold reads a new one from
    // `offset` of `windowBytes` (or `count` when more).
    std::span<const unsigned char> bytes(std::uint64_t offset, std::size_t count);

    static constexpr std::size_t windowBytes = 64 * 1024;

private:
    const StillFile& file_;
    std::vector<unsigned char> window_;
    std::uint64_t windowAt_ = 0;
};

}  // namespace talonby
