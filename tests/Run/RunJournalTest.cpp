// The account of a run in progress: what its journal says when read back, and how a run whose
// process died is settled into a paused-run record on real files.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "Files/SafeFileOps.h"
#include "Identification/IdentifiedSpecies.h"
#include "Review/ReviewSpreadsheet.h"
#include "Run/PausedRun.h"
#include "Run/RunJournal.h"
#include "Run/CarriedSteps.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

using namespace talonby;
using talonby::test::ScopedEnv;
using talonby::test::filedInto;
using talonby::test::TempDir;
using talonby::test::writeFile;
namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A run over `n` photographs of `src` into `dest`, as it stands at its start.
PausedRun startRecord(const fs::path& src, const fs::path& dest, int n, std::int64_t startIndex = 0) {
    PausedRun r;
    r.pausedAt = PausedRun::TimeStamp{std::chrono::seconds{1765750000}};
    r.reason = PausedRun::Reason::userCancelled;
    r.interrupted = true;
    for (int k = 0; k < n; ++k) r.sourcePaths.push_back((src / ("IMG_" + std::to_string(k) + ".jpg")).string());
    r.destination = dest.string();
    r.mode = "sort";
    r.gate = 0.5375;
    r.burstInheritance = "off";
    r.copyMode = "keep";
    r.totalPhotos = n;
    r.stoppedAtIndex = startIndex;
    r.carried = CarriedState();
    return r;
}

CarriedState filedUncertain(const std::string& copyName) {
    CarriedState step;
    step.sort.unidentified = 1;
    step.unidentified = 1;
    step.sort.lowConfidence = 1;
    step.sort.processed = step.find.processed = 1;
    step.reviewRows.push_back({copyName, {{"Turdus_merula", 0.31}}});
    return step;
}

// The journal's text as a new process finds it.
std::string journalText(const fs::path& dest, const RunJournal& journal) {
    return readFile(RunJournal::journalPath(dest, journal.token()));
}

}  // namespace

TEST(RunJournal, ReplayAddsEveryFinishedPhotographAndKeepsTheOneInFlightApart) {
    TempDir dir;
    const fs::path dest = dir / "dest";
    const fs::path a = dir.write("src/IMG_0.jpg", "aaaa"), b = dir.write("src/IMG_1.jpg", "bbbbbb");
    CarriedState start;
    start.sort.sorted = 4;
    start.perSpecies["Robin"] = 4;
    start.perSpeciesCounter["Robin"] = 4;
    start.warnings = {"earlier"};
    start.elapsedSeconds = 10;
    auto journal = RunJournal::begin(dest, startRecord(dir / "src", dest, 9, 5));
    ASSERT_TRUE(journal) << journal.error().message;

    ASSERT_TRUE(journal->copying(5, a, dest / "Robin/Robin_005.jpg"));
    CarriedState five = filedInto("Robin");
    five.perSpeciesCounter["Robin"] = 5;
    five.warnings = {"Kept IMG_0.xmp where it was"};
    ASSERT_TRUE(journal->finished(5, five, 12.5));
    CarriedState six;  // a follower of the shot at 5
    six.sort.processed = six.find.processed = 1;
    ASSERT_TRUE(journal->finished(6, six, 12.5));
    ASSERT_TRUE(journal->madeFolders(7, {dest / "_Uncertain"}));
    ASSERT_TRUE(journal->spreadsheetSize(7, 0));
    ASSERT_TRUE(journal->copying(7, b, dest / "_Uncertain/IMG_1.jpg"));

    std::string text = journalText(dest, *journal);
    text += "{\"i\":7,\"step\":{\"sort\":";  // a line cut short by the end of the process
    const auto replay = RunJournal::replay(text, start, 5, 10);
    EXPECT_EQ(replay.nextIndex, 7);
    EXPECT_EQ(replay.elapsedSeconds, 12.5);
    EXPECT_EQ(replay.state.sort.sorted, 5);
    EXPECT_EQ(replay.state.sort.processed, 2);
    EXPECT_EQ(replay.state.perSpecies, (std::map<std::string, std::int64_t>{{"Robin", 5}}));
    EXPECT_EQ(replay.state.perSpeciesCounter.at("Robin"), 5);
    EXPECT_EQ(replay.state.warnings, (std::vector<std::string>{"earlier", "Kept IMG_0.xmp where it was"}));
    ASSERT_EQ(replay.unfinishedCopies.size(), 1u);
    EXPECT_EQ(replay.unfinishedCopies[0].from, b);
    EXPECT_EQ(replay.unfinishedCopies[0].to, fs::path("_Uncertain/IMG_1.jpg"));
    EXPECT_EQ(replay.unfinishedCopies[0].size, 6u);
    EXPECT_EQ(replay.unfinishedFolders, std::vector<fs::path>{"_Uncertain"});
    EXPECT_EQ(replay.spreadsheetSize, 0u);
    EXPECT_TRUE(replay.pendingDisposals.empty());

    // Once the photograph is finished nothing of it is in flight.
    ASSERT_TRUE(journal->finished(7, filedUncertain("IMG_1.jpg"), 13));
    const auto later = RunJournal::replay(journalText(dest, *journal), start, 5, 10);
    EXPECT_EQ(later.nextIndex, 8);
    EXPECT_TRUE(later.unfinishedCopies.empty());
    EXPECT_TRUE(later.unfinishedFolders.empty());
    EXPECT_FALSE(later.spreadsheetSize);
    ASSERT_EQ(later.state.reviewRows.size(), 1u);
    EXPECT_EQ(later.state.reviewRows[0].fileName, "IMG_1.jpg");
}

