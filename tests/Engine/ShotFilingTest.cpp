#include <cstdlib>
#include <gtest/gtest.h>

#include "Engine/EngineTestSupport.h"
#include "Engine/FindFiling.h"
#include "Engine/ShotFiling.h"
#include "Engine/FilingSupport.h"
#include "Run/PausedRun.h"
#include "Run/RunJournal.h"
#include "Identification/BirdClassifierLabels.h"
#include "support/ScopedEnv.h"
#include "support/ScratchVolume.h"
#include "support/TempDir.h"

using namespace talonby;
using namespace talonby::test;
namespace fs = std::filesystem;

namespace {

struct Fixture {
    ShotFiling filing;
    TempDir dir;
    fs::path src = dir / "src";
    fs::path dest = dir / "dest";
    Fixture() { fs::create_directories(dest); }
};

SortOptions options(bool rename, bool dateSubfolders = false, CopyMode mode = CopyMode::keep) {
    return SortOptions(mode, rename, dateSubfolders, 38);
}

}  // namespace

TEST(ShotFiling, PlaceRenamesPartnersAndSidecarsAfterTheSpecies) {
    Fixture f;
    f.dir.write("src/IMG_1.JPG", "jpeg");
    f.dir.write("src/IMG_1.CR3", "raw");
    f.dir.write("src/IMG_1.xmp", "stem sidecar");
    f.dir.write("src/IMG_1.CR3.xmp", "whole-name sidecar");
    f.dir.write("src/IMG_2.jpg", "jpeg 2");
    auto w = f.filing.place(f.src / "IMG_1.JPG", {f.src / "IMG_1.CR3"}, f.dest, "Anna's Hummingbird", options(true), {});
    ASSERT_TRUE(w) << w.error().message;
    EXPECT_TRUE(w->warnings.empty());
    EXPECT_EQ(w->copy, f.dest / "Anna's Hummingbird/Annas_Hummingbird_001.JPG");
    w = f.filing.place(f.src / "IMG_2.jpg", {}, f.dest, "Anna's Hummingbird", options(true), {});
    ASSERT_TRUE(w);
    // The stem sidecar travels once, with the leader; the whole-name one with its partner.
    EXPECT_EQ(filesBelow(f.dest), (std::vector<std::string>{
                                      "Anna's Hummingbird/Annas_Hummingbird_001.CR3",
                                      "Anna's Hummingbird/Annas_Hummingbird_001.CR3.xmp",
                                      "Anna's Hummingbird/Annas_Hummingbird_001.JPG",
                                      "Anna's Hummingbird/Annas_Hummingbird_001.xmp",
                                      "Anna's Hummingbird/Annas_Hummingbird_002.jpg"}));
    EXPECT_EQ(readText(f.dest / "Anna's Hummingbird/Annas_Hummingbird_001.xmp"), "stem sidecar");
    EXPECT_EQ(f.filing.perSpeciesCounter().at("Anna's Hummingbird"), 2);
    EXPECT_EQ(w->copy, f.dest / "Anna's Hummingbird/Annas_Hummingbird_002.jpg");
    EXPECT_TRUE(fs::exists(f.src / "IMG_1.JPG"));  // keep mode: originals stay
    EXPECT_EQ(filing::cleanedForFileName("Rüppell's Warbler (male) 2"), "Rüppells_Warbler_male_2");
}

