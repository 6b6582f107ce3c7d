#pragma once
// The decisions copied from the review page ("filename,species" lines), pasted back and filed:
// each named photograph moves from the destination's _Uncertain folder into its species folder,
// with the other files of its camera shot and their sidecars.
#include <atomic>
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
    // The name an unquoted field gives with its leading and trailing spaces and tabs kept, when
    // it has any (a spreadsheet writes " lead.jpg" bare): the photograph of exactly that name is
    // the one this decision names, and the one without the blanks only as `apply` says. Empty
    // otherwise.
    std::string untrimmedFileName = {};
    bool operator==(const Decision&) const = default;
};

// One photograph a decision filed.
struct Filed {
    std::string name;      // its name in _Uncertain
    std::string folder;    // the species folder it went into
    std::string filedName; // its name there (another when the name was taken)
    bool operator==(const Filed&) const = default;
};

// What filing the decisions did; each decision ends in exactly one of filed, notFound,
// controlInSpecies, refused, failed (but those left when filing was asked to stop).
struct Outcome {
    std::int64_t moved = 0;             // photographs moved (partners and sidecars not counted)
    std::vector<Filed> filed;           // the photographs moved, in decision order
    std::vector<std::string> notFound;  // names not in _Uncertain, in decision order
    // Names whose species holds a control character (U+0000 to U+001F, or U+007F) between its
    // first and last other characters, in decision order: no folder is made for them, and nothing
    // is filed.
    std::vector<std::string> controlInSpecies;
    // Names whose species is one of the application's own folders (_Uncertain, _Paused) or a
    // hidden one (a name that starts with "."), in decision order: nothing is filed for them.
    std::vector<std::string> refused;
    std::vector<std::string> failed;    // decisions not filed for another reason, in order
    std::set<std::string> folders;      // species folders that received a photograph
    bool operator==(const Outcome&) const = default;
};

// The records of a comma-separated text as RFC 4180 reads them, each a list of its fields' text,
// in text order (CommaSeparatedText::read: a quoted field exactly, an unquoted one trimmed).
std::vector<std::vector<std::string>> readCSV(std::string_view text, bool* quoteLeftOpen = nullptr);

// The decisions of a pasted text.
struct Parsed {
    std::vector<Decision> decisions;
    // A double quote was never closed: the record it opened ran to the end of the text and gave
    // no decision, so nothing after that quote was read.
    bool quoteLeftOpen = false;
    bool operator==(const Parsed&) const = default;
};

// The decisions of a pasted text, in text order (readCSV): records without a file name and a
// species, header records (first field "filename" in any case) and a record left open by a
// quote are skipped. The file name is the one its field names as review.csv writes it
// (ReviewSpreadsheet::fileNameOf: the spreadsheets' apostrophe taken off, a name that is not
// UTF-8 from its percent-encoding), which the review page copies in the same form. A third field
// that carries the exact bytes of the name in the first (FileNameBytes::fromCarried: how the
// review page copies a name that is not UTF-8) gives the decision that exact name; other further
// fields are ignored. An unquoted name field with blanks around it keeps them aside
// (Decision::untrimmedFileName). Never fails.
Parsed parseText(std::string_view text);
// parseText(text).decisions.
std::vector<Decision> parse(std::string_view text);

// Files each decision's photograph from *destination*/_Uncertain into the species folder that
// DestinationLayout::speciesFolderName makes of its species, with its whole shot
// (ShotMove: its partners and their sidecars under one stem that is free in the species folder,
// guarded by a record so that a process that dies halfway leaves the shot to be finished, which
// this call does first, ShotMove::finishInterrupted).
// A decision names its photograph by its exact name (the last component of a name with a folder
// part): a name that a listing of _Uncertain does not hold is not found, even where the file
// system would take it for another (one that differs in case on a card's file system). A species
// holding a control character files nothing, and neither does a species folder that is one of
// the application's own (_Uncertain, _Paused, in any case) or hidden (its name starts with ".").
// A decision whose unquoted name field has blanks around it names the photograph of exactly that
// name; it names the one without those blanks only where _Uncertain held none with them as filing
// began, no row of review.csv lists the name with them, nor is to (ReviewSpreadsheet::takenNames:
// that photograph has left _Uncertain) and no other decision names the one without them (so
// " IMG_1.JPG ", typed, files IMG_1.JPG): one photograph per decision, never another row's, and a
// photograph filed by one decision is not found by a later one. A shot that a filing which died
// left half moved is finished first; the first decision that names its photograph and its species
// folder is told it filed it.
// Only a regular file with a photograph or video extension lying directly in a real _Uncertain
// folder (not a link to one: every decision then fails) is moved (never review.csv, review.html,
// a folder or a link), into a species folder that is a real folder directly inside the
// destination; nothing is ever replaced. The review page's previews of the files moved go with
// them. Decisions are filed one at a time, while no other process files decisions into the same
// _Uncertain. When `stop` is set, filing ends after the shot in hand, and the decisions not yet
// taken are in no list. Never fails as a whole.
Outcome apply(const std::vector<Decision>& decisions, const std::filesystem::path& destination,
              const std::atomic<bool>* stop = nullptr);

// Finishes a shot that a filing of decisions into `destination` left half moved when its
// process died (ShotMove::finishInterrupted); nothing while another process files decisions there.
void finishInterrupted(const std::filesystem::path& destination);

}  // namespace talonby::ReviewDecisions
