// A species folder or _Uncertain that is a link to a folder elsewhere: a run (sort or find, fresh
// or resumed) refuses it before filing anything, with a sentence naming the folder, and a folder
// that becomes a link while the run goes stops the run before anything is filed there; a link of
// another name is no concern of the run's.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>

#include "Engine/EngineTestSupport.h"
#include "Engine/JobController.h"
#include "Engine/SortEngine.h"
#include "Files/FileScanner.h"
#include "Identification/BirdClassifierLabels.h"
#include "Media/PhotoDate.h"
#include "Run/PausedRun.h"
#include "Run/RecordFixture.h"
#include "Run/RunJournal.h"
#include "support/FileContents.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

using namespace talonby;
using namespace talonby::test;
namespace fs = std::filesystem;

namespace {

constexpr int blackbird = 381, heron = 382, noise = 383;

// Every file below `root` (links not followed) with its bytes.
std::map<std::string, std::string> below(const fs::path& root) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        out[it->path().lexically_relative(root).string()] =
            it->is_regular_file() && !it->is_symlink() ? readText(it->path()) : std::string("(not a file)");
    return out;
}

std::shared_ptr<ScriptedIdentifier> birds() {
    auto identifier = std::make_shared<ScriptedIdentifier>();
    identifier->script(blackbird, only("Turdus_merula", 0.9));
    identifier->script(heron, only("Ardea_cinerea", 0.9));
    identifier->script(noise, only("Turdus_merula", 0.05));  // below the gate: _Uncertain
    return identifier;
}

// A blackbird, a heron and a photograph for _Uncertain in `src`.
void makeCard(const fs::path& src) {
    makePhoto(src / "IMG_0001.jpg", blackbird);
    makePhoto(src / "IMG_0002.jpg", heron);
    makePhoto(src / "IMG_0003.jpg", noise);
}

SortEngine::RunInput inputFor(const fs::path& dir, AppMode mode) {
    SortEngine::RunInput input;
    input.mode = mode;
    input.paths = FileScanner::list(dir / "src").images;
    input.destination = dir / "dest";
    input.options.mode = CopyMode::del;
    if (mode == AppMode::find)
        input.targetSpecies = {BirdSpecies{BirdClassifierLabels::displayName("Ardea_cinerea"), "Ardea cinerea"}};
    return input;
}

// A sort's paused-run record over the photographs of `input`, stopped at its first photograph.
PausedRun recordOf(const SortEngine::RunInput& input, const char* copyMode) {
    std::vector<std::string> paths;
    for (std::size_t k = 0; k < input.paths.size(); ++k) paths.emplace_back(input.paths.view(k));
    PausedRun paused = sortRecord(input.destination, std::move(paths), copyMode);
    paused.gate = 0.5;
    return paused;
}

SortEngine::Outcome<SortResult> sortOutcome(const std::vector<SortEngine::Event>& events) {
    return std::get<SortEngine::SortFinished>(events.back()).outcome;
}

StopReason stopOf(const std::vector<SortEngine::Event>& events) {
    if (const auto* s = std::get_if<SortEngine::SortFinished>(&events.back())) return s->outcome.stopReason;
    return std::get<SortEngine::FindFinished>(events.back()).outcome.stopReason;
}

// Makes the link `name` in the destination to a folder elsewhere when the photograph of `width`
// is identified, after the run has set up and before that photograph is filed.
class LinkingIdentifier : public ScriptedIdentifier {
public:
    std::function<void()> onHeron;
    Expected<IdentifiedSpecies> identify(const Image& image, std::uint32_t orientation,
                                         const IdentificationContext& context) override {
        if (image.width == heron && onHeron) std::exchange(onHeron, nullptr)();
        return ScriptedIdentifier::identify(image, orientation, context);
    }
};

}  // namespace

