// A run killed at a chosen system call (SIGKILL through strace's fault injection, against
// run_probe in a child process) and then finished by `run_probe --resume` in a new process
// leaves exactly what the same run leaves when nothing stops it: every photograph filed once
// under the same names, the same totals, the same review rows and spreadsheet, the same Trash,
// and no partial file, temporary, journal, Trash record without its file or item in the Trash
// without its record anywhere.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "Engine/KillTestSupport.h"
#include "Files/FileScanner.h"
#include "support/ScopedEnv.h"
#include "support/ScratchVolume.h"

using namespace talonby;
using namespace talonby::test;
using namespace talonby::test::kill;
namespace fs = std::filesystem;

namespace {

const char* const tracedCalls = "write,linkat,renameat2,link,copy_file_range";

struct KillPoint {
    const char* where;
    bool deleteMode;
    const char* syscall;
    std::function<bool(const std::string& straceLine)> matches;
    int occurrence;
    // Killed after its last photograph was filed: the run is finished when the destination is
    // next looked at, and the resume tells its end, filing nothing.
    bool afterLastPhotograph = false;
};

bool any(const std::string&) { return true; }
bool intoDestination(const std::string& line) { return contains(line, "/dest/"); }

const std::vector<KillPoint>& killPoints() {
    static const std::vector<KillPoint> points = {
        {"in the middle of a copy's data", false, "copy_file_range", any, 5},
        {"as the leader of a shot is given its name", false, "linkat", intoDestination, 1},
        {"as a sidecar's copy is given its name", false, "linkat",
         [](const std::string& l) { return contains(l, ".xmp"); }, 1},
        {"as a renamed copy is given its name", false, "linkat",
         [](const std::string& l) { return contains(l, "_002."); }, 1},
        {"as an uncertain shot's spreadsheet line is written", false, "write",
         [](const std::string& l) { return contains(l, "IMG_0004.jpg,"); }, 1},
        {"as an uncertain shot is recorded as finished", false, "write",
         [](const std::string& l) { return contains(l, "step") && contains(l, "reviewRows"); }, 2},
        {"as a copy is announced in the journal", false, "write",
         [](const std::string& l) { return contains(l, "copy") && contains(l, "IMG_0005"); }, 1},
        {"as the review page is written at the end", false, "write",
         [](const std::string& l) { return contains(l, "<!DOCTYPE") || contains(l, "<!doctype"); }, 1, true},
        {"in the middle of a copy's data, in delete mode", true, "copy_file_range", any, 7},
        {"as an original moves to the Trash", true, "renameat2",
         [](const std::string& l) { return contains(l, "/Trash/files/"); }, 2},
        {"as the Trash names an original's record", true, "linkat",
         [](const std::string& l) { return contains(l, "/Trash/info/"); }, 3},
        {"as a sidecar follows its original to the Trash", true, "renameat2",
         [](const std::string& l) { return contains(l, "/Trash/files/") && contains(l, ".xmp"); }, 1},
        {"as a shot is recorded as filed before its originals go", true, "write",
         [](const std::string& l) { return contains(l, "dispose") && !contains(l, "disposed"); }, 2},
        {"as a shot's originals are recorded as gone", true, "write",
         [](const std::string& l) { return contains(l, "disposed"); }, 3},
    };
    return points;
}

std::vector<std::string> probeArguments(const fs::path& dir, bool deleteMode,
                                        std::optional<fs::path> destination = std::nullopt) {
    std::vector<std::string> args = {probePath(), "--source", (dir / "src").string(), "--dest",
                                     destination.value_or(dir / "dest").string(), "--rename", "--lookahead", "0"};
    if (deleteMode) args.push_back("--delete");
    return args;
}

}  // namespace

