// A resume from a destination whose records came from elsewhere: a begun shot (in the paused-run
// record, or in a killed run's journal) that names a copy outside the destination, through a
// linked folder in it, or an original that is not the run's, files nothing there and moves
// nothing of it to the Trash; the rest of the record resumes, and a warning names the entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "Engine/EngineTestSupport.h"
#include "Engine/JobController.h"
#include "Engine/SortEngine.h"
#include "Files/FileScanner.h"
#include "Files/PathBytes.h"
#include "Files/SafeFileOps.h"
#include "Identification/BirdClassifierLabels.h"
#include "Run/PausedRun.h"
#include "Run/RunJournal.h"
#include "Run/RecordFixture.h"
#include "support/ScopedEnv.h"
#include "support/FileContents.h"
#include "support/TempDir.h"

using namespace talonby;
using namespace talonby::test;
namespace fs = std::filesystem;

namespace {

constexpr int first = 371, heron = 372;

CopiedOriginal::Identity identityOf(const fs::path& p) { return *CopiedOriginal::of(p); }

}  // namespace

TEST(SortEngineRecordPaths, AResumeFilesNothingOutsideTheDestinationAndTrashesNoFileTheRunDidNotList) {
    const std::string heronFolder = BirdClassifierLabels::displayName("Ardea_cinerea");
    struct Case {
        const char* what;
        CopyMode mode;
        // Sets the destination up and gives the begun shot's copies (the RAW's original gone),
        // or, for a journal, its extra line; gives the entry the warning names.
        std::function<std::string(const fs::path& dir, std::vector<BegunShot::Copy>& copies, nlohmann::json& line)>
            craft;
    };
    // The RAW, copied to `to` (inside the destination or not) before its original went.
    const auto keptRawAt = [](const fs::path& dir, const fs::path& to, std::vector<BegunShot::Copy>& copies) {
        const fs::path raw = dir / "src/IMG_0002.DNG";
        const fs::path place = to.is_absolute() ? to : dir / "dest" / to;
        fs::create_directories(place.parent_path());
        EXPECT_TRUE(SafeFileOps::copyItem(raw, place));
        copies.push_back({raw, to, identityOf(raw), true});
        fs::remove(raw);
    };
    const std::vector<Case> cases = {
        {"a kept copy at ../", CopyMode::keep,
         [&](const fs::path& d, auto& copies, auto&) {
             keptRawAt(d, "../elsewhere/IMG_0002.DNG", copies);
             return std::string("../elsewhere/IMG_0002.DNG");
         }},
        {"a kept copy at an absolute path beside the destination", CopyMode::keep,
         [&](const fs::path& d, auto& copies, auto&) {
             keptRawAt(d, d / "elsewhere/IMG_0002.DNG", copies);
             return (d / "elsewhere/IMG_0002.DNG").string();
         }},
        {"a kept copy through a linked species folder", CopyMode::keep,
         [&](const fs::path& d, auto& copies, auto&) {
             keptRawAt(d, "Linked Species/IMG_0002.DNG", copies);
             return std::string("Linked Species/IMG_0002.DNG");
         }},
        {"a kept sidecar copy whose original is no file of the run's, beside an honest kept copy", CopyMode::del,
         [&](const fs::path& d, auto& copies, auto&) {
             keptRawAt(d, fs::path(heronFolder) / "IMG_0002.DNG", copies);
             const fs::path notes = d / "elsewhere/notes.xmp";
             EXPECT_TRUE(SafeFileOps::copyItem(notes, d / "dest" / heronFolder / "IMG_0002.DNG.xmp"));
             copies.push_back({notes, fs::path(heronFolder) / "IMG_0002.DNG.xmp", identityOf(notes), true});
             return notes.string();
         }},
        {"a killed run's journal with a copy at ../", CopyMode::keep,
         [&](const fs::path& d, auto&, nlohmann::json& line) {
             const fs::path raw = d / "src/IMG_0002.DNG";
             EXPECT_TRUE(SafeFileOps::copyItem(raw, d / "elsewhere/IMG_0002.DNG"));
             const auto identity = identityOf(raw);
             line = {{"i", 1},
                     {"copy",
                      {{"from", PathBytes::toJSON(raw.native())},
                       {"to", "../elsewhere/IMG_0002.DNG"},
                       {"size", identity.size},
                       {"mtime", identity.modifiedNanoseconds}}}};
             return std::string("../elsewhere/IMG_0002.DNG");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir, data;
        ScopedEnv dataHome("XDG_DATA_HOME", data.path().string());
        const fs::path src = dir / "src", dest = dir / "dest";
        makePhoto(src / "IMG_0000.jpg", first);
        dir.write("src/IMG_0002.DNG", "raw bytes of the heron's shot, which no decoder reads");
        makePhoto(src / "IMG_0002.JPG", heron);
        dir.write("src/IMG_0002.xmp", "<x:xmpmeta>edits of the heron</x:xmpmeta>");
        dir.write("elsewhere/notes.xmp", "someone else's notes");
        fs::create_directories(dest);
        fs::create_directory_symlink(dir / "elsewhere", dest / "Linked Species");

        const auto paths = FileScanner::list(src).images;
        ASSERT_EQ(paths.size(), 3u);
        ASSERT_EQ(paths[1].filename(), "IMG_0002.DNG");
        // The run stopped at the heron's shot, its first photograph filed.
        PausedRun record;
        record.pausedAt = PausedRun::TimeStamp{std::chrono::seconds{1765750000}};
        record.reason = PausedRun::Reason::userCancelled;
        record.interrupted = true;
        for (std::size_t k = 0; k < paths.size(); ++k) record.sourcePaths.emplace_back(paths.view(k));
        record.destination = dest.string();
        record.mode = "sort";
        record.gate = 0.5;
        record.burstInheritance = "off";
        record.copyMode = c.mode == CopyMode::del ? "delete" : "keep";
        record.totalPhotos = 3;
        record.stoppedAtIndex = 1;
        record.sortedSoFar = 1;
        CarriedState carried;
        carried.sort.sorted = 1;
        carried.sort.processed = carried.find.processed = 1;
        record.carried = carried;
        std::vector<BegunShot::Copy> copies;
        nlohmann::json line;
        const std::string named = c.craft(dir.path(), copies, line);
        if (!copies.empty()) record.begunShot = BegunShot{1, copies, {}};
        if (line.is_null()) {
            ASSERT_TRUE(record.write(dest));
        } else {
            auto journal = RunJournal::begin(dest, record);
            ASSERT_TRUE(journal);
            std::ofstream(RunJournal::journalPath(dest, journal->token()), std::ios::app) << line.dump() << "\n";
        }  // the process dies
        const auto elsewhere = entriesBelow(dir / "elsewhere");
        const auto source = entriesBelow(src);

        auto identifier = std::make_shared<ScriptedIdentifier>();
        identifier->script(first, only("Turdus_merula", 0.9));
        identifier->script(heron, only("Ardea_cinerea", 0.9));
        auto resumed = SortEngine::resumeInput(dest, SortOptions());
        ASSERT_TRUE(resumed);
        EXPECT_EQ(resumed->startIndex, 1);
        SortEngine engine(identifier, std::make_shared<JobController>(), 0);
        const auto events = drain(*engine.run(*resumed));
        const auto& outcome = std::get<SortEngine::SortFinished>(events.back()).outcome;
        EXPECT_EQ(outcome.stopReason, StopReason::completed());
        EXPECT_FALSE(PausedRun::read(dest));

        // Nothing outside the destination changed, nothing new appeared there, no file of the
        // run's went anywhere but the Trash.
        EXPECT_EQ(entriesBelow(dir / "elsewhere"), elsewhere);
        std::set<std::string> top;
        for (const auto& entry : fs::directory_iterator(dir.path())) top.insert(entry.path().filename().string());
        EXPECT_EQ(top, (std::set<std::string>{"dest", "elsewhere", "src"}));
        if (c.mode == CopyMode::keep) {
            EXPECT_EQ(entriesBelow(src), source);
        }
        for (const auto& [name, bytes] : entriesBelow(data.path() / "Trash/files"))
            EXPECT_TRUE(source.count(name)) << name << " went to the Trash";

        // The heron's JPEG and sidecar are filed inside the destination, and a warning names the
        // entry left alone.
        EXPECT_TRUE(fs::exists(dest / heronFolder / "IMG_0002.JPG")) << ::testing::PrintToString(filesBelow(dest));
        EXPECT_TRUE(fs::exists(dest / heronFolder / "IMG_0002.xmp")) << ::testing::PrintToString(filesBelow(dest));
        const auto& warnings = outcome.result.warnings;
        EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [&](const std::string& w) {
            return w.find("\u201C" + named + "\u201D") != std::string::npos;
        })) << ::testing::PrintToString(warnings);
    }
}

