// Continuing a run that a full destination stopped, by an engine that did not run it (as after
// the application restarted): the record's own photographs from its stop index, and the state
// the stopped run carried.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include "Engine/EngineTestSupport.h"
#include "Engine/JobController.h"
#include "Engine/SortEngine.h"
#include "Engine/FilingSupport.h"
#include "Run/PausedRun.h"
#include "Identification/BirdClassifierLabels.h"
#include "support/ScopedEnv.h"
#include "support/ScratchVolume.h"
#include "support/TempDir.h"

using namespace talonby;
using namespace talonby::test;
namespace fs = std::filesystem;

namespace {

// Picture widths the scripted identifier answers by: a blackbird at 0.9, and a heron split 0.3 and
// 0.2, which falls below the gate of every run in this file and so lands in _Uncertain.
constexpr int blackbird = 331, heronLow = 332;

// Each Engine is a fresh SortEngine with its own identifier, so a second one holds nothing in
// memory from the first, as after the application restarted; anything the resume knows must come
// from the destination's record.
struct Engine {
    std::shared_ptr<ScriptedIdentifier> identifier = std::make_shared<ScriptedIdentifier>();
    std::unique_ptr<SortEngine> engine;
    Engine() {
        identifier->script(blackbird, only("Turdus_merula", 0.9));
        identifier->script(heronLow, {{"Ardea_cinerea", 0.3}, {"Ardea_purpurea", 0.2}});
        engine = std::make_unique<SortEngine>(identifier, std::make_shared<JobController>(), 2);
    }
};

// Noisy photographs, every third one uncertain.
std::vector<fs::path> makeSource(const fs::path& src, int n) {
    // With n = 9 the names run IMG_1000, IMG_1007 … IMG_1056, and k = 1, 4 and 7 get the heron,
    // giving 3 uncertain photographs and 6 blackbirds, the counts the tests below expect.
    std::vector<fs::path> paths;
    for (int k = 0; k < n; ++k) {
        paths.push_back(src / ("IMG_" + std::to_string(1000 + k * 7) + ".jpg"));
        makePhoto(paths.back(), k % 3 == 1 ? heronLow : blackbird, true);
    }
    return paths;
}

// Every sort run here ends with a SortFinished event; std::get throws if the last event is of
// another kind, so a find run must use get_if as the find test does.
SortEngine::SortFinished finished(const std::vector<SortEngine::Event>& events) {
    return std::get<SortEngine::SortFinished>(events.back());
}

}  // namespace

