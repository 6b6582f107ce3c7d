#pragma once
// Small Unicode helpers over UTF-8 text.
#include <cstddef>
#include <string_view>

namespace talonby {

// `text` without Unicode white space (line breaks included) at either end, as a view of the
// original bytes. Invalid UTF-8 stops the trim where it starts.
std::string_view trimUnicodeWhiteSpace(std::string_view text);

// The length (1 to 4) of the well-formed UTF-8 sequence that starts at byte `i` of `text`, or 0
// when none does there (a stray continuation byte, an overlong form, a surrogate, a value past
// U+10FFFF, a sequence cut short). `i` must be inside `text`.
std::size_t utf8SequenceLength(std::string_view text, std::size_t i);

// Whether every byte of `text` belongs to a well-formed UTF-8 sequence.
bool isWellFormedUTF8(std::string_view text);

}  // namespace talonby
