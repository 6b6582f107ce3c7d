// A run that sends its originals to the Trash, killed (SIGKILL through strace's fault injection,
// against run_probe) in its last steps, while the originals of its last shot go to the Trash, and
// then resumed by `run_probe --resume` in a new process: the resume runs to the end, whatever the
// last shot is (a RAW with its JPEG and sidecar, a still with its clip), and leaves what the run
// leaves when nothing stops it. When the user deletes that shot's copies from the destination
// before the resume, its originals still on the card stay there: no photograph ends in the Trash
// alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "Engine/EngineTestSupport.h"
#include "Engine/KillTestSupport.h"
#include "Run/PausedRun.h"
#include "Run/RunJournal.h"
#include "support/ScopedEnv.h"

using namespace talonby;
using namespace talonby::test;
using namespace talonby::test::kill;
namespace fs = std::filesystem;

namespace {

const char* const tracedCalls = "write,linkat,renameat2";

std::vector<std::string> probeArguments(const fs::path& dir) {
    return {probePath(), "--source", (dir / "src").string(), "--dest", (dir / "dest").string(), "--delete",
            "--lookahead", "0"};
}

// A call to kill the run at: its system call and where it is among its thread's calls of it.
struct KillAt {
    std::string syscall;
    Call call;
};

// The calls of the run's thread from the journal's line that records the shot of `leaderName` as
// filed (the line that lists its originals for the Trash) to the end of the run, in order.
std::vector<KillAt> lastSteps(const std::string& log, const std::string& leaderName) {
    std::map<long, std::map<std::string, int>> perThread;
    std::vector<KillAt> steps;
    std::optional<long> runThread;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t space = line.find(' ');
        const std::size_t call = line.find_first_not_of(' ', space);
        const std::size_t paren = line.find('(', call);
        if (space == 0 || space == std::string::npos || call == std::string::npos || paren == std::string::npos)
            continue;
        const long thread = std::stol(line.substr(0, space));
        const std::string syscall = line.substr(call, paren - call);
        const int n = ++perThread[thread][syscall];
        if (!runThread && syscall == "write" && contains(line, "dispose") && !contains(line, "disposed") &&
            contains(line, leaderName))
            runThread = thread;
        if (runThread && thread == *runThread) steps.push_back({syscall, Call{thread, n, true, line}});
    }
    for (KillAt& step : steps)
        for (const auto& [thread, counts] : perThread)
            if (thread != step.call.thread && counts.count(step.syscall) && counts.at(step.syscall) >= step.call.when)
                step.call.unique = false;
    return steps;
}

// Where each set of bytes is under `root`.
std::multimap<std::string, fs::path> where(const fs::path& root) {
    std::multimap<std::string, fs::path> at;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file()) at.emplace(contents(it->path()), it->path().lexically_relative(root));
    return at;
}

void restore(const fs::path& from, const fs::path& to) {
    for (const char* folder : {"src", "dest", "data"}) {
        fs::remove_all(to / folder);
        ASSERT_TRUE(runCommand({"cp", "-a", (from / folder).string(), (to / folder).string()}).ok());
    }
}

struct Card {
    const char* what;
    std::function<void(const fs::path& src)> make;
    std::string leaderName;               // of the last shot
    std::vector<std::string> lastShot;    // its files, sidecars included
};

}  // namespace