TEST(SortEngineResume, ANewEngineContinuesTheRecordedRunWithItsTotalsRowsAndNumbering) {
    std::string why;
    // A 1500k tmpfs holds only a few of the noisy photographs, so the first run stops as a full
    // destination; TALONBY_REQUIRE_VOLUME ends the test with `why` when the volume cannot be made.
    auto volume = ScratchVolume::tmpfs("1500k", &why);
    TALONBY_REQUIRE_VOLUME(volume, why);
    TempDir dir;
    const int n = 9;
    SortEngine::RunInput in;
    in.paths = makeSource(dir / "src", n);
    in.destination = volume->path();
    in.options = SortOptions(CopyMode::keep, true, false, 24);  // "probable"
    std::int64_t at = 0;
    {
        Engine first;
        auto events = drain(*first.engine->run(in));
        ASSERT_EQ(finished(events).outcome.stopReason, StopReason::diskFull());
        // The stop index is one past the last photograph processed, and the resume must start from
        // exactly there.
        at = std::get<SortEngine::SortFinished>(events.back()).outcome.lastProcessedIndex + 1;
        ASSERT_GE(at, 3) << "the volume should hold a few photographs";
    }
    // Growing the volume in place keeps the stopped run's files and record, so the second engine
    // has room to finish.
    ASSERT_EQ(::mount(nullptr, volume->path().c_str(), nullptr, MS_REMOUNT, "size=16m"), 0);

    // A new engine; the options it is given differ from the record's in every field it holds.
    Engine second;
    // del against keep, no rename against rename, date subfolders on against off, 90 against 24:
    // every field differs, so each of the four checks below proves the record's value won.
    SortOptions current(CopyMode::del, false, true, 90);
    auto resumed = SortEngine::resumeInput(volume->path(), current);
    ASSERT_TRUE(resumed);
    EXPECT_EQ(resumed->paths, in.paths);
    EXPECT_EQ(resumed->startIndex, at);
    EXPECT_EQ(resumed->options.mode, CopyMode::keep);
    EXPECT_TRUE(resumed->options.rename);
    EXPECT_FALSE(resumed->options.dateSubfolders);
    EXPECT_EQ(resumed->options.confidence, 24);
    auto events = drain(*second.engine->run(*resumed));
    const auto result = finished(events).outcome.result;
    EXPECT_EQ(finished(events).outcome.stopReason, StopReason::completed());
    // Counts span both runs: all 9 processed, the 3 herons unidentified and the 6 blackbirds in
    // their folder, as one run never stopped would give.
    EXPECT_EQ(result.processed, n);
    EXPECT_EQ(result.sorted + result.unidentified, n);
    EXPECT_EQ(result.unidentified, 3);
    const std::string folder = BirdClassifierLabels::displayName("Turdus_merula");
    EXPECT_EQ(result.perSpecies.at(folder), 6);
    // The first progress event continues the stopped run's counts.
    auto progress = eventsOf<SortEngine::Progress>(events);
    ASSERT_FALSE(progress.empty());
    // The resumed run's first progress starts at the stop index with the stopped run's species
    // count already in it, not at zero.
    EXPECT_EQ(progress[0].update.current, at);
    EXPECT_GT(progress[0].update.perSpecies.at(folder), 0);

    // Every photograph once; renamed copies numbered on from the stopped run without a clash.
    auto filed = filesBelow(volume->path() / folder);
    EXPECT_EQ(filed.size(), 6u);
    // A clash between the two runs' renamed copies would add a _1 suffix; its absence shows the
    // numbering carried on.
    for (const auto& f : filed) EXPECT_EQ(f.find("_1.jpg"), std::string::npos) << f;
    // The 3 heron photographs plus review.csv and review.html.
    EXPECT_EQ(filesBelow(volume->path() / "_Uncertain").size(), 3u + 2u);  // and review.csv, review.html
    // The review page lists every photograph in _Uncertain.
    const std::string page = readText(volume->path() / "_Uncertain/review.html");
    for (const auto& f : filesBelow(volume->path() / "_Uncertain")) {
        if (!f.ends_with(".jpg")) continue;
        EXPECT_NE(page.find(f), std::string::npos) << f;
    }
    EXPECT_EQ(reviewPageRows(volume->path()).size(), 3u);
    EXPECT_FALSE(PausedRun::read(volume->path()));
}

TEST(SortEngineResume, AFindRunStoppedByAFullDestinationEndsWithTheCountsOfARunNeverStopped) {
    std::string why;
    auto volume = ScratchVolume::tmpfs("1200k", &why);
    TALONBY_REQUIRE_VOLUME(volume, why);
    TempDir dir;
    constexpr int unscripted = 333;
    // Matches, photographs below the gate and one that cannot be identified, spread over the run.
    SortEngine::RunInput in;
    in.mode = AppMode::find;
    // Of the 9, k = 1, 4 and 7 are herons below the gate, k = 5 has no script and fails
    // identification, and k = 0, 2, 3, 6 and 8 are blackbirds: hence 5 matched, 3 low confidence,
    // 1 error and 8 scanned (9 less the error).
    for (int k = 0; k < 9; ++k) {
        in.paths.push_back(dir / "src" / ("IMG_" + std::to_string(1000 + k) + ".jpg"));
        makePhoto(in.paths.back(), k % 3 == 1 ? heronLow : k == 5 ? unscripted : blackbird, true);
    }
    in.destination = volume->path();
    in.options = SortOptions(CopyMode::keep, false, false, 38);
    in.targetSpecies = {{"", "Turdus merula"}};
    {
        Engine first;
        auto events = drain(*first.engine->run(in));
        const auto* stopped = std::get_if<SortEngine::FindFinished>(&events.back());
        ASSERT_TRUE(stopped);
        ASSERT_EQ(stopped->outcome.stopReason, StopReason::diskFull());
        const std::int64_t at = stopped->outcome.lastProcessedIndex + 1;
        ASSERT_GT(at, 0);
        ASSERT_LT(at, 9);
        // A find run's processed count stops with the run, so the resume's total of 9 must add to
        // it, not repeat it.
        EXPECT_EQ(stopped->outcome.result.processed, at);
    }
    ASSERT_EQ(::mount(nullptr, volume->path().c_str(), nullptr, MS_REMOUNT, "size=16m"), 0);

    Engine second;
    auto resumed = SortEngine::resumeInput(volume->path(), in.options, in.targetSpecies);
    ASSERT_TRUE(resumed);
    EXPECT_EQ(resumed->mode, AppMode::find);
    auto events = drain(*second.engine->run(*resumed));
    const auto* done = std::get_if<SortEngine::FindFinished>(&events.back());
    ASSERT_TRUE(done);
    EXPECT_EQ(done->outcome.stopReason, StopReason::completed());
    EXPECT_EQ(done->outcome.lastProcessedIndex, 8);
    const FindResult& result = done->outcome.result;
    EXPECT_EQ(result.matched, 5);
    EXPECT_EQ(result.scanned, 8);
    EXPECT_EQ(result.lowConfidence, 3);
    EXPECT_EQ(result.errors, 1);
    EXPECT_EQ(result.processed, 9);
    EXPECT_EQ(result.total, 9);
    EXPECT_EQ(filesBelow(volume->path() / "Turdus merula").size(), 5u);
    EXPECT_FALSE(PausedRun::read(volume->path()));
}