TEST(ShotFiling, PlaceResolvesCollisionsWithoutRenaming) {
    Fixture f;
    f.dir.write("src/a/IMG_0001.JPG", "first");
    f.dir.write("src/b/IMG_0001.JPG", "second");
    f.dir.write("src/b/IMG_0001.CR3", "raw");
    ASSERT_TRUE(f.filing.place(f.src / "a/IMG_0001.JPG", {}, f.dest, "Robin", options(false), {}));
    ASSERT_TRUE(f.filing.place(f.src / "b/IMG_0001.JPG", {f.src / "b/IMG_0001.CR3"}, f.dest, "Robin", options(false), {}));
    EXPECT_EQ(filesBelow(f.dest), (std::vector<std::string>{"Robin/IMG_0001.CR3", "Robin/IMG_0001.JPG", "Robin/IMG_0001_1.JPG"}));
    EXPECT_EQ(readText(f.dest / "Robin/IMG_0001.JPG"), "first");
    EXPECT_EQ(readText(f.dest / "Robin/IMG_0001_1.JPG"), "second");

    // Renamed after a relaunch, with _001 already on disk: partner and sidecar follow the new stem.
    Fixture g;
    g.dir.write("dest/Robin/Robin_001.JPG", "old");
    g.dir.write("src/IMG_5.JPG", "new");
    g.dir.write("src/IMG_5.CR3", "raw");
    g.dir.write("src/IMG_5.xmp", "x");
    ASSERT_TRUE(g.filing.place(g.src / "IMG_5.JPG", {g.src / "IMG_5.CR3"}, g.dest, "Robin", options(true), {}));
    EXPECT_EQ(filesBelow(g.dest / "Robin"),
              (std::vector<std::string>{"Robin_001.JPG", "Robin_001_1.CR3", "Robin_001_1.JPG", "Robin_001_1.xmp"}));
}

TEST(ShotFiling, PlaceIntoUncertainKeepsNamesAndHasNoDayFolder) {
    Fixture f;
    f.dir.write("src/IMG_7.JPG", "x");
    f.dir.write("src/IMG_7.xmp", "s");
    PhotoMetadata m;
    m.captureDate = "2024-05-17";
    ASSERT_TRUE(f.filing.place(f.src / "IMG_7.JPG", {}, f.dest, "_Uncertain", options(true, true), m));
    f.dir.write("src/IMG_8.JPG", "y");
    ASSERT_TRUE(f.filing.place(f.src / "IMG_8.JPG", {}, f.dest, "Robin", options(true, true), m));
    EXPECT_EQ(filesBelow(f.dest), (std::vector<std::string>{"Robin/2024-05-17/Robin_001.JPG", "_Uncertain/IMG_7.JPG",
                                                            "_Uncertain/IMG_7.xmp"}));
    EXPECT_TRUE(f.filing.perSpeciesCounter().count("_Uncertain") == 0);
}

TEST(ShotFiling, PlaceFailures) {
    Fixture f;
    f.dir.write("src/IMG_1.JPG", "x");
    // A partner that cannot be copied (a folder in its place): a warning naming both files and
    // the reason.
    fs::create_directories(f.src / "IMG_1.CR3");
    auto w = f.filing.place(f.src / "IMG_1.JPG", {f.src / "IMG_1.CR3"}, f.dest, "Robin", options(false), {});
    ASSERT_TRUE(w);
    EXPECT_EQ(w->warnings, std::vector<std::string>{
                               "Filed IMG_1.JPG but not IMG_1.CR3: \u201CIMG_1.CR3\u201D couldn't be copied because it is a folder."});
    // The leader cannot be copied (a folder in its place): the call fails, and the raised number
    // stays used.
    fs::create_directories(f.src / "folder.JPG");
    auto failed = f.filing.place(f.src / "folder.JPG", {}, f.dest, "Robin", options(true), {});
    ASSERT_FALSE(failed);
    EXPECT_FALSE(isOutOfSpace(failed.error()));
    EXPECT_EQ(f.filing.perSpeciesCounter().at("Robin"), 1);
    // The folder cannot be made (a file is in its way).
    f.dir.write("dest/Wren", "a file");
    EXPECT_FALSE(f.filing.place(f.src / "IMG_1.JPG", {}, f.dest, "Wren", options(false), {}));
}

