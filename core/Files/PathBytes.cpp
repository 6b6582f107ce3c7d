/*
 * Converts bytes to and from hexadecimal text, and carries file names through JSON: toJSON keeps
 * valid UTF-8 as a string and wraps anything else as {"hex": digits}, and fromJSON reverses either
 * form.
 */
#include "Files/PathBytes.h"

#include "Models/UnicodeText.h"

#include <cstdint>

#include <nlohmann/json.hpp>

namespace talonby::PathBytes {

std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        // The high nibble comes first: the byte 0xA7 gives "a7".
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::optional<std::string> fromHex(std::string_view text) {
    if (text.size() % 2) return std::nullopt;
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = value(text[i]), lo = value(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // The reverse: "a7" gives 10 * 16 + 7, the byte 167.
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

nlohmann::json toJSON(std::string_view bytes) {
    // Valid UTF-8 stays plain text, readable in the JSON as it is.
    if (isWellFormedUTF8(bytes)) return std::string(bytes);
    return nlohmann::json{{"hex", hex(bytes)}};
}

std::optional<std::string> fromJSON(const nlohmann::json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (!value.is_object()) return std::nullopt;
    const auto digits = value.find("hex");
    if (digits == value.end() || !digits->is_string()) return std::nullopt;
    // An odd length or a character that is not a hex digit makes fromHex give none.
    return fromHex(digits->get<std::string>());
}

}  // namespace talonby::PathBytes
