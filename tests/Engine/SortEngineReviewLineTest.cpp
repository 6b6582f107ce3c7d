// A photograph's line in review.csv is part of filing it into _Uncertain. A line refused for want
// of room takes the photograph back and stops the run as a full destination does, and the resume
// files it with its line; a line refused for another reason is a warning naming the photograph,
// and waits to be written once review.csv can take it. Either way each photograph in _Uncertain
// ends with exactly one row, and a name a photograph took there is never given to another, so a
// decision pasted again after a later card of the same names finds nothing rather than its bird.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Engine/EngineTestSupport.h"
#include "Engine/JobController.h"
#include "Engine/KillTestSupport.h"
#include "Engine/SortEngine.h"
#include "Files/FileNames.h"
#include "Review/CommaSeparatedText.h"
#include "Review/ReviewDecisions.h"
#include "Review/ReviewSpreadsheet.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

using namespace talonby;
using namespace talonby::test;
namespace fs = std::filesystem;

namespace {

// The names review.csv's rows give, in order (a name twice when two rows give it).
std::vector<std::string> rowsOf(const fs::path& dest) {
    std::vector<std::string> names;
    const fs::path csv = dest / "_Uncertain/review.csv";
    if (!fs::is_regular_file(csv)) return names;
    const auto records = CommaSeparatedText::read(readText(csv));
    for (std::size_t i = 1; i < records.size(); ++i) names.push_back(ReviewSpreadsheet::fileNameOf(records[i].front().text));
    return names;
}

// The photographs lying in _Uncertain.
std::vector<std::string> photographsIn(const fs::path& dest) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dest / "_Uncertain", ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file() && FileNames::asciiLower(it->path().extension().string()) == ".jpg")
            names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Each photograph in _Uncertain has exactly one row, and every row names one of them or one of
// `decided` (photographs filed out of _Uncertain by a decision).
void expectOneRowEach(const fs::path& dest, const std::set<std::string>& decided = {}) {
    const std::vector<std::string> rows = rowsOf(dest);
    const std::vector<std::string> photographs = photographsIn(dest);
    for (const std::string& photograph : photographs)
        EXPECT_EQ(std::count(rows.begin(), rows.end(), photograph), 1) << photograph << "'s rows";
    for (const std::string& row : rows)
        EXPECT_TRUE(decided.count(row) || std::binary_search(photographs.begin(), photographs.end(), row))
            << "a row names " << row << ", which is no photograph placed under that name";
}

std::vector<std::string> warningsOf(const std::vector<SortEngine::Event>& events) {
    return std::get<SortEngine::SortFinished>(events.back()).outcome.result.warnings;
}

constexpr int firstCardBird = 402, secondCardBird = 406, thirdCardBird = 410;

}  // namespace