TEST(ShotFiling, AShotIsFiledFromWhatIsLeftOfIt) {
    Fixture f;
    // Its RAW gone: in find mode too the JPEG leads, with its sidecar, and the RAW is the
    // find-mode partner warning.
    f.dir.write("src/IMG_3.JPG", "jpeg");
    f.dir.write("src/IMG_3.xmp", "side");
    auto found = FindFiling::place(f.filing, f.src / "IMG_3.CR3", {f.src / "IMG_3.JPG"}, f.dest, {"Robin", ""},
                                   options(false), {});
    ASSERT_TRUE(found) << found.error().message;
    EXPECT_EQ(found->warnings, std::vector<std::string>{"Matched IMG_3.JPG but could not file IMG_3.CR3"});
    EXPECT_EQ(found->copy, f.dest / "Robin/IMG_3.JPG");
    EXPECT_EQ(filesBelow(f.dest), (std::vector<std::string>{"Robin/IMG_3.JPG", "Robin/IMG_3.xmp"}));

    // No file left: the call fails naming them, uses no number and makes no folder.
    auto none = f.filing.place(f.src / "IMG_4.CR3", {f.src / "IMG_4.JPG", f.src / "IMG_4.MOV"}, f.dest, "Wren",
                               options(true), {});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message,
              "\u201CIMG_4.CR3\u201D, \u201CIMG_4.JPG\u201D and \u201CIMG_4.MOV\u201D are no longer in \u201Csrc\u201D.");
    EXPECT_FALSE(fs::exists(f.dest / "Wren"));
    EXPECT_TRUE(f.filing.perSpeciesCounter().empty());

    // Two shots of one stem (a HEIC and a JPEG) share a sidecar: in delete mode the first takes it
    // to the Trash, and the second finds it gone without reporting it, as the run's own doing.
    TempDir data;
    ScopedEnv dataHome("XDG_DATA_HOME", data.path().string());
    f.dir.write("src/five/IMG_5.heic", "heic");
    f.dir.write("src/five/IMG_5.JPG", "jpeg 5");
    f.dir.write("src/five/IMG_5.xmp", "side 5");
    for (const char* name : {"IMG_5.heic", "IMG_5.JPG"}) {
        auto w = f.filing.place(f.src / "five" / name, {}, f.dest, "Wren", options(false, false, CopyMode::del), {});
        ASSERT_TRUE(w) << w.error().message;
        EXPECT_EQ(w->warnings, std::vector<std::string>{}) << name;
    }
    EXPECT_EQ(filesBelow(data / "Trash/files"), (std::vector<std::string>{"IMG_5.JPG", "IMG_5.heic", "IMG_5.xmp"}));
}

TEST(FindFiling, PlaceKeepsNamesAndMakesUnsafeNamesSafe) {
    Fixture f;
    f.dir.write("src/IMG_1.JPG", "x");
    f.dir.write("src/IMG_1.CR3", "raw");
    auto w = FindFiling::place(f.filing, f.src / "IMG_1.JPG", {f.src / "IMG_1.CR3", f.src / "IMG_1.MOV"}, f.dest,
                                {"", "Turdus merula"}, options(true, false), {});
    ASSERT_TRUE(w);
    EXPECT_EQ(w->warnings, std::vector<std::string>{"Matched IMG_1.JPG but could not file IMG_1.MOV"});
    EXPECT_EQ(w->copy, f.dest / "Turdus merula/IMG_1.JPG");
    EXPECT_EQ(filesBelow(f.dest), (std::vector<std::string>{"Turdus merula/IMG_1.CR3", "Turdus merula/IMG_1.JPG"}));
    EXPECT_TRUE(f.filing.perSpeciesCounter().empty());

    // Names that would leave the destination.
    ASSERT_TRUE(FindFiling::place(f.filing, f.src / "IMG_1.JPG", {}, f.dest, {"../../Evil", ""}, options(false), {}));
    ASSERT_TRUE(FindFiling::place(f.filing, f.src / "IMG_1.JPG", {}, f.dest, {"..", "Turdus/merula"}, options(false), {}));
    EXPECT_FALSE(FindFiling::place(f.filing, f.src / "IMG_1.JPG", {}, f.dest, {"...", "/"}, options(false), {}));
    EXPECT_TRUE(fs::exists(f.dest / ".. .. Evil/IMG_1.JPG"));
    EXPECT_TRUE(fs::exists(f.dest / "Turdus merula/IMG_1_1.JPG"));
    EXPECT_EQ(filesBelow(f.dir / "src").size(), 2u);  // nothing written beside the destination
}

