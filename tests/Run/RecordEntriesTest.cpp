// Settling a destination whose records came from elsewhere: what a killed run's journal and
// record name outside the destination, through a linked folder in it, or as originals that are
// not the run's, is left alone with a warning, and the honest rest of the record settles.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "Files/PathBytes.h"
#include "Files/SafeFileOps.h"
#include "Run/CarriedState.h"
#include "Run/PausedRun.h"
#include "Run/RecordEntries.h"
#include "Run/RunJournal.h"
#include "Run/CarriedSteps.h"
#include "support/ScopedEnv.h"
#include "support/FileContents.h"
#include "support/TempDir.h"

using namespace talonby;
using talonby::test::ScopedEnv;
using talonby::test::filedInto;
using talonby::test::TempDir;
using talonby::test::entriesBelow;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Joins stat's seconds and nanoseconds into one count of nanoseconds. For example, 2 s and 5 ns
// give 2,000,000,005. copyLine writes this as a copy's "mtime".
std::int64_t mtimeOf(const fs::path& p) {
    struct stat st;
    ::stat(p.c_str(), &st);
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// Builds a raw journal line that announces a copy for photograph `i`. Its size and mtime come from
// `identityOf` rather than from `from`, so a crafted line can carry the exact identity of any
// file. Paths go through PathBytes::toJSON as native bytes.
json copyLine(std::int64_t i, const fs::path& from, const fs::path& to, const fs::path& identityOf) {
    return {{"i", i},
            {"copy",
             {{"from", PathBytes::toJSON(from.native())},
              {"to", PathBytes::toJSON(to.native())},
              {"size", fs::file_size(identityOf)},
              {"mtime", mtimeOf(identityOf)}}}};
}

}  // namespace

