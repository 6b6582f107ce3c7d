#pragma once
// Whether the copies of the scanned photographs will fit on the destination volume, and the one
// sentence that tells the user.
#include <cstdint>
#include <optional>
#include <string>

namespace talonby {

struct SpaceEstimate {
    enum class Verdict { clones, fits, tight, doesNotFit };

    // A fit that leaves less than this free is tight (decimal, not 2 GiB).
    static constexpr std::int64_t tightMargin = 2'000'000'000;

    std::int64_t photographBytes = 0;  // summed size on disk of the photographs, as given
    std::int64_t requiredBytes = 0;    // 0 when the copies will be clones, else photographBytes
    std::int64_t availableBytes = 0;   // free bytes on the destination's volume
    std::optional<std::string> destinationVolumeName;
    Verdict verdict = Verdict::fits;
    // Whether the source's volume clones files, so that copies made on it share storage with
    // their originals; only then is sorting there offered as costing nothing.
    bool sourceClones = false;

    bool willClone() const { return verdict == Verdict::clones; }
    // requiredBytes - availableBytes, or 0 when that is negative.
    std::int64_t shortfallBytes() const {
        return requiredBytes > availableBytes ? requiredBytes - availableBytes : 0;
    }
    // The sentence for the user.
    std::string advice() const;

    bool operator==(const SpaceEstimate&) const = default;
};

// A byte count in decimal units with one short unit name: "1 byte", "999 bytes", "1 kB",
// "234 kB", "1.2 MB", "3.45 GB", "12 TB" (kB without decimals, MB with one, larger units with
// two; trailing zeros dropped; rounded half up; negative counts keep their sign).
std::string formatByteCount(std::int64_t bytes);

}  // namespace talonby
