// Runs that must end however their photographs misbehave: photographs replaced by FIFOs while
// the run goes, and a stop while a shot's worker is stuck in a read that does not return.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include <gtest/gtest.h>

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

// How long a run may take to end before the test takes it to be stuck (and lets it go, failing):
// far beyond what any of these runs needs, so a busy machine never reaches it.
constexpr auto stuckAfter = 60s;

// The end of a run's event stream, to wait for.
struct Ending {
    std::shared_future<void> ended;
    explicit Ending(SortEngine::Events& stream) {
        auto promise = std::make_shared<std::promise<void>>();
        ended = promise->get_future().share();
        stream.onTermination([promise] { promise->set_value(); });
    }
    bool within(std::chrono::seconds limit) const { return ended.wait_for(limit) == std::future_status::ready; }
};

// Lets every reader that waits on the FIFOs go: each is opened for writing and closed, so that
// an open waiting for a writer returns and its reads see the end.
void letReadersGo(const std::vector<fs::path>& fifos) {
    for (const fs::path& fifo : fifos) {
        const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    }
}

}  // namespace

// A sync tool (or a mistaken script) puts FIFOs where the run's last photographs were, after the
// scan: each is refused as unreadable, and the run ends, whether its shots are identified ahead
// on workers or on the run's own thread.
TEST(SortEngineRunEnds, ARunWhoseLastPhotographsBecomeFIFOsMidRunEnds) {
    for (int lookahead : {2, 0}) {
        SCOPED_TRACE("lookahead " + std::to_string(lookahead));
        auto identifier = std::make_shared<ScriptedIdentifier>();
        identifier->script(blackbird, only("Turdus_merula", 0.9));
        SortEngine engine(identifier, std::make_shared<JobController>(), lookahead);
        TempDir dir;
        SortEngine::RunInput input;
        for (int k = 0; k < 12; ++k) {
            input.paths.push_back(dir / "src" / ("p" + std::to_string(k) + ".jpg"));
            makePhoto(input.paths.back(), blackbird);
        }
        input.destination = dir / "dest";
        fs::create_directories(input.destination);
        input.options = SortOptions(CopyMode::keep, false, false, 38);

        // Held at its first identification: the workers hold the first two photographs at most,
        // and no file after them has been opened.
        identifier->gate.hold();
        auto stream = engine.run(input);
        auto first = stream->next();
        ASSERT_TRUE(first && std::holds_alternative<SortEngine::Progress>(*first));
        std::vector<fs::path> fifos;
        for (int k = 9; k < 12; ++k) {
            fifos.push_back(input.paths[static_cast<std::size_t>(k)]);
            fs::remove(fifos.back());
            ASSERT_EQ(::mkfifo(fifos.back().c_str(), 0644), 0);
        }
        identifier->gate.release();

        const Ending ending(*stream);
        EXPECT_TRUE(ending.within(stuckAfter)) << "the run waits on a FIFO";
        while (!ending.within(1s)) letReadersGo(fifos);
        auto events = drain(*stream);
        ASSERT_FALSE(events.empty());
        const auto& finished = std::get<SortEngine::SortFinished>(events.back()).outcome;
        EXPECT_EQ(finished.stopReason, StopReason::completed());
        EXPECT_EQ(finished.result.sorted, 9);
        EXPECT_EQ(finished.result.errors, 3);
        EXPECT_EQ(filesBelow(input.destination).size(), 9u);
    }
}

namespace {

// A stand-in identifier whose identification of a picture of one width waits until the test lets
// it go, as a read of a vanished network share does; it tells when it has begun waiting and when
// the last of its owners has let go of it.
class StuckIdentifier : public ScriptedIdentifier {
public:
    struct Hold {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false;
        bool released = false;
    };

    StuckIdentifier(int heldWidth, std::shared_ptr<Hold> hold, std::shared_ptr<std::promise<void>> gone = nullptr)
        : heldWidth_(heldWidth), hold_(std::move(hold)), gone_(std::move(gone)) {}
    ~StuckIdentifier() override {
        if (gone_) gone_->set_value();
    }