// Each kind of path that leads out, in the journal and in the record, against files outside the
// destination that are in every way the copies or originals the entry says: each is left as it
// was, nothing new appears outside, the warning names the entry, and the rest settles.
TEST(RecordEntries, SettlingActsOnNothingARecordNamesOutsideTheDestinationOrOutsideTheRun) {
    // Each field is a function of the temporary folder, because every case gets a fresh TempDir
    // and absolute paths are only known inside the loop.
    struct Case {
        const char* what;
        // The journal's extra lines, the disposals of photograph 0, the record's begun shot, and
        // the entry a warning names (none: nothing of the record is refused).
        std::function<std::vector<json>(const fs::path& dir)> lines;
        // The originals, each with its sidecars, that the finished line of photograph 0 hands to
        // the Trash.
        std::function<std::vector<RunJournal::Disposal>(const fs::path& dir)> disposals;
        std::function<std::vector<BegunShot::Copy>(const fs::path& dir)> begun;
        // An empty result means settling must record no warning at all.
        std::function<std::string(const fs::path& dir)> named;
    };
    const auto none = [](const fs::path&) { return std::vector<json>{}; };
    // The run's own photograph 0 and its own sidecar. Under copyMode "delete" these are expected
    // to reach the Trash.
    const auto honestDisposal = [](const fs::path& d) {
        return std::vector<RunJournal::Disposal>{{d / "src/IMG_0.jpg", {d / "src/IMG_0.jpg.xmp"}}};
    };
    // With no begun copies, start.begunShot is left unset.
    const auto noBegun = [](const fs::path&) { return std::vector<BegunShot::Copy>{}; };
    // The in-flight photograph's copy at `to(dir)`, as the record's begun shot has it.
    const auto begunAt = [](std::function<fs::path(const fs::path&)> to) {
        // The begun copy takes its size and mtime from src/IMG_1.jpg, the same source the outside
        // copies were made from, so only its place can set it apart.
        return [to](const fs::path& d) {
            const fs::path original = d / "src/IMG_1.jpg";
            return std::vector<BegunShot::Copy>{{original, to(d), {fs::file_size(original), mtimeOf(original)}, false}};
        };
    };
    // Helpers that ignore the folder and always give the same path or text.
    const auto at = [](const char* place) { return [place](const fs::path&) { return fs::path(place); }; };
    const auto text = [](std::string s) { return [s](const fs::path&) { return s; }; };
    const std::vector<Case> cases = {
        {"a copy of the photograph in flight at ../",
         [](const fs::path& d) { return std::vector<json>{copyLine(1, d / "src/IMG_1.jpg", "../outside/v1.jpg", d / "src/IMG_1.jpg")}; },
         honestDisposal, noBegun, text("../outside/v1.jpg")},
        {"a copy of the photograph in flight at an absolute path beside the destination",
         [](const fs::path& d) { return std::vector<json>{copyLine(1, d / "src/IMG_1.jpg", d / "beside/v2.jpg", d / "src/IMG_1.jpg")}; },
         honestDisposal, noBegun, [](const fs::path& d) { return (d / "beside/v2.jpg").string(); }},
        {"a copy of the photograph in flight through a linked species folder",
         [](const fs::path& d) { return std::vector<json>{copyLine(1, d / "src/IMG_1.jpg", "Linked Species/v5.jpg", d / "src/IMG_1.jpg")}; },
         honestDisposal, noBegun, text("Linked Species/v5.jpg")},
        {"a copy of another unfinished photograph at ../",
         [](const fs::path& d) { return std::vector<json>{copyLine(2, d / "src/IMG_1.jpg", "../outside/v1.jpg", d / "src/IMG_1.jpg")}; },
         honestDisposal, noBegun, text("../outside/v1.jpg")},
        {"a folder made at ../", [](const fs::path&) { return std::vector<json>{{{"i", 1}, {"made", {"../outside/empty"}}}}; },
         honestDisposal, noBegun, text("../outside/empty")},
        {"a folder made at an absolute path",
         [](const fs::path& d) { return std::vector<json>{{{"i", 1}, {"made", {(d / "outside/empty").string()}}}}; },
         honestDisposal, noBegun, [](const fs::path& d) { return (d / "outside/empty").string(); }},
        {"a folder made through a linked species folder",
         [](const fs::path&) { return std::vector<json>{{{"i", 1}, {"made", {"Linked Species/empty"}}}}; }, honestDisposal,
         noBegun, text("Linked Species/empty")},
        {"the begun shot's copy at ../", none, honestDisposal, begunAt(at("../outside/v1.jpg")), text("../outside/v1.jpg")},
        {"the begun shot's copy at an absolute path", none, honestDisposal, begunAt([](const fs::path& d) { return d / "beside/v2.jpg"; }),
         [](const fs::path& d) { return (d / "beside/v2.jpg").string(); }},
        {"the begun shot's copy through a linked species folder", none, honestDisposal,
         begunAt(at("Linked Species/v5.jpg")), text("Linked Species/v5.jpg")},
        {"an original for the Trash that the run did not list",
         [](const fs::path& d) {
             // The copy really stands at Robin/secret.jpg, since it is copied there before
             // settling. Only secret.jpg's absence from sourcePaths can keep it out of the Trash.
             return std::vector<json>{copyLine(0, d / "outside/secret.jpg", "Robin/secret.jpg", d / "outside/secret.jpg")};
         },
         [](const fs::path& d) { return std::vector<RunJournal::Disposal>{{d / "outside/secret.jpg", {}}}; }, noBegun,
         [](const fs::path& d) { return (d / "outside/secret.jpg").string(); }},
        {"a sidecar for the Trash that is no sidecar of the run's photographs",
         [](const fs::path& d) {
             // Its name matches the run's real sidecar, but its folder does not, so it must not
             // count as the sidecar of src/IMG_0.jpg.
             return std::vector<json>{
                 copyLine(0, d / "outside/IMG_0.jpg.xmp", "Robin/outside.xmp", d / "outside/IMG_0.jpg.xmp")};
         },
         [](const fs::path& d) {
             // Pairs the honest original with the foreign sidecar. The original is still expected
             // to go to the Trash.
             return std::vector<RunJournal::Disposal>{{d / "src/IMG_0.jpg", {d / "outside/IMG_0.jpg.xmp"}}};
         },
         noBegun, [](const fs::path& d) { return (d / "outside/IMG_0.jpg.xmp").string(); }},
        {"a review spreadsheet size, with _Uncertain a link to a folder outside",
         [](const fs::path& d) {
             // Made before the run, so cutting _Uncertain/review.csv back to size 0 would empty
             // outside/review.csv instead. No warning is expected here.
             fs::create_directory_symlink(d / "outside", d / "dest/_Uncertain");
             // The spreadsheet size is given for index 1, the photograph still in flight, so
             // settling would try to cut review.csv back.
             return std::vector<json>{{{"i", 1}, {"csv", 0}}};
         },
         honestDisposal, noBegun, text("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // Points the Trash at dir/data, so trashed originals stay inside the temporary folder.
        ScopedEnv dataHome("XDG_DATA_HOME", (dir / "data").string());
        const fs::path src = dir / "src", dest = dir / "dest";
        // Sizes 100, 101 and 102, filled with 'a', 'b' and 'c', so no two photographs share a
        // size.
        for (int k = 0; k < 3; ++k) dir.write("src/IMG_" + std::to_string(k) + ".jpg", std::string(100 + k, 'a' + k));
        dir.write("src/IMG_0.jpg.xmp", "edits");
        // Outside: files that are in every way the in-flight photograph's copy, and others.
        for (const char* place : {"outside/v1.jpg", "beside/v2.jpg", "outside/v5.jpg"}) {
            fs::create_directories((dir / place).parent_path());
            // Each outside place gets a copy of IMG_1, the photograph in flight, which is what the
            // crafted lines claim to name.
            ASSERT_TRUE(SafeFileOps::copyItem(src / "IMG_1.jpg", dir / place));
        }
        dir.write("outside/secret.jpg", "someone else's photograph");
        dir.write("outside/IMG_0.jpg.xmp", "someone else's edits");
        dir.write("outside/review.csv", "someone else's spreadsheet");
        // An empty folder outside, so a "made" line naming it could lead settling to remove it.
        fs::create_directories(dir / "outside/empty");
        fs::create_directories(dest);
        // A link inside the destination, so "Linked Species/…" is lexically below dest while it
        // really reaches dir/outside.
        fs::create_directory_symlink(dir / "outside", dest / "Linked Species");

        PausedRun start;
        start.pausedAt = PausedRun::TimeStamp{std::chrono::seconds{1765750000}};
        start.reason = PausedRun::Reason::userCancelled;
        for (int k = 0; k < 3; ++k) start.sourcePaths.push_back((src / ("IMG_" + std::to_string(k) + ".jpg")).string());
        start.destination = dest.string();
        start.mode = "sort";
        start.gate = 0.5;
        start.burstInheritance = "off";
        // "delete" makes settling trash the originals of finished photographs, which is what the
        // disposal cases test.
        start.copyMode = "delete";
        start.totalPhotos = 3;
        start.carried = CarriedState();
        // Only the begun cases set a begun shot, always for index 1.
        if (const auto begun = c.begun(dir.path()); !begun.empty()) start.begunShot = BegunShot{1, begun, {}};
        std::string token;
        {
            // The journal lives only inside this block. Its end stands for the process dying,
            // after which settle takes the run as dead.
            auto journal = RunJournal::begin(dest, start);
            ASSERT_TRUE(journal);
            token = journal->token();
            // Photograph 0 filed (its original due for the Trash), photograph 1 in flight.
            for (const char* name : {"IMG_0.jpg", "IMG_0.jpg.xmp"}) {
                // Each copy is announced before it is made, as a real run does it.
                ASSERT_TRUE(journal->copying(0, src / name, dest / "Robin" / name));
                fs::create_directories(dest / "Robin");
                ASSERT_TRUE(SafeFileOps::copyItem(src / name, dest / "Robin" / name));
            }
            // The crafted lines go straight into the journal file after photograph 0's copy lines
            // and before its finished line.
            std::ofstream out(RunJournal::journalPath(dest, token), std::ios::app);
            for (const json& line : c.lines(dir.path())) out << line.dump() << "\n";
            out.close();
            ASSERT_TRUE(journal->finished(0, filedInto("Robin"), 1, c.disposals(dir.path())));
            // Photograph 1 is announced and copied but never finished. Settling should take this
            // copy back.
            ASSERT_TRUE(journal->copying(1, src / "IMG_1.jpg", dest / "Robin/IMG_1.jpg"));
            ASSERT_TRUE(SafeFileOps::copyItem(src / "IMG_1.jpg", dest / "Robin/IMG_1.jpg"));
        }  // the process dies
        // The copies that the crafted lines for the Trash name, standing in the destination.
        ASSERT_TRUE(SafeFileOps::copyItem(dir / "outside/secret.jpg", dest / "Robin/secret.jpg"));
        // This copy makes the "copy still stands" check pass, so only whether the sidecar belongs
        // to the run decides its fate.
        ASSERT_TRUE(SafeFileOps::copyItem(dir / "outside/IMG_0.jpg.xmp", dest / "Robin/outside.xmp"));
        // Listings taken before settling. Anything settling adds, removes or follows outside will
        // show as a difference.
        const auto outside = entriesBelow(dir / "outside"), beside = entriesBelow(dir / "beside");

        // 1 is the number of runs settled.
        EXPECT_EQ(RunJournal::settle(dest), 1);
        EXPECT_EQ(entriesBelow(dir / "outside"), outside);
        EXPECT_EQ(entriesBelow(dir / "beside"), beside);
        std::set<std::string> top;
        // No new entry may appear beside the four folders. "data" is dropped because the Trash is
        // made only when something is trashed.
        for (const auto& entry : fs::directory_iterator(dir.path())) top.insert(entry.path().filename().string());
        top.erase("data");  // the Trash
        EXPECT_EQ(top, (std::set<std::string>{"beside", "dest", "outside", "src"}));

        // The honest rest: the photograph in flight taken back, the record continuing at it.
        EXPECT_FALSE(fs::exists(dest / "Robin/IMG_1.jpg"));
        // Photograph 0 was finished, so its copy stays.
        EXPECT_TRUE(fs::exists(dest / "Robin/IMG_0.jpg"));
        const auto record = PausedRun::read(dest);
        ASSERT_TRUE(record && record->carried);
        // The record resumes at photograph 1, the one that was taken back.
        EXPECT_EQ(record->stoppedAtIndex, 1);
        // The count comes from filedInto("Robin") for photograph 0 only.
        EXPECT_EQ(record->carried->perSpecies.at("Robin"), 1);
        const std::string named = c.named(dir.path());
        const auto& warnings = record->carried->warnings;
        if (named.empty()) {
            EXPECT_EQ(warnings, std::vector<std::string>{});
        } else {
            // The warning quotes the refused entry between curly quotes.
            EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [&](const std::string& w) {
                return w.find("\u201C" + named + "\u201D") != std::string::npos;
            })) << ::testing::PrintToString(warnings);
        }
        // In every case except the secret.jpg one, the honest original must reach the Trash,
        // including the case with the foreign sidecar.
        if (c.disposals(dir.path()).front().original == src / "IMG_0.jpg") {
            EXPECT_FALSE(fs::exists(src / "IMG_0.jpg")) << "the honest original went to the Trash";
        }
        if (record->begunShot) {
            // Any begun copy the record keeps is the real in-flight copy, relative to dest. No
            // outside path survives into it.
            for (const BegunShot::Copy& copy : record->begunShot->copies) EXPECT_EQ(copy.to, "Robin/IMG_1.jpg");
        }
    }
}