TEST(RunJournal, ADisposalIsPendingUntilItsWarningsAreRecorded) {
    TempDir dir;
    const fs::path dest = dir / "dest";
    auto journal = RunJournal::begin(dest, startRecord(dir / "src", dest, 3));
    ASSERT_TRUE(journal);
    CarriedState step = filedInto("Robin");
    step.warnings = {"Filed IMG_0.jpg but not IMG_0.CR3"};
    const RunJournal::Disposal leader{dir / "src/IMG_0.jpg", {dir / "src/IMG_0.xmp"}};
    ASSERT_TRUE(journal->finished(0, step, 1, {leader}));

    auto replay = RunJournal::replay(journalText(dest, *journal), CarriedState(), 0, 0);
    ASSERT_EQ(replay.pendingDisposals.size(), 1u);
    EXPECT_EQ(replay.pendingDisposals[0].first, 0);
    EXPECT_EQ(replay.pendingDisposals[0].second, leader);
    EXPECT_EQ(replay.nextIndex, 1);

    // The shot's warnings in full (those of its copies and of its originals, in their order).
    ASSERT_TRUE(journal->disposed(0, {"Kept IMG_0.jpg — couldn't move it to the Trash: no", "Filed IMG_0.jpg but not "
                                                                                            "IMG_0.CR3"}));
    replay = RunJournal::replay(journalText(dest, *journal), CarriedState(), 0, 0);
    EXPECT_TRUE(replay.pendingDisposals.empty());
    EXPECT_EQ(replay.state.warnings.size(), 2u);
    EXPECT_EQ(replay.state.sort.warnings, replay.state.warnings);
}

TEST(RunJournal, NamesThatAreNotUTF8ComeBackByteForByte) {
    TempDir dir;
    const fs::path dest = dir / "dest";
    const std::string odd = "IMG_\xff\xfe.jpg";
    const fs::path source = dir.write("src/" + odd, "xyz");
    auto journal = RunJournal::begin(dest, startRecord(dir / "src", dest, 1));
    ASSERT_TRUE(journal);
    ASSERT_TRUE(journal->copying(0, source, dest / "_Uncertain" / odd));
    const auto replay = RunJournal::replay(journalText(dest, *journal), CarriedState(), 0, 0);
    ASSERT_EQ(replay.unfinishedCopies.size(), 1u);
    EXPECT_EQ(replay.unfinishedCopies[0].from.native(), source.native());
    EXPECT_EQ(replay.unfinishedCopies[0].to.native(), (fs::path("_Uncertain") / odd).native());
}

