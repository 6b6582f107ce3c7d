// The destination a run files into: one live run at a time, originals another run still needs,
// a destination that becomes read only, refuses writes or goes away mid-run, the review page that
// cannot be written, a continued run with nothing left to file, and a failure thrown through the
// run.
#include <sys/mount.h>

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

#include "Engine/EngineTestSupport.h"
#include "Engine/JobController.h"
#include "Engine/SortEngine.h"
#include "Files/SourceClaim.h"
#include "Run/PausedRun.h"
#include "Run/PendingReviewPage.h"
#include "Run/RunJournal.h"
#include "support/ScopedEnv.h"
#include "support/ScratchVolume.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

using namespace talonby;
using namespace talonby::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr int blackbird = 351;
constexpr int unsure = 352;  // identified below the gate: filed into _Uncertain
constexpr int robin = 353;

// One engine with its own identifier and controller, as one process has.
struct Runner {
    std::shared_ptr<ScriptedIdentifier> identifier = std::make_shared<ScriptedIdentifier>();
    std::shared_ptr<JobController> controller = std::make_shared<JobController>();
    SortEngine engine{identifier, controller, 0};

    Runner() {
        identifier->script(blackbird, only("Turdus_merula", 0.9));
        identifier->script(unsure, only("Turdus_merula", 0.2));
        identifier->script(robin, only("Erithacus_rubecula", 0.9));
    }
};

struct Fixture {
    TempDir dir;
    fs::path src = dir / "src";
    fs::path dest = dir / "dest";
    TempDir data;
    ScopedEnv xdg{"XDG_DATA_HOME", data.path().string()};

    Fixture() { fs::create_directories(dest); }
    SortEngine::RunInput input(int photos, CopyMode mode = CopyMode::keep, int width = blackbird,
                               const fs::path& into = {}) {
        SortEngine::RunInput in;
        for (int k = 0; k < photos; ++k) {
            in.paths.push_back(src / ("p" + std::to_string(k) + ".jpg"));
            if (!fs::exists(in.paths.back())) makePhoto(in.paths.back(), width);
        }
        in.destination = into.empty() ? dest : into;
        in.options = SortOptions(mode, false, false, 38);
        return in;
    }
};

const SortResult& resultOf(const std::vector<SortEngine::Event>& events) {
    return std::get<SortEngine::SortFinished>(events.back()).outcome.result;
}

// Waits for the stream's next progress event: the run is then filing that photograph.
void awaitProgress(SortEngine::Events& stream, std::int64_t index) {
    while (auto e = stream.next())
        if (auto* p = std::get_if<SortEngine::Progress>(&*e); p && p->update.current == index) return;
    FAIL() << "the run ended before photograph " << index;
}

// Holds a run before photograph `index` (paused at its check), once the photographs before it are
// recorded as finished in its journal (a minute without is a failure, far beyond what a busy
// machine takes).
void holdBefore(Runner& runner, SortEngine::Events& stream, const fs::path& dest, std::int64_t index) {
    runner.identifier->gate.hold();
    awaitProgress(stream, 0);
    runner.engine.pause(stream.runId());
    runner.identifier->gate.release();
    for (const auto giveUp = std::chrono::steady_clock::now() + 1min; std::chrono::steady_clock::now() < giveUp;) {
        std::string journal;
        for (const auto& e : fs::directory_iterator(dest / PausedRun::folderName))
            if (e.path().extension() == ".journal") journal = readText(e.path());
        if (journal.find("{\"i\":" + std::to_string(index - 1) + ",\"step\"") != std::string::npos) return;
        std::this_thread::sleep_for(10ms);
    }
    FAIL() << "photograph " << index - 1 << " was never finished";
}

}  // namespace

