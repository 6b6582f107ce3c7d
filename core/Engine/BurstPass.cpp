#include "Engine/BurstPass.h"

#include <set>

#include "Identification/BirdClassifierLabels.h"

namespace talonby::BurstPass {

Result run(const std::vector<BurstResolver::Frame>& frames,
           const std::map<std::int64_t, std::filesystem::path>& uncertainCopies, BurstInheritance inheritance,
           double gate, const std::filesystem::path& destination, ShotFiling& filing) {
    Result result;
    if (inheritance == BurstInheritance::off || uncertainCopies.empty()) return result;
    const BurstResolver resolver(2, 4, 3, gate);
    std::set<BurstResolver::Kind> accepted{BurstResolver::Kind::confirmed};
    if (inheritance == BurstInheritance::confirmedAndCorrected) accepted.insert(BurstResolver::Kind::corrected);
    for (const BurstResolver::Promotion& promotion : resolver.resolve(frames)) {
        if (!accepted.count(promotion.kind)) continue;
        auto copy = uncertainCopies.find(promotion.frameIndex);
        if (copy == uncertainCopies.end()) continue;
        const std::string folder = BirdClassifierLabels::displayName(promotion.to);
        const std::string copyName = copy->second.filename().string();
        auto moved = filing.moveOutOfUncertain(copy->second, destination, folder);
        if (!moved) {
            result.warnings.push_back("Could not file " + copyName + " from its burst: " +
                                      moved.error().localizedDescription());
            continue;
        }
        if (*moved) result.promoted.push_back({copyName, folder});
    }
    return result;
}

}  // namespace talonby::BurstPass
