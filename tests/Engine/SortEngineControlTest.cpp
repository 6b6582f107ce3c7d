// Pause, resume and stop addressed to a run by its id, at any moment after the run was asked for.
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

#include "Engine/EngineTestSupport.h"
#include "Engine/JobController.h"
#include "Engine/SortEngine.h"
#include "support/TempDir.h"

using namespace talonby;
using namespace talonby::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr int blackbird = 351;

struct ControlFixture {
    std::shared_ptr<ScriptedIdentifier> identifier = std::make_shared<ScriptedIdentifier>();
    std::shared_ptr<JobController> controller = std::make_shared<JobController>();
    SortEngine engine{identifier, controller, 0};
    TempDir dir;
    fs::path src = dir / "src";
    fs::path dest = dir / "dest";

    ControlFixture() {
        identifier->script(blackbird, only("Turdus_merula", 0.9));
        fs::create_directories(dest);
    }
    SortEngine::RunInput input(int photos) {
        SortEngine::RunInput in;
        for (int k = 0; k < photos; ++k) {
            in.paths.push_back(src / ("p" + std::to_string(k) + ".jpg"));
            if (!fs::exists(in.paths.back())) makePhoto(in.paths.back(), blackbird);
        }
        in.destination = dest;
        in.options = SortOptions(CopyMode::keep, false, false, 38);
        return in;
    }
};

const SortEngine::SortFinished& finishedOf(const std::vector<SortEngine::Event>& events) {
    return std::get<SortEngine::SortFinished>(events.back());
}

}  // namespace

TEST(SortEngineControl, RunsAreNumberedAndStreamsNameTheirRun) {
    ControlFixture f;
    auto in = f.input(1);
    EXPECT_EQ(f.engine.latestRun(), 0u);
    auto first = f.engine.run(in);
    auto second = f.engine.run(in);
    EXPECT_EQ(first->runId(), 1u);
    EXPECT_EQ(second->runId(), 2u);
    EXPECT_EQ(f.engine.latestRun(), 2u);
    drain(*first);
    drain(*second);
}

TEST(SortEngineControl, APauseOrStopSentTheMomentARunIsRequestedTakesEffect) {
    // The run's thread races the request: it may take the request before its first photograph or
    // just after starting it. Either way the run holds (or ends) before its second photograph.
    // The first photograph's identification waits until the request is sent, so that a test thread
    // the machine leaves waiting cannot let the run go further than its first photograph.
    for (int attempt = 0; attempt < 20; ++attempt) {
        ControlFixture f;
        auto in = f.input(3);
        f.identifier->gate.hold();
        auto stream = f.engine.run(in);
        f.engine.pause(stream->runId());
        f.identifier->gate.release();
        std::this_thread::sleep_for(attempt == 0 ? 300ms : 20ms);
        std::vector<SortEngine::Event> before;
        while (auto e = stream->tryNext()) before.push_back(*e);
        EXPECT_TRUE(eventsOf<SortEngine::SortFinished>(before).empty()) << "attempt " << attempt;
        EXPECT_LE(eventsOf<SortEngine::Progress>(before).size(), 1u) << "attempt " << attempt;
        f.engine.resume(stream->runId());
        auto events = drain(*stream);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(finishedOf(events).outcome.stopReason, StopReason::completed());
        EXPECT_EQ(filesBelow(f.dest).size(), 3u);
    }
    for (int attempt = 0; attempt < 20; ++attempt) {
        ControlFixture f;
        auto in = f.input(3);
        f.identifier->gate.hold();
        auto stream = f.engine.run(in);
        f.engine.cancel(stream->runId());
        f.identifier->gate.release();
        auto events = drain(*stream);
        EXPECT_EQ(finishedOf(events).outcome.stopReason, StopReason::userCancelled()) << "attempt " << attempt;
        EXPECT_LE(finishedOf(events).outcome.lastProcessedIndex, 0) << "attempt " << attempt;
        EXPECT_LE(filesBelow(f.dest).size(), 1u);
    }
}

TEST(SortEngineControl, ARequestReachesOnlyTheRunItNames) {
    ControlFixture f;
    auto in = f.input(3);
    f.identifier->gate.hold();
    auto first = f.engine.run(in);
    auto second = f.engine.run(in);  // queued behind the first
    ASSERT_TRUE(first->next());      // the first run is at its first photograph
    // Stopping the queued run leaves the running one alone; it is stopped when its turn comes.
    f.engine.cancel(second->runId());
    f.identifier->gate.release();
    auto firstEvents = drain(*first);
    EXPECT_EQ(finishedOf(firstEvents).outcome.stopReason, StopReason::completed());
    EXPECT_EQ(finishedOf(firstEvents).outcome.result.sorted, 3);
    auto secondEvents = drain(*second);
    ASSERT_EQ(secondEvents.size(), 1u);
    EXPECT_EQ(finishedOf(secondEvents).outcome.stopReason, StopReason::userCancelled());

    // A late answer for an ended run does not reach the next run.
    f.engine.pause(first->runId());
    f.engine.cancel(second->runId());
    auto third = f.engine.run(in);
    auto thirdEvents = drain(*third);
    EXPECT_EQ(finishedOf(thirdEvents).outcome.stopReason, StopReason::completed());
    EXPECT_EQ(finishedOf(thirdEvents).outcome.result.processed, 3);
}
