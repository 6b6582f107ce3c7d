#pragma once
// One still-image file opened once for all that is read of it: its descriptor, and the bytes at
// its start that are read ahead (the format is told from them, and a JPEG's metadata read from
// them), which a decoder takes before it reads on from the descriptor.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace talonby {

class StillFile {
public:
    // The regular file at `path`, opened for reading with its first bytes (64 KiB, or the
    // whole of a shorter file) read; nothing when it cannot be opened or read, or is not a
    // regular file (a FIFO or device standing there is never waited on).
    static std::optional<StillFile> open(const std::filesystem::path& path);

    StillFile(StillFile&& other) noexcept;
    StillFile& operator=(StillFile&& other) noexcept;
    StillFile(const StillFile&) = delete;
    StillFile& operator=(const StillFile&) = delete;
    ~StillFile();

    const std::filesystem::path& path() const { return path_; }
    int descriptor() const { return descriptor_; }
    // The file's size when it was opened.
    std::uint64_t size() const { return size_; }

    // The bytes read so far from the start of the file.
    const std::vector<unsigned char>& head() const { return head_; }
    // Reads on until the head holds at least `count` bytes (perhaps more) or the whole file;
    // false when the file ends first or cannot be read.
    bool readHeadTo(std::size_t count);

    // Up to `count` bytes from `offset` (fewer at the end of the file); -1 when it cannot be read.
    // What the head holds is taken from it, not read again.
    long readAt(std::uint64_t offset, void* into, std::size_t count) const;

private:
    StillFile(std::filesystem::path path, int descriptor, std::uint64_t size);
    // Reads from the file itself, as readAt does past the head.
    long readFile(std::uint64_t offset, unsigned char* into, std::size_t count) const;

    std::filesystem::path path_;
    int descriptor_ = -1;
    std::uint64_t size_ = 0;
    std::vector<unsigned char> head_;
};

}  // namespace talonby
