#pragma once
// Comma-separated text as RFC 4180 reads it (what a spreadsheet saves, what the review page copies,
// review.csv), with each unquoted field's blanks kept aside: a spreadsheet saves a name with
// blanks around it bare, and a reader that trims it would name another file.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talonby::CommaSeparatedText {

// One field as read.
struct Field {
    std::string text;                     // a quoted field exactly, an unquoted one trimmed
    std::optional<std::string> unquoted;  // an unquoted field with its spaces and tabs kept
    bool operator==(const Field&) const = default;
};

// The records of `text`, each a list of its fields, in text order. A leading U+FEFF is dropped.
// Records end at a line feed, a carriage return or the two together outside quotes. A field whose
// first character other than spaces and tabs is a double quote is quoted: everything up to the
// closing quote is kept exactly (spaces, tabs, commas, carriage returns and line feeds), a doubled
// quote inside standing for one; spaces and tabs after the closing quote are dropped, and any
// other text there is added as it stands. An unquoted field is trimmed of spaces and tabs, and a
// double quote inside it is a character of it. A quote left open runs to the end of the text (and
// sets `quoteLeftOpen`, when given). An empty line is a record of one empty field.
std::vector<std::vector<Field>> read(std::string_view text, bool* quoteLeftOpen = nullptr);

}  // namespace talonby::CommaSeparatedText