    Expected<IdentifiedSpecies> identify(const Image& image, std::uint32_t orientation,
                                         const IdentificationContext& context) override {
        if (image.width == heldWidth_) {
            std::unique_lock lock(hold_->mutex);
            hold_->entered = true;
            hold_->changed.notify_all();
            hold_->changed.wait(lock, [&] { return hold_->released; });
        }
        return ScriptedIdentifier::identify(image, orientation, context);
    }

private:
    int heldWidth_;
    std::shared_ptr<Hold> hold_;
    std::shared_ptr<std::promise<void>> gone_;
};

void waitUntilHeld(StuckIdentifier::Hold& hold) {
    std::unique_lock lock(hold.mutex);
    hold.changed.wait(lock, [&] { return hold.entered; });
}

void release(StuckIdentifier::Hold& hold) {
    {
        std::lock_guard lock(hold.mutex);
        hold.released = true;
    }
    hold.changed.notify_all();
}

}  // namespace

// Stop ends a run at once while the worker of its next shot is stuck in a read: the run ends as
// stopped with what it filed, and neither it nor the engine waits for that worker. The worker,
// let go long after the run and the engine have ended, finishes on what it holds.
TEST(SortEngineRunEnds, StopEndsARunWhileAShotsWorkerIsStuck) {
    auto hold = std::make_shared<StuckIdentifier::Hold>();
    auto gone = std::make_shared<std::promise<void>>();
    auto identifierGone = gone->get_future();
    auto identifier = std::make_shared<StuckIdentifier>(robin, hold, gone);
    identifier->script(blackbird, only("Turdus_merula", 0.9));
    identifier->script(robin, only("Erithacus_rubecula", 0.9));
    TempDir dir;
    SortEngine::RunInput input;
    for (int k = 0; k < 6; ++k) {
        input.paths.push_back(dir / "src" / ("p" + std::to_string(k) + ".jpg"));
        makePhoto(input.paths.back(), k == 3 ? robin : blackbird);
    }
    input.destination = dir / "dest";
    fs::create_directories(input.destination);
    input.options = SortOptions(CopyMode::keep, false, false, 38);

    auto engine = std::make_unique<SortEngine>(identifier, std::make_shared<JobController>(), 2);
    identifier.reset();
    auto stream = engine->run(input);
    // The run has filed the first three photographs and waits for the fourth, whose worker is
    // stuck.
    for (bool waiting = false; !waiting;) {
        auto event = stream->next();
        ASSERT_TRUE(event) << "the run ended before its fourth photograph";
        if (auto* progress = std::get_if<SortEngine::Progress>(&*event)) waiting = progress->update.current == 3;
    }
    waitUntilHeld(*hold);
    engine->cancel(stream->runId());

    const Ending ending(*stream);
    const bool ended = ending.within(stuckAfter);
    EXPECT_TRUE(ended) << "Stop did not end the run";
    if (!ended) release(*hold);
    auto events = drain(*stream);
    ASSERT_FALSE(events.empty());
    const auto& finished = std::get<SortEngine::SortFinished>(events.back()).outcome;
    EXPECT_EQ(finished.stopReason, StopReason::userCancelled());
    EXPECT_EQ(finished.lastProcessedIndex, 2);
    const std::string folder = BirdClassifierLabels::displayName("Turdus_merula");
    EXPECT_EQ(filesBelow(input.destination),
              (std::vector<std::string>{folder + "/p0.jpg", folder + "/p1.jpg", folder + "/p2.jpg"}));

    // The engine goes (as when the window closes) while the worker is still stuck; the worker,
    // let go afterwards, finishes with the identifier and the files it holds, and then lets go.
    engine.reset();
    EXPECT_FALSE(ShotLookahead::waitForLeftWork(0s)) << "the stuck worker was not left at work";
    release(*hold);
    EXPECT_EQ(identifierGone.wait_for(stuckAfter), std::future_status::ready);
    EXPECT_TRUE(ShotLookahead::waitForLeftWork(stuckAfter));
    EXPECT_EQ(filesBelow(input.destination).size(), 3u) << "the stopped run's worker filed something";
}