TEST(SortEngineKill, ARunKilledAtAnyOfItsFilingCallsIsFinishedByANewProcessAsIfNothingHadHappened) {
    if (const std::string why = whyTracedRunsCannotRun(); !why.empty()) GTEST_SKIP() << why;

    TempDir fixture, cache;
    makeSource(fixture / "src");
    // The classifier is compiled once, before any traced run, so that every run makes the same calls.
    ScopedEnv cacheHome("XDG_CACHE_HOME", cache.path().string());
    {
        TempDir warm;
        fs::copy(fixture / "src", warm / "src", fs::copy_options::recursive);
        ScopedEnv dataHome("XDG_DATA_HOME", (warm / "data").string());
        ASSERT_TRUE(runCommand(probeArguments(warm.path(), false)).ok());
    }

    // The run as it goes when nothing stops it, traced, in keep and in delete mode.
    std::map<bool, Outcome> reference;
    std::map<bool, std::string> logs;
    for (bool deleteMode : {false, true}) {
        TempDir dir;
        fs::copy(fixture / "src", dir / "src", fs::copy_options::recursive);
        ScopedEnv dataHome("XDG_DATA_HOME", (dir / "data").string());
        const fs::path log = dir / "trace.log";
        const auto run = runCommand(traced(probeArguments(dir.path(), deleteMode),
                                           {"-s", "400", "-o", log.string(), "-e", std::string("trace=") + tracedCalls}));
        ASSERT_TRUE(run.ok());
        reference[deleteMode] = outcomeOf(dir.path(), run.output);
        logs[deleteMode] = contents(log);
        ASSERT_EQ(reference[deleteMode].result.value("stopReason", ""), "completed");
        ASSERT_GT(reference[deleteMode].result.value("sorted", 0) + reference[deleteMode].result.value("unidentified", 0),
                  3);
        EXPECT_TRUE(temporaries(dir.path()).empty());
    }

    for (const KillPoint& point : killPoints()) {
        SCOPED_TRACE(std::string("killed ") + point.where);
        const auto call = pickCall(logs[point.deleteMode], point.syscall, point.matches, point.occurrence);
        ASSERT_TRUE(call) << "the uninterrupted run makes no such call";
        ASSERT_TRUE(call->unique) << "another thread makes as many " << point.syscall << " calls: " << call->line;

        TempDir dir;
        fs::copy(fixture / "src", dir / "src", fs::copy_options::recursive);
        ScopedEnv dataHome("XDG_DATA_HOME", (dir / "data").string());
        const auto killed =
            runCommand(traced(probeArguments(dir.path(), point.deleteMode),
                              {"-o", "/dev/null", "-e", std::string("trace=") + point.syscall, "-e",
                               std::string("inject=") + point.syscall + ":signal=KILL:when=" + std::to_string(call->when)}));
        ASSERT_FALSE(killed.ok()) << "the run was not killed at " << call->line;
        EXPECT_FALSE(finishedLine(killed.output).is_object()) << "the run finished before it was killed";
        EXPECT_EQ(unrecordedInTrash(dir / "data/Trash"), std::vector<std::string>{}) << "not restorable after the kill";

        const auto resumed = runCommand({probePath(), "--resume", "--dest", (dir / "dest").string(), "--lookahead", "0"});
        const Outcome after = outcomeOf(dir.path(), resumed.output);
        const Outcome& expected = reference[point.deleteMode];
        // A run killed after its last photograph is finished by settling, and told as completed.
        ASSERT_TRUE(resumed.ok()) << "no paused run to resume after the kill at " << call->line;
        EXPECT_EQ(after.result, expected.result) << "totals of the whole run";
        if (point.afterLastPhotograph) {
            EXPECT_FALSE(contains(resumed.output, "\"event\":\"progress\"")) << "a run with nothing left to do filed";
        }
        EXPECT_EQ(after.destination, expected.destination) << "every photograph filed once, under the same name";
        EXPECT_EQ(after.reviewRows, expected.reviewRows);
        EXPECT_EQ(after.source, expected.source);
        EXPECT_EQ(after.trash, expected.trash);
        EXPECT_EQ(temporaries(dir.path()), std::vector<std::string>{}) << "left behind";
        EXPECT_EQ(unrecordedInTrash(dir / "data/Trash"), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(dir / "dest/_Paused")) << "an empty _Paused folder is left behind";
        // No record of the Trash without its file.
        std::error_code ec;
        for (fs::directory_iterator it(dir / "data/Trash/info", ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            ASSERT_TRUE(name.ends_with(".trashinfo")) << name;
            EXPECT_TRUE(fs::exists(dir / "data/Trash/files" / name.substr(0, name.size() - 10))) << name;
        }
        EXPECT_FALSE(fs::exists(dir / "dest/_Paused/resume.json"));
    }
}

// exFAT (like FAT and network volumes) has no unnamed files: a copy is written under a hidden
// temporary name and renamed once whole. Killed while it writes one, or just before it renames
// one, the run leaves the temporary, which no scan takes for a photograph; the resumed run sweeps
// it and files the photograph once.
TEST(SortEngineKill, OnAVolumeWithoutUnnamedFilesTheTemporaryOfAKilledCopyNeverCountsAndIsSwept) {
    if (const std::string why = whyTracedRunsCannotRun("strace's fault injection and for mounting exFAT"); !why.empty())
        GTEST_SKIP() << why;
    std::string why;
    auto probeVolume = ScratchVolume::image("exfat", 64, &why);
    TALONBY_REQUIRE_VOLUME(probeVolume, why);
    probeVolume.reset();

    TempDir fixture, cache;
    makeSource(fixture / "src");
    ScopedEnv cacheHome("XDG_CACHE_HOME", cache.path().string());
    ScopedEnv dataHome("XDG_DATA_HOME", (cache / "data").string());
    {
        TempDir warm;
        fs::copy(fixture / "src", warm / "src", fs::copy_options::recursive);
        ASSERT_TRUE(runCommand(probeArguments(warm.path(), false)).ok());
    }

    const char* const calls = "pwrite64,rename";
    Outcome reference;
    std::string log;
    {
        auto volume = ScratchVolume::image("exfat", 64, &why);
        ASSERT_TRUE(volume) << why;
        TempDir dir;
        fs::copy(fixture / "src", dir / "src", fs::copy_options::recursive);
        const auto run = runCommand(traced(probeArguments(dir.path(), false, volume->path()),
                                           {"-s", "40", "-o", (dir / "trace.log").string(), "-e",
                                            std::string("trace=") + calls}));
        ASSERT_TRUE(run.ok());
        log = contents(dir / "trace.log");
        ASSERT_TRUE(contains(log, ".talonby-")) << "the volume took unnamed files";
        reference.destination = files(volume->path());
        reference.reviewRows = reviewPageNames(volume->path() / "_Uncertain/review.html");
        reference.result = finishedLine(run.output).at("result");
        reference.result.erase("elapsedSeconds");
    }

    const std::vector<KillPoint> points = {
        {"while a copy's data is written", false, "pwrite64",
         [](const std::string& l) { return contains(l, "\\377\\330\\377"); }, 3},
        {"just before a whole copy is renamed", false, "rename",
         [](const std::string& l) { return contains(l, ".talonby-"); }, 4},
    };
    for (const KillPoint& point : points) {
        SCOPED_TRACE(std::string("killed ") + point.where);
        const auto call = pickCall(log, point.syscall, point.matches, point.occurrence);
        ASSERT_TRUE(call) << "the uninterrupted run makes no such call";
        ASSERT_TRUE(call->unique) << call->line;
        auto volume = ScratchVolume::image("exfat", 64, &why);
        ASSERT_TRUE(volume) << why;
        TempDir dir;
        fs::copy(fixture / "src", dir / "src", fs::copy_options::recursive);
        const auto killed =
            runCommand(traced(probeArguments(dir.path(), false, volume->path()),
                              {"-o", "/dev/null", "-e", std::string("trace=") + point.syscall, "-e",
                               std::string("inject=") + point.syscall + ":signal=KILL:when=" + std::to_string(call->when)}));
        ASSERT_FALSE(killed.ok()) << "the run was not killed at " << call->line;

        const auto left = temporaries(volume->path());
        ASSERT_TRUE(std::any_of(left.begin(), left.end(), [](const std::string& n) { return contains(n, ".partial"); }))
            << "the kill left no temporary to find";
        const auto scan = FileScanner::scan(volume->path());
        for (const fs::path& p : scan.images)
            EXPECT_FALSE(p.filename().string().starts_with(".")) << "a scan counts " << p;

        const auto resumed = runCommand({probePath(), "--resume", "--dest", volume->path().string(), "--lookahead", "0"});
        ASSERT_TRUE(resumed.ok());
        auto result = finishedLine(resumed.output).at("result");
        result.erase("elapsedSeconds");
        EXPECT_EQ(result, reference.result);
        EXPECT_EQ(files(volume->path()), reference.destination);
        EXPECT_EQ(reviewPageNames(volume->path() / "_Uncertain/review.html"), reference.reviewRows);
        EXPECT_EQ(temporaries(volume->path()), std::vector<std::string>{});
    }
}

// Killed as its journal takes its name (the journal is made under a hidden name first), a run
// leaves that hidden journal, empty, and nothing else of its own: the next run files every
// photograph as a run that nothing stopped does, and leaves neither the hidden journal nor
// _Paused behind.
TEST(SortEngineKill, ARunKilledAsItsJournalTakesItsNameLeavesNothingBehindTheNextRun) {
    if (const std::string why = whyTracedRunsCannotRun(); !why.empty()) GTEST_SKIP() << why;

    TempDir fixture, cache;
    makeSource(fixture / "src");
    ScopedEnv cacheHome("XDG_CACHE_HOME", cache.path().string());
    ScopedEnv dataHome("XDG_DATA_HOME", (cache / "data").string());
    {
        TempDir warm;  // the classifier compiled before the traced run, which then makes the run's calls alone
        fs::copy(fixture / "src", warm / "src", fs::copy_options::recursive);
        ASSERT_TRUE(runCommand(probeArguments(warm.path(), false)).ok());
    }

    Outcome reference;
    std::string log;
    {
        TempDir dir;
        fs::copy(fixture / "src", dir / "src", fs::copy_options::recursive);
        const fs::path trace = dir / "trace.log";
        const auto run = runCommand(traced(probeArguments(dir.path(), false),
                                           {"-s", "200", "-o", trace.string(), "-e", "trace=rename"}));
        ASSERT_TRUE(run.ok());
        reference = outcomeOf(dir.path(), run.output);
        log = contents(trace);
    }
    const auto call =
        pickCall(log, "rename", [](const std::string& l) { return contains(l, ".journal"); }, 1);
    ASSERT_TRUE(call) << "the run gives its journal no name";
    ASSERT_TRUE(call->unique) << call->line;

    TempDir dir;
    fs::copy(fixture / "src", dir / "src", fs::copy_options::recursive);
    const auto killed = runCommand(traced(probeArguments(dir.path(), false),
                                          {"-o", "/dev/null", "-e", "trace=rename", "-e",
                                           "inject=rename:signal=KILL:when=" + std::to_string(call->when)}));
    ASSERT_FALSE(killed.ok()) << "the run was not killed at " << call->line;
    EXPECT_EQ(temporaries(dir / "dest").size(), 1u) << "the kill left no hidden journal to find";

    const auto again = runCommand(probeArguments(dir.path(), false));
    ASSERT_TRUE(again.ok());
    const Outcome after = outcomeOf(dir.path(), again.output);
    EXPECT_EQ(after.result, reference.result);
    EXPECT_EQ(after.destination, reference.destination);
    EXPECT_EQ(after.reviewRows, reference.reviewRows);
    EXPECT_EQ(temporaries(dir.path()), std::vector<std::string>{}) << "left behind";
    EXPECT_FALSE(fs::exists(dir / "dest/_Paused")) << "an empty _Paused folder is left behind";
}

// A run killed near its end, as the copy of the 39th of 41 photographs is given its name (three
// left to file), whose user then touches or deletes one of those left, or puts the folder
// back as a copy made without its times (cp -r, a backup restored): the folder is judged by what
// its photographs are, so the resume is never refused. It files exactly what the run files when
// nothing stops it; with a photograph deleted, all but that one, which counts as an error.
TEST(SortEngineKill, AKillNearTheEndIsResumedWhateverBecameOfAPhotographLeftOrItsTimes) {
    if (const std::string why = whyTracedRunsCannotRun(); !why.empty()) GTEST_SKIP() << why;
    constexpr int count = 41, killedAt = 38;
    const auto name = [](int k) { return "IMG_" + std::to_string(3000 + k) + ".jpg"; };

    TempDir fixture, cache;
    for (int k = 0; k < count; ++k) {
        fs::create_directories(fixture / "src");
        const std::string command = "convert -size " + std::to_string(300 + k) +
                                    "x300 xc: +noise Random -quality 90 '" + (fixture / "src" / name(k)).string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    const auto putSource = [&](const fs::path& dir) {
        fs::remove_all(dir / "src");
        ASSERT_TRUE(runCommand({"cp", "-a", (fixture / "src").string(), (dir / "src").string()}).ok());
    };
    ScopedEnv cacheHome("XDG_CACHE_HOME", cache.path().string());
    ScopedEnv dataHome("XDG_DATA_HOME", (cache / "data").string());
    {
        TempDir warm;  // the classifier compiled before the traced run, which then makes the run's calls alone
        putSource(warm.path());
        ASSERT_TRUE(runCommand(probeArguments(warm.path(), false)).ok());
    }

    Outcome reference;
    std::string log;
    {
        TempDir dir;
        putSource(dir.path());
        const fs::path trace = dir / "trace.log";
        const auto run = runCommand(traced(probeArguments(dir.path(), false),
                                           {"-s", "200", "-o", trace.string(), "-e", "trace=linkat"}));
        ASSERT_TRUE(run.ok());
        reference = outcomeOf(dir.path(), run.output);
        log = contents(trace);
    }
    const auto call = pickCall(
        log, "linkat", [&](const std::string& l) { return intoDestination(l) && contains(l, name(killedAt)); }, 1);
    ASSERT_TRUE(call) << "the run gives no copy of " << name(killedAt) << " its name";
    ASSERT_TRUE(call->unique) << call->line;

    // One kill; its source and destination are put back as it left them before each change.
    TempDir dir, killedState;
    putSource(dir.path());
    const auto killed = runCommand(traced(probeArguments(dir.path(), false),
                                          {"-o", "/dev/null", "-e", "trace=linkat", "-e",
                                           "inject=linkat:signal=KILL:when=" + std::to_string(call->when)}));
    ASSERT_FALSE(killed.ok()) << "the run was not killed at " << call->line;
    for (const char* folder : {"src", "dest"})
        ASSERT_TRUE(runCommand({"cp", "-a", (dir / folder).string(), (killedState / folder).string()}).ok());

    struct Change {
        std::string what;
        std::function<void(const fs::path& src)> make;
        std::optional<int> deleted;
    };
    std::vector<Change> changes;
    for (int k = killedAt; k < count; ++k) {
        changes.push_back({"touched " + name(k), [&, k](const fs::path& src) {
                               fs::last_write_time(src / name(k), fs::file_time_type::clock::now() + std::chrono::hours(1));
                           }, std::nullopt});
        changes.push_back({"deleted " + name(k), [&, k](const fs::path& src) { fs::remove(src / name(k)); }, k});
    }
    changes.push_back({"copied back without its times", [](const fs::path& src) {
                           fs::rename(src, src.parent_path() / "away");
                           ASSERT_TRUE(runCommand({"cp", "-r", (src.parent_path() / "away").string(), src.string()}).ok());
                           fs::remove_all(src.parent_path() / "away");
                           for (const auto& entry : fs::directory_iterator(src))
                               fs::last_write_time(entry.path(), fs::file_time_type::clock::now() - std::chrono::hours(48));
                       }, std::nullopt});

    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        for (const char* folder : {"src", "dest"}) {
            fs::remove_all(dir / folder);
            ASSERT_TRUE(runCommand({"cp", "-a", (killedState / folder).string(), (dir / folder).string()}).ok());
        }
        change.make(dir / "src");
        const auto resumed = runCommand({probePath(), "--resume", "--dest", (dir / "dest").string(), "--lookahead", "0"});
        ASSERT_EQ(resumed.status, 0) << finishedLine(resumed.output).dump();
        const Outcome after = outcomeOf(dir.path(), resumed.output);
        EXPECT_EQ(after.result.value("stopReason", ""), "completed");
        EXPECT_FALSE(fs::exists(dir / "dest/_Paused"));
        if (!change.deleted) {
            EXPECT_EQ(after.result, reference.result) << "totals of the whole run";
            EXPECT_EQ(after.destination, reference.destination) << "every photograph filed once, under its name";
            EXPECT_EQ(after.reviewRows, reference.reviewRows);
            continue;
        }
        // All but the deleted one, which is the run's one error.
        EXPECT_EQ(after.result.value("errors", 0), reference.result.value("errors", 0) + 1);
        std::map<std::string, std::string> expected = reference.destination;
        const std::string copy = "_Uncertain/" + name(*change.deleted);
        ASSERT_EQ(expected.erase(copy), 1u) << "the photograph was not filed into _Uncertain when nothing stopped the run";
        expected.erase("_Uncertain/review.csv");
        std::map<std::string, std::string> filed = after.destination;
        filed.erase("_Uncertain/review.csv");
        EXPECT_EQ(filed, expected);
    }

    // Another folder of its name in its place, holding another photograph under a name of the run:
    // the resume is refused before it files anything (status 4), its summary counts no photograph,
    // and the record stays as it was for the resume once the folder is back.
    for (const char* folder : {"src", "dest"}) {
        fs::remove_all(dir / folder);
        ASSERT_TRUE(runCommand({"cp", "-a", (killedState / folder).string(), (dir / folder).string()}).ok());
    }
    fs::rename(dir / "src", dir / "away");
    fs::create_directories(dir / "src");
    fs::copy_file(testPhoto("Bombycilla_cedrorum"), dir / "src" / name(killedAt));
    const auto summaryOf = [](const std::string& output) {
        nlohmann::json summary;
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);)
            if (auto j = nlohmann::json::parse(line, nullptr, false); j.is_object() && j.value("event", "") == "summary")
                summary = j;
        return summary;
    };
    std::string record;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto refused = runCommand({probePath(), "--resume", "--dest", (dir / "dest").string(), "--lookahead", "0"});
        EXPECT_EQ(refused.status, 4) << refused.output;
        EXPECT_EQ(finishedLine(refused.output).value("stopReason", ""), "fatalError");
        EXPECT_EQ(summaryOf(refused.output).value("photos", -1), 0) << refused.output;
        if (attempt == 1) {
            EXPECT_EQ(contents(dir / "dest/_Paused/resume.json"), record);
        }
        record = contents(dir / "dest/_Paused/resume.json");
    }
    fs::remove_all(dir / "src");
    fs::rename(dir / "away", dir / "src");
    const auto resumed = runCommand({probePath(), "--resume", "--dest", (dir / "dest").string(), "--lookahead", "0"});
    ASSERT_EQ(resumed.status, 0) << finishedLine(resumed.output).dump();
    EXPECT_EQ(outcomeOf(dir.path(), resumed.output).destination, reference.destination);
    EXPECT_EQ(summaryOf(resumed.output).value("photos", -1), count - killedAt);
}

