// Pasted decisions filed by `run_probe --decisions` (as the window's Paste files them), killed at
// each rename of a shot's files (SIGKILL through strace's fault injection): the next look at the
// destination leaves no shot split between _Uncertain and its species folder, and the same
// decisions again end as a filing that nothing stopped.
#include <gtest/gtest.h>

#include "Engine/KillTestSupport.h"
#include "Review/ReviewDecisions.h"
#include "Review/ShotMove.h"

using namespace talonby;
using namespace talonby::test;
using namespace talonby::test::kill;
namespace fs = std::filesystem;

namespace {

// Two shots: IMG_0002 with a RAW partner and sidecars of both kinds, into a species folder that
// already holds an IMG_0002.CR2 of another shot, and a photograph alone.
const std::vector<std::string> shotFiles = {"IMG_0002.JPG", "IMG_0002.CR2", "IMG_0002.xmp", "IMG_0002.JPG.xmp"};

void makeDestination(const fs::path& dest) {
    for (const auto& name : shotFiles) writeFile(dest, "_Uncertain/" + name, "bytes of " + name);
    writeFile(dest, "_Uncertain/a.jpg", "bytes of a.jpg");
    writeFile(dest, "Grey Heron/IMG_0002.CR2", "another shot, filed earlier");
}

std::vector<std::string> filing(const fs::path& decisions, const fs::path& dest) {
    return {probePath(), "--decisions", decisions.string(), "--dest", dest.string()};
}

// Where each file of the IMG_0002 shot is: "_Uncertain", "Grey Heron" or "" when not found.
std::set<std::string> placesOfTheShot(const fs::path& dest) {
    std::set<std::string> places;
    for (const auto& name : shotFiles) {
        if (fs::exists(dest / "_Uncertain" / name)) places.insert("_Uncertain");
        else if (fs::exists(dest / "Grey Heron" / ("IMG_0002_1" + name.substr(8)))) places.insert("Grey Heron");
        else places.insert("");
    }
    return places;
}

}  // namespace

TEST(ReviewDecisionsKill, AFilingKilledAtAnyRenameLeavesEveryShotWhole) {
    if (const std::string why = whyTracedRunsCannotRun(); !why.empty()) GTEST_SKIP() << why;
    TempDir work;
    const fs::path decisions = work / "decisions.txt";
    writeFile(work.path(), "decisions.txt", "filename,species\n\"IMG_0002.JPG\",\"Grey Heron\"\n\"a.jpg\",\"Robin\"");

    // The filing as it goes when nothing stops it.
    std::map<std::string, std::string> reference;
    int renames = 0;
    {
        TempDir dir;
        makeDestination(dir / "dest");
        const fs::path log = dir / "trace.log";
        ASSERT_TRUE(runCommand({"strace", "-f", "-qq", "-o", log.string(), "-e", "trace=renameat2",
                                probePath(), "--decisions", decisions.string(), "--dest", (dir / "dest").string()})
                        .ok());
        reference = files(dir / "dest");
        std::istringstream lines(contents(log));
        for (std::string line; std::getline(lines, line);) renames += contains(line, "renameat2(") ? 1 : 0;
        ASSERT_EQ(placesOfTheShot(dir / "dest"), std::set<std::string>{"Grey Heron"});
    }
    ASSERT_EQ(renames, 5) << "one rename for each file of the two shots";

    for (int when = 1; when <= renames; ++when) {
        SCOPED_TRACE("killed at rename " + std::to_string(when));
        for (bool lookFirst : {false, true}) {
            TempDir dir;
            const fs::path dest = dir / "dest";
            makeDestination(dest);
            const auto killed = runCommand({"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=renameat2", "-e",
                                            "inject=renameat2:signal=KILL:when=" + std::to_string(when), probePath(),
                                            "--decisions", decisions.string(), "--dest", dest.string()});
            ASSERT_FALSE(killed.ok()) << "the filing was not killed";
            if (lookFirst) {
                // The window opening the destination (or its next launch) finishes the shot.
                ReviewDecisions::finishInterrupted(dest);
                const auto places = placesOfTheShot(dest);
                EXPECT_EQ(places.size(), 1u) << "the shot is split";
                EXPECT_FALSE(places.count("")) << "a file of the shot is lost";
            }
            ASSERT_TRUE(runCommand(filing(decisions, dest)).ok());
            EXPECT_EQ(files(dest), reference) << "the same decisions again end as an uninterrupted filing";
        }
    }
}

