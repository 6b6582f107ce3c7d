// Shots that share a sequence number or a stem stay apart, sidecars are regular files of the
// source folder, day folders stay inside their species folder, and names at the length limit
// still find a free numbered name.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include "Engine/EngineTestSupport.h"
#include "Engine/FindFiling.h"
#include "Engine/JobController.h"
#include "Engine/SortEngine.h"
#include "Identification/BirdClassifierLabels.h"
#include "Review/ReviewDecisions.h"
#include "support/ScratchVolume.h"
#include "support/TempDir.h"

using namespace talonby;
using namespace talonby::test;
namespace fs = std::filesystem;

namespace {

// Each value is both the number a test photograph is made with and the key its script is found by,
// so the three picture types below each get their own scripted answer.
constexpr int blackbird = 341, blackbirdUnsure = 342, heronUnsure = 343;

// Each test builds its own Fixture, with a fresh engine, temporary folder and destination, so no
// state carries over between tests.
struct Fixture {
    std::shared_ptr<ScriptedIdentifier> identifier = std::make_shared<ScriptedIdentifier>();
    // The engine is declared after identifier because members are built in declaration order; if
    // the two were swapped, the engine would be handed a still-empty pointer.
    SortEngine engine{identifier, std::make_shared<JobController>(), 0};
    TempDir dir;
    // dest is built from dir, so dir must stay declared above it.
    fs::path dest = dir / "dest";
    // This is the blackbird's species folder name, which the tests compare filed paths against.
    std::string folder = BirdClassifierLabels::displayName("Turdus_merula");
    Fixture() {
        // At 0.9 the blackbird is filed directly. The two unsure scripts, 0.4 with a heron
        // runner-up at 0.1 and a lone heron at 0.3, land in _Uncertain unless a burst pass
        // promotes them.
        identifier->script(blackbird, only("Turdus_merula", 0.9));
        identifier->script(blackbirdUnsure, {{"Turdus_merula", 0.4}, {"Ardea_cinerea", 0.1}});
        identifier->script(heronUnsure, only("Ardea_cinerea", 0.3));
        fs::create_directories(dest);
    }
    // Runs in keep mode. With burst set, uncertain frames may inherit a confirmed neighbour's
    // species (confirmedOnly); dated is passed as the third SortOptions argument.
    SortEngine::SortFinished run(std::vector<fs::path> paths, bool burst = true, bool dated = false) {
        SortEngine::RunInput in;
        in.paths = std::move(paths);
        in.destination = dest;
        in.options = SortOptions(CopyMode::keep, false, dated, 38);
        if (burst) in.options.burstInheritance = BurstInheritance::confirmedOnly;
        auto events = drain(*engine.run(in));
        // A Prediction with no species is a photograph the run could not place. Each one is
        // reported as a failure with its notice, so every test also checks that all its
        // photographs were placed.
        for (const auto& e : events)
            if (auto* p = std::get_if<SortEngine::Prediction>(&e); p && !p->species) ADD_FAILURE() << p->notice.value_or("");
        // The last event drained is taken to be SortFinished; std::get throws if it is not.
        return std::get<SortEngine::SortFinished>(events.back());
    }
};

}  // namespace

// Both unsure frames end in 0042 but sit in different folders and camera prefixes. Only IMG_0042,
// next to the confirmed IMG_0041, is promoted, so burstPromoted is 1 and the heron stays as the
// single review row.
TEST(SortEngineShotsApart, TheBurstPassMovesThePromotedPhotographsOwnCopy) {
    // Two bodies: IMG_0042 is a frame of the blackbird burst, DSC_0042 a heron of the other camera.
    Fixture f;
    makePhoto(f.dir / "a/IMG_0041.jpg", blackbird);
    makePhoto(f.dir / "a/IMG_0042.jpg", blackbirdUnsure);
    makePhoto(f.dir / "b/DSC_0042.jpg", heronUnsure);
    auto done = f.run({f.dir / "a/IMG_0041.jpg", f.dir / "a/IMG_0042.jpg", f.dir / "b/DSC_0042.jpg"});
    EXPECT_EQ(done.outcome.result.burstPromoted, 1);
    EXPECT_TRUE(fs::exists(f.dest / f.folder / "IMG_0042.jpg"));
    EXPECT_FALSE(fs::exists(f.dest / f.folder / "DSC_0042.jpg"));
    EXPECT_TRUE(fs::exists(f.dest / "_Uncertain/DSC_0042.jpg"));
    EXPECT_EQ(reviewPageRows(f.dest), (std::vector<PageRow>{{"DSC_0042.jpg", ""}}));
}