TEST(SortEngineKillLastShot, ARunKilledAsItsLastShotGoesToTheTrashResumesToItsEndAndTrashesNoPhotographWhoseCopyIsGone) {
    if (const std::string why = whyTracedRunsCannotRun(); !why.empty()) GTEST_SKIP() << why;
    const auto birds = [](const fs::path& src) {
        fs::create_directories(src);
        fs::copy_file(testPhoto("Bombycilla_cedrorum"), src / "IMG_0001.jpg");
        fs::copy_file(testPhoto("Parabuteo_unicinctus"), src / "IMG_0002.jpg");
    };
    const std::vector<Card> cards = {
        {"a RAW with its JPEG and sidecar last",
         [&](const fs::path& src) {
             birds(src);
             writeFile(src, "IMG_0004.DNG", std::string(3000, 'r'));
             fs::copy_file(testPhoto("Elanoides_forficatus"), src / "IMG_0004.JPG");
             writeFile(src, "IMG_0004.xmp", "<x:xmpmeta>four</x:xmpmeta>");
         },
         "IMG_0004.DNG", {"IMG_0004.DNG", "IMG_0004.JPG", "IMG_0004.xmp"}},
        {"a still with its clip last",
         [&](const fs::path& src) {
             birds(src);
             fs::copy_file(testPhoto("Elanoides_forficatus"), src / "L.JPG");
             makeClip(src / "L.MOV", 320);
         },
         "L.JPG", {"L.JPG", "L.MOV"}},
    };
    TempDir cache;
    ScopedEnv cacheHome("XDG_CACHE_HOME", cache.path().string());
    int points = 0, refusedBefore = 0;
    for (const Card& card : cards) {
        SCOPED_TRACE(card.what);
        TempDir fixture;
        card.make(fixture / "src");
        std::set<std::string> lastShotBytes;
        for (const std::string& name : card.lastShot) lastShotBytes.insert(contents(fixture / "src" / name));

        // The run uninterrupted, traced (the classifier compiled before, so that the traced run
        // makes the run's calls alone).
        Outcome reference;
        std::string log;
        {
            TempDir warm;
            fs::copy(fixture / "src", warm / "src", fs::copy_options::recursive);
            ScopedEnv dataHome("XDG_DATA_HOME", (warm / "data").string());
            ASSERT_TRUE(runCommand(probeArguments(warm.path())).ok());
        }
        {
            TempDir dir;
            fs::copy(fixture / "src", dir / "src", fs::copy_options::recursive);
            ScopedEnv dataHome("XDG_DATA_HOME", (dir / "data").string());
            const fs::path traceLog = dir / "trace.log";
            const auto run = runCommand(traced(probeArguments(dir.path()), {"-s", "400", "-o", traceLog.string(), "-e",
                                                                           std::string("trace=") + tracedCalls}));
            ASSERT_TRUE(run.ok()) << run.output;
            reference = outcomeOf(dir.path(), run.output);
            ASSERT_EQ(reference.result.value("stopReason", ""), "completed");
            ASSERT_EQ(reference.result.value("errors", -1), 0);
            ASSERT_EQ(reference.source, (std::map<std::string, std::string>{})) << "every original went to the Trash";
            log = contents(traceLog);
        }
        const std::vector<KillAt> steps = lastSteps(log, card.leaderName);
        ASSERT_GE(steps.size(), card.lastShot.size()) << "the run's last steps were not found";

        for (const KillAt& step : steps) {
            SCOPED_TRACE("killed at " + step.call.line);
            if (!step.call.unique) continue;  // another thread makes as many such calls: not this point
            ++points;
            TempDir dir, killedState;
            fs::copy(fixture / "src", dir / "src", fs::copy_options::recursive);
            {
                ScopedEnv dataHome("XDG_DATA_HOME", (dir / "data").string());
                const auto killed = runCommand(
                    traced(probeArguments(dir.path()),
                           {"-o", "/dev/null", "-e", "trace=" + step.syscall, "-e",
                            "inject=" + step.syscall + ":signal=KILL:when=" + std::to_string(step.call.when)}));
                ASSERT_FALSE(killed.ok()) << "the run was not killed";
            }
            fs::create_directories(dir / "data");
            for (const char* folder : {"src", "dest", "data"})
                ASSERT_TRUE(runCommand({"cp", "-a", (dir / folder).string(), (killedState / folder).string()}).ok());

            enum class Copies { asLeft, deleted, overwritten };
            for (const Copies change : {Copies::asLeft, Copies::deleted, Copies::overwritten}) {
                SCOPED_TRACE(change == Copies::deleted       ? "the last shot's copies deleted before the resume"
                             : change == Copies::overwritten ? "the last shot's copies overwritten by other bytes of "
                                                               "their size before the resume"
                                                             : "nothing changed");
                const bool copiesDeleted = change != Copies::asLeft;  // the photographs are not in the destination
                restore(killedState.path(), dir.path());
                for (const auto& [bytes, path] : where(dir / "dest")) {
                    if (!lastShotBytes.count(bytes) || path.string().starts_with("_Paused")) continue;
                    if (change == Copies::deleted) fs::remove(dir / "dest" / path);
                    if (change == Copies::overwritten) {
                        std::ofstream(dir / "dest" / path, std::ios::binary | std::ios::trunc)
                            << std::string(bytes.size(), '#');
                    }
                }
                const auto onCard = where(dir / "src"), trashedBefore = where(dir / "data/Trash/files");

                ScopedEnv dataHome("XDG_DATA_HOME", (dir / "data").string());
                const auto resumed = runCommand({probePath(), "--resume", "--dest", (dir / "dest").string(), "--lookahead", "0"});
                if (contains(resumed.output, "holds none of the photographs")) ++refusedBefore;
                EXPECT_FALSE(contains(resumed.output, "holds none of the photographs")) << resumed.output;
                // Killed once every photograph was recorded, the run is finished by settling and
                // told as completed all the same.
                const auto finished = finishedLine(resumed.output);
                ASSERT_TRUE(finished.is_object()) << resumed.output;
                EXPECT_EQ(resumed.status, 0) << resumed.output;
                EXPECT_EQ(finished.value("stopReason", ""), "completed") << resumed.output;
                EXPECT_EQ(finished.at("result").value("errors", -1), 0);
                EXPECT_FALSE(fs::exists(dir / "dest/_Paused")) << "the run's record stays";
                EXPECT_EQ(temporaries(dir.path()), std::vector<std::string>{});
                EXPECT_EQ(unrecordedInTrash(dir / "data/Trash"), std::vector<std::string>{});
                EXPECT_EQ(recordsOfNothingInTrash(dir / "data/Trash"), std::vector<std::string>{});

                const Outcome after = outcomeOf(dir.path(), resumed.output);
                const auto inDest = where(dir / "dest"), inSrc = where(dir / "src"), inTrash = where(dir / "data/Trash/files");
                if (!copiesDeleted) {
                    for (const auto& [bytes, path] : inTrash)
                        EXPECT_TRUE(inDest.count(bytes)) << path << " is in the Trash but not in the destination";
                    EXPECT_EQ(after.destination, reference.destination) << "every photograph filed once, under its name";
                    EXPECT_EQ(after.source, reference.source);
                    EXPECT_EQ(after.trash, reference.trash);
                    EXPECT_EQ(after.result, reference.result) << "totals of the whole run";
                    continue;
                }
                // What was on the card when the user deleted the copies stays there, or is filed
                // again; what stays is named (a sidecar stays with its photograph, which is named).
                std::string warnings;
                for (const auto& w : finished.at("result").at("warnings")) warnings += w.get<std::string>() + "\n";
                for (const auto& [bytes, path] : onCard) {
                    EXPECT_TRUE(inSrc.count(bytes) || inDest.count(bytes)) << path << " is only in the Trash";
                    const std::string named = path.extension() == ".xmp" ? path.stem().string() : path.filename().string();
                    if (inSrc.count(bytes)) {
                        EXPECT_TRUE(contains(warnings, "Left " + named)) << warnings;
                    }
                }
                // What went to the Trash on resuming went on the account of a copy that holds it.
                for (const auto& [bytes, path] : inTrash)
                    if (!trashedBefore.count(bytes)) {
                        EXPECT_TRUE(inDest.count(bytes)) << path << " went to the Trash with no copy of it";
                    }
            }
        }
    }
    RecordProperty("killPoints", points);
    EXPECT_GE(points, 8);
    EXPECT_EQ(refusedBefore, 0);
}

