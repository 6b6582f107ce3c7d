/*
 * Splits names into stem and last extension and compares names without regard to case. Valid
 * non-ASCII UTF-8 is folded through ICU; everything else is lower-cased byte by byte.
 */
#include "Files/FileNames.h"

#include "Models/UnicodeText.h"

#include <unicode/stringpiece.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace talonby::FileNames {

namespace {

std::size_t extensionDot(std::string_view name) {
    std::size_t dot = name.rfind('.');
    // A leading dot (".xmp") or a trailing one ("IMG.") marks no extension, so the whole name
    // stays the stem.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::string_view::npos;
    return dot;
}

bool isAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

std::string extension(std::string_view name) {
    std::size_t dot = extensionDot(name);
    return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

std::string stem(std::string_view name) {
    std::size_t dot = extensionDot(name);
    return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string lowerExtension(std::string_view name) { return asciiLower(extension(name)); }

std::string foldCase(std::string_view name) {
    // ASCII needs no ICU. Invalid UTF-8 is lower-cased byte by byte, because converting it would
    // turn different bad bytes into the same replacement character.
    if (isAscii(name) || !isWellFormedUTF8(name)) return asciiLower(name);
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    // Full folding can change the length: "Straße" folds to "strasse", matching "STRASSE".
    u.foldCase(U_FOLD_CASE_DEFAULT);
    std::string out;
    u.toUTF8String(out);
    return out;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    // Equal-length names matching by ASCII lower-casing skip ICU; names of different lengths can
    // still fold alike, so they go on to foldCase.
    if (a.size() == b.size() && asciiLower(a) == asciiLower(b)) return true;
    return foldCase(a) == foldCase(b);
}

std::string folderName(const std::filesystem::path& folder) {
    std::string name = folder.filename().string();
    // For "/photos/100CANON/" the last component is empty, so the name comes from
    // "/photos/100CANON", giving "100CANON".
    return name.empty() ? folder.parent_path().filename().string() : name;
}

}  // namespace talonby::FileNames