TEST(RunJournal, AnEndedRunLeavesNothingAndALiveOneIsLeftAlone) {
    TempDir dir;
    const fs::path dest = dir / "dest";
    auto journal = RunJournal::begin(dest, startRecord(dir / "src", dest, 2));
    ASSERT_TRUE(journal);
    EXPECT_TRUE(fs::exists(RunJournal::recordPath(dest, journal->token())));
    ASSERT_TRUE(journal->finished(0, filedInto("Robin"), 1));

    // Its process holds the journal: no one else takes the run for interrupted.
    EXPECT_EQ(RunJournal::settle(dest), 0);
    EXPECT_TRUE(fs::exists(RunJournal::recordPath(dest, journal->token())));
    EXPECT_FALSE(PausedRun::read(dest));

    const std::string token = journal->token();
    journal->end();
    EXPECT_FALSE(fs::exists(RunJournal::recordPath(dest, token)));
    EXPECT_FALSE(fs::exists(RunJournal::journalPath(dest, token)));
    EXPECT_EQ(RunJournal::settle(dest), 0);
    EXPECT_FALSE(PausedRun::read(dest));
}

// A run that died while it filed its third photograph (index 2): two were finished, the third's
// copy is in place, a temporary of another copy is left, and its folder was made for it.
TEST(RunJournal, SettlingTakesBackThePhotographInFlightAndRecordsTheRestAsAPausedRun) {
    TempDir dir;
    const fs::path dest = dir / "dest";
    std::vector<fs::path> src;
    for (int k = 0; k < 4; ++k)
        src.push_back(dir.write("src/IMG_" + std::to_string(k) + ".jpg", std::string(100 + k, 'a' + k)));
    fs::create_directories(dest / "_Uncertain");
    writeFile(dest, "_Uncertain/review.csv", "filename,guess1\nIMG_1.jpg,Robin\n");
    const auto csvBefore = fs::file_size(dest / "_Uncertain/review.csv");
    std::string token;
    {
        auto journal = RunJournal::begin(dest, startRecord(dir / "src", dest, 4));
        ASSERT_TRUE(journal);
        token = journal->token();
        for (int k = 0; k < 2; ++k) {
            const fs::path target = dest / "Robin" / src[k].filename();
            fs::create_directories(target.parent_path());
            ASSERT_TRUE(journal->copying(k, src[k], target));
            ASSERT_TRUE(SafeFileOps::copyItem(src[k], target));
            CarriedState step = filedInto("Robin");
            ASSERT_TRUE(journal->finished(k, step, 2.0 + k));
        }
        // The third: its own day folder, its copy in place, its spreadsheet line written.
        const fs::path folder = dest / "Wren/2024-05-01";
        fs::create_directories(folder);
        ASSERT_TRUE(journal->madeFolders(2, {folder, dest / "Wren"}));
        ASSERT_TRUE(journal->spreadsheetSize(2, csvBefore));
        ASSERT_TRUE(journal->copying(2, src[2], folder / "IMG_2.jpg"));
        ASSERT_TRUE(SafeFileOps::copyItem(src[2], folder / "IMG_2.jpg"));
        ASSERT_TRUE(journal->copying(2, src[3], folder / "IMG_2.CR3"));
        writeFile(folder, ".talonby-Ab12Cd.partial", "half a copy");
        std::ofstream(dest / "_Uncertain/review.csv", std::ios::app) << "IMG_2.jpg,Wren\n";
    }  // the process dies: its lock goes with it
    // A file of the same name that the run did not make is never taken back.
    writeFile(dest, "Robin/keep-me.jpg", "user's own");

    EXPECT_EQ(RunJournal::settle(dest), 1);
    EXPECT_FALSE(fs::exists(dest / "Wren")) << "the taken-back photograph left its folders";
    EXPECT_EQ(fs::file_size(dest / "_Uncertain/review.csv"), csvBefore);
    EXPECT_TRUE(fs::exists(dest / "Robin/IMG_0.jpg"));
    EXPECT_TRUE(fs::exists(dest / "Robin/IMG_1.jpg"));
    EXPECT_TRUE(fs::exists(dest / "Robin/keep-me.jpg"));
    EXPECT_FALSE(fs::exists(RunJournal::recordPath(dest, token)));
    EXPECT_FALSE(fs::exists(RunJournal::journalPath(dest, token)));

    const auto record = PausedRun::read(dest);
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->interrupted);
    EXPECT_EQ(record->reason, PausedRun::Reason::userCancelled);
    EXPECT_EQ(record->stoppedAtIndex, 2);
    EXPECT_EQ(record->totalPhotos, 4);
    EXPECT_EQ(record->sortedSoFar, 2);
    ASSERT_TRUE(record->carried);
    EXPECT_EQ(record->carried->perSpecies.at("Robin"), 2);
    EXPECT_EQ(record->carried->sort.processed, 2);
    EXPECT_EQ(record->carried->elapsedSeconds, 3.0);
    EXPECT_EQ(RunJournal::settle(dest), 0);  // nothing left to settle
}

