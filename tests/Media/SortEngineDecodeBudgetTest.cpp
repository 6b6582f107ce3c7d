// The decode budget across the runs of one engine when a stopped run leaves a worker stuck in a
// read with its share of the budget (a network share that stops answering mid-photograph): the
// stopped run's decodes waiting for their shares give up with it, and a new run decodes at once.
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include "Coding/DecodeBudget.h"
#include "Engine/EngineTestSupport.h"
#include "Engine/JobController.h"
#include "Engine/ShotLookahead.h"
#include "Engine/SortEngine.h"
#include "Identification/BirdClassifierLabels.h"
#include "support/TempDir.h"

using namespace talonby;
using namespace talonby::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr int blackbird = 351;
constexpr int robin = 353;
constexpr int wren = 355;
constexpr std::uint64_t MiB = std::uint64_t{1} << 20;

// How long a run may take before the test takes it to be blocked (and lets it go, failing): far
// beyond what any of these runs needs, so a busy machine never reaches it.
constexpr auto blockedAfter = 60s;

// Identifies robins only once the test lets them go, holding meanwhile the whole decode budget
// for the run it works for: a decode stuck in a read with the share it took for its image. A robin
// takes the budget only once the blackbirds before it (`blackbirdsFirst`) are identified, their
// decodes over: a decode before it that took its share after the robin took all would wait behind
// it, and the run with it. A wren is identified once a robin is stuck, so that the decode after it
// comes after the stuck one. Each wait ends after `blockedAfter`, failing the test.
class StuckDecode : public ScriptedIdentifier {
public:
    explicit StuckDecode(int blackbirdsFirst) : blackbirdsFirst_(blackbirdsFirst) {}
    Expected<IdentifiedSpecies> identify(const Image& image, std::uint32_t orientation,
                                         const IdentificationContext& context) override {
        if (image.width == wren) waitUntilStuck();
        if (image.width == robin) {
            {
                std::unique_lock lock(mutex_);
                EXPECT_TRUE(changed_.wait_for(lock, blockedAfter, [&] { return blackbirds_ >= blackbirdsFirst_; }))
                    << "the blackbirds before the robin were not identified";
            }
            const DecodeBudget& budget = *DecodeBudget::shared().get();
            auto share = DecodeBudget::shared().get()->take(budget.bytes());
            std::unique_lock lock(mutex_);
            entered_ = true;
            changed_.notify_all();
            EXPECT_TRUE(changed_.wait_for(lock, 2 * blockedAfter, [&] { return released_; }))
                << "the test never let the robin go";
        }
        auto identified = ScriptedIdentifier::identify(image, orientation, context);
        if (image.width == blackbird) {
            std::lock_guard lock(mutex_);
            ++blackbirds_;
            changed_.notify_all();
        }
        return identified;
    }
    // Whether a robin is stuck within `blockedAfter`.
    bool waitUntilStuck() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, blockedAfter, [&] { return entered_; });
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }

private:
    const int blackbirdsFirst_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int blackbirds_ = 0;
    bool entered_ = false;
    bool released_ = false;
};

SortEngine::RunInput runOver(const fs::path& dir, const std::vector<int>& widths) {
    SortEngine::RunInput input;
    for (std::size_t k = 0; k < widths.size(); ++k) {
        input.paths.push_back(dir / "src" / ("p" + std::to_string(k) + ".jpg"));
        makePhoto(input.paths.back(), widths[k]);
    }
    input.destination = dir / "dest";
    fs::create_directories(input.destination);
    input.options = SortOptions(CopyMode::keep, false, false, 38);
    return input;
}

}  // namespace

TEST(SortEngineDecodeBudget, AfterStopANewRunDecodesAtOnceBesideAWorkerStuckWithItsShare) {
    auto budget = std::make_shared<DecodeBudget>(64 * MiB);
    const ProcessWide<std::shared_ptr<DecodeBudget>>::Replacement inPlace(DecodeBudget::shared(), budget);
    auto identifier = std::make_shared<StuckDecode>(3);
    identifier->script(blackbird, only("Turdus_merula", 0.9));
    identifier->script(robin, only("Erithacus_rubecula", 0.9));
    SortEngine engine(identifier, std::make_shared<JobController>(), 2);
    TempDir first, second;

    // The first run's fourth photograph is stuck with the whole budget; the sixth, on the other
    // worker, waits for its share.
    auto stream =
        engine.run(runOver(first.path(), {blackbird, blackbird, blackbird, robin, wren, blackbird, blackbird}));
    ASSERT_TRUE(identifier->waitUntilStuck()) << "the robin was not identified";
    for (bool waiting = false; !waiting;) {
        auto event = stream->next();
        ASSERT_TRUE(event) << "the run ended before its fourth photograph";
        if (auto* progress = std::get_if<SortEngine::Progress>(&*event)) waiting = progress->update.current == 3;
    }
    const auto giveUp = std::chrono::steady_clock::now() + blockedAfter;
    while (budget->waiting() == 0 && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(budget->waiting(), 1u) << "the sixth photograph does not wait for its share";
    engine.cancel(stream->runId());
    const Ending firstEnding(*stream);
    EXPECT_TRUE(firstEnding.within(blockedAfter)) << "Stop did not end the run";
    drain(*stream);

    // The run's decode waiting for its share gives up with it; the new run's decodes are served
    // beside the share the stuck worker still holds.
    const auto stopped = std::chrono::steady_clock::now() + blockedAfter;
    while (budget->waiting() > 0 && std::chrono::steady_clock::now() < stopped) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(budget->waiting(), 0u) << "the stopped run's decode still waits for its share";
    auto next = engine.run(runOver(second.path(), {blackbird, blackbird, blackbird}));
    const Ending secondEnding(*next);
    const bool decoded = secondEnding.within(blockedAfter);
    EXPECT_TRUE(decoded) << "the new run waits behind the stuck worker's share";
    if (decoded) {
        auto events = drain(*next);
        ASSERT_FALSE(events.empty());
        const auto& finished = std::get<SortEngine::SortFinished>(events.back()).outcome;
        EXPECT_EQ(finished.stopReason, StopReason::completed());
        EXPECT_EQ(finished.result.sorted, 3);
        EXPECT_EQ(finished.result.errors, 0);
    }
    EXPECT_EQ(budget->leftBehind(), budget->bytes());

    // The stuck read returns: its share comes back, and its result goes to no one.
    identifier->release();
    EXPECT_TRUE(ShotLookahead::waitForLeftWork(blockedAfter));
    if (!decoded) {
        EXPECT_TRUE(secondEnding.within(blockedAfter));
        drain(*next);
    }
    EXPECT_EQ(budget->leftBehind(), 0u);
    EXPECT_EQ(budget->waiting(), 0u);
    const std::string folder = BirdClassifierLabels::displayName("Turdus_merula");
    EXPECT_EQ(filesBelow(first / "dest"),
              (std::vector<std::string>{folder + "/p0.jpg", folder + "/p1.jpg", folder + "/p2.jpg"}));
}
