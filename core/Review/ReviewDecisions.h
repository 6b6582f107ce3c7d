#pragma once
// The decisions copied from the review page ("filename,species" lines), pasted back and filed:
// each named photograph moves from the destination's _Uncertain folder into its species folder,
// with the other files of its camera shot and their sidecars.
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace talonby::ReviewDecisions {

// One pasted line.
struct Decision {
    std::string fileName;  // as pasted: a quoted field exactly, an unquoted one trimmed
    std::string species;   // likewise
    bool operator==(const Decision&) const = default;
};

// One photograph a decision filed.
struct Filed {
    std::string name;      // its name in _Uncertain
    std::string folder;    // the species folder it went into
    std::string filedName; // its name there (another when the name was taken)
    bool operator==(const Filed&) const = default;
};

// What filing the decisions did; each decision ends in exactly one of filed, notFound, refused,
// failed.
struct Outcome {
    std::int64_t moved = 0;             // photographs moved (partners and sidecars not counted)
    std::vector<Filed> filed;           // the photographs moved, in decision order
    std::vector<std::string> notFound;  // names not in _Uncertain, in decision order
    // Names whose species is one of the application's own folders (_Uncertain, _Paused) or a
    // hidden one (a name that starts with "."), in decision order: nothing is filed for them.
    std::vector<std::string> refused;
    std::vector<std::string> failed;    // decisions not filed for another reason, in order
    std::set<std::string> folders;      // species folders that received a photograph
    bool operator==(const Outcome&) const = default;
};

// The records of a comma-separated text as RFC 4180 reads them, each a list of its fields, in
// text order. A leading U+FEFF is dropped. Records end at a line feed or a carriage return and
// line feed outside quotes. A field whose first character other than spaces and tabs is a double
// quote is quoted: everything up to the closing quote is kept exactly (spaces, tabs, commas,
// carriage returns and line feeds), a doubled quote inside standing for one; spaces and tabs
// after the closing quote are dropped, and any other text there is added as it stands. An
// unquoted field is trimmed of spaces and tabs, and a double quote inside it is a character of
// it. A quote left open runs to the end of the text. An empty line is a record of one empty field.
std::vector<std::vector<std::string>> readCSV(std::string_view text);

// The decisions of a pasted text, in text order (readCSV): records without a file name and a
// species, and header records (first field "filename" in any case), are skipped. A third field
// that carries the exact bytes of the name in the first (FileNameBytes::fromCarried: how the
// review page copies a name that is not UTF-8) gives the decision that exact name; other further
// fields are ignored. Never fails.
std::vector<Decision> parse(std::string_view text);

// Files each decision's photograph from *destination*/_Uncertain into the species folder that
// DestinationLayout::speciesFolderName makes of its species.
// A decision names its photograph by its exact name (the last component of a name with a folder
// part): a name that a listing of _Uncertain does not hold is not found, even where the file
// system would take it for another (one that differs in case on a card's file system). A name
// that review.csv wrote with the spreadsheets' apostrophe (an "'" before "=", "+", "-", "@", a
// tab or a carriage return) names the photograph without it when no photograph has the name
// with it. A species folder that is one of the application's own (_Uncertain, _Paused, in any
// case) or hidden (its name starts with ".") is refused.
// Only a regular file with a photograph or video extension lying directly in _Uncertain is
// moved (never review.csv, review.html, a folder or a link), into a species folder that is a real
// folder directly inside the destination; nothing is ever replaced (collisions take the next
// free name). The review page's previews of the files moved go with them. Never fails as a whole.
Outcome apply(const std::vector<Decision>& decisions, const std::filesystem::path& destination);

}  // namespace talonby::ReviewDecisions
