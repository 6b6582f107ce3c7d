// Quitting the application while a run goes or is paused (SortEngine::quit, or the engine going
// with the run) leaves the run as a killed process leaves it: resumable. Its paused-run record
// stays, and the run continued by a new engine files exactly what the run files when nothing
// stops it. Stop leaves no record, and a run that finished nothing leaves the record it continues
// as it was.
#include <gtest/gtest.h>

#include "Engine/EngineTestSupport.h"
#include "Engine/JobController.h"
#include "Engine/KillTestSupport.h"
#include "Engine/SortEngine.h"
#include "Identification/BirdClassifierLabels.h"
#include "Run/PausedRun.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

using namespace talonby;
using namespace talonby::test;
namespace fs = std::filesystem;

namespace {

constexpr int blackbird = 371, robin = 372, unsure = 373, held = 374;
constexpr int photos = 12;
constexpr int heldAt = 5;  // the photograph the test can hold the run at

// The scripted identifier, whose identification of the photograph at heldAt waits while `atHeld`
// holds it.
class HeldIdentifier : public ScriptedIdentifier {
public:
    IdentificationGate atHeld;
    using ScriptedIdentifier::identify;
    Expected<IdentifiedSpecies> identify(const Image& image, std::uint32_t orientation,
                                         const IdentificationContext& context) override {
        if (image.width == held) atHeld.pass();
        return ScriptedIdentifier::identify(image, orientation, context);
    }
};

std::shared_ptr<HeldIdentifier> scripted() {
    auto identifier = std::make_shared<HeldIdentifier>();
    identifier->script(blackbird, only("Turdus_merula", 0.9));
    identifier->script(robin, only("Erithacus_rubecula", 0.9));
    identifier->script(unsure, only("Erithacus_rubecula", 0.2));
    identifier->script(held, only("Turdus_merula", 0.8));
    return identifier;
}

// Twelve photographs of three kinds (a third of them uncertain), filed under numbered names.
SortEngine::RunInput inputIn(const fs::path& dir) {
    SortEngine::RunInput in;
    for (int k = 0; k < photos; ++k) {
        in.paths.push_back(dir / "src" / ("IMG_" + std::to_string(2000 + k) + ".jpg"));
        makePhoto(in.paths.back(), k == heldAt ? held : k % 3 == 0 ? blackbird : k % 3 == 1 ? robin : unsure, true);
    }
    in.destination = dir / "dest";
    fs::create_directories(in.destination);
    in.options = SortOptions(CopyMode::keep, true, false, 38);
    return in;
}

std::vector<std::int64_t> countsOf(const SortResult& r) {
    return {r.sorted, r.unidentified, r.lowConfidence, r.errors, r.processed, r.total};
}

// The destination's files (but its review page, which names the time it was written) and the
// rows of its review page.
struct Filed {
    std::map<std::string, std::string> files;
    std::vector<PageRow> rows;
    bool operator==(const Filed&) const = default;
};
Filed filedIn(const fs::path& destination) { return {kill::files(destination), reviewPageRows(destination)}; }

// Runs `in` until photograph `heldAt` is being identified, then lets `end` end it and the
// identification go; the run's last event.
SortEngine::SortFinished endWhileHeld(SortEngine& engine, HeldIdentifier& identifier,
                                      const SortEngine::RunInput& in,
                                      const std::function<void(SortEngine::RunId)>& end) {
    identifier.atHeld.hold();
    auto stream = engine.run(in);
    for (bool held = false; !held;) {
        auto event = stream->next();
        if (!event) break;
        if (auto* progress = std::get_if<SortEngine::Progress>(&*event)) held = progress->update.current == heldAt;
    }
    end(stream->runId());
    identifier.atHeld.release();
    auto events = drain(*stream);
    return std::get<SortEngine::SortFinished>(events.back());
}

}  // namespace

