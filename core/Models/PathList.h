#pragma once
// A list of file paths kept in one buffer: a scan of a large folder costs a few bytes over the
// paths' own length each, where a std::filesystem::path per file keeps each of its components
// apart (some 400 bytes and several allocations a file). It reads like a vector of paths: an
// element is made as a std::filesystem::path when asked for, and `view` and `c_str` give its
// bytes without making one. Two lists are equal when they hold the same paths in the same order.
#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace talonby {

class PathList {
public:
    class const_iterator {
    public:
        // Input only: an element is made anew each time it is read.
        using iterator_category = std::input_iterator_tag;
        using value_type = std::filesystem::path;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::filesystem::path;

        const_iterator() = default;
        std::filesystem::path operator*() const { return (*list_)[index_]; }
        const_iterator& operator++() {
            ++index_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++index_;
            return before;
        }
        bool operator==(const const_iterator& other) const { return index_ == other.index_; }

    private:
        friend class PathList;
        const_iterator(const PathList* list, std::size_t index) : list_(list), index_(index) {}
        const PathList* list_ = nullptr;
        std::size_t index_ = 0;
    };
    using iterator = const_iterator;
    using value_type = std::filesystem::path;
    using size_type = std::size_t;

    PathList() = default;
    PathList(std::initializer_list<std::filesystem::path> paths);
    PathList(const std::vector<std::filesystem::path>& paths);  // NOLINT: reads as the vector it holds

    std::size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    // The bytes the paths take together, each counted with its NUL.
    std::size_t byteSize() const { return bytes_.size(); }
    // The bytes of the `i`th path, and the same ending in a NUL.
    std::string_view view(std::size_t i) const { return {bytes_.data() + start(i), ends_[i] - start(i)}; }
    const char* c_str(std::size_t i) const { return bytes_.c_str() + start(i); }
    std::filesystem::path operator[](std::size_t i) const { return std::filesystem::path(view(i)); }
    std::filesystem::path front() const { return (*this)[0]; }
    std::filesystem::path back() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    void push_back(std::string_view path);
    void push_back(const std::filesystem::path& path) { push_back(std::string_view(path.native())); }
    void push_back(const std::string& path) { push_back(std::string_view(path)); }
    void push_back(const char* path) { push_back(std::string_view(path)); }
    void emplace_back(std::string_view path) { push_back(path); }
    void pop_back();
    void clear();
    // Room for `count` paths of `bytes` bytes together.
    void reserve(std::size_t count, std::size_t bytes);
    // Appends every path of `other`, in order.
    void append(const PathList& other);

    std::vector<std::filesystem::path> toVector() const;

    bool operator==(const PathList&) const = default;

private:
    std::size_t start(std::size_t i) const { return i == 0 ? 0 : ends_[i - 1] + 1; }

    std::string bytes_;               // every path followed by a NUL
    std::vector<std::size_t> ends_;   // where each path ends in `bytes_` (at its NUL)
};

}  // namespace talonby