// Two shots named IMG_0007 from folders a and b, each with its own sidecar, and b also with a RAW
// partner. Promotion must move only a's files.
TEST(SortEngineShotsApart, ShotsWithOneStemInUncertainKeepTheirOwnPartnersAndSidecars) {
    Fixture f;
    makePhoto(f.dir / "a/IMG_0006.jpg", blackbird);
    makePhoto(f.dir / "a/IMG_0007.jpg", blackbirdUnsure);
    f.dir.write("a/IMG_0007.xmp", "sidecar of a");
    makePhoto(f.dir / "b/IMG_0007.jpeg", heronUnsure);
    f.dir.write("b/IMG_0007.xmp", "sidecar of b");
    f.dir.write("b/IMG_0007.dng", "raw partner of b");
    auto done = f.run({f.dir / "a/IMG_0006.jpg", f.dir / "a/IMG_0007.jpg", f.dir / "b/IMG_0007.dng",
                       f.dir / "b/IMG_0007.jpeg"});
    // Only a's IMG_0007, following the confirmed IMG_0006, is promoted. The heron shot at 0.3
    // stays uncertain.
    EXPECT_EQ(done.outcome.result.burstPromoted, 1);
    // The promoted shot took its own sidecar, and nothing of the other shot.
    EXPECT_EQ(readText(f.dest / f.folder / "IMG_0007.xmp"), "sidecar of a");
    EXPECT_TRUE(fs::exists(f.dest / f.folder / "IMG_0007.jpg"));
    // The review page files are skipped so that only filed shot files are compared.
    std::vector<std::string> uncertain;
    for (const auto& name : filesBelow(f.dest / "_Uncertain"))
        if (!name.starts_with("review.")) uncertain.push_back(name);
    // The second shot took a stem of its own, with its partner and sidecar.
    EXPECT_EQ(uncertain, (std::vector<std::string>{"IMG_0007_1.dng", "IMG_0007_1.jpeg", "IMG_0007_1.xmp"}));
    // The _1 suffix is the collision name: b's shot keeps its contents under IMG_0007_1 in every
    // extension.
    EXPECT_EQ(readText(f.dest / "_Uncertain/IMG_0007_1.xmp"), "sidecar of b");
    EXPECT_EQ(readText(f.dest / "_Uncertain/IMG_0007_1.dng"), "raw partner of b");
}

TEST(SortEngineShotsApart, PastedDecisionsMoveEachShotsOwnPartnersAndSidecars) {
    // Two cameras, one stem: each shot a photograph, a RAW partner and a sidecar, both uncertain.
    Fixture f;
    makePhoto(f.dir / "a/IMG_0007.jpg", blackbirdUnsure);
    f.dir.write("a/IMG_0007.CR3", "raw of a");
    f.dir.write("a/IMG_0007.xmp", "sidecar of a");
    makePhoto(f.dir / "b/IMG_0007.jpeg", heronUnsure);
    f.dir.write("b/IMG_0007.dng", "raw of b");
    f.dir.write("b/IMG_0007.xmp", "sidecar of b");
    f.dir.write("b/IMG_0007.jpeg.xmp", "whole-name sidecar of b");
    // With burst off, both shots stay uncertain. The review rows are named by each shot's leading
    // RAW, and the second shot, sharing the stem, becomes IMG_0007_1.
    f.run({f.dir / "a/IMG_0007.CR3", f.dir / "a/IMG_0007.jpg", f.dir / "b/IMG_0007.dng", f.dir / "b/IMG_0007.jpeg"},
          false);
    std::vector<std::string> listed;
    for (const auto& row : reviewPageRows(f.dest)) listed.push_back(row.fileName);
    ASSERT_EQ(listed, (std::vector<std::string>{"IMG_0007.CR3", "IMG_0007_1.dng"}));
    const fs::path uncertain = f.dest / "_Uncertain";

    // The second shot decided first, then the first: each takes its own files, whatever the order.
    auto second = ReviewDecisions::apply(ReviewDecisions::parse("filename,species\n\"IMG_0007_1.dng\",\"Grey Heron\""), f.dest);
    EXPECT_EQ(second.moved, 1);
    EXPECT_EQ(filesBelow(f.dest / "Grey Heron"),
              (std::vector<std::string>{"IMG_0007_1.dng", "IMG_0007_1.jpeg", "IMG_0007_1.jpeg.xmp", "IMG_0007_1.xmp"}));
    EXPECT_EQ(readText(f.dest / "Grey Heron/IMG_0007_1.dng"), "raw of b");
    EXPECT_EQ(readText(f.dest / "Grey Heron/IMG_0007_1.xmp"), "sidecar of b");
    EXPECT_EQ(readText(f.dest / "Grey Heron/IMG_0007_1.jpeg.xmp"), "whole-name sidecar of b");
    for (const char* name : {"IMG_0007.jpg", "IMG_0007.CR3", "IMG_0007.xmp"})
        EXPECT_TRUE(fs::exists(uncertain / name)) << name << " of the other shot stays";

    auto first = ReviewDecisions::apply(ReviewDecisions::parse("\"IMG_0007.CR3\",\"Eurasian Blackbird\""), f.dest);
    EXPECT_EQ(first.moved, 1);
    EXPECT_EQ(filesBelow(f.dest / "Eurasian Blackbird"),
              (std::vector<std::string>{"IMG_0007.CR3", "IMG_0007.jpg", "IMG_0007.xmp"}));
    EXPECT_EQ(readText(f.dest / "Eurasian Blackbird/IMG_0007.CR3"), "raw of a");
    EXPECT_EQ(readText(f.dest / "Eurasian Blackbird/IMG_0007.xmp"), "sidecar of a");
    // The heron folder still holds its four files, so the later decision took nothing from it.
    EXPECT_EQ(filesBelow(f.dest / "Grey Heron").size(), 4u);
    // Once both shots are decided, only the review page files remain in _Uncertain.
    for (const auto& name : filesBelow(uncertain)) EXPECT_TRUE(name.starts_with("review.")) << name;
}

