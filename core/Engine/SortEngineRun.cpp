// The working state of one run: where it starts from, and what each photograph adds to it.
#include "Engine/SortEngineRun.h"

#include "Files/ShotRemains.h"

#include <algorithm>
#include <chrono>

namespace talonby {

// The counts start from `carried`, but both totals are set from this input's path count. The
// input's own warnings follow the carried ones.
SortEngine::Impl::Run::Run(const RunInput& input, Events& sink, const CarriedState& carried)
    : input(input), sink(sink) {
    total = static_cast<std::int64_t>(input.paths.size());
    // A start index outside 0 ... total is held to that range.
    startIndex = std::clamp<std::int64_t>(input.startIndex, 0, total);
    carriedSeconds = carried.elapsedSeconds;
    gate = ConfidencePolicy::threshold(input.options.confidence);
    sort = carried.sort;
    sort.total = total;
    find = carried.find;
    find.total = total;
    perSpecies = carried.perSpecies;
    unidentified = carried.unidentified;
    warnings = carried.warnings;
    warnings.insert(warnings.end(), input.warnings.begin(), input.warnings.end());
    reviewRows = carried.reviewRows;
    // One before the start index, so a run from 0 that processes nothing reports -1.
    lastProcessedIndex = startIndex - 1;
    grouping = Shots::group(input.paths);
}

std::vector<std::filesystem::path> SortEngine::Impl::Run::shotFiles(std::int64_t i) const {
    // The leader comes first, then its partners in grouping order; a photograph with no partners
    // gives one file.
    std::vector<std::filesystem::path> files{input.paths[static_cast<std::size_t>(i)]};
    if (auto it = grouping.partners.find(i); it != grouping.partners.end())
        for (std::int64_t p : it->second) files.push_back(input.paths[static_cast<std::size_t>(p)]);
    return files;
}

std::vector<std::filesystem::path> SortEngine::Impl::Run::identifiedFiles(std::int64_t i) const {
    std::vector<std::filesystem::path> files = shotFiles(i);
    // Only for the begun shot at `i`: each source file that has a kept copy is replaced by that
    // copy. A relative copy path is taken under the destination.
    if (begunShot && begunShot->index == i)
        for (std::filesystem::path& file : files)
            for (const BegunShot::Copy& c : begunShot->copies)
                if (c.kept && c.from == file) {
                    file = c.to.is_absolute() ? c.to : input.destination / c.to;
                    break;
                }
    ShotRemains::Remains remains = ShotRemains::of(files);
    // When no file remains, all of them are returned, so the failure can name them.
    return remains.there.empty() ? files : remains.there;
}

double SortEngine::Impl::Run::elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() + carriedSeconds;
}

void SortEngine::Impl::Run::processed(std::int64_t i) {
    lastProcessedIndex = i;
    ++sort.processed;
    ++find.processed;
}

void SortEngine::Impl::Run::failed(const Error& error) {
    sink.yield(Prediction{std::nullopt, error.localizedDescription()});
    // The error counts only toward the result of the run's mode, while processed() counts toward
    // both.
    ++(sortMode() ? sort.errors : find.errors);
}

void SortEngine::Impl::Run::failedGone(const Error& error) {
    failed(error);
    warnings.push_back(error.localizedDescription());
}

}  // namespace talonby