TEST(SortEngineDestination, ASecondRunIntoADestinationThatALiveRunFillsIsRefused) {
    Fixture f;
    Runner first, second;
    auto in = f.input(3, CopyMode::del);
    first.identifier->gate.hold();
    auto running = first.engine.run(in);
    awaitProgress(*running, 0);  // its journal is locked, its first photograph in hand
    EXPECT_TRUE(RunJournal::liveRunIn(f.dest));

    // A fresh run, and a continued one, of another engine (as of another process).
    for (std::int64_t start : {0, 2}) {
        auto refusedIn = in;
        refusedIn.startIndex = start;
        auto events = drain(*second.engine.run(refusedIn));
        const SortResult& refused = resultOf(events);
        EXPECT_EQ(refused.stopReason, StopReason::fatalError(RunJournal::busyError(f.dest).localizedDescription()));
        EXPECT_EQ(refused.stopReason.message,
                  "Another run is filing photographs into \u201Cdest\u201D at the moment. Sort into it again once "
                  "that run has ended.");
        EXPECT_EQ(refused.sorted, 0);  // it filed nothing
        EXPECT_TRUE(eventsOf<SortEngine::Prediction>(events).empty());
    }
    first.identifier->gate.release();
    const SortResult done = resultOf(drain(*running));
    EXPECT_EQ(done.stopReason, StopReason::completed());
    EXPECT_EQ(done.sorted, 3);
    EXPECT_TRUE(done.warnings.empty());
    // Each photograph once, under its own name; nothing left of either run's account.
    EXPECT_EQ(filesBelow(f.dest), (std::vector<std::string>{"Eurasian Blackbird/p0.jpg", "Eurasian Blackbird/p1.jpg",
                                                            "Eurasian Blackbird/p2.jpg"}));
    EXPECT_FALSE(RunJournal::liveRunIn(f.dest));
    // A run after it goes ahead.
    auto after = f.input(3, CopyMode::keep);
    for (const auto& p : after.paths) makePhoto(p, blackbird);
    EXPECT_EQ(resultOf(drain(*second.engine.run(after))).stopReason, StopReason::completed());
}

TEST(SortEngineDestination, TwoRunsStartedTogetherIntoOneDestinationNeverBothFile) {
    Fixture f;
    for (int round = 0; round < 10; ++round) {
        fs::remove_all(f.dest);
        fs::create_directories(f.dest);
        Runner a, b;
        auto in = f.input(2);
        auto one = a.engine.run(in);
        auto two = b.engine.run(in);
        const SortResult ra = resultOf(drain(*one)), rb = resultOf(drain(*two));
        // Each run either files all of its photographs or is refused before it files any.
        const int completed = (ra.stopReason == StopReason::completed()) + (rb.stopReason == StopReason::completed());
        EXPECT_EQ(filesBelow(f.dest).size(), std::size_t(2 * completed)) << "round " << round;
        for (const SortResult* r : {&ra, &rb}) {
            if (r->stopReason != StopReason::completed()) {
                EXPECT_EQ(r->stopReason.message, RunJournal::busyError(f.dest).localizedDescription());
            }
        }
    }
}

TEST(SortEngineDestination, AnOriginalThatAnotherLiveRunStillNeedsIsNotTrashed) {
    // The same source filed into two destinations at once: the run in delete mode keeps every
    // original while the other run (here a keep-mode one, held at its first photograph) goes on,
    // and says why; once that run has ended, originals go to the Trash as usual.
    Fixture f;
    const fs::path other = f.dir / "other";
    Runner keeping, deleting;
    auto keepIn = f.input(3, CopyMode::keep, blackbird, other);
    fs::create_directories(other);
    keeping.identifier->gate.hold();
    auto held = keeping.engine.run(keepIn);
    awaitProgress(*held, 0);

    auto deleteIn = f.input(3, CopyMode::del);
    const SortResult kept = resultOf(drain(*deleting.engine.run(deleteIn)));
    EXPECT_EQ(kept.stopReason, StopReason::completed());
    EXPECT_EQ(kept.sorted, 3);
    ASSERT_EQ(kept.warnings.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(fs::exists(deleteIn.paths[static_cast<std::size_t>(k)]));
        EXPECT_EQ(kept.warnings[static_cast<std::size_t>(k)],
                  "Kept p" + std::to_string(k) +
                      ".jpg \u2014 couldn't move it to the Trash: Another run is still filing the photographs of "
                      "\u201Csrc\u201D.");
    }
    keeping.identifier->gate.release();
    EXPECT_EQ(resultOf(drain(*held)).sorted, 3);  // every original was still there for it

    fs::remove_all(f.dest);
    fs::create_directories(f.dest);
    const SortResult trashed = resultOf(drain(*deleting.engine.run(deleteIn)));
    EXPECT_TRUE(trashed.warnings.empty());
    for (const auto& p : deleteIn.paths) EXPECT_FALSE(fs::exists(p)) << p;
}