// A short run into a new destination, its one photograph uncertain, killed at each of its writes
// in turn and then resumed (or, when it died before it recorded anything, run again): review.csv
// begins with its header every time, and holds what the run that nothing stopped leaves.
TEST(SortEngineKill, ReviewCsvKeepsItsHeaderThroughAKillAtAnyWriteAndTheResume) {
    if (const std::string why = whyTracedRunsCannotRun(); !why.empty()) GTEST_SKIP() << why;
    TempDir fixture, cache;
    fs::create_directories(fixture / "src");
    fs::copy_file(testPhoto("Bombycilla_cedrorum"), fixture / "src/IMG_0001.jpg");
    ScopedEnv cacheHome("XDG_CACHE_HOME", cache.path().string());
    ScopedEnv dataHome("XDG_DATA_HOME", (cache / "data").string());
    const auto probe = [&](const fs::path& dir) {
        return std::vector<std::string>{probePath(), "--source", (dir / "src").string(), "--dest", (dir / "dest").string(),
                                        "--confidence", "100", "--lookahead", "0"};
    };
    {
        TempDir warm;  // the classifier compiled before the traced run
        fs::copy(fixture / "src", warm / "src", fs::copy_options::recursive);
        ASSERT_TRUE(runCommand(probe(warm.path())).ok());
    }

    std::string reference, log;
    {
        TempDir dir;
        fs::copy(fixture / "src", dir / "src", fs::copy_options::recursive);
        const fs::path trace = dir / "trace.log";
        ASSERT_TRUE(runCommand(traced(probe(dir.path()), {"-s", "80", "-o", trace.string(), "-e", "trace=write"})).ok());
        reference = contents(dir / "dest/_Uncertain/review.csv");
        log = contents(trace);
    }
    ASSERT_TRUE(reference.starts_with("filename,guess1,conf1,guess2,conf2,guess3,conf3\nIMG_0001.jpg,")) << reference;
    // The row's write comes right after the header's, on the run's thread, and no other thread
    // writes as often: killing at each of that thread's writes kills between the two as well.
    const auto row = pickCall(log, "write", [](const std::string& l) { return contains(l, "IMG_0001.jpg,"); }, 1);
    ASSERT_TRUE(row && row->unique);
    int writes = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        writes += line.starts_with(std::to_string(row->thread) + " ") && contains(line, "write(") ? 1 : 0;

    for (int when = 1; when <= writes; ++when) {
        SCOPED_TRACE("killed at write " + std::to_string(when));
        TempDir dir;
        fs::copy(fixture / "src", dir / "src", fs::copy_options::recursive);
        const auto killed = runCommand(traced(probe(dir.path()), {"-o", "/dev/null", "-e", "trace=write", "-e",
                                                                  "inject=write:signal=KILL:when=" + std::to_string(when)}));
        ASSERT_FALSE(killed.ok()) << "the run was not killed";
        const fs::path csv = dir / "dest/_Uncertain/review.csv";
        const auto resumed = runCommand({probePath(), "--resume", "--dest", (dir / "dest").string(), "--lookahead", "0"});
        if (!resumed.ok() && !fs::exists(csv)) {
            ASSERT_TRUE(runCommand(probe(dir.path())).ok());
        }
        EXPECT_EQ(contents(csv), reference);
    }
}

