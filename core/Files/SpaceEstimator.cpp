#include "Files/SpaceEstimator.h"

#include <sys/stat.h>

#include "Util/FolderPath.h"

namespace talonby::SpaceEstimator {

namespace fs = std::filesystem;

std::optional<VolumeInfo> volume(const fs::path& url, const VolumeFacts& facts) {
    fs::path current = FolderPath::canonical(url, FolderPath::Links::kept);
    for (;;) {
        struct stat st;
        if (::stat(current.c_str(), &st) == 0) break;
        fs::path parent = current.parent_path();
        if (parent == current || parent.empty()) return std::nullopt;
        current = std::move(parent);
    }
    auto values = facts.values(current);
    if (!values || !values->identity) return std::nullopt;
    VolumeInfo info;
    info.identity = *values->identity;
    info.name = values->name;
    info.availableBytes = values->importantUsageBytes.value_or(values->availableBytes.value_or(0));
    info.supportsCloning = values->supportsCloning.value_or(false);
    return info;
}

std::optional<SpaceEstimate> estimate(std::int64_t photographBytes, const fs::path& source,
                                      const fs::path& destination, const VolumeFacts& facts) {
    auto from = volume(source, facts);
    if (!from) return std::nullopt;
    auto into = volume(destination, facts);
    if (!into) return std::nullopt;

    SpaceEstimate result;
    result.photographBytes = photographBytes;
    result.availableBytes = into->availableBytes;
    result.destinationVolumeName = into->name;
    result.sourceClones = from->supportsCloning;
    if (from->identity == into->identity && into->supportsCloning) {
        result.requiredBytes = 0;
        result.verdict = SpaceEstimate::Verdict::clones;
        return result;
    }
    result.requiredBytes = photographBytes;
    if (result.availableBytes < result.requiredBytes)
        result.verdict = SpaceEstimate::Verdict::doesNotFit;
    else if (result.availableBytes - result.requiredBytes < SpaceEstimate::tightMargin)
        result.verdict = SpaceEstimate::Verdict::tight;
    else
        result.verdict = SpaceEstimate::Verdict::fits;
    return result;
}

bool willClone(const fs::path& source, const fs::path& destination, const VolumeFacts& facts) {
    auto from = volume(source, facts);
    auto into = volume(destination, facts);
    return from && into && from->identity == into->identity && into->supportsCloning;
}

}  // namespace talonby::SpaceEstimator