TEST(SortEngineLinkedFolder, ARunRefusesASpeciesFolderOrUncertainThatIsALinkBeforeFilingAnything) {
    const std::string heronFolder = BirdClassifierLabels::displayName("Ardea_cinerea");
    struct Case {
        const char* what;
        AppMode mode;
        std::string link;  // the name of the link in the destination
        bool resumed;      // the run continues a paused-run record
        bool refused;
    };
    const std::vector<Case> cases = {
        {"_Uncertain a link, a sort", AppMode::sort, "_Uncertain", false, true},
        {"a species folder a link, a sort", AppMode::sort, heronFolder, false, true},
        {"a species folder a link, a sort resumed", AppMode::sort, heronFolder, true, true},
        {"the target's folder a link, a find", AppMode::find, heronFolder, false, true},
        {"_Uncertain a link, a find (which files nothing there)", AppMode::find, "_Uncertain", false, false},
        {"a link of another name, a sort", AppMode::sort, "Archive", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir, data;
        ScopedEnv dataHome("XDG_DATA_HOME", data.path().string());
        makeCard(dir / "src");
        fs::create_directories(dir / "elsewhere");
        dir.write("elsewhere/kept.jpg", "the user's own file");
        fs::create_directories(dir / "dest");
        fs::create_directory_symlink(dir / "elsewhere", dir / "dest" / c.link);
        SortEngine::RunInput input = inputFor(dir.path(), c.mode);
        std::string record;
        if (c.resumed) {
            const PausedRun paused = recordOf(input, "delete");
            ASSERT_TRUE(paused.write(input.destination));
            auto resumed = SortEngine::resumeInput(input.destination, SortOptions());
            ASSERT_TRUE(resumed);
            input = *resumed;
            record = readText(PausedRun::manifestURL(input.destination));
        }
        const auto source = below(dir / "src"), elsewhere = below(dir / "elsewhere");

        SortEngine engine(birds(), std::make_shared<JobController>(), 0);
        const auto events = drain(*engine.run(input));
        const StopReason stop = stopOf(events);
        EXPECT_EQ(below(dir / "elsewhere"), elsewhere) << "nothing is filed through the link";
        if (!c.refused) {
            EXPECT_EQ(stop, StopReason::completed());
            continue;
        }
        EXPECT_EQ(stop.kind, StopReason::Kind::fatalError);
        EXPECT_EQ(stop.message, "\u201C" + c.link + "\u201D in \u201C" + "dest" +
                                    "\u201D is a link to a folder elsewhere, and photographs are filed only into "
                                    "folders inside the destination, so nothing was filed. Move that folder into "
                                    "\u201C" "dest" "\u201D in place of the link, or remove the link, and sort again.");
        EXPECT_EQ(below(dir / "src"), source) << "no original went to the Trash";
        std::map<std::string, std::string> left = below(dir / "dest");
        left.erase(c.link);
        if (c.resumed) {
            EXPECT_EQ(readText(PausedRun::manifestURL(input.destination)), record) << "the record stays as it was";
            left.erase("_Paused");
            left.erase("_Paused/resume.json");
        }
        EXPECT_EQ(left, (std::map<std::string, std::string>{})) << "nothing was filed";
    }
}

TEST(SortEngineLinkedFolder, AFolderThatBecomesALinkWhileTheRunGoesStopsItBeforeFilingThere) {
    const std::string heronFolder = BirdClassifierLabels::displayName("Ardea_cinerea");
    TempDir dir, data;
    ScopedEnv dataHome("XDG_DATA_HOME", data.path().string());
    makeCard(dir / "src");
    fs::create_directories(dir / "elsewhere");
    const SortEngine::RunInput input = inputFor(dir.path(), AppMode::sort);
    ASSERT_EQ(input.paths[1].filename(), "IMG_0002.jpg");

    auto identifier = std::make_shared<LinkingIdentifier>();
    identifier->script(blackbird, only("Turdus_merula", 0.9));
    identifier->script(heron, only("Ardea_cinerea", 0.9));
    identifier->script(noise, only("Turdus_merula", 0.05));
    identifier->onHeron = [&] { fs::create_directory_symlink(dir / "elsewhere", dir / "dest" / heronFolder); };
    {
        SortEngine engine(identifier, std::make_shared<JobController>(), 0);
        const auto outcome = sortOutcome(drain(*engine.run(input)));
        EXPECT_EQ(outcome.stopReason.kind, StopReason::Kind::fatalError);
        EXPECT_NE(outcome.stopReason.message.find("\u201C" + heronFolder + "\u201D in \u201Cdest\u201D is a link"),
                  std::string::npos)
            << outcome.stopReason.message;
        EXPECT_NE(outcome.stopReason.message.find("resume the run"), std::string::npos) << outcome.stopReason.message;
        EXPECT_EQ(outcome.lastProcessedIndex, 0);
    }
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
    EXPECT_TRUE(fs::exists(dir / "src/IMG_0002.jpg"));
    const auto record = PausedRun::read(dir / "dest");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->stoppedAtIndex, 1);

    // The resume is refused while the link stands, and files the rest once it is gone.
    for (const bool linkRemoved : {false, true}) {
        SCOPED_TRACE(linkRemoved ? "the link removed" : "the link still there");
        if (linkRemoved) fs::remove(dir / "dest" / heronFolder);
        auto resumed = SortEngine::resumeInput(dir / "dest", SortOptions());
        ASSERT_TRUE(resumed);
        SortEngine engine(birds(), std::make_shared<JobController>(), 0);
        const auto outcome = sortOutcome(drain(*engine.run(*resumed)));
        if (!linkRemoved) {
            EXPECT_EQ(outcome.stopReason.kind, StopReason::Kind::fatalError);
            EXPECT_TRUE(PausedRun::read(dir / "dest"));
            continue;
        }
        EXPECT_EQ(outcome.stopReason, StopReason::completed());
        EXPECT_EQ(outcome.result.sorted, 2);
        EXPECT_EQ(outcome.result.unidentified, 1);
        EXPECT_TRUE(fs::is_regular_file(dir / "dest" / heronFolder / "IMG_0002.jpg"));
        EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
    }
}

