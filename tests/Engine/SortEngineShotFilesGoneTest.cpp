// A shot one of whose files is gone when the run comes to file it (deleted, renamed or moved away
// since the list was made) is filed from the files still there, as the shot of those files would
// be had the list been made now; the file that was gone is a warning naming it, and a shot with
// no file left is an error naming its files. Whether the file went before the run, during it,
// while the run was stopped or during its resume, in keep and in delete mode.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <utility>

#include "Engine/EngineTestSupport.h"
#include "Engine/FilingSupport.h"
#include "Engine/JobController.h"
#include "Engine/SortEngine.h"
#include "Files/FileScanner.h"
#include "Identification/BirdClassifierLabels.h"
#include "Run/PausedRun.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

using namespace talonby;
using namespace talonby::test;
namespace fs = std::filesystem;

namespace {

constexpr int first = 361, second = 362, heron = 363, last = 364;

// Calls the action set for a width once, as a picture of that width is identified (on the
// identifying thread: the run's own, without workers, after the shot before it was filed and
// before this one is).
class ActingIdentifier : public ScriptedIdentifier {
public:
    using ScriptedIdentifier::identify;
    std::map<int, std::function<void()>> before;

    Expected<IdentifiedSpecies> identify(const Image& image, std::uint32_t orientation,
                                         const IdentificationContext& context) override {
        if (auto it = before.find(image.width); it != before.end() && it->second) std::exchange(it->second, nullptr)();
        return ScriptedIdentifier::identify(image, orientation, context);
    }
};

enum class When {
    beforeTheRun,   // after the list was made, before Sort
    duringTheRun,   // after the shot before it was filed (its folder listed), before it is filed
    whileStopped,   // between a stop after the first shot and the resume
    duringResume,   // in the resumed run, after the shot before it was filed
};

struct Case {
    std::set<std::string> deleted;  // of IMG_0002.DNG, IMG_0002.JPG, IMG_0002.xmp
    When when;
    CopyMode mode;
};

std::string describe(const Case& c) {
    std::string text;
    for (const auto& name : c.deleted) text += name + " ";
    const char* whens[] = {"before the run", "during the run", "while stopped", "during the resume"};
    return text + "deleted " + whens[static_cast<int>(c.when)] + (c.mode == CopyMode::del ? ", delete mode" : ", keep mode");
}

// The shot's RAW is bytes that no decoder reads, so the shot is identified from its JPEG: the
// JPEG goes only once the shot has been identified, the RAW and the sidecar at any time after
// their listing (the sidecar's is the listing of its folder, made as the shot before it is filed).
std::vector<Case> cases() {
    std::vector<Case> out;
    for (CopyMode mode : {CopyMode::keep, CopyMode::del}) {
        for (const char* file : {"IMG_0002.DNG", "IMG_0002.JPG", "IMG_0002.xmp"})
            for (When when : {When::duringTheRun, When::duringResume}) out.push_back({{file}, when, mode});
        for (When when : {When::beforeTheRun, When::whileStopped}) out.push_back({{"IMG_0002.DNG"}, when, mode});
        for (When when : {When::duringTheRun, When::whileStopped})
            out.push_back({{"IMG_0002.DNG", "IMG_0002.JPG", "IMG_0002.xmp"}, when, mode});
    }
    return out;
}

// A file's bytes as a short text to compare.
std::string fingerprint(const std::string& bytes) {
    return std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>{}(bytes));
}

std::map<std::string, std::string> filesIn(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& name : filesBelow(root)) out[name] = fingerprint(readText(root / name));
    return out;
}

}  // namespace