TEST(RunJournal, SettlingLeavesACopyThatIsNotTheOneAnnounced) {
    TempDir dir;
    const fs::path dest = dir / "dest";
    const fs::path source = dir.write("src/IMG_0.jpg", "the photograph");
    {
        auto journal = RunJournal::begin(dest, startRecord(dir / "src", dest, 1));
        ASSERT_TRUE(journal);
        ASSERT_TRUE(journal->copying(0, source, dest / "Robin/IMG_0.jpg"));
    }
    // Someone else's file took the name before the copy could.
    writeFile(dest, "Robin/IMG_0.jpg", "another photograph entirely");
    EXPECT_EQ(RunJournal::settle(dest), 1);
    EXPECT_EQ(readFile(dest / "Robin/IMG_0.jpg"), "another photograph entirely");
    ASSERT_TRUE(PausedRun::read(dest));
    EXPECT_EQ(PausedRun::read(dest)->stoppedAtIndex, 0);
}

TEST(RunJournal, SettlingSendsOriginalsThatWereDueToTheTrash) {
    TempDir dir;
    ScopedEnv dataHome("XDG_DATA_HOME", (dir / "data").string());
    const fs::path dest = dir / "dest";
    const fs::path leader = dir.write("src/IMG_0.jpg", "jpeg"), partner = dir.write("src/IMG_0.CR3", "raw");
    const fs::path leaderSidecar = dir.write("src/IMG_0.jpg.xmp", "xmp");
    const fs::path partnerSidecar = dir.write("src/IMG_0.CR3.xmp", "xmp2");
    {
        PausedRun start = startRecord(dir / "src", dest, 3);
        start.copyMode = "delete";
        start.sourcePaths.push_back(partner.string());  // the run lists every photograph it copies
        start.totalPhotos = 4;
        auto journal = RunJournal::begin(dest, start);
        ASSERT_TRUE(journal);
        for (const fs::path& p : {leader, leaderSidecar, partner, partnerSidecar}) {
            ASSERT_TRUE(journal->copying(0, p, dest / "Robin" / p.filename()));
            fs::create_directories(dest / "Robin");
            fs::copy_file(p, dest / "Robin" / p.filename());
        }
        ASSERT_TRUE(journal->finished(0, filedInto("Robin"), 1,
                                      {{leader, {leaderSidecar}}, {partner, {partnerSidecar}}}));
        // The leader had gone when the process died; its sidecar had not.
        fs::create_directories(dir / "data/Trash/files");
        fs::rename(leader, dir / "data/Trash/files/IMG_0.jpg");
    }
    EXPECT_EQ(RunJournal::settle(dest), 1);
    for (const fs::path& p : {leader, partner, leaderSidecar, partnerSidecar})
        EXPECT_FALSE(fs::exists(p)) << p << " is still in the source";
    for (const char* name : {"IMG_0.CR3", "IMG_0.jpg.xmp", "IMG_0.CR3.xmp"}) {
        EXPECT_TRUE(fs::exists(dir / "data/Trash/files" / name)) << name;
        EXPECT_TRUE(fs::exists(dir / "data/Trash/info" / (std::string(name) + ".trashinfo"))) << name;
    }
    const auto record = PausedRun::read(dest);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->stoppedAtIndex, 1);
    EXPECT_EQ(record->copyMode, "delete");
}

