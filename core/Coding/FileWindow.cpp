/*
 * Serves byte ranges of a still file from its head or from one reusable read buffer.
 */
#include "Coding/FileWindow.h"

#include <algorithm>

namespace talonby {

std::span<const unsigned char> FileWindow::bytes(std::uint64_t offset, std::size_t count) {
    const auto& head = file_.head();
    if (offset <= head.size() && count <= head.size() - offset) return {head.data() + offset, count};
    // The window is read again when the range starts before it, starts past its end, or runs
    // beyond it.
    if (offset < windowAt_ || offset - windowAt_ > window_.size() || count > window_.size() - (offset - windowAt_)) {
        window_.resize(std::max(count, windowBytes));
        const long n = file_.readAt(offset, window_.data(), window_.size());
        // A failed read leaves the window empty, so the span returned is empty.
        window_.resize(static_cast<std::size_t>(std::max(0L, n)));
        windowAt_ = offset;
    }
    const std::size_t from = static_cast<std::size_t>(offset - windowAt_);
    return {window_.data() + from, std::min(count, window_.size() - from)};
}

}  // namespace talonby
