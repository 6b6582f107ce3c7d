// A destination's own folders are input. Each destination of the table holds one shape that may
// stand where the program keeps its records or its review spreadsheet (a link to a folder or file
// elsewhere, a pipe, a sparse file of gigabytes, a hard link, a record listing a file outside the
// card), and goes through an ordinary Sort and through a resume, each in a process of its own, as
// a user runs them: nothing outside the destination changes, every run ends, the sparse file does
// not show in the run's peak memory, and the user is told which file was left alone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "Engine/KillTestSupport.h"
#include "Files/FileScanner.h"
#include "Run/PausedRun.h"
#include "Run/RecordFixture.h"
#include "support/ProcessCost.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

using namespace talonby;
using namespace talonby::test;
namespace fs = std::filesystem;

namespace {

// The folders of one case: the card, the destination, a folder outside both, the Trash's data.
struct Places {
    fs::path card, dest, outside, data;
};

struct Shape {
    const char* name;
    std::function<void(const Places&)> make;
    // What the Sort's and the resume's outputs tell the user ("" when the case asks nothing).
    std::string toldBySort, toldByResume;
};

// A record of a run into `dest` whose process was killed before it filed anything, in delete
// mode, over the card's photographs and `more`, as `<token>.run.json` with its journal.
void killedRun(const Places& at, const std::string& token, const std::vector<fs::path>& more,
               const std::string& journal = "{\"journal\":1}\n") {
    std::vector<std::string> paths;
    for (const fs::path& p : FileScanner::scan(at.card).images) paths.push_back(p.string());
    for (const fs::path& p : more) paths.push_back(p.string());
    const PausedRun record = sortRecord(at.dest, std::move(paths), "delete");
    writeFile(at.dest, "_Paused/" + token + ".run.json", record.json());
    writeFile(at.dest, "_Paused/" + token + ".journal", journal);
}

const std::vector<Shape>& shapes() {
    static const std::vector<Shape> table = {
        {"PausedIsALinkToAFolderElsewhere",
         [](const Places& at) {
             for (const char* name : {"notes.journal", "settings.run.json", ".cache.journal", "review-rows.json",
                                      "resume.json", "keep.txt"})
                 writeFile(at.outside, name, std::string("{\"") + name + "\":1}\n");
             fs::create_directories(at.dest);
             fs::create_directory_symlink(at.outside, at.dest / "_Paused");
         },
         "\u201C_Paused\u201D in \u201Cdest\u201D is a symbolic link", ""},
        {"ReviewCsvIsALinkAndAWaitingRowIsACommand",
         [](const Places& at) {
             writeFile(at.outside, ".profile", "export PATH\n");
             fs::create_directories(at.dest / "_Uncertain");
             fs::create_symlink(at.outside / ".profile", at.dest / "_Uncertain/review.csv");
             writeFile(at.dest, "_Paused/review-rows.json",
                       nlohmann::json{{"lines", {"touch " + (at.outside / "made").string() + ";#,a,b,c,d,e,f\n"}}}.dump());
         },
         "\u201Creview.csv\u201D in \u201C_Uncertain\u201D is a symbolic link", ""},
        {"PipesForAJournalAndARecord",
         [](const Places& at) {
             fs::create_directories(at.dest / "_Paused");
             ASSERT_EQ(::mkfifo((at.dest / "_Paused/x.journal").c_str(), 0644), 0);
             ASSERT_EQ(::mkfifo((at.dest / "_Paused/y.run.json").c_str(), 0644), 0);
         },
         "\u201Cy.run.json\u201D in \u201C_Paused\u201D is not a plain file", ""},
        {"SparseRecordsOfGigabytes",
         [](const Places& at) {
             fs::create_directories(at.dest / "_Paused");
             fs::resize_file(writeFile(at.dest, "_Paused/review-rows.json", ""), std::uintmax_t{4} << 30);
             writeFile(at.dest, "_Paused/z.journal", "{\"journal\":1}\n");
             fs::resize_file(writeFile(at.dest, "_Paused/z.run.json", ""), std::uintmax_t{4} << 30);
         },
         "\u201Cz.run.json\u201D in \u201C_Paused\u201D is far larger", ""},
        {"ReviewCsvIsAHardLinkThatAKilledRunWouldCut",
         [](const Places& at) {
             writeFile(at.outside, ".profile", "export PATH\nalias ll='ls -l'\n");
             fs::create_directories(at.dest / "_Uncertain");
             fs::create_hard_link(at.outside / ".profile", at.dest / "_Uncertain/review.csv");
             killedRun(at, "0123456789abcdef", {}, "{\"journal\":1}\n{\"i\":0,\"csv\":5}\n");
         },
         "\u201Creview.csv\u201D in \u201C_Uncertain\u201D is a hard link",
         "\u201Creview.csv\u201D in \u201C_Uncertain\u201D is a hard link"},
        {"ARecordListsAFileOutsideTheCard",
         [](const Places& at) {
             fs::create_directories(at.outside);
             fs::copy_file(testPhoto("Bombycilla_cedrorum"), at.outside / "IMG_9999.jpg");
             killedRun(at, "fedcba9876543210", {at.outside / "IMG_9999.jpg"});
         },
         "", "IMG_9999.jpg\u201D as one of its photographs"},
    };
    return table;
}

class DestinationOwnFiles : public ::testing::TestWithParam<std::size_t> {};

// What a run of run_probe with `arguments` did: ended by itself within its bound, its peak
// memory, its output.
ProcessCost runProbe(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"/usr/bin/timeout", "-k", "10", "300", kill::probePath()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runMeasured(argv);
}

// The texts a run told: its finished line's warnings and fatal message.
std::string toldBy(const std::string& output) {
    const nlohmann::json finished = kill::finishedLine(output);
    return finished.is_null() ? std::string() : finished.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

TEST_P(DestinationOwnFiles, ASortAndAResumeTouchNothingOutsideEndAndStayWithinMemory) {
    if (!BirdIdentifierProvider::isModelBundled()) GTEST_SKIP() << "the classifier is not in the build's resources";
    if (!fs::exists(kill::probePath())) GTEST_SKIP() << "run_probe is not built";
    const Shape& shape = shapes()[GetParam()];
    for (const bool resume : {false, true}) {
        SCOPED_TRACE(resume ? "resume" : "sort");
        TempDir tmp;
        const Places at{tmp / "card", tmp / "dest", tmp / "outside", tmp / "data"};
        ScopedEnv data("XDG_DATA_HOME", at.data.string());
        kill::makeSource(at.card);
        fs::create_directories(at.outside);
        shape.make(at);
        const auto outsideBefore = kill::files(at.outside), cardBefore = kill::files(at.card);

        const ProcessCost run = resume ? runProbe({"--resume", "--dest", at.dest.string(), "--source", at.card.string()})
                                       : runProbe({"--source", at.card.string(), "--dest", at.dest.string()});
        // Ended by itself: done (0), refused (4), or no paused run to resume (1); never stopped by
        // the bound (timeout's 124, or 137 for a run that would not stop).
        EXPECT_TRUE(run.status == 0 || run.status == 4 || (resume && run.status == 1)) << "exit status " << run.status;
        // A sparse file of gigabytes read whole would show here: a run takes far less.
        EXPECT_LT(run.peakMiB, 1536) << "peak resident memory";
        EXPECT_EQ(kill::files(at.outside), outsideBefore) << "something outside the destination changed";
        EXPECT_FALSE(fs::exists(at.outside / "made"));
        const std::string& told = resume ? shape.toldByResume : shape.toldBySort;
        if (!told.empty()) {
            EXPECT_NE(toldBy(run.output).find(told), std::string::npos) << run.output;
        }
        // A photograph listed outside the card is neither filed nor sent to the Trash.
        for (const auto& entry : fs::recursive_directory_iterator(at.dest))
            EXPECT_EQ(entry.path().filename().string().find("IMG_9999"), std::string::npos) << entry.path();
        // The Sort keeps the card's photographs; a resume of a killed run in delete mode sends them to
        // the Trash.
        if (!resume) {
            EXPECT_EQ(kill::files(at.card), cardBefore);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, DestinationOwnFiles, ::testing::Range<std::size_t>(0, 6),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return std::string(shapes()[info.param].name);
                         });
