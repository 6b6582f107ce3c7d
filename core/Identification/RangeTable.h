#pragma once
// The regions of range_regions.json: named boxes of latitude and longitude, each with the raw
// classifier labels recorded inside it. The source of the range prior and of the regions the
// user can name.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Identification/ClosedRange.h"
#include "Identification/RangeListPrior.h"
#include "Models/Error.h"
#include "Models/PhotoLocation.h"
#include "Util/ProcessWide.h"

namespace talonby {

class RangeTable {
public:
    struct RegionInfo {
        std::string id;
        std::string name;
        std::vector<std::string> countries;
        ClosedRange latitudes;   // south ... north
        ClosedRange longitudes;  // west ... east
        std::optional<std::string> refines;

        // The centre of the box, absent when it is not a valid location.
        std::optional<PhotoLocation> representativePoint() const;
        bool operator==(const RegionInfo&) const = default;
    };

    // The failures of loading the file. As an Error: domain rangeTable, code = the kind.
    struct LoadError {
        enum class Kind { malformed = 1, notBundled };
        Kind kind;
        std::string text;  // malformed: what is wrong

        std::string localizedDescription() const;
        Error toError() const {
            return Error::of(Error::Domain::rangeTable, static_cast<int>(kind), localizedDescription());
        }
        bool operator==(const LoadError&) const = default;
    };

    // Decodes the file's bytes; fails with LoadError::malformed (as an Error).
    static Expected<RangeTable> fromData(std::string_view data);
    // Reads and decodes a file; fails with the read error, or as fromData.
    static Expected<RangeTable> fromFile(const std::filesystem::path& file);
    // The table of the resource bundle's range_regions.json, absent on any failure.
    static std::optional<RangeTable> bundled();
    // The bundled table read once per process (bundled()), for those who keep it; a test may put
    // a table of its own, or none, in place (ProcessWide::Replacement).
    static ProcessWide<std::optional<RangeTable>>& shared();
    // The range prior of the bundled table, or NoSpeciesPrior on any failure.
    static std::shared_ptr<const SpeciesPrior> bundledPrior(double offRangeWeight,
                                                            std::optional<std::string> restrictedTo);

    std::int64_t version = 0;
    std::string source;
    std::vector<RegionInfo> regions;

    // The first region with this id.
    std::optional<RegionInfo> region(std::string_view id) const;
    // The region's labels; empty for an unknown id.
    std::set<std::string> labels(std::string_view forRegion) const;
    // The prior over every region in file order, or only the region `restrictedTo` (none for an
    // unknown id); the weight is clamped into 0...1.
    RangeListPrior prior(double offRangeWeight, std::optional<std::string> restrictedTo) const;
    // The labels of the file that `modelLabels` does not hold.
    std::set<std::string> labelsUnknownTo(const std::set<std::string>& modelLabels) const;

    bool operator==(const RangeTable&) const = default;

private:
    std::map<std::string, std::set<std::string>> labelsByRegion_;
};

}  // namespace talonby
