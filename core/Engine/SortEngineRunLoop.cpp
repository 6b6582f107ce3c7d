// The run loop: set-up, then each photograph from the start index in order.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "Engine/ShotLookahead.h"
#include "Engine/SortEngineRun.h"
#include "Files/MediaModule.h"
#include "Files/PausedRun.h"
#include "Files/PendingReviewPage.h"
#include "Files/RunJournal.h"
#include "Identification/BirdClassifierLabels.h"
#include "Util/MachineCores.h"
#include "Util/ThreadShare.h"

namespace talonby {

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> shotFiles(const SortEngine::RunInput& input, const Shots::Grouping& grouping, std::int64_t i) {
    std::vector<fs::path> urls{input.paths[static_cast<std::size_t>(i)]};
    if (auto it = grouping.partners.find(i); it != grouping.partners.end())
        for (std::int64_t p : it->second) urls.push_back(input.paths[static_cast<std::size_t>(p)]);
    return urls;
}

}  // namespace

void SortEngine::runLoop(const RunInput& input, Events& sink) {
    begin(sink.runId());
    Run run(input, sink);
    run.total = static_cast<std::int64_t>(input.paths.size());
    // A start index outside 0 ... total is held to that range.
    const std::int64_t startIndex = std::clamp<std::int64_t>(input.startIndex, 0, run.total);
    run.startIndex = startIndex;

    takeCarried(input);
    filing_.startRun();  // folders are listed afresh by every run
    // A run of this destination whose process died is settled before this one writes there; a
    // run that another live process is filing into it refuses to start (below).
    (void)RunJournal::settle(input.destination);
    {
        std::error_code ec;
        run.pausedFolderExisted = fs::exists(input.destination / PausedRun::folderName, ec);
    }
    run.gate = ConfidencePolicy::threshold(input.options.confidence);
    run.sort = carried_.sort;
    run.sort.total = run.total;
    run.find = carried_.find;
    run.find.total = run.total;
    run.perSpecies = carried_.perSpecies;
    run.unidentified = carried_.unidentified;
    run.warnings = carried_.warnings;
    run.lastProcessedIndex = startIndex - 1;
    run.grouping = Shots::group(input.paths);
    if (RunJournal::liveRunIn(input.destination)) {
        endRefused(run, RunJournal::busyError(input.destination));
        return;
    }
    // A review page that an earlier run could not write is written now.
    (void)PendingReviewPage::writeKept(input.destination);
    // The run's photographs stay where they are for it while it goes: no other run sends them to
    // the Trash, and it sends none that another run still needs.
    run.claim = SourceClaim(input.paths);
    filing_.claim(&run.claim);
    if (startIndex < run.total) {
        // The run's account, kept while it goes so that it can be finished if its process dies;
        // without one (a destination that takes no files) the run goes on unrecorded.
        PausedRun record = recordOf(run, startIndex);
        record.carried->elapsedSeconds = carried_.elapsedSeconds;
        auto journal = RunJournal::begin(input.destination, record);
        if (!journal && journal.error().domain == Error::Domain::app &&
            journal.error().code == Error::appDestinationBusy) {
            endRefused(run, journal.error());
            return;
        }
        journal_ = journal ? std::move(*journal) : RunJournal();
        // Room for the paused-run record is set aside before the first copy, so that a run
        // stopped by a completely full destination can still record where it stopped.
        std::uint64_t bytes = 64 * 1024;
        for (std::size_t i = 0; i < input.paths.size(); ++i) bytes += 2 * input.paths.view(i).size() + 16 + 640;
        (void)PausedRun::reserve(input.destination, bytes);
    }
    {
        struct stat st;
        if (::stat(input.destination.c_str(), &st) == 0) run.destinationIdentity = {st.st_dev, st.st_ino};
    }
    {
        std::lock_guard lock(stageMutex_);
        stageTimes_ = StageTimes();
    }
    classifier_.resetStageTimes();

    std::vector<std::int64_t> leaders;
    for (std::int64_t i = startIndex; i < run.total; ++i)
        if (!run.grouping.followers.count(i)) leaders.push_back(i);
    const auto assumedLocation = input.options.assumedLocation;
    // Each worker's images get their share of the processors from the classifier runtime and
    // from the still decoder, when there is anything to identify (a run with nothing left to
    // identify never loads the media libraries).
    std::optional<ThreadShare> inferenceThreads;
    std::optional<ThreadShare> decodeThreads;
    if (!leaders.empty()) {
        inferenceThreads.emplace(classifierThreads(), lookahead_, MachineCores::usable());
        decodeThreads.emplace(stillDecoderThreads(), lookahead_, MachineCores::usable());
    }
    ShotLookahead lookahead(
        [&](std::int64_t i) { return classifier_.classifyShot(shotFiles(input, run.grouping, i), assumedLocation); },
        std::move(leaders), lookahead_);
    run.lookahead = &lookahead;

    for (std::int64_t i = startIndex; i < run.total; ++i) {
        const fs::path& url = input.paths[static_cast<std::size_t>(i)];
        const std::string fileName = url.filename().string();
        if (!jobController_->check()) {
            endByUser(run);
            return;
        }
        sink.yield(Progress{ProgressUpdate{i, run.total, fileName, run.perSpecies, run.unidentified}});
        const Mark mark = markOf(run);
        std::optional<ShotFiling::Filed> filed;

        if (run.grouping.followers.count(i)) {
            ++run.sort.processed;
            ++run.find.processed;
            run.lastProcessedIndex = i;
            finishPhotograph(run, i, mark, nullptr);
            continue;
        }

        auto classified = lookahead.take(i);
        if (!classified) {
            sink.yield(Prediction{std::nullopt, classified.error().localizedDescription()});
            ++(run.sortMode() ? run.sort.errors : run.find.errors);
            ++run.sort.processed;
            ++run.find.processed;
            run.lastProcessedIndex = i;
            finishPhotograph(run, i, mark, nullptr);
            continue;
        }
        const IdentifiedSpecies& species = classified->species;
        const double confidence = species.top.confidence;
        const bool low = confidence < run.gate;
        sink.yield(Prediction{species, low ? std::optional<std::string>(lowConfidenceNotice) : std::nullopt});

        const std::int64_t sequence = sequenceNumber(fileName, i);
        const auto frame = static_cast<std::int64_t>(run.frames.size());
        if (input.options.burstInheritance != BurstInheritance::off)
            run.frames.push_back(BurstResolver::Frame{sequence, classified->metadata.captureSecond, species.topK});

        const auto partners = [&] {
            auto urls = shotFiles(input, run.grouping, i);
            urls.erase(urls.begin());
            return urls;
        }();
        if (destinationLost(run)) {
            endByLostDestination(run, lostDestinationMessage(input.destination), false);
            return;
        }
        const auto filingStarted = std::chrono::steady_clock::now();
        filing_.attach(&journal_, i);
        bool diskFull = false;
        bool readOnly = false;  // the destination became read only
        if (run.sortMode()) {
            const std::string folder = low ? std::string(uncertainFolderName)
                                           : BirdClassifierLabels::displayName(species.top.label);
            const bool uncertain = folder == uncertainFolderName;
            // The spreadsheet as it was before this shot's line, so that a shot taken back after
            // its process died takes its line with it.
            Status noted = uncertain ? journal_.spreadsheetSize(i, reviewSpreadsheetSize(input.destination)) : ok();
            auto placed = noted ? filing_.place(url, partners, input.destination, folder, input.options,
                                                classified->metadata)
                                : Expected<ShotFiling::Filed>(noted.error());
            if (!placed && isOutOfSpace(placed.error())) {
                diskFull = true;
            } else if (!placed && isReadOnly(placed.error())) {
                readOnly = true;
            } else if (!placed) {
                ++run.sort.errors;
                sink.yield(Prediction{std::nullopt, placed.error().localizedDescription()});
                ++run.sort.processed;
                ++run.find.processed;
            } else {
                run.warnings.insert(run.warnings.end(), placed->warnings.begin(), placed->warnings.end());
                if (uncertain) {
                    ++run.sort.unidentified;
                    ++run.unidentified;
                    if (input.options.burstInheritance != BurstInheritance::off)
                        run.uncertainCopies[frame] = placed->copy;
                    reviewRows_.push_back(ReviewPage::Row{placed->copy.filename().string(), species.topK});
                    (void)appendReviewRow(input.destination, fileName, species);
                } else {
                    ++run.sort.sorted;
                    ++run.perSpecies[folder];
                }
                if (low) ++run.sort.lowConfidence;
                ++run.sort.processed;
                ++run.find.processed;
                filed = std::move(*placed);
            }
        } else {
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
            } else if (auto placed = FindFiling::place(filing_, url, partners, input.destination, *target,
                                                       input.options, classified->metadata);
                       !placed && isOutOfSpace(placed.error())) {
                diskFull = true;
            } else if (!placed && isReadOnly(placed.error())) {
                readOnly = true;
            } else if (!placed) {
                ++run.find.errors;
                sink.yield(Prediction{std::nullopt, placed.error().localizedDescription()});
                ++run.find.scanned;
            } else {
                run.warnings.insert(run.warnings.end(), placed->warnings.begin(), placed->warnings.end());
                ++run.find.matched;
                ++run.find.scanned;
                filed = std::move(*placed);
            }
            if (!diskFull && !readOnly) {
                ++run.sort.processed;
                ++run.find.processed;
            }
        }
        if (diskFull) {
            run.fileSeconds +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - filingStarted).count();
            endByFullDestination(run, i);
            return;
        }
        if (readOnly) {
            run.fileSeconds +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - filingStarted).count();
            endByLostDestination(run, readOnlyMessage(input.destination), true);
            return;
        }
        run.lastProcessedIndex = i;
        finishPhotograph(run, i, mark, filed ? &*filed : nullptr);
        run.fileSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - filingStarted).count();
    }
    endNormally(run);
}

}  // namespace talonby