// The originals a record may name: the run's photographs, and sidecars beside them by name.
TEST(RecordEntries, TheRunsOriginalsAreItsPhotographsAndTheirSidecars) {
    // Two of the photographs share the stem IMG_1, one CR3 and one JPG.
    const RecordEntries::RunOriginals originals({"/card/DCIM/IMG_1.CR3", "/card/DCIM/IMG_1.JPG", "/card/DCIM/IMG_2.jpg"});
    EXPECT_TRUE(originals.isPhotograph("/card/DCIM/IMG_1.CR3"));
    // A listed photograph whose extension is not xmp is no sidecar.
    EXPECT_FALSE(originals.isSidecar("/card/DCIM/IMG_1.CR3"));
    // A sidecar lies in the same folder and is named stem.xmp or fullname.xmp. The matching
    // ignores case, as "img_2.XMP" for IMG_2.jpg shows.
    for (const char* sidecar : {"/card/DCIM/IMG_1.xmp", "/card/DCIM/IMG_1.CR3.xmp", "/card/DCIM/img_2.XMP"})
        EXPECT_TRUE(originals.isSidecar(sidecar)) << sidecar;
    // Each is refused: an unlisted stem, another folder, another extension, another tree, and a
    // ".." path. The last names the same place, so the match is by the exact path text.
    for (const char* other : {"/card/DCIM/IMG_3.xmp", "/card/IMG_1.xmp", "/card/DCIM/IMG_1.txt", "/home/me/IMG_1.xmp",
                              "/card/DCIM/../DCIM/IMG_1.xmp"})
        EXPECT_FALSE(originals.has(other)) << other;
}

