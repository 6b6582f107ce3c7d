#include "Models/FileNameBytes.h"

#include "Models/UnicodeText.h"

namespace talonby::FileNameBytes {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string shown(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t n = utf8SequenceLength(name, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(name.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string carried(std::string_view name) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(name.size() * 3);
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            out += ch;
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0xF];
        }
    }
    return out;
}

std::optional<std::string> fromCarried(std::string_view carriedText) {
    std::string name;
    name.reserve(carriedText.size());
    for (std::size_t i = 0; i < carriedText.size(); ++i) {
        if (carriedText[i] != '%') {
            name += carriedText[i];
            continue;
        }
        if (i + 2 >= carriedText.size()) return std::nullopt;
        const int high = hexValue(carriedText[i + 1]), low = hexValue(carriedText[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        name += static_cast<char>(high * 16 + low);
        i += 2;
    }
    if (isWellFormedUTF8(name)) return std::nullopt;
    return name;
}

std::optional<std::string> fromCarried(std::string_view carriedText, std::string_view shownName) {
    auto name = fromCarried(carriedText);
    if (!name || shown(*name) != shownName) return std::nullopt;
    return name;
}

}  // namespace talonby::FileNameBytes
