#pragma once
// File names whose bytes are not UTF-8 (a Latin-1 name written by an old camera, card reader or
// archive) cannot be written as text. Where such a name travels through text and must come back
// exact (the review page and the decisions pasted from it, the recent folders kept in the
// settings), it is carried in a percent-encoded form that gives its bytes back, and where it is
// shown, it is shown with U+FFFD in place of each byte that is not UTF-8.
#include <optional>
#include <string>
#include <string_view>

namespace talonby::FileNameBytes {

// `name` with each byte that is not part of a well-formed UTF-8 sequence replaced by U+FFFD.
std::string shown(std::string_view name);

// `name` with every byte other than A-Z, a-z, 0-9, "-", ".", "_" and "~" written as "%XX"
// (upper-case hexadecimal): plain ASCII that is also a relative URL of the file.
std::string carried(std::string_view name);

// The name that `carriedText` carries: its percent-decoding, when every "%" starts two
// hexadecimal digits and the result is not UTF-8 (a UTF-8 name is never carried); none otherwise.
std::optional<std::string> fromCarried(std::string_view carriedText);
// Likewise, and only when the name is shown as `shownName`.
std::optional<std::string> fromCarried(std::string_view carriedText, std::string_view shownName);

}  // namespace talonby::FileNameBytes
