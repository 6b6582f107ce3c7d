#include "Models/PathList.h"

namespace talonby {

PathList::PathList(std::initializer_list<std::filesystem::path> paths) {
    for (const auto& p : paths) push_back(p);
}

PathList::PathList(const std::vector<std::filesystem::path>& paths) {
    std::size_t bytes = 0;
    for (const auto& p : paths) bytes += p.native().size() + 1;
    reserve(paths.size(), bytes);
    for (const auto& p : paths) push_back(p);
}

void PathList::push_back(std::string_view path) {
    bytes_.append(path);
    ends_.push_back(bytes_.size());
    bytes_.push_back('\0');
}

void PathList::pop_back() {
    ends_.pop_back();
    bytes_.resize(ends_.empty() ? 0 : ends_.back() + 1);
}

void PathList::clear() {
    bytes_.clear();
    ends_.clear();
}

void PathList::reserve(std::size_t count, std::size_t bytes) {
    ends_.reserve(count);
    bytes_.reserve(bytes);
}

void PathList::append(const PathList& other) {
    const std::size_t offset = bytes_.size();
    bytes_.append(other.bytes_);
    ends_.reserve(ends_.size() + other.ends_.size());
    for (std::size_t end : other.ends_) ends_.push_back(offset + end);
}

std::vector<std::filesystem::path> PathList::toVector() const {
    std::vector<std::filesystem::path> paths;
    paths.reserve(size());
    for (std::size_t i = 0; i < size(); ++i) paths.emplace_back(view(i));
    return paths;
}

}  // namespace talonby
