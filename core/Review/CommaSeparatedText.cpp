#include "Review/CommaSeparatedText.h"

namespace talonby::CommaSeparatedText {

std::vector<std::vector<Field>> read(std::string_view text, bool* quoteLeftOpen) {
    // Byte by byte: the quote, the comma and the line ends are ASCII and never part of a longer
    // UTF-8 sequence.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // U+FEFF
    std::vector<std::vector<Field>> records;
    if (quoteLeftOpen) *quoteLeftOpen = false;
    if (text.empty()) return records;
    std::vector<Field> fields;
    std::size_t i = 0;
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    const auto lineEndAt = [&](std::size_t at) {  // the length of a line end at `at`, or 0
        if (at < text.size() && text[at] == '\n') return std::size_t{1};
        if (at < text.size() && text[at] == '\r')
            return at + 1 < text.size() && text[at + 1] == '\n' ? std::size_t{2} : std::size_t{1};
        return std::size_t{0};
    };
    for (;;) {
        // One field, from its start.
        Field field;
        const std::size_t start = i;
        std::size_t at = i;
        while (at < text.size() && blank(text[at])) ++at;
        if (at < text.size() && text[at] == '"') {
            for (i = at + 1; i < text.size(); ++i) {
                if (text[i] != '"') {
                    field.text += text[i];
                } else if (i + 1 < text.size() && text[i + 1] == '"') {
                    field.text += '"';
                    ++i;
                } else {
                    break;
                }
            }
            if (i < text.size()) ++i;  // the closing quote
            else if (quoteLeftOpen) *quoteLeftOpen = true;
            std::string after;         // text after the closing quote: kept, less its trailing blanks
            while (i < text.size() && text[i] != ',' && lineEndAt(i) == 0) after += text[i++];
            after.erase(after.find_last_not_of(" \t") + 1);
            field.text += after;
        } else {
            std::string whole;
            while (i < text.size() && text[i] != ',' && lineEndAt(i) == 0) whole += text[i++];
            field.text = whole.substr(at - start);
            field.text.erase(field.text.find_last_not_of(" \t") + 1);
            field.unquoted = std::move(whole);
        }
        fields.push_back(std::move(field));
        if (i < text.size() && text[i] == ',') {
            ++i;
            continue;
        }
        records.push_back(std::move(fields));
        fields.clear();
        if (i >= text.size()) break;
        i += lineEndAt(i);
        if (i >= text.size()) break;  // a final line end ends the last record
    }
    return records;
}

}  // namespace talonby::CommaSeparatedText
