#pragma once
// The places of places.json: a typed place name (a state, a country, a city) to the id of a
// range-table region.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Util/ProcessWide.h"

namespace talonby {

struct PlaceGazetteer {
    struct Place {
        std::string name;
        std::vector<std::string> aliases;
        double latitude = 0;
        double longitude = 0;
        std::string regionID;

        const std::string& id() const { return name; }
        bool operator==(const Place&) const = default;
    };

    std::vector<Place> places;  // file order

    // The gazetteer of the bytes of a places.json, absent when the file is not a JSON object whose
    // "places" is an array of objects, or when no entry has a valid name, latitude, longitude and
    // regionID (entries without them are skipped).
    static std::optional<PlaceGazetteer> fromData(std::string_view data);
    // The gazetteer of the resource bundle's places.json, absent on any failure.
    static std::optional<PlaceGazetteer> bundled();
    // The bundled gazetteer read once per process (bundled()), for those who keep it; a test may
    // put one of its own, or none, in place (ProcessWide::Replacement).
    static ProcessWide<std::optional<PlaceGazetteer>>& shared();

    // The place the query names: exact name, exact alias, unique prefix, then the nearest name
    // within 1 edit (2 for a query of 6 characters or more). Absent when too short (under 2
    // characters), ambiguous or not near enough.
    std::optional<Place> match(std::string_view query) const;
    // Places whose name or an alias contains the query, those whose name starts with it first.
    std::vector<Place> suggestions(std::string_view query, std::int64_t limit) const;

    // Case and diacritics folded, "&" made "and", split at every character that is not a letter,
    // mark or number, and the pieces joined with single spaces.
    static std::string normalise(std::string_view text);
    // The Levenshtein distance in user-perceived characters, or a value above `max` when the
    // texts are farther apart than `max`.
    static std::int64_t editDistance(std::string_view a, std::string_view b, std::int64_t max);

    bool operator==(const PlaceGazetteer&) const = default;
};

}  // namespace talonby