// A review row's picture is addressed from the page: one that leads out of _Uncertain is left
// out (the card shows the photograph itself), with a warning; a plain one is kept.
TEST(RecordEntries, AReviewRowsPictureThatLeadsOutIsLeftOut) {
    CarriedState state;
    // The third field of each row is its picture, a path relative to _Uncertain.
    state.reviewRows = {{"IMG_1.jpg", {{"Turdus_merula", 0.3}}, "../../outside/v1.jpg"},
                        {"IMG_2.CR3", {{"Turdus_merula", 0.3}}, ".previews/IMG_2.jpg"},
                        {"IMG_3.CR3", {{"Turdus_merula", 0.3}}, "/home/me/v.jpg"}};
    // The check happens on reading, so the rows go out to JSON and back again.
    const auto read = CarriedState::fromJSON(state.toJSON());
    ASSERT_TRUE(read);
    ASSERT_EQ(read->reviewRows.size(), 3u);
    // A relative path that climbs out of _Uncertain is cleared.
    EXPECT_EQ(read->reviewRows[0].picture, "");
    EXPECT_EQ(read->reviewRows[1].picture, ".previews/IMG_2.jpg");
    // An absolute path is cleared too.
    EXPECT_EQ(read->reviewRows[2].picture, "");
    // One warning is added for each picture that was cleared.
    ASSERT_EQ(read->warnings.size(), 2u);
    EXPECT_NE(read->warnings[0].find("\u201C../../outside/v1.jpg\u201D"), std::string::npos) << read->warnings[0];
    // The sort's warnings mirror the carried warnings.
    EXPECT_EQ(read->sort.warnings, read->warnings);
}
