// The engine's static helpers over names: the sequence number of a photograph.
#include <cstdint>
#include <limits>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "Engine/SortEngine.h"
#include "Files/FileNames.h"

namespace talonby {

std::int64_t SortEngine::sequenceNumber(std::string_view fileName, std::int64_t fallback) {
    const std::string stem = FileNames::stem(fileName);
    const auto* s = reinterpret_cast<const uint8_t*>(stem.data());
    // The trailing run of characters that Unicode counts as numeric; only ASCII digits are read.
    int32_t begin = static_cast<int32_t>(stem.size());
    bool asciiOnly = true;
    while (begin > 0) {
        int32_t i = begin;
        UChar32 c;
        U8_PREV(s, 0, i, c);
        if (c < 0 || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) == U_NT_NONE) break;
        if (c < '0' || c > '9') asciiOnly = false;
        begin = i;
    }
    if (begin == static_cast<int32_t>(stem.size()) || !asciiOnly) return fallback;
    std::int64_t value = 0;
    for (std::size_t i = static_cast<std::size_t>(begin); i < stem.size(); ++i) {
        const int digit = stem[i] - '0';
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return fallback;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace talonby