TEST(SortEngineShotsApart, ASidecarIsARegularFileOfTheSourceListedAfreshByEachRun) {
    Fixture f;
    makePhoto(f.dir / "src/a.jpg", blackbird);
    f.dir.write("outside/secret.txt", "not a sidecar");
    // a.xmp is a symlink to a file outside the source folder. It must be neither filed nor
    // removed.
    fs::create_symlink(f.dir / "outside/secret.txt", f.dir / "src/a.xmp");
    makePhoto(f.dir / "src/b.jpg", blackbird);
    f.run({f.dir / "src/a.jpg", f.dir / "src/b.jpg"}, false);
    EXPECT_EQ(filesBelow(f.dest / f.folder), (std::vector<std::string>{"a.jpg", "b.jpg"})) << ::testing::PrintToString(filesBelow(f.dest));
    EXPECT_TRUE(fs::is_symlink(f.dir / "src/a.xmp"));

    // A sidecar written after the first run is filed by the next one.
    f.dir.write("src/b.xmp", "edits");
    // b.jpg is removed from the destination so the second run files b under its own name, letting
    // its sidecar be checked as b.xmp.
    fs::remove(f.dest / f.folder / "b.jpg");
    f.run({f.dir / "src/b.jpg"}, false);
    EXPECT_EQ(readText(f.dest / f.folder / "b.xmp"), "edits");
}

TEST(SortEngineShotsApart, ADayFolderNeverLeavesItsSpeciesFolder) {
    Fixture f;
    f.dir.write("src/clip.jpg", "bytes");
    // The capture dates tried are an absolute path outside dest, a climbing relative path, "..",
    // and an empty date. Each must still land under Robin/.
    for (std::string day : {(f.dir / "escaped").string(), std::string("../../escaped"), std::string(".."),
                            std::string("")}) {
        PhotoMetadata metadata;
        metadata.captureDate = day;
        ShotFiling filing;
        auto placed = FindFiling::place(filing, f.dir / "src/clip.jpg", {}, f.dest, BirdSpecies{"Robin", ""},
                                        SortOptions(CopyMode::keep, false, true, 38), metadata);
        ASSERT_TRUE(placed) << day << ": " << placed.error().message;
        EXPECT_FALSE(fs::exists(f.dir / "escaped")) << day;
        EXPECT_FALSE(fs::exists(f.dest.parent_path() / "escaped")) << day;
        const auto files = filesBelow(f.dest);
        ASSERT_FALSE(files.empty());
        for (const auto& file : files) EXPECT_TRUE(file.starts_with("Robin/")) << day << " gave " << file;
        // The species folder is cleared so each date is checked against an empty destination.
        fs::remove_all(f.dest / "Robin");
    }
}

// A 64k tmpfs too small for the photograph makes the copy fail. The run must stop with diskFull
// and take back the species folder it had made. The volume macro is handed why, the reason given
// when the volume could not be made.
TEST(SortEngineShotsApart, AShotTakenBackLeavesNoEmptySpeciesFolder) {
    std::string why;
    auto volume = ScratchVolume::tmpfs("64k", &why);
    TALONBY_REQUIRE_VOLUME(volume, why);
    Fixture f;
    makePhoto(f.dir / "src/big.jpg", blackbird, true);
    SortEngine::RunInput in;
    in.paths = {f.dir / "src/big.jpg"};
    in.destination = volume->path();
    in.options = SortOptions(CopyMode::keep, false, true, 38);
    auto events = drain(*f.engine.run(in));
    EXPECT_EQ(std::get<SortEngine::SortFinished>(events.back()).outcome.stopReason, StopReason::diskFull());
    EXPECT_FALSE(fs::exists(volume->path() / f.folder));
}
