#pragma once
// The review spreadsheet `_Uncertain/review.csv`: one line per photograph filed into the
// uncertain folder, with the classifier's three best guesses. Lines are only ever appended. A
// photograph's line that the file could not take is kept in the destination's
// `_Paused/review-rows.json` until it can, and its name counts as listed meanwhile.
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "Identification/IdentifiedSpecies.h"
#include "Models/Error.h"
#include "Util/UniqueFd.h"

namespace talonby {

class ReviewSpreadsheet {
public:
    // The first line of a new file (written with its line feed, only when the file is created).
    static constexpr std::string_view header = "filename,guess1,conf1,guess2,conf2,guess3,conf3";

    ReviewSpreadsheet() = default;

    // *baseDest*/_Uncertain/review.csv.
    static std::filesystem::path fileURL(const std::filesystem::path& baseDest);

    // Appends the line of one uncertain photograph: creates _Uncertain and the file (with the
    // header) as needed, opens the file on the first line of a run and keeps it open until
    // `close`. Fails with the file system's error; a failed open is tried again by the next
    // call; a line that could not be written whole is taken back out of the file.
    Status append(const std::filesystem::path& baseDest, std::string_view fileName,
                  const IdentifiedSpecies& species);

    // Keeps `line` (a photograph's line, as `line` makes it) in *baseDest*/_Paused/review-rows.json
    // for `writeKept`, after the lines kept there before (a line kept already is not kept again).
    // Fails with the file system's error (also when the file is there but cannot be read); what
    // was kept before then stays as it was.
    static Status keep(const std::filesystem::path& baseDest, std::string_view line);
    // Once review.csv is found writable, appends each kept line whose photograph review.csv does
    // not list yet (listedNames) and is in _Uncertain now (a regular file), in the order kept,
    // then forgets the kept lines (those of photographs that left _Uncertain too, and a file of
    // them with nothing usable in it). A kept line is read back as input: only one that is
    // exactly the line `line` makes for its row counts, and the file is read only up to
    // OwnFiles::recordLimit (a larger one, or one that is not a regular file, fails with a
    // message naming it and what to do).
    // Stops at the first line that cannot be written, or a file of them that cannot be read, and
    // fails with its error: the kept lines all stay, those written now being listed, so that a
    // process that dies here or a later call never writes a line twice. Sweeps the temporaries a
    // process that died while keeping a line left.
    Status writeKept(const std::filesystem::path& baseDest);
    // Forgets the kept lines of the photographs named `names` (copies taken back before their
    // photograph was filed).
    static void forgetKept(const std::filesystem::path& baseDest, const std::set<std::string>& names);
    // The names of the photographs whose lines are kept, as listedNames gives them.
    static std::set<std::string> keptNames(const std::filesystem::path& baseDest);
    // listedNames and keptNames: every name a row names, or is to name once written.
    static std::set<std::string> takenNames(const std::filesystem::path& baseDest);
    static constexpr std::string_view keptName = "review-rows.json";
    // *baseDest*/_Paused/review-rows.json.
    static std::filesystem::path keptURL(const std::filesystem::path& baseDest);

    // Closes the open file, if any (a failure to close is ignored).
    void close();
    bool isOpen() const { return fd_.valid(); }

    // The line for one photograph, with its line feed: its file name (nameField), then for ranks
    // 1 to 3 the escaped display name and the "%.4f" confidence, or two empty fields.
    static std::string line(std::string_view fileName, const IdentifiedSpecies& species);
    // A text field as written: a value that begins with "=", "+", "-", "@", a tab or a carriage
    // return gets a leading "'", so that spreadsheet programs show it as text and never run it as
    // a formula, and so does a value that begins with "'" itself, so that the apostrophe always
    // tells its field from another; then the whole is between double quotes, inner quotes
    // doubled, when it holds a comma, a double quote, a line feed or a carriage return, or begins
    // or ends with a space or a tab, and unchanged otherwise.
    static std::string escapeField(std::string_view value);
    // The file name field of a photograph's line: escapeField of the name where it is UTF-8; else
    // of "'%" and the name percent-encoded (FileNameBytes::carried), which UTF-8 text can hold.
    // Each name has a field of its own: fileNameOf gives the name back from the field as read.
    static std::string nameField(std::string_view fileName);
    // The file name that a file name field names, as a reader of the text gives the field (its
    // quotes taken off): the field without its leading "'" where one was put before "=", "+",
    // "-", "@", a tab, a carriage return or "'"; the bytes of a name that is not UTF-8 from "'%"
    // and its percent-encoding; every other field as it stands.
    static std::string fileNameOf(std::string_view field);
    // The file names that the rows of *baseDest*/_Uncertain/review.csv name (fileNameOf their
    // first fields, the header left out), whether or not their photographs are still there: a
    // row names its photograph for as long as the destination lives. A field that a spreadsheet
    // saved bare with blanks around it gives its name with the blanks as well as without them.
    // Empty when there is no such regular file or it cannot be read.
    static std::set<std::string> listedNames(const std::filesystem::path& baseDest);
    // A confidence with four decimals and a full stop, whatever the locale.
    static std::string formatConfidence(double confidence);

private:
    // Appends `text` (whole lines) through the open file, opening it first (with its header when
    // it is new) as `append` does.
    Status appendText(const std::filesystem::path& baseDest, std::string_view text);
    // Opens the file for appending when it is there and not open yet (from its folder, never
    // through a link, a pipe or a file with other links); succeeds with nothing open when there is
    // no file (it is made with its header by the first line).
    Status openExisting(const std::filesystem::path& baseDest);

    UniqueFd fd_;
};

}  // namespace talonby