// A run of birds and RAW + JPEG shots killed at its third link (a copy given its name), whose user
// then deletes the RAW of a shot still to be filed: the resumed run files that shot's JPEG and its
// sidecar under one stem in the shot's species folder, the RAW a warning naming it, and the shot
// no error.
TEST(SortEngineKill, AShotWhoseRawIsDeletedAfterAKillIsFiledFromItsJpegByTheResume) {
    if (const std::string why = whyTracedRunsCannotRun(); !why.empty()) GTEST_SKIP() << why;
    TempDir fixture, cache;
    const fs::path src = fixture / "src", dest = fixture / "dest";
    fs::create_directories(src);
    fs::copy_file(testPhoto("Bombycilla_cedrorum"), src / "IMG_0001.jpg");
    writeFile(src, "IMG_0001.xmp", "<x:xmpmeta>one</x:xmpmeta>");
    writeFile(src, "IMG_0002.DNG", std::string(3000, 'r'));
    fs::copy_file(testPhoto("Elanoides_forficatus"), src / "IMG_0002.JPG");
    writeFile(src, "IMG_0002.xmp", "<x:xmpmeta>two</x:xmpmeta>");
    fs::copy_file(testPhoto("Parabuteo_unicinctus"), src / "IMG_0003.jpg");
    writeFile(src, "IMG_0004.DNG", std::string(4000, 'r'));
    // The first bird again, a byte apart so that its copy can be told from the first one's.
    const std::string jpeg4 = contents(testPhoto("Bombycilla_cedrorum")) + '\0';
    writeFile(src, "IMG_0004.JPG", jpeg4);
    writeFile(src, "IMG_0004.xmp", "<x:xmpmeta>four</x:xmpmeta>");
    ScopedEnv cacheHome("XDG_CACHE_HOME", cache.path().string());
    ScopedEnv dataHome("XDG_DATA_HOME", (cache / "data").string());
    {
        TempDir warm;  // the classifier compiled before the traced run, which then makes the run's calls alone
        fs::copy(src, warm / "src", fs::copy_options::recursive);
        ASSERT_TRUE(runCommand(probeArguments(warm.path(), false)).ok());
    }

    const auto killed = runCommand(traced(probeArguments(fixture.path(), false),
                                          {"-o", "/dev/null", "-e", "trace=linkat", "-e", "inject=linkat:signal=KILL:when=3"}));
    ASSERT_FALSE(killed.ok()) << "the run was not killed";
    EXPECT_FALSE(finishedLine(killed.output).is_object()) << "the run finished before it was killed";
    // The copy of whatever file holds these bytes, relative to the destination.
    const auto copyOf = [&](const std::string& bytes) -> std::optional<fs::path> {
        for (const auto& [name, _] : files(dest, {}))
            if (contents(dest / name) == bytes) return fs::path(name);
        return std::nullopt;
    };
    ASSERT_FALSE(copyOf(jpeg4)) << "the run was killed after the shot was filed";

    fs::remove(src / "IMG_0004.DNG");
    const auto resumed = runCommand({probePath(), "--resume", "--dest", dest.string(), "--lookahead", "0"});
    ASSERT_TRUE(resumed.ok()) << resumed.output;
    const auto finished = finishedLine(resumed.output);
    ASSERT_TRUE(finished.is_object()) << resumed.output;
    EXPECT_EQ(finished.value("stopReason", ""), "completed");
    const auto& result = finished.at("result");
    EXPECT_EQ(result.value("errors", -1), 0);
    EXPECT_EQ(result.at("warnings"),
              nlohmann::json::array({"Filed IMG_0004.JPG but not IMG_0004.DNG: \u201CIMG_0004.DNG\u201D is no longer in "
                                     "\u201Csrc\u201D."}));

    // The JPEG in the folder of its bird (the first shot's), its sidecar beside it under its stem.
    const auto first = copyOf(contents(src / "IMG_0001.jpg"));
    const auto jpeg = copyOf(jpeg4);
    ASSERT_TRUE(first && jpeg) << ::testing::PrintToString(files(dest));
    EXPECT_NE(jpeg->parent_path(), fs::path("_Uncertain"));
    EXPECT_EQ(jpeg->parent_path(), first->parent_path());
    EXPECT_EQ(jpeg->extension(), ".JPG");
    EXPECT_EQ(contents(dest / jpeg->parent_path() / (jpeg->stem().string() + ".xmp")), "<x:xmpmeta>four</x:xmpmeta>");
    std::vector<std::string> ofItsStem;
    for (const auto& [name, _] : files(dest))
        if (fs::path(name).parent_path() == jpeg->parent_path() && fs::path(name).stem() == jpeg->stem())
            ofItsStem.push_back(fs::path(name).filename().string());
    EXPECT_EQ(ofItsStem, (std::vector<std::string>{jpeg->filename().string(), jpeg->stem().string() + ".xmp"}));
}

