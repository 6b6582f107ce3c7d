#include "Coding/StillFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "Files/RegularFile.h"

namespace talonby {

namespace {

constexpr std::size_t headBytes = 64 * 1024;

}  // namespace

StillFile::StillFile(std::filesystem::path path, int descriptor, std::uint64_t size)
    : path_(std::move(path)), descriptor_(descriptor), size_(size) {}

StillFile::StillFile(StillFile&& other) noexcept
    : path_(std::move(other.path_)), descriptor_(std::exchange(other.descriptor_, -1)), size_(other.size_),
      head_(std::move(other.head_)) {}

StillFile& StillFile::operator=(StillFile&& other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0) ::close(descriptor_);
        path_ = std::move(other.path_);
        descriptor_ = std::exchange(other.descriptor_, -1);
        size_ = other.size_;
        head_ = std::move(other.head_);
    }
    return *this;
}

StillFile::~StillFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

std::optional<StillFile> StillFile::open(const std::filesystem::path& path) {
    // Never waits on a FIFO or device put where the photograph was.
    UniqueFd opened = RegularFile::open(path);
    if (!opened.valid()) return std::nullopt;
    struct stat st {};
    if (::fstat(opened.get(), &st) != 0) return std::nullopt;
    StillFile file(path, opened.release(), static_cast<std::uint64_t>(st.st_size));
    file.readHeadTo(headBytes);
    if (file.head_.empty() && file.size_ > 0) return std::nullopt;  // unreadable
    return file;
}

long StillFile::readAt(std::uint64_t offset, void* into, std::size_t count) const {
    auto* out = static_cast<unsigned char*>(into);
    std::size_t held = 0;
    if (count == 0) return 0;
    if (offset < head_.size()) {
        held = std::min<std::size_t>(count, head_.size() - static_cast<std::size_t>(offset));
        std::memcpy(out, head_.data() + offset, held);
    }
    if (held == count) return static_cast<long>(held);
    const long read = readFile(offset + held, out + held, count - held);
    return read < 0 ? (held > 0 ? static_cast<long>(held) : -1) : static_cast<long>(held) + read;
}

long StillFile::readFile(std::uint64_t offset, unsigned char* into, std::size_t count) const {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(descriptor_, into + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return done > 0 ? static_cast<long>(done) : -1;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

bool StillFile::readHeadTo(std::size_t count) {
    if (head_.size() >= count) return true;
    const std::size_t had = head_.size();
    // Reading on a little at a time (segment after segment) would take a read each: read at
    // least as much again as is held, within the file.
    const std::size_t want = std::max<std::size_t>(count, std::min<std::uint64_t>(had * 2, size_));
    head_.resize(want);
    const long n = readFile(had, head_.data() + had, want - had);
    head_.resize(had + static_cast<std::size_t>(std::max(0L, n)));
    return head_.size() >= count;
}

}  // namespace talonby