// A run killed in the middle of a shot whose RAW the user then deletes from the card keeps the
// RAW's copy, the only one left of it (the run's settling); when the user deletes that copy too
// before the resume, the resume files the shot from its originals still there, as if nothing had
// been kept, and names the RAW, gone from both. In delete mode only the originals filed go to the
// Trash, and no copy of another file is given as the reason of a failure.
TEST(SortEngineKillLastShot, AShotWhoseKeptCopyIsDeletedBeforeTheResumeIsFiledFromItsOriginals) {
    if (const std::string why = whyTracedRunsCannotRun(); !why.empty()) GTEST_SKIP() << why;
    TempDir fixture, cache;
    const fs::path src = fixture / "src";
    makeRawShotCard(src);
    ScopedEnv cacheHome("XDG_CACHE_HOME", cache.path().string());
    {
        TempDir warm;
        fs::copy(src, warm / "src", fs::copy_options::recursive);
        ScopedEnv dataHome("XDG_DATA_HOME", (warm / "data").string());
        ASSERT_TRUE(runCommand(probeArguments(warm.path())).ok());
    }
    const std::string jpeg = contents(src / "IMG_0002.JPG"), sidecar = contents(src / "IMG_0002.xmp");

    for (const bool deleteMode : {false, true}) {
        SCOPED_TRACE(deleteMode ? "delete mode" : "keep mode");
        TempDir dir;
        fs::copy(src, dir / "src", fs::copy_options::recursive);
        ScopedEnv dataHome("XDG_DATA_HOME", (dir / "data").string());
        std::vector<std::string> probe = probeArguments(dir.path());
        if (!deleteMode) probe.erase(std::find(probe.begin(), probe.end(), "--delete"));
        // Killed as the JPEG's copy is given its name: the RAW's copy and the sidecar's are whole.
        std::optional<Call> call;
        {
            TempDir traceDir;
            fs::copy(src, traceDir / "src", fs::copy_options::recursive);
            ScopedEnv traceData("XDG_DATA_HOME", (traceDir / "data").string());
            std::vector<std::string> tracedProbe = probe;
            std::replace(tracedProbe.begin(), tracedProbe.end(), (dir / "src").string(), (traceDir / "src").string());
            std::replace(tracedProbe.begin(), tracedProbe.end(), (dir / "dest").string(), (traceDir / "dest").string());
            const fs::path log = traceDir / "trace.log";
            ASSERT_TRUE(runCommand(traced(tracedProbe, {"-s", "400", "-o", log.string(), "-e", "trace=linkat"})).ok());
            call = pickCall(contents(log), "linkat",
                            [](const std::string& l) { return contains(l, "/dest/") && contains(l, "IMG_0002.JPG\""); }, 1);
        }
        ASSERT_TRUE(call && call->unique);
        const auto killed = runCommand(traced(probe, {"-o", "/dev/null", "-e", "trace=linkat", "-e",
                                                      "inject=linkat:signal=KILL:when=" + std::to_string(call->when)}));
        ASSERT_FALSE(killed.ok()) << "the run was not killed";
        const auto copiesOf = [&](const std::string& bytes) {
            std::vector<fs::path> at;
            for (const auto& [b, path] : where(dir / "dest"))
                if (b == bytes) at.push_back(path);
            return at;
        };
        const auto rawCopies = copiesOf(std::string(3000, 'r'));
        ASSERT_EQ(rawCopies.size(), 1u) << "the run was not killed after the RAW's copy";
        ASSERT_TRUE(copiesOf(jpeg).empty()) << "the run was killed after the JPEG's copy";

        fs::remove(dir / "src/IMG_0002.DNG");
        ASSERT_EQ(RunJournal::settle(dir / "dest"), 1);
        const auto record = PausedRun::read(dir / "dest");
        ASSERT_TRUE(record && record->begunShot && record->begunShot->keepsCopies());
        ASSERT_TRUE(fs::exists(dir / "dest" / rawCopies.front())) << "the RAW's copy was not kept";
        fs::remove(dir / "dest" / rawCopies.front());

        const auto resumed = runCommand({probePath(), "--resume", "--dest", (dir / "dest").string(), "--lookahead", "0"});
        ASSERT_TRUE(resumed.ok()) << resumed.output;
        const auto finished = finishedLine(resumed.output);
        ASSERT_TRUE(finished.is_object()) << resumed.output;
        EXPECT_EQ(finished.value("stopReason", ""), "completed");
        EXPECT_EQ(finished.at("result").value("errors", -1), 0) << resumed.output;
        EXPECT_EQ(finished.at("result").at("warnings"),
                  nlohmann::json::array({"Filed IMG_0002.JPG but not IMG_0002.DNG: \u201CIMG_0002.DNG\u201D is no "
                                         "longer in \u201Csrc\u201D."}));
        // The JPEG and its sidecar once, in one folder under one stem; the RAW nowhere.
        const auto jpegCopies = copiesOf(jpeg), sidecarCopies = copiesOf(sidecar);
        ASSERT_EQ(jpegCopies.size(), 1u) << ::testing::PrintToString(files(dir / "dest"));
        ASSERT_EQ(sidecarCopies.size(), 1u) << ::testing::PrintToString(files(dir / "dest"));
        EXPECT_EQ(sidecarCopies.front(), jpegCopies.front().parent_path() / (jpegCopies.front().stem().string() + ".xmp"));
        EXPECT_NE(jpegCopies.front().parent_path(), fs::path("_Uncertain"));
        EXPECT_TRUE(copiesOf(std::string(3000, 'r')).empty());
        // The Trash holds the originals filed, and only in delete mode.
        std::set<std::string> trashed;
        for (const auto& [bytes, path] : where(dir / "data/Trash/files")) trashed.insert(path.string());
        if (deleteMode) {
            EXPECT_EQ(trashed, (std::set<std::string>{"IMG_0001.jpg", "IMG_0002.JPG", "IMG_0002.xmp", "IMG_0003.jpg"}));
        } else {
            EXPECT_EQ(trashed, std::set<std::string>{});
        }
        EXPECT_FALSE(fs::exists(dir / "dest/_Paused"));
    }
}