// With date subfolders, a capture day's folder inside a species folder is filed into as the species
// folder is: one that is a link to a folder elsewhere stops the run before anything is filed there,
// and in Trash mode the original stays on the card.
TEST(SortEngineLinkedFolder, ADayFolderThatIsALinkStopsTheRunBeforeFilingThere) {
    const std::string heronFolder = BirdClassifierLabels::displayName("Ardea_cinerea");
    TempDir dir, data;
    ScopedEnv dataHome("XDG_DATA_HOME", data.path().string());
    makeCard(dir / "src");
    fs::create_directories(dir / "elsewhere");
    const std::string day = PhotoDate::string(PhotoMetadata{}, dir / "src/IMG_0002.jpg");
    fs::create_directories(dir / "dest" / heronFolder);
    fs::create_directory_symlink(dir / "elsewhere", dir / "dest" / heronFolder / day);
    SortEngine::RunInput input = inputFor(dir.path(), AppMode::sort);
    input.options.dateSubfolders = true;

    SortEngine engine(birds(), std::make_shared<JobController>(), 0);
    const auto outcome = sortOutcome(drain(*engine.run(input)));
    EXPECT_EQ(outcome.stopReason.kind, StopReason::Kind::fatalError);
    EXPECT_NE(outcome.stopReason.message.find("\u201C" + heronFolder + "/" + day +
                                              "\u201D in \u201Cdest\u201D is a link to a folder elsewhere"),
              std::string::npos)
        << outcome.stopReason.message;
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere")) << "nothing is filed through the link";
    EXPECT_EQ(readText(dir / "src/IMG_0002.jpg").empty(), false) << "the original stays on the card";
    EXPECT_TRUE(PausedRun::read(dir / "dest")) << "the run can be resumed once the link is gone";
}

// A run whose settling raised warnings and that continues from its first photograph (killed as it
// filed that one) still tells them in its result.
TEST(SortEngineLinkedFolder, WarningsARecordCarriesReachTheResultOfAResumeFromTheFirstPhotograph) {
    TempDir dir, data;
    ScopedEnv dataHome("XDG_DATA_HOME", data.path().string());
    makeCard(dir / "src");
    const SortEngine::RunInput fresh = inputFor(dir.path(), AppMode::sort);
    PausedRun paused = recordOf(fresh, "keep");
    paused.interrupted = true;
    CarriedState carried;
    carried.warnings = carried.sort.warnings = carried.find.warnings = {"What settling found."};
    paused.carried = carried;
    ASSERT_TRUE(paused.write(fresh.destination));

    auto resumed = SortEngine::resumeInput(fresh.destination, SortOptions());
    ASSERT_TRUE(resumed);
    ASSERT_EQ(resumed->startIndex, 0);
    SortEngine engine(birds(), std::make_shared<JobController>(), 0);
    const auto outcome = sortOutcome(drain(*engine.run(*resumed)));
    EXPECT_EQ(outcome.stopReason, StopReason::completed());
    EXPECT_EQ(outcome.result.sorted, 2);
    EXPECT_EQ(outcome.result.warnings, std::vector<std::string>{"What settling found."});
}

// A killed run's copy that now lies behind a link (its folder moved to another disk and linked in
// its place before the resume) is left alone, and the warning says so in the user's words; the
// resume is refused until the folder is back in the destination.
TEST(SortEngineLinkedFolder, ACopyBehindALinkMadeAfterAKillIsLeftAloneAndNamedAsSuch) {
    const std::string heronFolder = BirdClassifierLabels::displayName("Ardea_cinerea");
    TempDir dir, data;
    ScopedEnv dataHome("XDG_DATA_HOME", data.path().string());
    makeCard(dir / "src");
    const SortEngine::RunInput fresh = inputFor(dir.path(), AppMode::sort);
    const PausedRun start = recordOf(fresh, "keep");
    {
        auto journal = RunJournal::begin(fresh.destination, start);
        ASSERT_TRUE(journal);
        const fs::path copy = fresh.destination / heronFolder / "IMG_0002.jpg";
        ASSERT_TRUE(journal->copying(0, fresh.paths[1], copy));
        fs::create_directories(copy.parent_path());
        fs::copy_file(fresh.paths[1], copy);
    }  // the process dies
    fs::rename(fresh.destination / heronFolder, dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", fresh.destination / heronFolder);
    const auto elsewhere = below(dir / "elsewhere");

    auto resumed = SortEngine::resumeInput(fresh.destination, SortOptions());
    ASSERT_TRUE(resumed && resumed->carried);
    EXPECT_EQ(below(dir / "elsewhere"), elsewhere);
    EXPECT_EQ(resumed->carried->warnings,
              std::vector<std::string>{"The record of the interrupted run names a copy at \u201C" + heronFolder +
                                       "/IMG_0002.jpg\u201D, reached through \u201C" + heronFolder +
                                       "\u201D, a link to a folder elsewhere; photographs are filed only into folders "
                                       "inside \u201Cdest\u201D, so it was left alone."});
    SortEngine engine(birds(), std::make_shared<JobController>(), 0);
    const auto outcome = sortOutcome(drain(*engine.run(*resumed)));
    EXPECT_EQ(outcome.stopReason.kind, StopReason::Kind::fatalError);
    EXPECT_EQ(below(dir / "elsewhere"), elsewhere);
    EXPECT_TRUE(PausedRun::read(fresh.destination));
}
