#pragma once
// The classifier's vocabulary: raw class labels, their common names, and the matching of typed
// species names. The process-wide table is read once from the resource bundle's
// bird_common_names.json (a JSON object from raw label to common name); a missing or malformed
// file leaves it empty for the life of the process, unless a test puts a table in its place.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Util/ProcessWide.h"

namespace talonby::BirdClassifierLabels {

// A species found by a typed name.
struct SpeciesMatch {
    std::string commonName;      // exactly as the data file stores it
    std::string scientificName;  // the raw label with every "_" replaced by a space

    const std::string& id() const { return scientificName; }
    bool operator==(const SpeciesMatch&) const = default;
};

// One label table with its lookups. The loose index and the reverse table are built on first
// need, once, safely from any thread; the table itself never changes.
class Table {
public:
    Table();  // empty
    explicit Table(std::map<std::string, std::string> commonNames);
    // The table of a bird_common_names.json file; empty when the file cannot be read or is not a
    // JSON object whose every value is a string.
    static Table load(const std::filesystem::path& file);
    Table(Table&&) noexcept;
    Table& operator=(Table&&) noexcept;
    ~Table();

    // Raw label -> common name; enumeration order is the raw labels' byte order.
    const std::map<std::string, std::string>& commonNames() const;
    std::int64_t speciesCount() const;

    // The common name of the trimmed label, else the trimmed label title-cased; a label that
    // trims to nothing comes back unchanged.
    std::string displayName(std::string_view label) const;
    std::optional<std::string> canonicalCommonName(std::string_view typed) const;
    std::optional<SpeciesMatch> species(std::string_view typed) const;
    // Matches best first, at most `limit` (a negative limit gives none).
    std::vector<SpeciesMatch> search(std::string_view query, std::int64_t limit) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The process-wide table of the resource bundle, loaded on first use; a test may put a table of
// its own in place (ProcessWide::Replacement).
ProcessWide<Table>& bundledTable();
// bundledTable().get().
const Table& bundled();

// The static operations, over bundled().
const std::map<std::string, std::string>& commonNames();
std::int64_t speciesCount();
std::string displayName(std::string_view label);
std::optional<std::string> canonicalCommonName(std::string_view typed);
std::optional<SpeciesMatch> species(std::string_view typed);
std::vector<SpeciesMatch> search(std::string_view query, std::int64_t limit);

// Strict normal form: case and diacritics folded, white space trimmed at both ends and every run
// of white space inside made one space.
std::string normalize(std::string_view text);
// "-" and "_" made spaces, then normalize().
std::string normalizeLoose(std::string_view text);
// Lower-cased, then the first letter of every space- or hyphen-separated part capitalised; runs
// of spaces and hyphens stay as they were.
std::string titleCased(std::string_view text);
// "High" at or above min(gate + 0.2, 0.95), else "Good" at or above the gate, else "Low" (also
// for a confidence that is not a number).
std::string confidenceLabel(double confidence, double gate);

}  // namespace talonby::BirdClassifierLabels

template <>
struct std::hash<talonby::BirdClassifierLabels::SpeciesMatch> {
    std::size_t operator()(const talonby::BirdClassifierLabels::SpeciesMatch& m) const noexcept {
        std::size_t h = std::hash<std::string>{}(m.commonName);
        return h ^ (std::hash<std::string>{}(m.scientificName) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    }
};