TEST(SortEngineResume, ADeleteModeResumeFilesTheRecordsOwnListAndCountsMissingPhotographsAsErrors) {
    std::string why;
    auto volume = ScratchVolume::tmpfs("1500k", &why);
    TALONBY_REQUIRE_VOLUME(volume, why);
    TempDir dir;
    // Delete mode sends originals to the Trash, so the Trash goes to a temporary data home rather
    // than the user's.
    ScopedEnv dataHome("XDG_DATA_HOME", (dir / "data").string());
    const int n = 9;
    SortEngine::RunInput in;
    in.paths = makeSource(dir / "src", n);
    in.destination = volume->path();
    in.options = SortOptions(CopyMode::del, false, false, 38);
    Engine first;
    auto events = drain(*first.engine->run(in));
    ASSERT_EQ(finished(events).outcome.stopReason, StopReason::diskFull());
    const std::int64_t at = finished(events).outcome.lastProcessedIndex + 1;
    // Some photographs must be left for the resume, including the last one, which is removed
    // below.
    ASSERT_GE(at, 2);
    ASSERT_LE(at, n - 2);
    // The filed originals went to the Trash, so a new scan holds fewer photographs than the run.
    for (std::int64_t k = 0; k < at; ++k) EXPECT_FALSE(fs::exists(in.paths[k]));
    ASSERT_EQ(::mount(nullptr, volume->path().c_str(), nullptr, MS_REMOUNT, "size=16m"), 0);
    // The record still lists this photograph, so the resume must count its absence as one error
    // rather than drop it from the run.
    fs::remove(in.paths[n - 1]);  // one photograph of the list is gone meanwhile

    Engine second;
    auto resumed = SortEngine::resumeInput(volume->path(), SortOptions());
    ASSERT_TRUE(resumed);
    events = drain(*second.engine->run(*resumed));
    const auto result = finished(events).outcome.result;
    EXPECT_EQ(finished(events).outcome.stopReason, StopReason::completed());
    EXPECT_EQ(result.processed, n);
    EXPECT_EQ(result.errors, 1);
    EXPECT_EQ(result.sorted + result.unidentified, n - 1);
    // The filed originals went to the Trash and the last was removed, so no source path remains.
    for (const auto& p : in.paths) EXPECT_FALSE(fs::exists(p)) << p;  // nothing left unsorted
    std::size_t copies = 0;
    for (const auto& f : filesBelow(volume->path()))
        if (f.ends_with(".jpg")) ++copies;
    // One copy for each of the 8 photographs that still existed; review.html and review.csv do not
    // end in .jpg.
    EXPECT_EQ(copies, static_cast<std::size_t>(n - 1));
}

TEST(SortEngineResume, AStartIndexAtOrPastTheEndFilesNothingAndClearsTheRunsOwnRecord) {
    TempDir dir;
    // A one-photograph record already stopped at index 1, its end.
    PausedRun record;
    record.pausedAt = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    record.sourcePaths = {(dir / "src/a.jpg").string()};
    record.destination = (dir / "dest").string();
    record.mode = "sort";
    record.gate = 0.5375;
    record.burstInheritance = "off";
    record.copyMode = "keep";
    record.totalPhotos = 1;
    record.stoppedAtIndex = 1;
    Engine e;
    // Each start at or past the end yields only the finishing event; the record is written again
    // each time because the run clears it.
    for (std::int64_t start : {1, 5}) {
        ASSERT_TRUE(record.write(dir / "dest"));
        auto resumed = SortEngine::resumeInput(dir / "dest", SortOptions());
        ASSERT_TRUE(resumed);
        resumed->startIndex = start;
        auto events = drain(*e.engine->run(*resumed));
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(finished(events).outcome.stopReason, StopReason::completed());
        EXPECT_FALSE(PausedRun::read(dir / "dest"));  // the run it continued is complete
    }
    // Neither start filed anything, not even a review page.
    EXPECT_TRUE(filesBelow(dir / "dest/_Uncertain").empty());
}

