// The run loop: set-up, then each photograph from the start index in order.
#include <chrono>
#include <memory>
#include <optional>

#include "Engine/ShotLookahead.h"
#include "Engine/SortEngineRun.h"
#include "Files/ShotRemains.h"
#include "Media/MediaModule.h"
#include "Util/MachineCores.h"
#include "Util/ThreadShare.h"

namespace talonby {

void SortEngine::Impl::runLoop(const RunInput& input, Events& sink) {
    begin(sink.runId());
    const CarriedState carried = carriedInto(input);
    Run run(input, sink, carried);
    filing_.setNumbering(carried.perSpeciesCounter);
    if (!setUp(run)) return;

    std::vector<std::int64_t> leaders;
    for (std::int64_t i = run.startIndex; i < run.total; ++i)
        if (!run.grouping.followers.count(i)) leaders.push_back(i);
    const auto assumedLocation = input.options.assumedLocation;
    // Each worker's images get their share of the processors from the classifier runtime and
    // from the still decoder, when there is anything to identify (a run with nothing left to
    // identify never loads the media libraries). The work holds the shares too, so that a worker
    // still at work when a stopped run has ended keeps them until it is done.
    struct Shares {
        std::optional<ThreadShare> inference;
        std::optional<ThreadShare> decode;
    };
    auto shares = std::make_shared<Shares>();
    if (!leaders.empty()) {
        shares->inference.emplace(classifierThreads(), lookahead_, MachineCores::usable());
        shares->decode.emplace(stillDecoderThreads(), lookahead_, MachineCores::usable());
    }
    // The workers' decodes wait for the decode budget only while the run lasts: on every way out
    // of it, those still waiting give up, and what its work left behind holds no later run back.
    DecodeRun decodes = leaders.empty() ? DecodeRun() : DecodeRun::begin();
    // The work owns what it uses: a worker may still be reading when a stopped run has ended.
    ShotLookahead lookahead(
        [classifier = classifier_, shares, assumedLocation, decodes = decodes.run(),
         previewBelow = run.sortMode() ? std::optional<double>(run.gate) : std::nullopt](const ShotLookahead::Shot& shot) {
            const DecodeRun::During during(decodes);
            // A sort run's shots below the gate go to _Uncertain, where the review page shows them.
            return classifier->classifyShot(shot.files, assumedLocation, previewBelow);
        },
        std::move(leaders), lookahead_, 0, [&run](std::int64_t i) { return run.identifiedFiles(i); });
    run.lookahead = &lookahead;
    // A stop ends the wait for the next shot's identification, however long its worker takes.
    struct Interrupting {
        JobController& controller;
        DecodeRun& decodes;
        ~Interrupting() {
            controller.setInterrupt(nullptr);
            decodes.end();
        }
    } interrupting{*jobController_, decodes};
    jobController_->setInterrupt(lookahead.interrupter());

    for (std::int64_t i = run.startIndex; i < run.total; ++i) {
        if (!jobController_->check()) {
            endByStop(run);
            return;
        }
        const std::string fileName = input.paths[static_cast<std::size_t>(i)].filename().string();
        sink.yield(Progress{ProgressUpdate{i, run.total, fileName, run.perSpecies, run.unidentified}});
        const Mark mark = markOf(run);
        if (run.grouping.followers.count(i)) {  // filed with its shot's leader
            finishPhotograph(run, i, mark, nullptr);
            continue;
        }
        auto taken = lookahead.take(i);
        if (!taken) {  // stopped while the shot was being identified
            endByStop(run);
            return;
        }
        auto& classified = *taken;
        if (!classified) {
            // A photograph that cannot be read because its folder went away is not at fault.
            if (run.claim.lost()) {
                endByLostSource(run, mark);
                return;
            }
            // A shot none of whose files is left fails naming them, whatever its decoder said.
            const std::vector<std::filesystem::path> files = run.shotFiles(i);
            if (ShotRemains::of(run.identifiedFiles(i)).there.empty())
                run.failedGone(noneLeftError(files));
            else
                run.failed(classified.error());
            finishPhotograph(run, i, mark, nullptr);
            continue;
        }
        const IdentifiedSpecies& species = classified->species;
        sink.yield(Prediction{species, run.lowConfidence(species) ? std::optional<std::string>(lowConfidenceNotice)
                                                                  : std::nullopt});
        if (destinationLost(run)) {
            endByLostDestination(run, lostDestinationMessage(input.destination), false);
            return;
        }
        // The record's room grows before the photograph is filed; a volume that has no more to
        // give for it is full.
        if (Status room = keepRecordRoom(run); !room && isOutOfSpace(room.error())) {
            endByFullDestination(run, i);
            return;
        }
        const auto filingStarted = std::chrono::steady_clock::now();
        filing_.attach(&journal_, i);
        Step step = run.sortMode() ? sortStep(run, i, *classified) : findStep(run, i, *classified);
        if (!step.stop) finishPhotograph(run, i, mark, step.filed ? &*step.filed : nullptr);
        run.fileSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - filingStarted).count();
        if (step.stop == Step::Stop::full) {
            endByFullDestination(run, i);
            return;
        }
        if (step.stop == Step::Stop::linkedFolder) {
            endByLostDestination(run, step.message, true);
            return;
        }
        if (step.stop == Step::Stop::sourceLost) {
            endByLostSource(run, mark);
            return;
        }
        if (step.stop == Step::Stop::readOnly || step.stop == Step::Stop::refused) {
            endByLostDestination(run,
                                 step.stop == Step::Stop::readOnly ? readOnlyMessage(input.destination)
                                                                   : refusedMessage(input.destination),
                                 true);
            return;
        }
    }
    endNormally(run);
}

}  // namespace talonby
