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
    std::string fileName;  // as pasted, trimmed
    std::string species;   // as pasted, trimmed
    bool operator==(const Decision&) const = default;
};

// What filing the decisions did; each decision ends in exactly one of moved, notFound, failed.
struct Outcome {
    std::int64_t moved = 0;             // photographs moved (partners and sidecars not counted)
    std::vector<std::string> notFound;  // names not in _Uncertain, in decision order
    std::vector<std::string> failed;    // decisions not filed for another reason, in order
    std::set<std::string> folders;      // species folders that received a photograph
    bool operator==(const Outcome&) const = default;
};

// The decisions of a pasted text, in text order; lines without a file name and a species, and
// header lines (first field "filename" in any case), are skipped. A third field that carries the
// exact bytes of the name in the first (FileNameBytes::fromCarried: how the review page copies
// a name that is not UTF-8) gives the decision that exact name; other further fields are
// ignored. Never fails.
std::vector<Decision> parse(std::string_view text);

// Files each decision's photograph from *destination*/_Uncertain into the species folder that
// DestinationLayout::speciesFolderName makes of its species.
// Only a regular file with a photograph or video extension lying directly in _Uncertain is
// moved (never review.csv, review.html, a folder or a link), into a species folder that is a real
// folder directly inside the destination; nothing is ever replaced (collisions take the next
// free name). The review page's previews of the files moved go with them. Never fails as a whole.
Outcome apply(const std::vector<Decision>& decisions, const std::filesystem::path& destination);

// The fields of one line: quotes group text (a doubled quote inside them is one quote) and may
// open anywhere in a field; commas outside quotes separate fields. An empty line is one field.
std::vector<std::string> splitCSV(std::string_view line);

}  // namespace talonby::ReviewDecisions
