// Runs that must end as they should however their photographs misbehave: photographs replaced by
// FIFOs while the run goes, a stop while a shot's worker is stuck in a read that does not return,
// and the folder of the photographs going away mid-run.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>

#include <gtest/gtest.h>

#include "Engine/EngineTestSupport.h"
#include "Engine/JobController.h"
#include "Engine/ShotLookahead.h"
#include "Engine/SortEngine.h"
#include "Files/ListedFolder.h"
#include "Identification/BirdClassifierLabels.h"
#include "Media/MediaModule.h"
#include "Run/PausedRun.h"
#include "Util/MachineCores.h"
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
// let go long after the run and the engine have ended, finishes on what it holds; until then the
// classifier runtime's thread count stays as the run set it (changing it under an image the
// runtime is working on can crash the process), and then it comes back.
TEST(SortEngineRunEnds, StopEndsARunWhileAShotsWorkerIsStuck) {
    const ThreadCount inference = classifierThreads();
    const int found = inference.get();
    ASSERT_GE(found, 1);
    const int share = std::max(1, MachineCores::usable() / 2);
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
    EXPECT_EQ(inference.get(), share) << "the thread count changed under the stuck worker";
    release(*hold);
    EXPECT_EQ(identifierGone.wait_for(stuckAfter), std::future_status::ready);
    EXPECT_TRUE(ShotLookahead::waitForLeftWork(stuckAfter));
    EXPECT_EQ(inference.get(), found);
    EXPECT_EQ(filesBelow(input.destination).size(), 3u) << "the stopped run's worker filed something";
}

namespace {

// What the child process of the exit test lets go, and when.
std::shared_ptr<StuckIdentifier::Hold> heldAtExit;

// Lets the stuck worker go as the process exits, and waits for it to finish.
void releaseAtExit() {
    release(*heldAtExit);
    (void)ShotLookahead::waitForLeftWork(stuckAfter);
}

// Stops a run whose next shot's worker is stuck, lets the engine go and exits with status 0,
// the worker still stuck: let go once exit has destroyed what the run made (the handler is
// registered before it was made, so it runs after those destructors), or while exit runs its
// handlers, before it destroys anything. An exit held by a thread it joins ends in SIGALRM, and so
// does a run that never comes to its stop: each is given far more time than it needs, the set-up
// and the run together as much as the exit alone, so a busy machine reaches neither bound.
[[noreturn]] void exitWithAWorkerStuck(bool releasedOnceDestroyed) {
    ::alarm(static_cast<unsigned>(stuckAfter.count()) * 2);
    heldAtExit = std::make_shared<StuckIdentifier::Hold>();
    if (releasedOnceDestroyed) std::atexit(releaseAtExit);
    {
        auto identifier = std::make_shared<StuckIdentifier>(robin, heldAtExit);
        identifier->script(blackbird, only("Turdus_merula", 0.9));
        identifier->script(robin, only("Erithacus_rubecula", 0.9));
        const TempDir dir;  // gone before exit: the worker is past reading its photograph
        SortEngine::RunInput input;
        fs::create_directories(dir / "src");
        for (int k = 0; k < 4; ++k) {
            input.paths.push_back(dir / "src" / ("p" + std::to_string(k) + ".jpg"));
            shell("convert -size " + std::to_string(k == 1 ? robin : blackbird) + "x300 xc:'#557799' '" +
                  input.paths.back().string() + "'");
        }
        input.destination = dir / "dest";
        fs::create_directories(input.destination);
        input.options = SortOptions(CopyMode::keep, false, false, 38);
        SortEngine engine(identifier, std::make_shared<JobController>(), 2);
        auto stream = engine.run(input);
        waitUntilHeld(*heldAtExit);
        engine.cancel(stream->runId());
        if (!Ending(*stream).within(stuckAfter)) std::_Exit(3);
    }
    if (ShotLookahead::waitForLeftWork(0s)) std::_Exit(4);  // the worker is no longer stuck
    if (!releasedOnceDestroyed) std::atexit(releaseAtExit);
    ::alarm(static_cast<unsigned>(stuckAfter.count()));
    std::exit(0);
}

}  // namespace