// A paused run's photographs are held to the source the user chose: one listed outside it is left
// out of the resumed run, with a warning naming it, its index and the counts following; a source
// chosen elsewhere (another card) leaves the record to its own folder.
TEST(SortEngineRecordPaths, AResumeLeavesOutAPhotographListedOutsideTheChosenSource) {
    TempDir dir;
    const fs::path dest = dir / "dest", card = dir / "card";
    std::vector<std::string> paths;
    for (const char* name : {"IMG_0001.JPG", "IMG_0002.JPG"}) paths.push_back(dir.write(std::string("card/") + name, "x"));
    paths.insert(paths.begin() + 1, dir.write("home/.profile", "export PATH\n").string());
    const PausedRun record = sortRecord(dest, paths, "delete");
    ASSERT_TRUE(record.write(dest));
    fs::create_directories(dir / "other");
    for (const auto& [chosen, kept] : std::vector<std::pair<fs::path, std::size_t>>{{card, 2}, {dir / "other", 3}}) {
        SCOPED_TRACE(chosen.string());
        const auto resumed = SortEngine::resumeInput(dest, SortOptions(), {}, chosen);
        ASSERT_TRUE(resumed);
        EXPECT_EQ(resumed->paths.size(), kept);
        EXPECT_EQ(resumed->warnings.size(), 3 - kept);
        if (kept == 2) {
            EXPECT_EQ(resumed->paths.back(), card / "IMG_0002.JPG");
            EXPECT_NE(resumed->warnings.front().find("\u201C" + (dir / "home/.profile").string() + "\u201D"),
                      std::string::npos);
        }
    }
}