// An original goes to the Trash only while it is still the file whose copy was made (the same
// size and time, or the same bytes as its copy when only its time changed) and while that copy
// stands in the destination. Another file that took its name while the run was down stays in the
// source, and so does an original whose copy the user deleted or that was cut short: each is
// named in a warning, and the sidecars that would have followed it stay with it. A sidecar whose
// own copy is gone stays too.
TEST(RunJournal, SettlingTrashesOnlyOriginalsThatAreStillTheFilesCopiedWhileTheirCopiesStand) {
    const std::string changedOriginal =
        "Left IMG_0.jpg in \u201Csrc\u201D: it is no longer the file that was copied, so it was not moved to the Trash.";
    const std::string copyGone = "Left IMG_0.jpg in \u201Csrc\u201D: its copy \u201CRobin/IMG_0.jpg\u201D is no "
                                 "longer in the destination, so it was not moved to the Trash.";
    const std::string sidecarCopyGone = "Left IMG_0.xmp in \u201Csrc\u201D: its copy \u201CRobin/IMG_0.xmp\u201D is "
                                        "no longer in the destination, so it was not moved to the Trash.";
    struct Case {
        const char* what;
        // Given the original, its copy and the sidecar's copy.
        std::function<void(const fs::path& original, const fs::path& copy, const fs::path& sidecarCopy)> change;
        bool originalTrashed;
        bool sidecarTrashed;
        std::vector<std::string> warnings;
    };
    const std::vector<Case> cases = {
        {"unchanged", [](const fs::path&, const fs::path&, const fs::path&) {}, true, true, {}},
        {"touched, same bytes",
         [](const fs::path& p, const fs::path&, const fs::path&) {
             fs::last_write_time(p, fs::last_write_time(p) + std::chrono::hours(3));
         },
         true, true, {}},
        {"replaced by a file of another size",
         [](const fs::path& p, const fs::path&, const fs::path&) {
             writeFile(p.parent_path(), p.filename().string(), "another jpeg");
         },
         false, false, {changedOriginal}},
        {"replaced by a file of the same size",
         [](const fs::path& p, const fs::path&, const fs::path&) {
             writeFile(p.parent_path(), p.filename().string(), "JPEG");
             fs::last_write_time(p, fs::last_write_time(p) + std::chrono::hours(3));
         },
         false, false, {changedOriginal}},
        {"its copy deleted", [](const fs::path&, const fs::path& copy, const fs::path&) { fs::remove(copy); }, false,
         false, {copyGone}},
        {"its copy and the sidecar's deleted",
         [](const fs::path&, const fs::path& copy, const fs::path& sidecarCopy) {
             fs::remove(copy);
             fs::remove(sidecarCopy);
         },
         false, false, {copyGone}},
        {"its copy cut short",
         [](const fs::path&, const fs::path& copy, const fs::path&) { fs::resize_file(copy, 2); }, false, false,
         {copyGone}},
        {"its copy a folder now",
         [](const fs::path&, const fs::path& copy, const fs::path&) {
             fs::remove(copy);
             fs::create_directory(copy);
         },
         false, false, {copyGone}},
        {"the sidecar's copy deleted",
         [](const fs::path&, const fs::path&, const fs::path& sidecarCopy) { fs::remove(sidecarCopy); }, true, false,
         {sidecarCopyGone}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ScopedEnv dataHome("XDG_DATA_HOME", (dir / "data").string());
        const fs::path dest = dir / "dest";
        const fs::path original = dir.write("src/IMG_0.jpg", "jpeg"), sidecar = dir.write("src/IMG_0.xmp", "xmp");
        {
            PausedRun start = startRecord(dir / "src", dest, 2);
            start.copyMode = "delete";
            auto journal = RunJournal::begin(dest, start);
            ASSERT_TRUE(journal);
            for (const fs::path& p : {original, sidecar}) {
                ASSERT_TRUE(journal->copying(0, p, dest / "Robin" / p.filename()));
                fs::create_directories(dest / "Robin");
                fs::copy_file(p, dest / "Robin" / p.filename());
            }
            ASSERT_TRUE(journal->finished(0, filedInto("Robin"), 1, {{original, {sidecar}}}));
        }
        const std::string before = readFile(original);
        c.change(original, dest / "Robin/IMG_0.jpg", dest / "Robin/IMG_0.xmp");
        const std::string now = readFile(original);
        EXPECT_EQ(RunJournal::settle(dest), 1);
        const auto record = PausedRun::read(dest);
        ASSERT_TRUE(record && record->carried);
        if (c.originalTrashed) {
            EXPECT_FALSE(fs::exists(original));
            EXPECT_EQ(readFile(dir / "data/Trash/files/IMG_0.jpg"), before);
        } else {
            EXPECT_EQ(readFile(original), now);
            EXPECT_FALSE(fs::exists(dir / "data/Trash/files/IMG_0.jpg"));
        }
        EXPECT_EQ(fs::exists(sidecar), !c.sidecarTrashed);
        EXPECT_EQ(fs::exists(dir / "data/Trash/files/IMG_0.xmp"), c.sidecarTrashed);
        EXPECT_EQ(record->carried->warnings, c.warnings);
    }
}

// An original named for the Trash with no copy announced for it (a journal cut short, or a copy
// line left out because it named a place outside the destination) stays: nothing vouches that it
// was filed, and the warning says so rather than that it changed.
TEST(RunJournal, SettlingLeavesAnOriginalThatNoCopyVouchesFor) {
    TempDir dir;
    ScopedEnv dataHome("XDG_DATA_HOME", (dir / "data").string());
    const fs::path dest = dir / "dest";
    const fs::path original = dir.write("src/IMG_0.jpg", "jpeg");
    {
        PausedRun start = startRecord(dir / "src", dest, 2);
        start.copyMode = "delete";
        auto journal = RunJournal::begin(dest, start);
        ASSERT_TRUE(journal);
        ASSERT_TRUE(journal->finished(0, filedInto("Robin"), 1, {{original, {}}}));
    }
    EXPECT_EQ(RunJournal::settle(dest), 1);
    EXPECT_TRUE(fs::exists(original));
    const auto record = PausedRun::read(dest);
    ASSERT_TRUE(record && record->carried);
    EXPECT_EQ(record->carried->warnings,
              std::vector<std::string>{"Left IMG_0.jpg in \u201Csrc\u201D: no copy of it is known in the destination, so "
                                       "it was not moved to the Trash."});
}

TEST(RunJournal, ARunThatHadFiledEverythingEndsWithItsReviewPageAndNoRecord) {
    TempDir dir;
    const fs::path dest = dir / "dest";
    writeFile(dest, "_Uncertain/IMG_0.jpg", "copy");
    // An older record of this destination, which a run's normal end removes.
    PausedRun older = startRecord(dir / "src", dest, 5, 3);
    older.reason = PausedRun::Reason::diskFull;
    older.interrupted = false;
    ASSERT_TRUE(older.write(dest));
    {
        auto journal = RunJournal::begin(dest, startRecord(dir / "src", dest, 2));
        ASSERT_TRUE(journal);
        ASSERT_TRUE(journal->finished(0, filedUncertain("IMG_0.jpg"), 1));
        // The second went to _Uncertain and was then moved out by the burst pass.
        ASSERT_TRUE(journal->finished(1, filedUncertain("IMG_1.jpg"), 2));
    }
    EXPECT_EQ(RunJournal::settle(dest), 1);
    EXPECT_FALSE(PausedRun::read(dest));
    const std::string page = readFile(dest / "_Uncertain/review.html");
    EXPECT_NE(page.find("IMG_0.jpg"), std::string::npos);
    EXPECT_EQ(page.find("IMG_1.jpg"), std::string::npos);
}

TEST(RunJournal, AJournalWithoutItsRecordIsRemoved) {
    TempDir dir;
    const fs::path dest = dir / "dest";
    writeFile(dest, "_Paused/0123456789abcdef.journal", "{\"journal\":1}\n");
    writeFile(dest, "_Paused/fedcba9876543210.run.json", "{\"version\":");  // cut short
    EXPECT_EQ(RunJournal::settle(dest), 0);
    EXPECT_FALSE(fs::exists(dest / "_Paused"));  // nor the folder left empty
}

// A run killed as its journal was about to take its name leaves it under its hidden name, empty:
// the next settling removes it (and the folder it leaves empty), while a hidden journal that a
// live run holds locked, in the instant of its beginning, stays for that run.
TEST(RunJournal, AHiddenJournalADeadRunLeftGoesAndALiveRunsStays) {
    TempDir dir;
    const fs::path dest = dir / "dest";
    writeFile(dest, "_Paused/.0123456789abcdef.journal", "");
    EXPECT_EQ(RunJournal::settle(dest), 0);
    EXPECT_FALSE(fs::exists(dest / "_Paused")) << "the dead run's hidden journal outlived the settling";

    writeFile(dest, "_Paused/.fedcba9876543210.journal", "");
    const fs::path live = dest / "_Paused/.fedcba9876543210.journal";
    {
        const int fd = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(RunJournal::settle(dest), 0);
        EXPECT_TRUE(fs::exists(live)) << "a beginning run's journal was taken away";
        ::close(fd);
    }
    // Its process gone (the lock with it), it goes at the next settling.
    EXPECT_EQ(RunJournal::settle(dest), 0);
    EXPECT_FALSE(fs::exists(dest / "_Paused"));
}

namespace {

// Every file below `root` with its bytes (links not followed), to tell that nothing changed there.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const auto status = entry.symlink_status();
        out[entry.path().lexically_relative(root).string()] =
            fs::is_regular_file(status) ? readFile(entry.path()) : fs::is_symlink(status) ? "link" : "other";
    }
    return out;
}

}  // namespace