// The process exits at once while a stopped run's worker is stuck in a read, joining no stuck
// thread, and the worker, whenever it returns, touches nothing that exit has destroyed (under an
// address sanitizer, a use of a destroyed object ends the process with a report).
TEST(SortEngineRunEnds, TheProcessExitsWhileAWorkerIsStuckAndTheWorkerReturningHarmsNothing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (bool releasedOnceDestroyed : {true, false}) {
        SCOPED_TRACE(releasedOnceDestroyed ? "let go once exit has destroyed the run's objects"
                                           : "let go while exit runs its handlers");
        EXPECT_EXIT(exitWithAWorkerStuck(releasedOnceDestroyed), ::testing::ExitedWithCode(0), "");
    }
}

namespace {

constexpr int unsure = 355;  // identified below the gate: filed into _Uncertain
constexpr int held = 357;    // the photograph the run is held at
constexpr int other = 359;   // a photograph of another card

// Every file below `root` (relative path -> its bytes) but the review page, which carries the
// time it was written.
std::map<std::string, std::string> contentsBelow(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const std::string& name : filesBelow(root))
        if (name != "_Uncertain/review.html") out[name] = readText(root / name);
    return out;
}

// The files in which two trees differ (in one only, or with other bytes), each with why.
std::vector<std::string> differences(const fs::path& a, const fs::path& b) {
    const auto left = contentsBelow(a), right = contentsBelow(b);
    std::vector<std::string> out;
    for (const auto& [name, bytes] : left) {
        const auto other = right.find(name);
        if (other == right.end()) out.push_back(name + " (only in " + a.filename().string() + ")");
        else if (other->second != bytes) out.push_back(name + " (other bytes)");
    }
    for (const auto& [name, bytes] : right)
        if (!left.count(name)) out.push_back(name + " (only in " + b.filename().string() + ")");
    return out;
}

// The counts of a finished sort run.
std::vector<std::int64_t> countsOf(const SortResult& r) {
    return {r.sorted, r.unidentified, r.lowConfidence, r.errors, r.processed, r.total};
}

// A way for the folder of a run's photographs, `src`, to go away and come back. `mounted`: it
// is a tmpfs of its own, with a copy of its photographs kept aside. `opens`: what stands at its
// path meanwhile opens as a folder (a stand-in).
struct Departure {
    const char* how;
    bool mounted;
    bool opens;
    std::function<void(const fs::path& src)> away;
    std::function<void(const fs::path& src)> back;
};

fs::path asideOf(const fs::path& src) { return src.parent_path() / "aside"; }

// Copies every file below `from` to the same place below `to`, with its modification time.
void copyAsItIs(const fs::path& from, const fs::path& to) {
    for (const std::string& name : filesBelow(from)) {
        fs::create_directories((to / name).parent_path());
        fs::copy_file(from / name, to / name, fs::copy_options::overwrite_existing);
        fs::last_write_time(to / name, fs::last_write_time(from / name));
    }
}