namespace {

// Two birds whose names differ by a blank, each with a RAW partner, and review.csv's rows for
// them as a run writes them; the decisions as a spreadsheet or a script saves them, bare.
const std::vector<std::string> twins = {" lead", "lead"};
const std::string twinDecisions = "filename,species\r\n lead.jpg,Blue Jay\r\nlead.jpg,Green Heron\r\n";

void makeTwins(const fs::path& dest) {
    for (const auto& stem : twins) {
        writeFile(dest, "_Uncertain/" + stem + ".jpg", "the bird of " + stem);
        writeFile(dest, "_Uncertain/" + stem + ".CR2", "the RAW of " + stem);
    }
    writeFile(dest, "_Uncertain/review.csv",
              "filename,guess1,conf1,guess2,conf2,guess3,conf3\n\" lead.jpg\",Grey Heron,0.3000,,,,\n"
              "lead.jpg,Grey Heron,0.3000,,,,\n");
}

// The names of the photographs that the lines of run_probe's output say were filed, in order.
std::vector<std::string> filedNames(const std::string& output) {
    std::vector<std::string> names;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const auto j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_object() && j.value("event", "") == "filed") names.push_back(j.value("name", ""));
    }
    return names;
}

}  // namespace

// The decisions pasted, the paste killed at each rename, removal and write of its record, then
// pasted again: the files end as one paste leaves them (each bird in its own row's species), and
// the paste again says it filed the shot it finished as well as those it moved itself.
TEST(ReviewDecisionsKill, PastedAgainAfterAKillEachRowFilesItsOwnPhotograph) {
    if (const std::string why = whyTracedRunsCannotRun(); !why.empty()) GTEST_SKIP() << why;
    TempDir work;
    const fs::path decisions = writeFile(work.path(), "decisions.txt", twinDecisions);
    std::map<std::string, std::string> reference;
    {
        TempDir dir;
        makeTwins(dir / "dest");
        ASSERT_TRUE(runCommand(filing(decisions, dir / "dest")).ok());
        reference = files(dir / "dest");
        ASSERT_EQ(reference.count("Blue Jay/ lead.jpg"), 1u);
        ASSERT_EQ(reference.count("Green Heron/lead.jpg"), 1u);
    }
    // Each shot: its record written (renameat, in its folder), its two files moved (renameat2), its
    // record removed.
    const std::vector<std::pair<std::string, int>> calls = {{"renameat", 2}, {"renameat2", 4}, {"unlink", 2}};
    for (const auto& [call, count] : calls) {
        for (int when = 1; when <= count; ++when) {
            SCOPED_TRACE("killed at " + call + " " + std::to_string(when));
            TempDir dir;
            const fs::path dest = dir / "dest";
            makeTwins(dest);
            const auto killed = runCommand({"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + call, "-e",
                                            "inject=" + call + ":signal=KILL:when=" + std::to_string(when),
                                            probePath(), "--decisions", decisions.string(), "--dest", dest.string()});
            ASSERT_FALSE(killed.ok()) << "the paste was not killed";
            // What the paste again files: the photographs still in _Uncertain, and the one of a
            // shot left half moved.
            std::string halfMoved;
            if (fs::exists(dest / "_Uncertain" / ShotMove::recordName))
                if (const auto plan = ShotMove::planFromRecord(contents(dest / "_Uncertain" / ShotMove::recordName)))
                    halfMoved = plan->moves.front().from;
            std::vector<std::string> toFile;
            for (const auto& stem : twins)
                if (stem + ".jpg" == halfMoved || fs::exists(dest / "_Uncertain" / (stem + ".jpg")))
                    toFile.push_back(stem + ".jpg");
            const auto again = runCommand(filing(decisions, dest));
            ASSERT_TRUE(again.ok());
            EXPECT_EQ(filedNames(again.output), toFile);
            EXPECT_EQ(files(dest), reference);
        }
    }
}