// The program's own files in _Paused and review.csv are input: a link, a pipe, a record far larger
// than any the program writes or a hard link in their place is left alone by settling, which
// neither follows, waits on, reads whole nor cuts it, and nothing outside the destination changes.
TEST(RunJournal, SettlingDoesNothingThroughWhatIsNotItsOwn) {
    struct Shape {
        const char* name;
        std::function<void(const fs::path& dest, const fs::path& outside)> make;
        const char* staysInPaused;  // an entry of _Paused that settling leaves ("" for none)
    };
    const std::vector<Shape> shapes = {
        {"_Paused a link to a folder elsewhere",
         [](const fs::path& dest, const fs::path& outside) {
             for (const char* name : {"notes.journal", "settings.run.json", ".cache.journal", "review-rows.json",
                                      "resume.json", "keep.txt"})
                 writeFile(outside, name, std::string("{\"") + name + "\":1}");
             fs::create_directories(dest);
             fs::create_directory_symlink(outside, dest / "_Paused");
         },
         ""},
        {"a pipe for a journal and a record",
         [](const fs::path& dest, const fs::path&) {
             fs::create_directories(dest / "_Paused");
             ASSERT_EQ(::mkfifo((dest / "_Paused/x.journal").c_str(), 0644), 0);
             ASSERT_EQ(::mkfifo((dest / "_Paused/y.run.json").c_str(), 0644), 0);
         },
         "x.journal"},
        {"a record far larger than any the program writes",
         [](const fs::path& dest, const fs::path&) {
             writeFile(dest, "_Paused/z.journal", "{\"journal\":1}\n");
             fs::resize_file(writeFile(dest, "_Paused/z.run.json", ""), std::uintmax_t{4} << 30);
         },
         "z.run.json"},
        {"links in _Paused to files elsewhere",
         [](const fs::path& dest, const fs::path& outside) {
             writeFile(outside, "settings.run.json", "{}");
             writeFile(outside, "notes.journal", "{}");
             fs::create_directories(dest / "_Paused");
             fs::create_symlink(outside / "settings.run.json", dest / "_Paused/w.run.json");
             fs::create_symlink(outside / "notes.journal", dest / "_Paused/w.journal");
             fs::create_symlink(outside / "notes.journal", dest / "_Paused/.v.journal");
         },
         "w.run.json"},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        TempDir dir;
        const fs::path dest = dir / "dest", outside = dir / "outside";
        fs::create_directories(outside);
        writeFile(outside, "profile", "export PATH\n");
        shape.make(dest, outside);
        const auto before = snapshot(outside);
        EXPECT_EQ(RunJournal::settle(dest), 0);
        EXPECT_FALSE(PausedRun::read(dest));
        EXPECT_FALSE(RunJournal::liveRunIn(dest));
        EXPECT_EQ(snapshot(outside), before);
        if (*shape.staysInPaused) {
            EXPECT_TRUE(fs::exists(fs::symlink_status(dest / "_Paused" / shape.staysInPaused)));
        }
    }
}