TEST(ShotFiling, DeleteModeSendsOriginalsToTheTrashAfterTheirCopies) {
    Fixture f;
    TempDir data;
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    f.dir.write("src/IMG_1.JPG", "jpeg");
    f.dir.write("src/IMG_1.CR3", "raw");
    f.dir.write("src/IMG_1.xmp", "side");
    auto w = f.filing.place(f.src / "IMG_1.JPG", {f.src / "IMG_1.CR3"}, f.dest, "Robin", options(false, false, CopyMode::del), {});
    ::unsetenv("XDG_DATA_HOME");
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->warnings.empty()) << w->warnings.front();
    EXPECT_EQ(filesBelow(f.src), std::vector<std::string>{});
    EXPECT_EQ(filesBelow(f.dest), (std::vector<std::string>{"Robin/IMG_1.CR3", "Robin/IMG_1.JPG", "Robin/IMG_1.xmp"}));
    // Restorable: the three originals are in the Trash with their contents.
    const auto trashed = filesBelow(data / "Trash/files");
    EXPECT_EQ(trashed, (std::vector<std::string>{"IMG_1.CR3", "IMG_1.JPG", "IMG_1.xmp"}));
    EXPECT_EQ(readText(data / "Trash/files/IMG_1.JPG"), "jpeg");
}

TEST(ShotFiling, AShotThatDoesNotFitIsTakenBackWhole) {
    std::string why;
    auto volume = ScratchVolume::tmpfs("256k", &why);
    TALONBY_REQUIRE_VOLUME(volume, why);
    Fixture f;
    TempDir data;
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    f.dir.write("src/IMG_1.JPG", std::string(64 * 1024, 'j'));
    f.dir.write("src/IMG_1.xmp", "side");
    f.dir.write("src/IMG_1.CR3", std::string(400 * 1024, 'r'));  // cannot fit
    for (bool find : {false, true}) {
        auto w = find ? FindFiling::place(f.filing, f.src / "IMG_1.JPG", {f.src / "IMG_1.CR3"}, volume->path(), {"Robin", ""},
                                           options(true, false, CopyMode::del), {})
                      : f.filing.place(f.src / "IMG_1.JPG", {f.src / "IMG_1.CR3"}, volume->path(), "Robin",
                                       options(true, false, CopyMode::del), {});
        ASSERT_FALSE(w);
        EXPECT_TRUE(isOutOfSpace(w.error())) << w.error().message;
        // Nothing of the shot stays in the destination, and every original stays where it was.
        EXPECT_EQ(filesBelow(volume->path()), std::vector<std::string>{});
        EXPECT_EQ(filesBelow(f.src), (std::vector<std::string>{"IMG_1.CR3", "IMG_1.JPG", "IMG_1.xmp"}));
    }
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(filesBelow(data.path()), std::vector<std::string>{});
}

TEST(FindFiling, MatchesComparesNamesLoosely) {
    auto top = [](const std::string& label) {
        IdentifiedSpecies s;
        s.top = {label, 0.9};
        s.topK = {s.top};
        return s;
    };
    const auto blackbird = top("Turdus_merula");  // common name Eurasian Blackbird
    struct Case { BirdSpecies target; bool expected; } cases[] = {
        {{"Eurasian Blackbird", "Turdus merula"}, true},
        {{"eurasian-blackbird", ""}, true},
        {{"", "Turdus merula"}, true},
        {{"  EURASIAN   blackbird\n", ""}, true},
        {{"Blackbird", ""}, false},
        {{"", ""}, false},
        {{"   ", "  "}, false},
    };
    if (BirdClassifierLabels::displayName("Turdus_merula") != "Eurasian Blackbird")
        GTEST_SKIP() << "the label set with common names is not in the resources";
    for (const auto& c : cases)
        EXPECT_EQ(FindFiling::matches(blackbird, c.target), c.expected) << c.target.commonName << "|" << c.target.scientificName;
    // Diacritics are folded; an apostrophe on one side only prevents a match.
    EXPECT_TRUE(FindFiling::matches(top("Ruppell's Warbler"), {"Rüppell's Warbler", ""}));
    EXPECT_FALSE(FindFiling::matches(top("Ruppells Warbler"), {"Rüppell's Warbler", ""}));
}