// review.csv cannot be written (a folder stands in its place): the photograph is filed with a
// warning naming it, in keep and in delete mode alike (where its originals went to the Trash); its
// name stays taken for a later card while the line waits, and the line is written by the first
// run that finds review.csv writable again, when its photograph is still in _Uncertain.
TEST(SortEngineReviewLine, ALineReviewCsvCannotTakeIsAWarningAndWaitsAndItsNameStaysTaken) {
    auto identifier = std::make_shared<ScriptedIdentifier>();
    identifier->script(firstCardBird, {{"Ardea_cinerea", 0.3}});
    identifier->script(secondCardBird, {{"Ardea_purpurea", 0.25}});
    identifier->script(thirdCardBird, {{"Egretta_garzetta", 0.2}});
    for (CopyMode mode : {CopyMode::keep, CopyMode::del}) {
        SCOPED_TRACE(mode == CopyMode::del ? "delete mode" : "keep mode");
        TempDir dir, data;
        ScopedEnv dataHome("XDG_DATA_HOME", data.path().string());
        const fs::path dest = dir / "dest";
        fs::create_directories(dest / "_Uncertain/review.csv");  // not a file
        const auto sortCard = [&](const std::string& card, const std::string& name, int width) {
            makePhoto(dir / card / name, width);
            SortEngine engine(identifier, std::make_shared<JobController>());
            SortEngine::RunInput input;
            input.paths = {dir / card / name};
            input.destination = dest;
            input.options = SortOptions(mode, false, false, 38);
            auto events = drain(*engine.run(input));
            EXPECT_EQ(std::get<SortEngine::SortFinished>(events.back()).outcome.stopReason, StopReason::completed());
            EXPECT_EQ(std::get<SortEngine::SortFinished>(events.back()).outcome.result.unidentified, 1);
            return events;
        };
        makePhoto(dir / "bird.jpg", firstCardBird);
        const std::string bird = readText(dir / "bird.jpg");

        dir.write("card1/IMG_0001.xmp", "<x:xmpmeta>one</x:xmpmeta>");
        EXPECT_EQ(warningsOf(sortCard("card1", "IMG_0001.JPG", firstCardBird)),
                  std::vector<std::string>{"Filed IMG_0001.JPG but not yet its line in review.csv, which is added "
                                           "once the file can be written: Is a directory"});
        EXPECT_EQ(reviewPageRows(dest), (std::vector<PageRow>{{"IMG_0001.JPG", ""}}));
        EXPECT_EQ(fs::exists(data / "Trash/files/IMG_0001.JPG"), mode == CopyMode::del);
        EXPECT_EQ(ReviewSpreadsheet::keptNames(dest), std::set<std::string>{"IMG_0001.JPG"});

        const std::vector<ReviewDecisions::Decision> decision = {{"IMG_0001.JPG", "Blue Jay"}};
        EXPECT_EQ(ReviewDecisions::apply(decision, dest).moved, 1);
        EXPECT_EQ(warningsOf(sortCard("card2", "IMG_0001.JPG", secondCardBird)),
                  std::vector<std::string>{"Filed IMG_0001_1.JPG but not yet its line in review.csv, which is added "
                                           "once the file can be written: Is a directory"});
        EXPECT_EQ(photographsIn(dest), std::vector<std::string>{"IMG_0001_1.JPG"});
        EXPECT_EQ(ReviewDecisions::apply(decision, dest).notFound, std::vector<std::string>{"IMG_0001.JPG"});
        EXPECT_EQ(filesBelow(dest / "Blue Jay"), (std::vector<std::string>{"IMG_0001.JPG", "IMG_0001.xmp"}));
        EXPECT_EQ(readText(dest / "Blue Jay/IMG_0001.JPG"), bird);

        // review.csv can be written again: the lines that waited come first, in filing order, for
        // the photographs still in _Uncertain (the one a decision moved out has no row to wait for).
        fs::remove(dest / "_Uncertain/review.csv");
        EXPECT_EQ(warningsOf(sortCard("card3", "IMG_0003.JPG", thirdCardBird)), std::vector<std::string>{});
        EXPECT_EQ(rowsOf(dest), (std::vector<std::string>{"IMG_0001_1.JPG", "IMG_0003.JPG"}));
        expectOneRowEach(dest, {"IMG_0001.JPG"});
        EXPECT_FALSE(fs::exists(dest / "_Paused"));
    }
}

namespace {

using namespace talonby::test::kill;

// The card of three photographs that go to _Uncertain (noise, below any gate at slider 100), and
// a second card with the same names and other pictures.
void makeCards(const fs::path& dir) {
    for (int n = 1; n <= 3; ++n) {
        const std::string name = "IMG_000" + std::to_string(n) + ".jpg";
        for (const auto& [card, width] : {std::pair{"card1", 400 + n}, std::pair{"card2", 410 + n}}) {
            fs::create_directories(dir / card);
            const std::string command = "convert -size " + std::to_string(width) + "x300 xc: +noise Random -quality 90 '" +
                                        (dir / card / name).string() + "'";
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
        }
    }
}

std::vector<std::string> sortCard(const fs::path& card, const fs::path& dest) {
    return {probePath(), "--source", card.string(), "--dest", dest.string(), "--confidence", "100", "--lookahead", "0"};
}

// The totals line of a run_probe --decisions output.
nlohmann::json decisionsFiled(const std::string& output) {
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const auto j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_object() && j.value("event", "") == "decisionsFiled") return j;
    }
    return {};
}

}  // namespace