// A killed run's cut-back of review.csv reaches the file only when it has no other link: one that
// is a hard link to a file elsewhere is left whole, and so is that file.
TEST(RunJournal, SettlingNeverCutsAReviewSpreadsheetWithOtherLinks) {
    TempDir dir;
    const fs::path dest = dir / "dest";
    const fs::path elsewhere = dir.write("outside/profile", "export PATH\nalias ll='ls -l'\n");
    fs::create_directories(dest / "_Uncertain");
    fs::create_hard_link(elsewhere, dest / "_Uncertain/review.csv");
    {
        auto journal = RunJournal::begin(dest, startRecord(dir / "src", dest, 2));
        ASSERT_TRUE(journal);
        ASSERT_TRUE(journal->spreadsheetSize(0, 5));
    }
    EXPECT_EQ(RunJournal::settle(dest), 1);
    EXPECT_EQ(readFile(elsewhere), "export PATH\nalias ll='ls -l'\n");
}

// A record's photographs are held to the folder they were listed from: one named through a link
// inside it is left out of the record settling makes, with a warning naming it, and its original
// is never sent to the Trash.
TEST(RunJournal, SettlingLeavesOutAPhotographThatIsNotBelowTheRecordsFolder) {
    TempDir dir;
    const fs::path dest = dir / "dest";
    ScopedEnv home("XDG_DATA_HOME", (dir / "data").string());
    const fs::path kept = dir.write("outside/IMG_9.jpg", "not the run's");
    dir.write("src/IMG_0.jpg", "a");
    dir.write("src/IMG_1.jpg", "b");
    fs::create_directory_symlink(dir / "outside", dir / "src/linked");
    PausedRun record = startRecord(dir / "src", dest, 2);
    record.copyMode = "delete";
    record.sourcePaths.push_back((dir / "src/linked/IMG_9.jpg").string());
    record.totalPhotos = 3;
    {
        auto journal = RunJournal::begin(dest, record);
        ASSERT_TRUE(journal);
        ASSERT_TRUE(journal->copying(2, dir / "src/linked/IMG_9.jpg", dest / "Robin/IMG_9.jpg"));
        ASSERT_TRUE(journal->finished(0, filedInto("Robin"), 1, {{dir / "src/linked/IMG_9.jpg", {}}}));
    }
    EXPECT_EQ(RunJournal::settle(dest), 1);
    const auto paused = PausedRun::read(dest);
    ASSERT_TRUE(paused);
    EXPECT_EQ(paused->sourcePaths.size(), 2u);
    EXPECT_EQ(paused->totalPhotos, 2);
    EXPECT_EQ(paused->stoppedAtIndex, 1);
    ASSERT_TRUE(paused->carried);
    const auto& warnings = paused->carried->warnings;
    EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [](const std::string& w) {
        return w.find("IMG_9.jpg") != std::string::npos && w.find("not a photograph inside") != std::string::npos;
    }));
    EXPECT_EQ(readFile(kept), "not the run's");
}