// In delete mode an original goes to the Trash only while its copy stands in the destination:
// one whose copy is gone by the time the shot's originals go (the user tidying the species folder
// as the run files) stays on the card, named, with the sidecar that would have followed it.
TEST(ShotFiling, DeleteModeLeavesAnOriginalWhoseCopyIsGoneWhenItsTurnComes) {
    Fixture f;
    TempDir data;
    ScopedEnv dataHome("XDG_DATA_HOME", data.path().string());
    const fs::path raw = f.dir.write("src/IMG_1.CR3", "raw"), jpeg = f.dir.write("src/IMG_1.JPG", "jpeg");
    const fs::path sidecar = f.dir.write("src/IMG_1.xmp", "side");
    PausedRun record;
    record.sourcePaths = {raw.string(), jpeg.string()};
    record.destination = f.dest.string();
    record.totalPhotos = 2;
    auto journal = RunJournal::begin(f.dest, record);
    ASSERT_TRUE(journal);
    f.filing.startRun(f.dest);
    f.filing.attach(&*journal, 0);  // the shot is recorded as filed before its originals go
    auto filed = f.filing.place(raw, {jpeg}, f.dest, "Robin", options(false, false, CopyMode::del), {});
    ASSERT_TRUE(filed);
    ASSERT_FALSE(filed->undisposed.empty());
    fs::remove(f.dest / "Robin/IMG_1.CR3");
    EXPECT_EQ(f.filing.dispose(*filed, options(false, false, CopyMode::del)),
              std::vector<std::string>{"Left IMG_1.CR3 in \u201Csrc\u201D: its copy \u201CRobin/IMG_1.CR3\u201D is no "
                                       "longer in the destination, so it was not moved to the Trash."});
    EXPECT_EQ(filesBelow(f.src), (std::vector<std::string>{"IMG_1.CR3", "IMG_1.xmp"}));
    EXPECT_EQ(filesBelow(data / "Trash/files"), std::vector<std::string>{"IMG_1.JPG"});
    journal->end();
}

// The rest of a shot that a killed run had begun goes beside the copy it kept, under that copy's
// stem, each file with its own extension: the still keeps its own extension when the copy kept
// is its clip's, and a renamed copy's number stays the shot's.
TEST(ShotFiling, TheRestOfABegunShotIsFiledBesideItsKeptCopyEachFileWithItsOwnExtension) {
    for (const std::string keptName : {"L.MOV", "Robin_001.MOV"}) {
        SCOPED_TRACE(keptName);
        Fixture f;
        const fs::path still = f.dir.write("src/L.JPG", "jpeg"), clip = f.dir.write("src/L.MOV", "clip");
        fs::create_directories(f.dest / "Robin");
        fs::copy_file(clip, f.dest / "Robin" / keptName);
        fs::last_write_time(f.dest / "Robin" / keptName, fs::last_write_time(clip));
        const auto identity = CopiedOriginal::of(clip);
        ASSERT_TRUE(identity);
        fs::remove(clip);  // the copy is all that is left of the clip
        f.filing.startRun(f.dest);
        f.filing.continueBegunShot(BegunShot{0, {{clip, fs::path("Robin") / keptName, *identity, true}}, {}});
        f.filing.attach(nullptr, 0);
        ASSERT_EQ(f.filing.keptFolder(), std::optional<std::string>("Robin"));
        auto filed = f.filing.place(still, {clip}, f.dest, "Robin", options(true), {});
        ASSERT_TRUE(filed);
        const std::string stem = fs::path(keptName).stem().string();
        EXPECT_EQ(filesBelow(f.dest), (std::vector<std::string>{"Robin/" + stem + ".JPG", "Robin/" + keptName}));
        EXPECT_EQ(readText(f.dest / "Robin" / (stem + ".JPG")), "jpeg");
        EXPECT_EQ(filed->copy, f.dest / "Robin" / (stem + ".JPG"));
        EXPECT_EQ(filed->warnings,
                  std::vector<std::string>{"Kept the copy of L.MOV made before the run was interrupted, \u201CRobin/" +
                                           keptName + "\u201D: the original is no longer in \u201Csrc\u201D."});
    }
}