// review.csv refuses one write of a run of three uncertain photographs (its header or one of the
// three rows), for want of room (ENOSPC) or another reason (EIO), through strace's fault injection
// against run_probe; then the run is resumed where it stopped, the refused photograph decided
// from the page, a second card of the same names sorted, and the decision pasted again.
TEST(SortEngineReviewLine, AnyRefusedLineEndsWithOneRowPerPhotographAndTheNameNeverGivenAgain) {
    if (const std::string why = whyTracedRunsCannotRun(); !why.empty()) GTEST_SKIP() << why;
    TempDir fixture, cache;
    makeCards(fixture.path());
    ScopedEnv cacheHome("XDG_CACHE_HOME", cache.path().string());
    ScopedEnv dataHome("XDG_DATA_HOME", (cache / "data").string());
    ASSERT_TRUE(runCommand(sortCard(fixture / "card1", cache / "warm")).ok());  // the classifier compiled

    for (const std::string error : {"ENOSPC", "EIO"})
        for (int refused = 1; refused <= 4; ++refused) {
            SCOPED_TRACE(error + " at write " + std::to_string(refused) + " of review.csv");
            TempDir dir;
            const fs::path dest = dir / "dest";
            fs::create_directories(dest);
            // The header is the first write; the row of photograph k the (k + 1)th.
            const int k = std::max(1, refused - 1);
            const std::string photograph = "IMG_000" + std::to_string(k) + ".jpg";
            auto args = sortCard(fixture / "card1", dest);
            args.insert(args.begin(), {"strace", "-f", "-qq", "-o", "/dev/null", "-P",
                                       (dest / "_Uncertain/review.csv").string(), "-e", "trace=write", "-e",
                                       "inject=write:error=" + error + ":when=" + std::to_string(refused)});
            const auto run = runCommand(args);
            const auto finished = finishedLine(run.output);
            ASSERT_TRUE(finished.is_object()) << run.output;
            expectOneRowEach(dest);
            if (error == "ENOSPC") {
                // Stopped before the refused photograph, which is not counted nor in _Uncertain.
                EXPECT_EQ(finished.value("stopReason", ""), "diskFull");
                EXPECT_EQ(finished["result"].value("unidentified", -1), k - 1);
                EXPECT_EQ(photographsIn(dest).size(), static_cast<std::size_t>(k - 1));
                EXPECT_EQ(finished["result"]["warnings"], nlohmann::json::array());
                const auto resumed = runCommand({probePath(), "--resume", "--dest", dest.string(), "--lookahead", "0"});
                ASSERT_TRUE(resumed.ok()) << resumed.output;
                EXPECT_EQ(finishedLine(resumed.output).value("stopReason", ""), "completed");
                EXPECT_EQ(finishedLine(resumed.output)["result"].value("unidentified", -1), 3);
            } else {
                EXPECT_EQ(finished.value("stopReason", ""), "completed");
                EXPECT_EQ(finished["result"]["warnings"],
                          nlohmann::json::array({"Filed " + photograph + " but not yet its line in review.csv, which is "
                                                 "added once the file can be written: Input/output error"}));
            }
            const std::vector<std::string> firstCard = {"IMG_0001.jpg", "IMG_0002.jpg", "IMG_0003.jpg"};
            EXPECT_EQ(photographsIn(dest), firstCard);
            std::vector<std::string> rows = rowsOf(dest);
            std::sort(rows.begin(), rows.end());
            EXPECT_EQ(rows, firstCard);
            EXPECT_FALSE(fs::exists(dest / "_Paused"));

            const std::string bird = readText(dest / "_Uncertain" / photograph);
            dir.write("decisions.txt", "filename,species\n\"" + photograph + "\",\"Decided Old\"");
            const std::vector<std::string> paste = {probePath(), "--decisions", (dir / "decisions.txt").string(), "--dest",
                                                    dest.string()};
            EXPECT_EQ(decisionsFiled(runCommand(paste).output).value("moved", -1), 1);
            const auto second = runCommand(sortCard(fixture / "card2", dest));
            ASSERT_TRUE(second.ok()) << second.output;
            EXPECT_EQ(photographsIn(dest).size(), 5u);
            EXPECT_FALSE(fs::exists(dest / "_Uncertain" / photograph)) << "the decided name was given again";
            expectOneRowEach(dest, {photograph});
            const auto again = decisionsFiled(runCommand(paste).output);
            EXPECT_EQ(again.value("moved", -1), 0);
            EXPECT_EQ(again.value("notFound", -1), 1);
            EXPECT_EQ(filesBelow(dest / "Decided Old"), std::vector<std::string>{photograph});
            EXPECT_EQ(readText(dest / "Decided Old" / photograph), bird);
        }
}

