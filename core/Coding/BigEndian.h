#pragma once
// Big-endian fields of coded data held in memory (an ISO base media file's boxes, a PNG's
// chunks): a 32-bit field, and fields read in turn within bounds.
#include <cstddef>
#include <cstdint>

namespace talonby::BigEndian {

// The 32-bit field at `p`.
inline std::uint32_t u32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

// Fields read in turn from `size` bytes at `data`; a read past their end gives 0 and leaves
// the fields failed, at their end.
class Fields {
public:
    Fields(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}

    // The next field of `bytes` bytes (of up to 8 kept; a field of none is 0).
    std::uint64_t get(std::size_t bytes) {
        if (bytes > size_ - at_) {
            fail();
            return 0;
        }
        std::uint64_t v = 0;
        for (std::size_t k = 0; k < bytes; ++k) v = v << 8 | data_[at_++];
        return v;
    }
    void skip(std::size_t bytes) {
        if (bytes > size_ - at_) fail();
        else at_ += bytes;
    }

    // How many bytes have been read, and what is left after them.
    std::size_t at() const { return at_; }
    const unsigned char* rest() const { return data_ + at_; }
    std::size_t left() const { return size_ - at_; }
    bool ok() const { return !failed_; }

private:
    void fail() {
        failed_ = true;
        at_ = size_;
    }

    const unsigned char* data_;
    std::size_t size_;
    std::size_t at_ = 0;
    bool failed_ = false;
};

}  // namespace talonby::BigEndian
