#pragma once
// The layout of a destination folder, shared by everything that writes into one: the folder for
// photographs below the confidence gate and the review files inside it, the folder of a paused
// run's record, what a species name becomes as a folder, and the collision rule by which nothing
// written there ever replaces an existing file.
#include <filesystem>
#include <string>
#include <string_view>

namespace talonby::DestinationLayout {

// The folder inside the destination for photographs below the confidence gate.
inline constexpr std::string_view uncertainFolderName = "_Uncertain";
// The review spreadsheet and the review page, inside the uncertain folder.
inline constexpr std::string_view reviewCSVName = "review.csv";
inline constexpr std::string_view reviewPageName = "review.html";
// The hidden folder inside the uncertain folder that holds the review page's previews of
// photographs a browser cannot show (a scan passes over it, and a listing of the uncertain
// folder's photographs never finds them).
inline constexpr std::string_view previewFolderName = ".previews";
// The folder inside the destination that holds a paused run's record.
inline constexpr std::string_view pausedFolderName = "_Paused";

// *destination*/_Uncertain.
std::filesystem::path uncertainFolder(const std::filesystem::path& destination);

// The species folder name that a species' name becomes, in find mode and for pasted review
// decisions alike: one path component that stays inside the destination. Slashes, backslashes,
// colons and NULs become spaces, then Unicode white space (line breaks and no-break spaces
// included) is trimmed from both ends; nothing else changes. Empty when nothing usable is left
// (nothing at all, or only full stops).
std::string speciesFolderName(std::string_view name);

// The longest name `folder` takes, in bytes (255 where its file system does not say).
std::size_t nameLimit(const std::filesystem::path& folder);
// `stem` cut to at most `bytes` bytes, never inside a UTF-8 sequence.
std::string cutStem(const std::string& stem, std::size_t bytes);

// The collision rule of all filing: `wanted` itself when nothing exists at its path (a dangling
// symbolic link counts as something), else the first free stem_N.ext for N = 1 ... 9999 in the
// same folder, its stem shortened (never inside a UTF-8 sequence) where stem_N.ext would pass the
// folder's name limit; `wanted` itself again when all of those are taken (the copy or move that follows
// then fails because the file exists).
std::filesystem::path resolveCollision(const std::filesystem::path& wanted);

}  // namespace talonby::DestinationLayout
