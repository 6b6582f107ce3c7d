#pragma once
// The review page `_Uncertain/review.html`: a self-contained page listing the photographs a run
// left in the uncertain folder with their best three guesses. The user decides each one in a
// browser and copies the decisions as "filename,species" text (read by ReviewDecisions::parse).
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "Files/DestinationLayout.h"
#include "Identification/IdentifiedSpecies.h"
#include "Models/Error.h"

namespace talonby::ReviewPage {

inline constexpr std::string_view fileName = DestinationLayout::reviewPageName;

// One photograph on the page.
struct Row {
    std::string fileName;                               // its copy's name in _Uncertain
    std::vector<IdentifiedSpecies::Candidate> candidates;  // ranked, best first
    // What its card shows where a browser cannot show the copy itself, relative to _Uncertain:
    // the copy of a shot partner the browser shows, or a preview (UncertainFolder::previewName).
    // Empty: the copy itself. Decisions name `fileName` either way.
    std::string picture = {};
    // The photograph's own token (newRowID), made when its copy was filed into _Uncertain and
    // kept with the row wherever the row goes: the page keeps the user's decision under it, so a
    // later photograph of the same name starts undecided. Empty in rows kept without one.
    std::string id = {};
    bool operator==(const Row&) const = default;
};

// A new row token: sixteen random hexadecimal digits.
std::string newRowID();

// Whether Chromium and Firefox show a file of this name as a picture: a JPEG, PNG or WebP by its
// extension, in any case. Camera RAW, HEIC/HEIF and TIFF they do not decode.
bool showsInBrowser(std::string_view name);

// The box a card's picture fits in (the media column of a card at the page's widest, and its
// picture's greatest height): what a preview is made to fit.
inline constexpr int pictureWidth = 600;
inline constexpr int pictureHeight = 300;

// The whole page for `rows`, the run's gate (0 to 1) and the time it is written: the page of
// core/resources/review-page.html with its markers filled. The page's script puts every text of
// the data on the page through textContent or a property, never as markup, and addresses each
// photograph as "./" + its percent-encoded name (or its row's picture), so it stays beside the page.
std::string html(const std::vector<Row>& rows, double gate,
                 std::chrono::system_clock::time_point generated);

// Writes the page for `rows` as *baseDest*/_Uncertain/review.html, replacing the file whole
// (AtomicFile::replace, not synced: a failed write leaves the older page in place).
// With no rows nothing is written and an existing page stays. Creates _Uncertain as needed.
// Previews whose copies have left _Uncertain go (UncertainFolder::prunePreviews).
Status write(const std::filesystem::path& baseDest, const std::vector<Row>& rows, double gate,
             std::chrono::system_clock::time_point generated);

// The JSON string literal of `text` as embedded in the page: quotes, backslash and control
// characters escaped, and &, <, > written as \u0026, \u003c, \u003e so that no text can end the
// script; bytes that are not UTF-8 become U+FFFD.
std::string jsonString(std::string_view text);

// The embedded rows: a JSON array without white space, [{"f":…,"k":[{"n":…,"s":…,"c":0.4120}]}].
// A file name that is not UTF-8 is shown ("f") as FileNameBytes::shown and carried exactly in
// "x" (FileNameBytes::carried): the page addresses that photograph by "x", and copies "x" as a
// third field of its decision line, from which ReviewDecisions::parse takes the exact name back.
// A row with a token carries it last, in "i": the page stores the row's decision under "i:" and
// the token; a row without one, under "x:" and its "x", or "f:" and its "f" (so no two rows of a
// page share a key, whatever bytes their names hold). The page copies each name as review.csv
// writes it (ReviewSpreadsheet::escapeField's apostrophe before what a spreadsheet would run
// or an apostrophe), so that a decision reads the same from either. A row with a picture carries its address relative to the page in
// "p" (every byte but A-Z, a-z, 0-9, "-", ".", "_", "~" and the folder's "/" percent-encoded),
// which the card shows in place of the copy.
std::string items(const std::vector<Row>& rows);

}  // namespace talonby::ReviewPage