TEST(SortEngineQuit, AQuitRunIsContinuedByTheNextEngineAsIfNothingHadStoppedIt) {
    TempDir reference;
    SortResult uninterrupted;
    {
        SortEngine engine(scripted(), std::make_shared<JobController>(), 0);
        auto events = drain(*engine.run(inputIn(reference.path())));
        const auto& finished = std::get<SortEngine::SortFinished>(events.back()).outcome;
        ASSERT_EQ(finished.stopReason, StopReason::completed());
        uninterrupted = finished.result;
    }
    ASSERT_GT(uninterrupted.unidentified, 0);
    const Filed expected = filedIn(reference / "dest");

    struct Way {
        const char* how;
        // Ends the run held at photograph heldAt; with `engine` reset, the engine goes with it.
        std::function<void(std::unique_ptr<SortEngine>& engine, SortEngine::RunId run)> end;
    };
    const std::vector<Way> ways = {
        {"quit while it goes", [](auto& engine, SortEngine::RunId run) { engine->quit(run); }},
        {"quit while paused",
         [](auto& engine, SortEngine::RunId run) {
             engine->pause(run);
             engine->quit(run);
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.how);
        TempDir dir;
        const SortEngine::RunInput in = inputIn(dir.path());
        auto identifier = scripted();
        auto engine = std::make_unique<SortEngine>(identifier, std::make_shared<JobController>(), 0);
        const auto ended =
            endWhileHeld(*engine, *identifier, in, [&](SortEngine::RunId run) { way.end(engine, run); });
        EXPECT_EQ(ended.outcome.stopReason, StopReason::userCancelled());
        const auto record = PausedRun::read(in.destination);
        ASSERT_TRUE(record) << "quitting lost the run";
        EXPECT_EQ(record->stoppedAtIndex, ended.outcome.lastProcessedIndex + 1);
        EXPECT_GE(record->stoppedAtIndex, heldAt);
        EXPECT_EQ(record->reason, PausedRun::Reason::userCancelled);
        EXPECT_FALSE(record->interrupted);
        EXPECT_FALSE(record->sourceSamples.empty());

        // The next launch: a new engine continues the run from its record.
        engine = std::make_unique<SortEngine>(scripted(), std::make_shared<JobController>(), 2);
        auto resumed = SortEngine::resumeInput(in.destination, SortOptions());
        ASSERT_TRUE(resumed);
        auto events = drain(*engine->run(std::move(*resumed)));
        const auto& finished = std::get<SortEngine::SortFinished>(events.back()).outcome;
        EXPECT_EQ(finished.stopReason, StopReason::completed());
        EXPECT_EQ(countsOf(finished.result), countsOf(uninterrupted));
        EXPECT_EQ(filedIn(in.destination), expected) << "every photograph once, under the names it would have";
        EXPECT_FALSE(fs::exists(in.destination / "_Paused"));
    }
}

// The engine destroyed while its run is paused (the application ending) leaves the run as quit
// does.
TEST(SortEngineQuit, AnEngineThatGoesWithItsRunLeavesItResumable) {
    TempDir dir;
    const SortEngine::RunInput in = inputIn(dir.path());
    auto identifier = scripted();
    auto engine = std::make_unique<SortEngine>(identifier, std::make_shared<JobController>(), 0);
    identifier->atHeld.hold();
    auto stream = engine->run(in);
    for (bool held = false; !held;) {
        auto event = stream->next();
        ASSERT_TRUE(event);
        if (auto* progress = std::get_if<SortEngine::Progress>(&*event)) held = progress->update.current == heldAt;
    }
    engine->pause(stream->runId());
    identifier->atHeld.release();
    engine.reset();  // the run, parked before its next photograph, is ended and waited for
    const auto events = drain(*stream);
    ASSERT_FALSE(events.empty());
    const auto& finished = std::get<SortEngine::SortFinished>(events.back()).outcome;
    EXPECT_EQ(finished.lastProcessedIndex, heldAt);
    const auto record = PausedRun::read(in.destination);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->stoppedAtIndex, heldAt + 1);
}