TEST(SortEngineDestination, SourceClaimCoversTheFoldersAroundItsPhotographs) {
    EXPECT_EQ(SourceClaim::commonFolder(PathList{"/a/b/c/x.jpg", "/a/b/d/y.jpg", "/a/b/z.jpg"}), fs::path("/a/b"));
    EXPECT_EQ(SourceClaim::commonFolder(PathList{"/a/bc/x.jpg", "/a/b/y.jpg"}), fs::path("/a"));
    EXPECT_EQ(SourceClaim::commonFolder(PathList{"/a/x.jpg"}), fs::path("/a"));
    EXPECT_EQ(SourceClaim::commonFolder(PathList{"/x.jpg", "/a/y.jpg"}), fs::path("/"));
    EXPECT_EQ(SourceClaim::commonFolder(PathList{}), fs::path());

    TempDir dir;
    fs::create_directories(dir / "card/DCIM/100");
    fs::create_directories(dir / "elsewhere");
    const SourceClaim mine(PathList{dir / "card/DCIM/100/a.jpg", dir / "card/DCIM/b.jpg"});
    EXPECT_EQ(mine.folder(), dir / "card/DCIM");
    EXPECT_FALSE(mine.claimedByAnother(dir / "card/DCIM/100/a.jpg"));  // its own claim does not count
    EXPECT_EQ(SourceClaim().claimedByAnother(dir / "card/DCIM/100/a.jpg"), dir / "card/DCIM");
    EXPECT_FALSE(SourceClaim().claimedByAnother(dir / "elsewhere/c.jpg"));
    {
        // Another run over the card's top folder claims everything below it.
        const SourceClaim wider(PathList{dir / "card/x.jpg", dir / "card/DCIM/100/a.jpg"});
        EXPECT_EQ(mine.claimedByAnother(dir / "card/DCIM/100/a.jpg"), dir / "card");
    }
    EXPECT_FALSE(mine.claimedByAnother(dir / "card/DCIM/100/a.jpg"));
}

TEST(SortEngineDestination, ADestinationMovedAwayMidRunEndsTheRunAndItsAccountGoesWithIt) {
    Fixture f;
    Runner runner;
    auto in = f.input(3);
    auto stream = runner.engine.run(in);
    holdBefore(runner, *stream, f.dest, 1);
    const fs::path moved = f.dir / "moved";
    fs::rename(f.dest, moved);
    fs::create_directories(f.dest);  // another folder in its place
    runner.engine.resume(stream->runId());
    const SortResult ended = resultOf(drain(*stream));
    EXPECT_EQ(ended.stopReason,
              StopReason::fatalError("The destination \u201Cdest\u201D was moved or deleted while the run was filing "
                                     "into it, so the run stopped."));
    EXPECT_TRUE(filesBelow(f.dest).empty());  // nothing made again in the folder now at its path
    EXPECT_EQ(filesBelow(moved / "Eurasian Blackbird"), std::vector<std::string>{"p0.jpg"});
    // The moved folder keeps the run's account: used as a destination, it continues the run.
    auto resumed = SortEngine::resumeInput(moved, in.options);
    ASSERT_TRUE(resumed);
    EXPECT_EQ(resumed->startIndex, 1);
    EXPECT_EQ(resultOf(drain(*runner.engine.run(*resumed))).sorted, 3);
    EXPECT_EQ(filesBelow(moved / "Eurasian Blackbird").size(), 3u);

    // A destination deleted mid-run is not made again either.
    Fixture g;
    auto again = g.input(3);
    auto second = runner.engine.run(again);
    holdBefore(runner, *second, g.dest, 1);
    fs::remove_all(g.dest);
    runner.engine.resume(second->runId());
    EXPECT_EQ(resultOf(drain(*second)).stopReason.kind, StopReason::Kind::fatalError);
    EXPECT_FALSE(fs::exists(g.dest));
}