// A killed run that had finished every photograph ends as it would have: the review lines that
// review.csv could not take are written then, for the photographs still in _Uncertain only.
TEST(RunJournal, ARunThatHadFiledEverythingWritesTheLinesThatWaited) {
    TempDir dir;
    const fs::path dest = dir / "dest";
    writeFile(dest, "_Uncertain/IMG_0.jpg", "copy");
    IdentifiedSpecies heron;
    heron.topK.push_back({"Ardea_cinerea", 0.3});
    const std::string waiting = ReviewSpreadsheet::line("IMG_0.jpg", heron);
    ASSERT_TRUE(ReviewSpreadsheet::keep(dest, waiting));
    ASSERT_TRUE(ReviewSpreadsheet::keep(dest, ReviewSpreadsheet::line("IMG_1.jpg", heron)));  // moved on since
    {
        auto journal = RunJournal::begin(dest, startRecord(dir / "src", dest, 1));
        ASSERT_TRUE(journal);
        ASSERT_TRUE(journal->finished(0, filedUncertain("IMG_0.jpg"), 1));
    }
    EXPECT_EQ(RunJournal::settle(dest), 1);
    EXPECT_EQ(readFile(dest / "_Uncertain/review.csv"), std::string(ReviewSpreadsheet::header) + "\n" + waiting);
    EXPECT_FALSE(fs::exists(dest / "_Paused"));
}