TEST(SortEngineResume, CarriedStateNeverReachesAnotherDestinationOrAFreshRun) {
    TempDir dir;
    Engine e;
    SortEngine::RunInput in;
    in.paths = makeSource(dir / "src", 3);
    in.destination = dir / "one";
    // Renaming on; of the 3 photographs k = 1 is a heron, giving the one review row checked below.
    in.options = SortOptions(CopyMode::keep, true, false, 38);
    drain(*e.engine->run(in));
    ASSERT_EQ(reviewPageRows(dir / "one").size(), 1u);
    // The same photographs continued into another destination: nothing of the first run's
    // totals, numbering or review rows.
    in.destination = dir / "two";
    // Index 2 is a blackbird, so the run processes 1 and sorts 1; had the first run's state been
    // carried, its totals and its _001 name would show here.
    in.startIndex = 2;
    auto events = drain(*e.engine->run(in));
    auto result = finished(events).outcome.result;
    EXPECT_EQ(result.processed, 1);
    EXPECT_EQ(result.sorted, 1);
    EXPECT_TRUE(reviewPageRows(dir / "two").empty());
    const std::string folder = BirdClassifierLabels::displayName("Turdus_merula");
    EXPECT_EQ(filesBelow(dir / "two" / folder),
              std::vector<std::string>{filing::cleanedForFileName(folder) + "_001.jpg"});
    EXPECT_FALSE(fs::exists(dir / "two/_Uncertain/review.html"));
    // The same destination but other photographs: clean as well.
    in.destination = dir / "one";
    // Two photographs from index 1 leave only the heron: processed stays 1, not the first run's 3
    // plus it.
    in.paths.pop_back();
    in.startIndex = 1;
    events = drain(*e.engine->run(in));
    EXPECT_EQ(finished(events).outcome.result.processed, 1);
}

TEST(SortEngineResume, TheRecordKeepsNamesThatAreNotUTF8AndTheCarriedState) {
    PausedRun record;
    record.pausedAt = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    // \xe9 alone and \xff\xfe are not valid UTF-8, so these names survive only if the record keeps
    // their exact bytes.
    record.sourcePaths = {"/src/plain.jpg", std::string("/src/caf\xe9.jpg"), std::string("/src/\xff\xfe.jpg")};
    record.destination = "/dest";
    record.mode = "sort";
    record.burstInheritance = "off";
    record.copyMode = "keep";
    record.totalPhotos = 3;
    record.stoppedAtIndex = 1;
    CarriedState carried;
    carried.sort.sorted = 1;
    carried.sort.processed = 1;
    carried.find.processed = 1;
    carried.perSpecies = {{"Eurasian Blackbird", 1}};
    carried.warnings = {"w"};
    carried.elapsedSeconds = 2.5;
    carried.perSpeciesCounter = {{"Eurasian Blackbird", 4}};
    // Rows with and without a separate picture, and one with a token, so each optional field is
    // round-tripped.
    carried.reviewRows = {{std::string("h\xe9ron.jpg"), {{"Ardea_cinerea", 0.3}}},
                          {std::string("h\xe9ron.CR2"), {}, std::string(".previews/h\xe9ron.CR2.jpg")},
                          {"IMG_1.CR2", {}, "IMG_1.JPG", "0123456789abcdef"}};
    record.carried = carried;
    // Written to JSON and read back, the record must equal the original in every field, carried
    // state included.
    auto back = PausedRun::fromJSON(record.json());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, record);
    EXPECT_EQ(back->sourcePaths[1], std::string("/src/caf\xe9.jpg"));
    EXPECT_EQ(back->carried->reviewRows[0].fileName, std::string("h\xe9ron.jpg"));
    EXPECT_EQ(back->carried->reviewRows[1].picture, std::string(".previews/h\xe9ron.CR2.jpg"));  // rows' pictures too
    EXPECT_EQ(back->carried->reviewRows[2].id, "0123456789abcdef");  // and their tokens
    // A malformed exact-bytes entry makes the record unusable rather than wrong.
    auto text = record.json();
    auto at = text.find("\"sourcePathBytes\"");
    ASSERT_NE(at, std::string::npos);
    // Changes the first quoted "1" after the exact-bytes key to "7"; fromJSON must refuse the
    // whole record rather than return it with that entry wrong.
    text.replace(text.find("\"1\"", at), 3, "\"7\"");
    EXPECT_FALSE(PausedRun::fromJSON(text));
}