// A run whose review.csv cannot be written (a folder stands in its place) is killed at each of its
// writes in turn and resumed; then review.csv becomes writable and a second card of the same names
// is sorted. The first card's photographs keep the names the run that nothing stopped gives them,
// and each photograph ends with exactly one row: a line that waited for a photograph taken back
// by the resume's settling goes with it.
TEST(SortEngineReviewLine, ARunKilledAtAnyWriteWhileReviewCsvCannotBeWrittenLeavesOneRowPerPhotograph) {
    if (const std::string why = whyTracedRunsCannotRun(); !why.empty()) GTEST_SKIP() << why;
    TempDir fixture, cache;
    makeCards(fixture.path());
    ScopedEnv cacheHome("XDG_CACHE_HOME", cache.path().string());
    ScopedEnv dataHome("XDG_DATA_HOME", (cache / "data").string());
    const auto blocked = [](const fs::path& dest) { fs::create_directories(dest / "_Uncertain/review.csv"); };

    std::map<std::string, std::string> reference;
    std::string log;
    {
        TempDir dir;
        blocked(dir / "dest");
        const fs::path trace = dir / "trace.log";
        ASSERT_TRUE(runCommand(sortCard(fixture / "card1", dir / "warm")).ok());  // the classifier compiled
        auto args = sortCard(fixture / "card1", dir / "dest");
        args.insert(args.begin(), {"strace", "-f", "-qq", "-s", "80", "-o", trace.string(), "-e", "trace=write"});
        ASSERT_TRUE(runCommand(args).ok());
        reference = files(dir / "dest/_Uncertain", {"review.html"});
        log = contents(trace);
    }
    ASSERT_EQ(reference.size(), 3u);
    // The kept lines are written on the run's thread, and no other thread writes as often: killing
    // at each of that thread's writes kills at every write of the run.
    const auto kept = pickCall(log, "write", [](const std::string& l) { return contains(l, "{\\\"lines\\\""); }, 1);
    ASSERT_TRUE(kept && kept->unique);
    int writes = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        writes += line.starts_with(std::to_string(kept->thread) + " ") && contains(line, "write(") ? 1 : 0;

    for (int when = 1; when <= writes; ++when) {
        SCOPED_TRACE("killed at write " + std::to_string(when));
        TempDir dir;
        const fs::path dest = dir / "dest";
        blocked(dest);
        auto args = sortCard(fixture / "card1", dest);
        args.insert(args.begin(), {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=write", "-e",
                                   "inject=write:signal=KILL:when=" + std::to_string(when)});
        ASSERT_FALSE(runCommand(args).ok()) << "the run was not killed";
        const auto resumed = runCommand({probePath(), "--resume", "--dest", dest.string(), "--lookahead", "0"});
        // Killed before it recorded anything: the card is sorted again.
        if (!resumed.ok() && photographsIn(dest).empty()) {
            ASSERT_TRUE(runCommand(sortCard(fixture / "card1", dest)).ok());
        }
        EXPECT_EQ(files(dest / "_Uncertain", {"review.html"}), reference) << "the first card's names";

        fs::remove(dest / "_Uncertain/review.csv");
        ASSERT_TRUE(runCommand(sortCard(fixture / "card2", dest)).ok());
        EXPECT_EQ(photographsIn(dest).size(), 6u);
        expectOneRowEach(dest);
        EXPECT_EQ(rowsOf(dest).size(), 6u);
        EXPECT_FALSE(fs::exists(dest / "_Paused")) << "a line still waits, or a temporary was left";
    }
}