TEST(SortEngineShotFilesGone, AShotIsFiledFromTheFilesStillThereAndTheGoneOneIsAWarning) {
    const std::string heronFolder = BirdClassifierLabels::displayName("Ardea_cinerea");
    const std::string heronStem = filing::cleanedForFileName(heronFolder) + "_001";
    const std::string heronShot[] = {"IMG_0002.DNG", "IMG_0002.JPG", "IMG_0002.xmp"};

    for (const Case& c : cases()) {
        SCOPED_TRACE(describe(c));
        TempDir dir, data;
        ScopedEnv dataHome("XDG_DATA_HOME", data.path().string());
        const fs::path src = dir / "src", dest = dir / "dest";
        makePhoto(src / "IMG_0000.jpg", first);
        makePhoto(src / "IMG_0001.jpg", second);
        dir.write("src/IMG_0002.DNG", "raw bytes of the heron's shot, which no decoder reads");
        makePhoto(src / "IMG_0002.JPG", heron);
        dir.write("src/IMG_0002.xmp", "<x:xmpmeta>edits of the heron</x:xmpmeta>");
        makePhoto(src / "IMG_0003.jpg", last);
        fs::create_directories(dest);
        const std::map<std::string, std::string> originals = filesIn(src);

        auto identifier = std::make_shared<ActingIdentifier>();
        identifier->script(first, only("Turdus_merula", 0.9));
        identifier->script(second, only("Erithacus_rubecula", 0.9));
        identifier->script(heron, only("Ardea_cinerea", 0.9));
        identifier->script(last, only("Turdus_merula", 0.9));
        const auto deleteThem = [&] {
            for (const auto& name : c.deleted) fs::remove(src / name);
        };

        // The list as a scan makes it: IMG_0002.DNG leads its shot, IMG_0002.JPG follows it.
        SortEngine::RunInput input;
        input.paths = FileScanner::list(src).images;
        ASSERT_EQ(input.paths.size(), 5u);
        ASSERT_EQ(input.paths[2].filename(), "IMG_0002.DNG");
        input.destination = dest;
        input.options = SortOptions(c.mode, true, false, 38);
        if (c.when == When::beforeTheRun) deleteThem();

        std::vector<SortEngine::Event> events;
        const bool resumed = c.when == When::whileStopped || c.when == When::duringResume;
        if (resumed) {
            // Stopped as the application quits, after its first photograph.
            auto engine = std::make_unique<SortEngine>(identifier, std::make_shared<JobController>(), 0);
            SortEngine* running = engine.get();
            identifier->before[first] = [running] { running->quit(running->latestRun()); };
            auto stopped = drain(*engine->run(input));
            ASSERT_EQ(std::get<SortEngine::SortFinished>(stopped.back()).outcome.stopReason, StopReason::userCancelled());
            if (c.when == When::whileStopped) deleteThem();
            auto again = SortEngine::resumeInput(dest, SortOptions());
            ASSERT_TRUE(again);
            ASSERT_EQ(again->startIndex, 1);
            if (c.when == When::duringResume) identifier->before[heron] = deleteThem;
            // A new engine, as after the application was started again.
            engine = std::make_unique<SortEngine>(identifier, std::make_shared<JobController>(), 0);
            events = drain(*engine->run(*again));
        } else {
            if (c.when == When::duringTheRun) identifier->before[heron] = deleteThem;
            SortEngine engine(identifier, std::make_shared<JobController>(), 0);
            events = drain(*engine.run(input));
        }
        const auto& outcome = std::get<SortEngine::SortFinished>(events.back()).outcome;
        EXPECT_EQ(outcome.stopReason, StopReason::completed());
        EXPECT_FALSE(PausedRun::read(dest));

        // What is left of the shot, led by its first photograph still there.
        std::vector<std::string> left;
        for (const std::string& name : heronShot)
            if (!c.deleted.count(name)) left.push_back(name);
        const bool photographLeft = !c.deleted.count("IMG_0002.DNG") || !c.deleted.count("IMG_0002.JPG");
        const std::string leader = c.deleted.count("IMG_0002.DNG") ? "IMG_0002.JPG" : "IMG_0002.DNG";

        // Every file still there filed under one stem, byte for byte; the other shots as ever.
        std::map<std::string, std::string> expected = {
            {BirdClassifierLabels::displayName("Turdus_merula") + "/" +
                 filing::cleanedForFileName(BirdClassifierLabels::displayName("Turdus_merula")) + "_001.jpg",
             originals.at("IMG_0000.jpg")},
            {BirdClassifierLabels::displayName("Erithacus_rubecula") + "/" +
                 filing::cleanedForFileName(BirdClassifierLabels::displayName("Erithacus_rubecula")) + "_001.jpg",
             originals.at("IMG_0001.jpg")},
            {BirdClassifierLabels::displayName("Turdus_merula") + "/" +
                 filing::cleanedForFileName(BirdClassifierLabels::displayName("Turdus_merula")) + "_002.jpg",
             originals.at("IMG_0003.jpg")},
        };
        std::set<std::string> filedOriginals = {"IMG_0000.jpg", "IMG_0001.jpg", "IMG_0003.jpg"};
        if (photographLeft)
            for (const std::string& name : left) {
                expected[heronFolder + "/" + heronStem + fs::path(name).extension().string()] = originals.at(name);
                filedOriginals.insert(name);
            }
        EXPECT_EQ(filesIn(dest), expected);

        if (photographLeft) {
            // Each gone file is a warning naming it; the shot counts as filed.
            std::vector<std::string> warnings;
            for (const std::string& name : heronShot)
                if (c.deleted.count(name))
                    warnings.push_back("Filed " + leader + " but not " + name + ": \u201C" + name +
                                       "\u201D is no longer in \u201Csrc\u201D.");
            EXPECT_EQ(outcome.result.warnings, warnings);
            EXPECT_EQ(outcome.result.sorted, 4);
            EXPECT_EQ(outcome.result.errors, 0);
        } else {
            // No file left: an error naming the shot's files, which the result's warnings name
            // too, and nothing of it anywhere. The sidecar is named where the run had listed it
            // (its folder is listed as the shot before it is filed); a run that began after it
            // went never knew it.
            const std::string gone =
                c.when == When::duringTheRun
                    ? "\u201CIMG_0002.DNG\u201D, \u201CIMG_0002.JPG\u201D and \u201CIMG_0002.xmp\u201D are no longer in "
                      "\u201Csrc\u201D."
                    : "\u201CIMG_0002.DNG\u201D and \u201CIMG_0002.JPG\u201D are no longer in \u201Csrc\u201D.";
            EXPECT_EQ(outcome.result.warnings, std::vector<std::string>{gone});
            EXPECT_EQ(outcome.result.sorted, 3);
            EXPECT_EQ(outcome.result.errors, 1);
            std::vector<std::string> notices;
            for (const auto& prediction : eventsOf<SortEngine::Prediction>(events))
                if (!prediction.species) notices.push_back(prediction.notice.value_or(""));
            EXPECT_EQ(notices, std::vector<std::string>{gone});
        }
        EXPECT_EQ(outcome.result.processed, 5);

        // In delete mode the Trash holds exactly the originals filed, and nothing else left the
        // source; in keep mode the Trash is untouched.
        std::map<std::string, std::string> expectedTrash, expectedSource;
        for (const auto& [name, bytes] : originals) {
            if (c.deleted.count(name)) continue;
            (c.mode == CopyMode::del && filedOriginals.count(name) ? expectedTrash : expectedSource)[name] = bytes;
        }
        EXPECT_EQ(filesIn(data / "Trash/files"), expectedTrash);
        EXPECT_EQ(filesIn(src), expectedSource);
    }
}
