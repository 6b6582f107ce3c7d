#pragma once
// Lets the confident frames near an uncertain one vote on its species. Pure; touches no file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Identification/IdentifiedSpecies.h"

namespace talonby {

struct BurstResolver {
    // One identified photograph.
    struct Frame {
        std::int64_t sequence = 0;                 // trailing digits of the file name, else its index
        std::optional<std::int64_t> second;        // capture time in whole seconds
        std::vector<IdentifiedSpecies::Candidate> candidates;  // most confident first
        bool operator==(const Frame&) const = default;
    };

    enum class Kind { confirmed, corrected };
    static std::string_view text(Kind kind);                    // "confirmed", "corrected"
    static std::optional<Kind> kind(std::string_view text);     // exact case name, else none

    // One promoted frame.
    struct Promotion {
        Kind kind = Kind::confirmed;
        std::int64_t sequence = 0;
        std::string from;            // the frame's own top label
        std::string to;              // the label the neighbours voted for
        double ownConfidence = 0;    // the frame's own confidence for `to`
        std::int64_t corroboratedBy = 0;  // sequence of the most confident voter for `to`
        std::int64_t ownRank = 0;    // 0-based position of `to` among the frame's candidates
        // The frame's position in the list given to resolve, which tells apart frames that share
        // a sequence number (two camera bodies, a counter that rolled over). Not compared by ==.
        std::int64_t frameIndex = -1;
        bool operator==(const Promotion& o) const {
            return kind == o.kind && sequence == o.sequence && from == o.from && to == o.to &&
                   ownConfidence == o.ownConfidence && corroboratedBy == o.corroboratedBy && ownRank == o.ownRank;
        }
    };

    std::int64_t window = 1;
    std::int64_t searchDepth = 1;
    double gate = 0;
    std::int64_t secondsWindow = 1;

    // A frame's sequence: the trailing digits of `fileName` without its extension (ASCII digits,
    // within 64 bits), else `fallback`. A trailing run of other numeric characters gives `fallback`.
    static std::int64_t sequenceNumber(std::string_view fileName, std::int64_t fallback);

    // Integers below 2 become 1; the gate is kept as given.
    BurstResolver(std::int64_t window, std::int64_t secondsWindow, std::int64_t searchDepth, double gate);

    // The promotions of `frames` (given in any order), in the sorted order of their frames.
    std::vector<Promotion> resolve(const std::vector<Frame>& frames) const;
};

}  // namespace talonby