void mountTmpfs(const fs::path& at) { ASSERT_EQ(::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=64m"), 0); }

}  // namespace

// The folder of a run's photographs goes away under it at photograph 20 (moved away, another
// folder put in its place, a card of other photographs under the same names put there, its volume
// unmounted). That is no fault of the photographs: the run stops, not "completed", saying so, with
// a record; a resume while the folder is away (nothing at its path, or a stand-in) files nothing
// and leaves the destination, its record with it, byte for byte as it was; once the folder is
// back (the unmounted one as a new volume with the same files), the resume files exactly what a
// run that nothing stopped files, byte for byte.
TEST(SortEngineRunEnds, ARunWhoseSourceGoesAwayStopsResumablyAndTheResumeFilesTheRest) {
    const auto putBack = [](const fs::path& src) {
        fs::remove_all(src);
        fs::rename(asideOf(src), src);
    };
    const std::vector<Departure> departures = {
        {"moved away", false, false, [](const fs::path& src) { fs::rename(src, asideOf(src)); },
         [](const fs::path& src) { fs::rename(asideOf(src), src); }},
        {"replaced by another folder", false, true,
         [](const fs::path& src) {
             fs::rename(src, asideOf(src));
             fs::create_directories(src);
         },
         putBack},
        {"replaced by a card of other photographs", false, true,
         [](const fs::path& src) {
             fs::rename(src, asideOf(src));
             for (const std::string& name : filesBelow(asideOf(src))) {
                 makePhoto(src / name, other);
                 fs::last_write_time(src / name, fs::last_write_time(asideOf(src) / name) - 24h);
             }
         },
         putBack},
        // The photographs' volume unmounted as a card pulled out is, its mount point left empty,
        // and put back as a new volume (another device) with the same files.
        {"unmounted", true, true, [](const fs::path& src) { ASSERT_EQ(::umount2(src.c_str(), MNT_DETACH), 0); },
         [](const fs::path& src) {
             mountTmpfs(src);
             copyAsItIs(asideOf(src), src);
         }},
    };
    const auto script = [](ScriptedIdentifier& identifier) {
        identifier.script(blackbird, only("Turdus_merula", 0.9));
        identifier.script(robin, only("Erithacus_rubecula", 0.9));
        identifier.script(unsure, only("Erithacus_rubecula", 0.2));
        identifier.script(held, only("Turdus_merula", 0.8));
    };
    // Thirty photographs of three kinds, some with sidecars, filed under numbered names.
    const auto makeSource = [](const fs::path& src) {
        for (int k = 0; k < 30; ++k) {
            const fs::path photo = src / ("IMG_" + std::to_string(1000 + k) + ".jpg");
            makePhoto(photo, k == 20 ? held : k % 3 == 0 ? blackbird : k % 3 == 1 ? robin : unsure);
            if (k % 5 == 0) std::ofstream(photo.string() + ".xmp") << "<x:xmpmeta/> " << k;
        }
    };
    const auto inputOf = [](const fs::path& src, const fs::path& dest) {
        SortEngine::RunInput input;
        for (const std::string& p : filesBelow(src))
            if (fs::path(p).extension() == ".jpg") input.paths.push_back(src / p);
        input.destination = dest;
        fs::create_directories(dest);
        input.options = SortOptions(CopyMode::keep, true, false, 38);
        return input;
    };

    // The run that nothing stops.
    TempDir reference;
    makeSource(reference / "src");
    SortResult uninterrupted;
    {
        auto identifier = std::make_shared<ScriptedIdentifier>();
        script(*identifier);
        SortEngine engine(identifier, std::make_shared<JobController>(), 2);
        auto events = drain(*engine.run(inputOf(reference / "src", reference / "dest")));
        const auto& finished = std::get<SortEngine::SortFinished>(events.back()).outcome;
        ASSERT_EQ(finished.stopReason, StopReason::completed());
        uninterrupted = finished.result;
    }
    ASSERT_GT(uninterrupted.unidentified, 0);

    for (const Departure& departure : departures) {
        SCOPED_TRACE(departure.how);
        if (departure.mounted && ::geteuid() != 0) {
            std::cout << "[ SKIPPED  ] " << departure.how << ": needs root to mount a tmpfs" << std::endl;
            continue;
        }
        TempDir dir;
        const fs::path src = dir / "src", dest = dir / "dest";
        struct Unmount {
            fs::path at;
            ~Unmount() {
                if (!at.empty())
                    while (::umount2(at.c_str(), MNT_DETACH) == 0) {
                    }
            }
        } unmount;
        if (departure.mounted) {
            fs::create_directories(src);
            mountTmpfs(src);
            unmount.at = src;
        }
        makeSource(src);
        if (departure.mounted) copyAsItIs(src, asideOf(src));

        auto hold = std::make_shared<StuckIdentifier::Hold>();
        auto identifier = std::make_shared<StuckIdentifier>(held, hold);
        script(*identifier);
        SortEngine engine(identifier, std::make_shared<JobController>(), 2);
        const SortEngine::RunInput listed = inputOf(src, dest);
        const auto samples = ListedFolder::sample(listed.paths, 0);
        auto stream = engine.run(listed);
        // Held at photograph 20: the run has filed the twenty before it.
        for (bool at20 = false; !at20;) {
            auto event = stream->next();
            ASSERT_TRUE(event) << "the run ended before photograph 20";
            if (auto* progress = std::get_if<SortEngine::Progress>(&*event)) at20 = progress->update.current == 20;
        }
        waitUntilHeld(*hold);
        departure.away(src);
        release(*hold);
        auto events = drain(*stream);
        ASSERT_FALSE(events.empty());
        const auto& stopped = std::get<SortEngine::SortFinished>(events.back()).outcome;
        EXPECT_EQ(stopped.stopReason.kind, StopReason::Kind::fatalError);
        EXPECT_NE(stopped.stopReason.message.find("\u201Csrc\u201D"), std::string::npos) << stopped.stopReason.message;
        EXPECT_EQ(stopped.lastProcessedIndex, 19);
        EXPECT_EQ(stopped.result.errors, 0) << "the source's absence was counted against photographs";
        auto record = PausedRun::read(dest);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->stoppedAtIndex, 20);
        EXPECT_TRUE(record->sourceMissing);

        {
            // Resumed before the folder is back: refused, nothing filed, the record as it was.
            TempDir before;
            fs::copy(dest, before / "dest", fs::copy_options::recursive);
            const std::string recordBefore = readText(PausedRun::manifestURL(dest));
            auto early = SortEngine::resumeInput(dest, SortOptions());
            ASSERT_TRUE(early);
            auto refused = drain(*engine.run(std::move(*early)));
            const auto& outcome = std::get<SortEngine::SortFinished>(refused.back()).outcome;
            EXPECT_EQ(outcome.stopReason.kind, StopReason::Kind::fatalError);
            // What stands at its path is said: nothing, or a folder that holds none of them.
            const std::string found =
                departure.opens ? "opens but holds none of the photographs the run listed (another card or folder "
                                  "may be in its place)"
                                : "isn't there (it may have been moved, renamed or unplugged)";
            EXPECT_EQ(outcome.stopReason.message, "The folder of the photographs, \u201Csrc\u201D, " + found +
                                                      ", so nothing was filed. Once it is back, the run can be resumed.");
            EXPECT_EQ(outcome.result.errors, 0) << "photographs were counted while the folder was away";
            EXPECT_EQ(differences(dest, before / "dest"), std::vector<std::string>{});
            EXPECT_EQ(readText(PausedRun::manifestURL(dest)), recordBefore);

            // A new run over the photographs as they were listed, started meanwhile: the same.
            SortEngine::RunInput fresh = listed;
            fresh.listed = ListedFolder::of(src, fresh.paths, 0, samples);
            auto again = drain(*engine.run(std::move(fresh)));
            const auto& refusedFresh = std::get<SortEngine::SortFinished>(again.back()).outcome;
            EXPECT_EQ(refusedFresh.stopReason.kind, StopReason::Kind::fatalError);
            EXPECT_EQ(refusedFresh.stopReason.message, "The folder of the photographs, \u201Csrc\u201D, " + found +
                                                           ", so nothing was filed. Once it is back, try again.");
            EXPECT_EQ(refusedFresh.result.processed, 0);
            EXPECT_EQ(differences(dest, before / "dest"), std::vector<std::string>{});
            EXPECT_EQ(readText(PausedRun::manifestURL(dest)), recordBefore);
        }

        departure.back(src);
        auto resumed = SortEngine::resumeInput(dest, SortOptions());
        ASSERT_TRUE(resumed);
        auto rest = drain(*engine.run(std::move(*resumed)));
        const auto& finished = std::get<SortEngine::SortFinished>(rest.back()).outcome;
        EXPECT_EQ(finished.stopReason, StopReason::completed());
        EXPECT_EQ(countsOf(finished.result), countsOf(uninterrupted));
        EXPECT_EQ(differences(dest, reference / "dest"), std::vector<std::string>{}) << "byte for byte";
        EXPECT_FALSE(fs::exists(dest / "_Paused"));
    }
}
