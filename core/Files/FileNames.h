#pragma once
// Pieces of file names as the file utilities compare them: the last extension, the stem (the
// name without its last extension), ASCII lower-casing of extensions, and case-insensitive
// comparison of names by full Unicode case folding.
#include <filesystem>
#include <string>
#include <string_view>

namespace talonby::FileNames {

// The text after the last dot of `name`, without the dot; empty when the name has no dot,
// when its only dot is the first character (".xmp" has no extension) or when it ends in a dot.
std::string extension(std::string_view name);

// `name` without its last extension and that extension's dot ("IMG_1.CR2.xmp" -> "IMG_1.CR2").
// A name without an extension is its own stem.
std::string stem(std::string_view name);

// `text` with the ASCII letters A-Z lower-cased and every other byte kept.
std::string asciiLower(std::string_view text);

// The extension of `name`, ASCII lower-cased: the form compared with the fixed extension sets.
std::string lowerExtension(std::string_view name);

// `name` case-folded by Unicode's default full folding when it is valid UTF-8; other names are
// ASCII lower-cased byte by byte, so two different invalid names never fold alike.
std::string foldCase(std::string_view name);

// True when the two names are equal without regard to case (by `foldCase`).
bool equalIgnoringCase(std::string_view a, std::string_view b);

// The name of the folder `folder` names, as a sentence shows it: its last component, or the one
// before a trailing separator.
std::string folderName(const std::filesystem::path& folder);

}  // namespace talonby::FileNames