// A run of a RAW + JPEG + sidecar shot killed at each link and rename of that shot, whose user
// then deletes or replaces one of its files on the card (cameras reuse names) before the resume,
// in keep and in delete mode: nothing the user had is lost or sent to the Trash unfiled. Every
// photograph there was (on the card after the change, or as a whole copy in the destination
// after the kill) is in the destination exactly once or still on the card; the shot is under one
// stem in one folder; the Trash holds only originals whose copies are in the destination; a file
// deleted is named once, a copy kept for an original gone says so, and an original left for
// another file under its name is named.
TEST(SortEngineKill, AShotKilledMidwayAndThenChangedOnTheCardLosesNothingAndTrashesNothingUnfiled) {
    if (const std::string why = whyTracedRunsCannotRun(); !why.empty()) GTEST_SKIP() << why;
    TempDir fixture, cache;
    const fs::path src = fixture / "src";
    makeRawShotCard(src);
    const std::map<std::string, std::string> replacement = {
        {"IMG_0002.DNG", std::string(2500, 'q')},
        {"IMG_0002.JPG", contents(testPhoto("Bucephala_clangula"))},
        {"IMG_0002.xmp", "<x:xmpmeta>another shot</x:xmpmeta>"},
    };
    std::set<std::string> shotBytes;
    for (const auto& [name, bytes] : replacement) {
        shotBytes.insert(bytes);
        shotBytes.insert(contents(src / name));
    }
    ScopedEnv cacheHome("XDG_CACHE_HOME", cache.path().string());
    {
        TempDir warm;  // the classifier compiled before the traced runs, which then make the run's calls alone
        fs::copy(src, warm / "src", fs::copy_options::recursive);
        ScopedEnv dataHome("XDG_DATA_HOME", (warm / "data").string());
        ASSERT_TRUE(runCommand(probeArguments(warm.path(), false)).ok());
    }

    const auto named = [](const char* name) {
        return [name](const std::string& l) { return contains(l, name); };
    };
    const auto copied = [](const char* extension) {
        return [extension](const std::string& l) { return intoDestination(l) && contains(l, std::string(extension) + "\""); };
    };
    const std::vector<KillPoint> points = {
        {"as the RAW's copy is given its name", false, "linkat", copied(".DNG"), 1},
        {"as the sidecar's copy is given its name", false, "linkat", copied(".xmp"), 1},
        {"as the JPEG's copy is given its name", false, "linkat", copied(".JPG"), 1},
        {"as the RAW's copy is given its name, in delete mode", true, "linkat", copied(".DNG"), 1},
        {"as the sidecar's copy is given its name, in delete mode", true, "linkat", copied(".xmp"), 1},
        {"as the JPEG's copy is given its name, in delete mode", true, "linkat", copied(".JPG"), 1},
        {"as the shot is recorded as filed", true, "write",
         [](const std::string& l) { return contains(l, "dispose") && !contains(l, "disposed"); }, 2},
        {"as the RAW moves to the Trash", true, "renameat2", named("src/IMG_0002.DNG"), 1},
        {"as the sidecar moves to the Trash", true, "renameat2", named("src/IMG_0002.xmp"), 1},
        {"as the JPEG moves to the Trash", true, "renameat2", named("src/IMG_0002.JPG"), 1},
    };
    std::map<bool, std::string> logs;
    for (bool deleteMode : {false, true}) {
        TempDir dir;
        fs::copy(src, dir / "src", fs::copy_options::recursive);
        ScopedEnv dataHome("XDG_DATA_HOME", (dir / "data").string());
        const fs::path log = dir / "trace.log";
        ASSERT_TRUE(runCommand(traced(probeArguments(dir.path(), deleteMode),
                                      {"-s", "400", "-o", log.string(), "-e", std::string("trace=") + tracedCalls}))
                        .ok());
        logs[deleteMode] = contents(log);
    }

    // Where each of a set of bytes is under `root`.
    const auto where = [](const fs::path& root) {
        std::multimap<std::string, fs::path> at;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file()) at.emplace(contents(it->path()), it->path().lexically_relative(root));
        return at;
    };
    for (const KillPoint& point : points) {
        SCOPED_TRACE(std::string("killed ") + point.where);
        const auto call = pickCall(logs[point.deleteMode], point.syscall, point.matches, point.occurrence);
        ASSERT_TRUE(call) << "the uninterrupted run makes no such call";
        ASSERT_TRUE(call->unique) << call->line;
        TempDir dir, killedState;
        fs::copy(src, dir / "src", fs::copy_options::recursive);
        {
            ScopedEnv dataHome("XDG_DATA_HOME", (dir / "data").string());
            const auto killed = runCommand(
                traced(probeArguments(dir.path(), point.deleteMode),
                       {"-o", "/dev/null", "-e", std::string("trace=") + point.syscall, "-e",
                        std::string("inject=") + point.syscall + ":signal=KILL:when=" + std::to_string(call->when)}));
            ASSERT_FALSE(killed.ok()) << "the run was not killed at " << call->line;
        }
        fs::create_directories(dir / "data");
        for (const char* folder : {"src", "dest", "data"})
            ASSERT_TRUE(runCommand({"cp", "-a", (dir / folder).string(), (killedState / folder).string()}).ok());

        for (const auto& [name, other] : replacement)
            for (bool replaced : {false, true}) {
                SCOPED_TRACE((replaced ? "replaced " : "deleted ") + name);
                for (const char* folder : {"src", "dest", "data"}) {
                    fs::remove_all(dir / folder);
                    ASSERT_TRUE(runCommand({"cp", "-a", (killedState / folder).string(), (dir / folder).string()}).ok());
                }
                const bool wasThere = fs::exists(dir / "src" / name);
                fs::remove(dir / "src" / name);
                if (replaced) writeFile(dir / "src", name, other);
                // What the user has: the card as it is now, and the whole copies of the destination.
                std::set<std::string> had;
                for (const auto& [bytes, _] : where(dir / "src")) had.insert(bytes);
                const auto copiesAfterKill = where(dir / "dest");
                for (const auto& [bytes, path] : copiesAfterKill)
                    if (!path.string().starts_with("_Paused")) had.insert(bytes);

                ScopedEnv dataHome("XDG_DATA_HOME", (dir / "data").string());
                const auto resumed = runCommand({probePath(), "--resume", "--dest", (dir / "dest").string(), "--lookahead", "0"});
                const auto finished = finishedLine(resumed.output);
                if (finished.is_object()) {
                    EXPECT_EQ(finished.value("stopReason", ""), "completed");
                } else {
                    // Killed once every photograph was recorded: the destination was settled and
                    // there was nothing left to resume.
                    EXPECT_EQ(resumed.status, 1) << resumed.output;
                }
                const auto inDest = where(dir / "dest"), inSrc = where(dir / "src"), inTrash = where(dir / "data/Trash/files");
                for (const std::string& bytes : had) {
                    const auto copies = inDest.count(bytes);
                    EXPECT_TRUE(copies == 1 || (copies == 0 && inSrc.count(bytes)))
                        << bytes.size() << " bytes are in the destination " << copies << " times and "
                        << (inSrc.count(bytes) ? "" : "not ") << "on the card";
                }
                std::set<std::pair<fs::path, std::string>> shotPlaces;
                for (const auto& [bytes, path] : inDest)
                    if (shotBytes.count(bytes)) {
                        const std::string fileName = path.filename().string();
                        shotPlaces.emplace(path.parent_path(), fileName.substr(0, fileName.find('.')));
                    }
                EXPECT_LE(shotPlaces.size(), 1u) << "the shot is in more than one folder or under more than one stem";
                for (const auto& [bytes, path] : inTrash)
                    EXPECT_TRUE(inDest.count(bytes)) << path << " is in the Trash but not in the destination";
                EXPECT_EQ(temporaries(dir.path()), std::vector<std::string>{});
                EXPECT_FALSE(fs::exists(dir / "dest/_Paused"));

                // What the result says of a copy kept for an original gone, and of a file left for
                // another under its name.
                std::string warnings;
                std::set<std::string> distinct;
                if (finished.is_object())
                    for (const auto& w : finished.at("result").at("warnings")) {
                        warnings += w.get<std::string>() + "\n";
                        EXPECT_TRUE(distinct.insert(w.get<std::string>()).second) << "said twice: " << w;
                    }
                const std::string original = contents(killedState / "src" / name);
                bool copyKept = false;
                for (const auto& [bytes, path] : copiesAfterKill) copyKept |= wasThere && bytes == original;
                const bool beforeFiled = std::string(point.syscall) != "renameat2";
                // A file of the shot deleted before the shot was recorded as filed is named, whenever
                // the shot is filed.
                if (!replaced && wasThere && beforeFiled && finished.is_object() &&
                    finished.at("result").value("errors", -1) == 0) {
                    EXPECT_TRUE(contains(warnings, name)) << warnings;
                }
                if (copyKept && beforeFiled && finished.is_object()) {
                    EXPECT_TRUE(contains(warnings, "Kept the copy of " + name)) << warnings;
                }
                if (replaced && point.deleteMode && inSrc.count(other) && finished.is_object()) {
                    EXPECT_TRUE(contains(warnings, name)) << warnings;
                }
            }
    }
}
