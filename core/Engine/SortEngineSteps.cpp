// The two ways a run files an identified shot: the sort step (into its species folder, or
// _Uncertain below the gate) and the find step (into the folder of the target it matches).
#include "Engine/SortEngineRun.h"
#include "Identification/BirdClassifierLabels.h"

namespace talonby {

namespace fs = std::filesystem;

namespace {

// The shot's files after its leader.
std::vector<fs::path> partnersOf(std::vector<fs::path> files) {
    files.erase(files.begin());
    return files;
}

}  // namespace

SortEngine::Step SortEngine::sortStep(Run& run, std::int64_t i, const ShotClassifier::Classification& classified) {
    const RunInput& input = run.input;
    const fs::path& url = input.paths[static_cast<std::size_t>(i)];
    const std::string fileName = url.filename().string();
    const IdentifiedSpecies& species = classified.species;
    const bool low = run.lowConfidence(species);
    const auto frame = static_cast<std::int64_t>(run.frames.size());
    if (input.options.burstInheritance != BurstInheritance::off)
        run.frames.push_back(
            BurstResolver::Frame{sequenceNumber(fileName, i), classified.metadata.captureSecond, species.topK});

    const std::string folder =
        low ? std::string(uncertainFolderName) : BirdClassifierLabels::displayName(species.top.label);
    const bool uncertain = folder == uncertainFolderName;
    // The spreadsheet as it was before this shot's line, so that a shot taken back after its
    // process died takes its line with it.
    Status noted = uncertain ? journal_.spreadsheetSize(i, reviewSpreadsheetSize(input.destination)) : ok();
    auto placed = noted ? filing_.place(url, partnersOf(run.shotFiles(i)), input.destination, folder, input.options,
                                        classified.metadata)
                        : Expected<ShotFiling::Filed>(noted.error());
    if (!placed) {
        if (auto stop = Step::stopFor(placed.error())) return Step{stop, std::nullopt};
        run.failed(placed.error());
        return Step{};
    }
    run.warnings.insert(run.warnings.end(), placed->warnings.begin(), placed->warnings.end());
    if (uncertain) {
        ++run.sort.unidentified;
        ++run.unidentified;
        if (input.options.burstInheritance != BurstInheritance::off) run.uncertainCopies[frame] = placed->copy;
        run.reviewRows.push_back(ReviewPage::Row{placed->copy.filename().string(), species.topK});
        (void)appendReviewRow(input.destination, fileName, species);
    } else {
        ++run.sort.sorted;
        ++run.perSpecies[folder];
    }
    if (low) ++run.sort.lowConfidence;
    return Step{std::nullopt, std::move(*placed)};
}

SortEngine::Step SortEngine::findStep(Run& run, std::int64_t i, const ShotClassifier::Classification& classified) {
    const RunInput& input = run.input;
    const IdentifiedSpecies& species = classified.species;
    const bool low = run.lowConfidence(species);
    const BirdSpecies* target = nullptr;
    if (!low)
        for (const BirdSpecies& candidate : input.targetSpecies)
            if (matches(species, candidate)) {
                target = &candidate;
                break;
            }
    if (!target) {
        ++run.find.scanned;
        if (low) ++run.find.lowConfidence;
        return Step{};
    }
    auto placed = FindFiling::place(filing_, input.paths[static_cast<std::size_t>(i)], partnersOf(run.shotFiles(i)),
                                    input.destination, *target, input.options, classified.metadata);
    if (!placed) {
        if (auto stop = Step::stopFor(placed.error())) return Step{stop, std::nullopt};
        run.failed(placed.error());
        ++run.find.scanned;
        return Step{};
    }
    run.warnings.insert(run.warnings.end(), placed->warnings.begin(), placed->warnings.end());
    ++run.find.matched;
    ++run.find.scanned;
    return Step{std::nullopt, std::move(*placed)};
}

}  // namespace talonby