// Stop is the user's: it leaves no record. A run quit before it finished a photograph leaves none
// of its own either, and the record a resume continues stays byte for byte as it was.
TEST(SortEngineQuit, StopAndARunThatFinishedNothingLeaveNoRecordOfTheirOwn) {
    TempDir dir;
    SortEngine::RunInput in = inputIn(dir.path());
    auto identifier = scripted();
    SortEngine engine(identifier, std::make_shared<JobController>(), 0);

    endWhileHeld(engine, *identifier, in, [&](SortEngine::RunId run) { engine.cancel(run); });
    EXPECT_FALSE(PausedRun::read(in.destination)) << "Stop wrote a record";

    // Quit at once: nothing finished, nothing recorded.
    fs::remove_all(in.destination);
    fs::create_directories(in.destination);
    auto first = engine.run(in);
    engine.quit(first->runId());
    auto events = drain(*first);
    EXPECT_EQ(std::get<SortEngine::SortFinished>(events.back()).outcome.lastProcessedIndex, -1);
    EXPECT_FALSE(fs::exists(in.destination / "_Paused"));

    // A run quit at photograph heldAt, then its resume quit before it finished one.
    endWhileHeld(engine, *identifier, in, [&](SortEngine::RunId run) { engine.quit(run); });
    const std::string written = readText(PausedRun::manifestURL(in.destination));
    ASSERT_FALSE(written.empty());
    auto resumed = SortEngine::resumeInput(in.destination, SortOptions());
    ASSERT_TRUE(resumed);
    auto again = engine.run(std::move(*resumed));
    engine.quit(again->runId());
    drain(*again);
    EXPECT_EQ(readText(PausedRun::manifestURL(in.destination)), written);
}

// A run that sends its originals to the Trash, paused and quit on the partner of a shot it has
// just filed (a RAW's JPEG, whose original went to the Trash with the RAW's): its record stops at
// that partner, and the resume, with nothing of the card left to file, runs to the end instead of
// taking the emptied card for another one.
TEST(SortEngineQuit, ARunQuitOnThePartnerOfAShotItFiledResumesToTheEnd) {
    TempDir dir, data;
    ScopedEnv dataHome("XDG_DATA_HOME", data.path().string());
    SortEngine::RunInput in;
    in.paths = {dir / "src/IMG_1.jpg", dir / "src/IMG_2.CR3", dir / "src/IMG_2.jpg"};
    makePhoto(in.paths[0], blackbird, true);
    writeFile(dir / "src", "IMG_2.CR3", std::string(3000, 'r'));
    makePhoto(in.paths[2], held, true);
    in.destination = dir / "dest";
    fs::create_directories(in.destination);
    in.options = SortOptions(CopyMode::del, false, false, 38);

    auto identifier = scripted();
    auto engine = std::make_unique<SortEngine>(identifier, std::make_shared<JobController>(), 0);
    identifier->atHeld.hold();
    auto stream = engine->run(in);
    for (bool atShot = false; !atShot;) {
        auto event = stream->next();
        ASSERT_TRUE(event);
        if (auto* progress = std::get_if<SortEngine::Progress>(&*event)) atShot = progress->update.current == 1;
    }
    engine->pause(stream->runId());
    identifier->atHeld.release();
    engine.reset();  // the run, parked before the shot's JPEG, is quit
    const auto events = drain(*stream);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(std::get<SortEngine::SortFinished>(events.back()).outcome.lastProcessedIndex, 1);
    const auto record = PausedRun::read(in.destination);
    ASSERT_TRUE(record);
    ASSERT_EQ(record->stoppedAtIndex, 2);
    EXPECT_EQ(filesBelow(dir / "src"), std::vector<std::string>{}) << "the shot's originals are in the Trash";

    engine = std::make_unique<SortEngine>(scripted(), std::make_shared<JobController>(), 0);
    auto resumed = SortEngine::resumeInput(in.destination, SortOptions());
    ASSERT_TRUE(resumed);
    const auto after = drain(*engine->run(std::move(*resumed)));
    const auto& finished = std::get<SortEngine::SortFinished>(after.back()).outcome;
    EXPECT_EQ(finished.stopReason, StopReason::completed());
    EXPECT_EQ(countsOf(finished.result), (std::vector<std::int64_t>{2, 0, 0, 0, 3, 3}));
    EXPECT_FALSE(fs::exists(in.destination / "_Paused")) << "the record stays";
    const std::string folder = BirdClassifierLabels::displayName("Turdus_merula");
    EXPECT_EQ(filesBelow(in.destination),
              (std::vector<std::string>{folder + "/IMG_1.jpg", folder + "/IMG_2.CR3", folder + "/IMG_2.jpg"}));
    EXPECT_EQ(filesBelow(data / "Trash/files"), (std::vector<std::string>{"IMG_1.jpg", "IMG_2.CR3", "IMG_2.jpg"}));
}