TEST(SortEngineDestination, AFolderOfTheDestinationTurnedReadOnlyEndsTheRunWithItsRecord) {
    Fixture f;
    Runner runner;
    auto in = f.input(3);
    auto stream = runner.engine.run(in);
    holdBefore(runner, *stream, f.dest, 1);
    // The species folder becomes a read-only volume (the rest of the destination can still be
    // written, as where a card's folder is mounted read only).
    fs::rename(f.dest / "Eurasian Blackbird", f.dir / "filed");
    std::string why;
    auto readOnly = ScratchVolume::tmpfs("1m", &why);
    TALONBY_REQUIRE_VOLUME(readOnly, why);
    fs::create_directories(f.dest / "Eurasian Blackbird");
    ASSERT_EQ(::mount(readOnly->path().c_str(), (f.dest / "Eurasian Blackbird").c_str(), nullptr, MS_BIND, nullptr), 0);
    ASSERT_EQ(::mount(nullptr, (f.dest / "Eurasian Blackbird").c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                      nullptr),
              0);
    runner.engine.resume(stream->runId());
    const auto events = drain(*stream);
    ::umount((f.dest / "Eurasian Blackbird").c_str());
    const SortResult ended = resultOf(events);
    EXPECT_EQ(ended.stopReason,
              StopReason::fatalError("The destination \u201Cdest\u201D has become read only, so the run stopped. "
                                     "Once it can be written again, the run can be resumed."));
    EXPECT_EQ(ended.errors, 0);
    EXPECT_EQ(ended.processed, 1);
    // Its record says where it stopped; its account is gone.
    const auto record = PausedRun::read(f.dest);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->stoppedAtIndex, 1);
    for (const auto& e : fs::directory_iterator(f.dest / PausedRun::folderName))
        EXPECT_EQ(e.path().filename(), PausedRun::fileName);
    fs::remove(f.dest / "Eurasian Blackbird");
    fs::rename(f.dir / "filed", f.dest / "Eurasian Blackbird");
    auto resumed = SortEngine::resumeInput(f.dest, in.options);
    ASSERT_TRUE(resumed);
    EXPECT_EQ(resultOf(drain(*runner.engine.run(*resumed))).sorted, 3);
    EXPECT_EQ(filesBelow(f.dest / "Eurasian Blackbird").size(), 3u);
}

namespace {

// Gives `root` and everything below it to the ordinary user (unprivilegedUser).
void giveToOrdinaryUser(const fs::path& root) {
    ASSERT_EQ(::chown(root.c_str(), unprivilegedUser, unprivilegedUser), 0) << root;
    for (const auto& e : fs::recursive_directory_iterator(root))
        ASSERT_EQ(::lchown(e.path().c_str(), unprivilegedUser, unprivilegedUser), 0) << e.path();
}

// Takes the write permission of `root` (and, with `below`, of everything in it) away, or gives it
// back to its owner; false when a change failed.
bool setWritable(const fs::path& root, bool writable, bool below) {
    const auto change = [&](const fs::path& p) {
        std::error_code ec;
        fs::permissions(p, writable ? fs::perms::owner_write : fs::perms::owner_write | fs::perms::group_write |
                                                                   fs::perms::others_write,
                        writable ? fs::perm_options::add : fs::perm_options::remove, ec);
        return !ec;
    };
    bool done = change(root);
    if (below)
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (!e.is_symlink()) done = change(e.path()) && done;
    return done;
}

}  // namespace

