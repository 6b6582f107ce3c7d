// Runs that must end however their photographs misbehave: photographs replaced by FIFOs while
// the run goes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include <gtest/gtest.h>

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