TEST(SortEngineDestination, ADestinationThatStopsTakingWritesStopsTheRunAndItsResumeFilesTheRestOnce) {
    // An ordinary user's run whose destination loses its write permission mid-run (as a sync
    // tool or another account may take it): the whole tree, or only the destination's own
    // folder while the next photograph needs a new species folder in it.
    struct Case {
        const char* what;
        bool wholeTree;
    };
    for (const Case& c : {Case{"the whole tree", true}, Case{"the destination's own folder", false}}) {
        SCOPED_TRACE(c.what);
        Fixture f;
        auto in = f.input(1);
        for (int k = 1; k < 3; ++k) {
            in.paths.push_back(f.src / ("p" + std::to_string(k) + ".jpg"));
            makePhoto(in.paths.back(), robin);
        }
        const fs::path reference = f.dir / "reference";
        fs::create_directories(reference);
        giveToOrdinaryUser(f.dir.path());
        giveToOrdinaryUser(f.data.path());
        ScopedUnprivileged ordinaryUser;
        ASSERT_TRUE(ordinaryUser.active());

        Runner uninterrupted;
        auto whole = in;
        whole.destination = reference;
        ASSERT_EQ(resultOf(drain(*uninterrupted.engine.run(whole))).sorted, 3);

        Runner runner;
        auto stream = runner.engine.run(in);
        holdBefore(runner, *stream, f.dest, 1);  // before the first robin
        ASSERT_TRUE(setWritable(f.dest, false, c.wholeTree));
        runner.engine.resume(stream->runId());
        const SortResult stopped = resultOf(drain(*stream));
        EXPECT_EQ(stopped.stopReason,
                  StopReason::fatalError("This account isn't allowed to write into the destination \u201Cdest\u201D, "
                                         "so the run stopped. Once it can be written again, the run can be resumed."));
        EXPECT_EQ(stopped.sorted, 1);
        EXPECT_EQ(stopped.processed, 1);
        EXPECT_EQ(stopped.errors, 0);

        // The permission is back: the destination continues the run from photograph 1.
        ASSERT_TRUE(setWritable(f.dest, true, true));
        auto resumed = SortEngine::resumeInput(f.dest, in.options);
        ASSERT_TRUE(resumed) << "no paused run to resume";
        EXPECT_EQ(resumed->startIndex, 1);
        Runner later;
        const SortResult done = resultOf(drain(*later.engine.run(*resumed)));
        EXPECT_EQ(done.stopReason, StopReason::completed());
        EXPECT_EQ(done.sorted, 3);
        EXPECT_EQ(done.errors, 0);
        EXPECT_EQ(filesBelow(f.dest), filesBelow(reference));
        EXPECT_FALSE(fs::exists(f.dest / PausedRun::folderName));
    }
}

TEST(SortEngineDestination, AReviewPageThatCannotBeWrittenIsAWarningAndIsWrittenByTheNextRun) {
    Fixture f;
    Runner runner;
    // Something that no page can replace stands where the page goes.
    fs::create_directories(f.dest / "_Uncertain" / "review.html" / "x");
    auto in = f.input(2, CopyMode::keep, unsure);
    const SortResult first = resultOf(drain(*runner.engine.run(in)));
    EXPECT_EQ(first.stopReason, StopReason::completed());
    EXPECT_EQ(first.unidentified, 2);
    EXPECT_EQ(first.warnings, std::vector<std::string>{"The review page couldn't be written: Is a directory."});
    fs::remove_all(f.dest / "_Uncertain" / "review.html");

    // The next run into the destination (here one with nothing uncertain) writes it.
    Runner later;
    fs::create_directories(f.dir / "more");
    SortEngine::RunInput other;
    other.paths.push_back(f.dir / "more" / "b.jpg");
    makePhoto(other.paths[0], blackbird);
    other.destination = f.dest;
    other.options = in.options;
    const SortResult second = resultOf(drain(*later.engine.run(other)));
    EXPECT_TRUE(second.warnings.empty());
    const std::string page = readText(f.dest / "_Uncertain" / "review.html");
    EXPECT_NE(page.find("p0.jpg"), std::string::npos);
    EXPECT_NE(page.find("p1.jpg"), std::string::npos);
    EXPECT_FALSE(fs::exists(f.dest / PausedRun::folderName / PendingReviewPage::fileName));
}

TEST(SortEngineDestination, AReviewPageThatTheFullVolumeCannotTakeIsKeptForTheNextRun) {
    // The volume fills while the run files its last photograph: the copy fits, its page does not.
    std::string why;
    auto volume = ScratchVolume::tmpfs("2m", &why);
    TALONBY_REQUIRE_VOLUME(volume, why);
    Fixture f;
    Runner runner;
    auto in = f.input(2, CopyMode::keep, unsure, *volume / "dest");
    fs::create_directories(in.destination);
    auto stream = runner.engine.run(in);
    holdBefore(runner, *stream, in.destination, 1);
    const fs::path filler = *volume / "filler";
    {
        std::ofstream out(filler, std::ios::binary);
        const std::string block(4096, '\0');
        while (out.write(block.data(), block.size()) && out.flush()) {
        }
    }
    fs::resize_file(filler, fs::file_size(filler) - 3 * 4096);
    runner.engine.resume(stream->runId());
    const SortResult first = resultOf(drain(*stream));
    EXPECT_EQ(first.stopReason, StopReason::completed());
    EXPECT_EQ(first.unidentified, 2);
    EXPECT_EQ(first.warnings, std::vector<std::string>{"The review page couldn't be written: there isn't enough space."});
    EXPECT_FALSE(fs::exists(in.destination / "_Uncertain" / "review.html"));
    EXPECT_TRUE(fs::exists(in.destination / PausedRun::folderName / PendingReviewPage::fileName));

    // Room again: the next run into the destination, of a new process (here one at the end of
    // the same photographs, which carries nothing), writes it.
    fs::remove(filler);
    Runner later;
    auto next = in;
    next.startIndex = 2;
    EXPECT_TRUE(resultOf(drain(*later.engine.run(next))).warnings.empty());
    EXPECT_FALSE(fs::exists(in.destination / PausedRun::folderName / PendingReviewPage::fileName));
    const std::string page = readText(in.destination / "_Uncertain" / "review.html");
    EXPECT_NE(page.find("p0.jpg"), std::string::npos);
    EXPECT_NE(page.find("p1.jpg"), std::string::npos);
}

TEST(SortEngineDestination, AContinuedRunWithNothingLeftCompletesAndClearsItsOwnRecordOnly) {
    Fixture f;
    Runner runner;
    auto in = f.input(2);
    ASSERT_EQ(resultOf(drain(*runner.engine.run(in))).sorted, 2);
    // A record of this run stopped at its end (as a kill just after its last photograph leaves).
    PausedRun record;
    for (const auto& p : in.paths) record.sourcePaths.push_back(p.string());
    record.destination = f.dest.string();
    record.mode = "sort";
    record.gate = 0.5;
    record.burstInheritance = "off";
    record.copyMode = "keep";
    record.totalPhotos = 2;
    record.stoppedAtIndex = 2;
    record.sortedSoFar = 2;
    ASSERT_TRUE(record.write(f.dest));
    auto resumed = SortEngine::resumeInput(f.dest, in.options);
    ASSERT_TRUE(resumed);
    EXPECT_EQ(resultOf(drain(*runner.engine.run(*resumed))).stopReason, StopReason::completed());
    EXPECT_FALSE(PausedRun::read(f.dest));
    EXPECT_EQ(filesBelow(f.dest).size(), 2u);

    // A run at its end over other photographs leaves another run's record where it is.
    ASSERT_TRUE(record.write(f.dest));
    auto otherRun = f.input(1);
    otherRun.startIndex = 1;
    EXPECT_EQ(resultOf(drain(*runner.engine.run(otherRun))).stopReason, StopReason::completed());
    EXPECT_TRUE(PausedRun::read(f.dest));
}

namespace {

// Throws what no decoder or classifier throws: a value that is not a std::exception.
class ThrowingIdentifier : public ScriptedIdentifier {
public:
    using ScriptedIdentifier::identify;
    Expected<IdentifiedSpecies> identify(const Image&, std::uint32_t, const IdentificationContext&) override {
        throw 42;
    }
};

}  // namespace

TEST(SortEngineDestination, AFailureThrownThroughTheRunEndsItWithAFatalErrorAndLeavesItResumable) {
    Fixture f;
    auto identifier = std::make_shared<ThrowingIdentifier>();
    SortEngine engine(identifier, std::make_shared<JobController>(), 0);
    auto in = f.input(2);
    const auto events = drain(*engine.run(in));
    const SortResult& failed = resultOf(events);
    EXPECT_EQ(failed.stopReason,
              StopReason::fatalError("The run stopped because of an unexpected failure (an unknown failure). What "
                                     "it filed is kept, and the run can be resumed."));
    // The engine takes another run, and the destination continues the failed one.
    auto resumed = SortEngine::resumeInput(f.dest, in.options);
    ASSERT_TRUE(resumed);
    EXPECT_EQ(resumed->startIndex, 0);
    Runner runner;
    EXPECT_EQ(resultOf(drain(*runner.engine.run(*resumed))).sorted, 2);
}
