// End-to-end runs of the sort engine on real photographs with the real classifier.
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <set>
#include <sys/mount.h>
#include <thread>

#include "Engine/EngineTestSupport.h"
#include "Engine/ShotClassifier.h"
#include "Engine/JobController.h"
#include "Engine/SortEngine.h"
#include "Engine/FilingSupport.h"
#include "Run/PausedRun.h"
#include "Identification/BirdClassifierLabels.h"
#include "Identification/BirdIdentifierProvider.h"
#include "Identification/SeasonTable.h"
#include "support/ScratchVolume.h"
#include "support/TempDir.h"
#include "support/TestData.h"

using namespace talonby;
using namespace talonby::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::shared_ptr<BirdIdentifying> realIdentifier() {
    static std::shared_ptr<BirdIdentifying> identifier =
        BirdIdentifierProvider::make(ConfidencePolicy::defaultPolicy(), SeasonTable::bundledCombinedPrior(std::nullopt));
    return identifier;
}

// The real identifier behind a gate that the test opens.
class GatedIdentifier : public BirdIdentifying {
public:
    explicit GatedIdentifier(std::shared_ptr<BirdIdentifying> inner) : inner_(std::move(inner)) {}
    IdentificationGate gate;

    ConfidencePolicy policy() const override { return inner_->policy(); }
    bool usesLocation() const override { return inner_->usesLocation(); }
    bool usesDate() const override { return inner_->usesDate(); }
    Expected<IdentifiedSpecies> identify(const Image& image, std::uint32_t orientation,
                                         std::optional<PhotoLocation> location) override {
        gate.pass();
        return inner_->identify(image, orientation, location);
    }
    Expected<IdentifiedSpecies> identify(const Image& image, std::uint32_t orientation,
                                         const IdentificationContext& context) override {
        gate.pass();
        return inner_->identify(image, orientation, context);
    }

private:
    std::shared_ptr<BirdIdentifying> inner_;
};

fs::path photo(const std::string& species) { return testPhoto(species); }

#define REQUIRE_REAL_CLASSIFIER()                                                                      \
    do {                                                                                               \
        if (!BirdIdentifierProvider::isModelBundled())                                                 \
            GTEST_SKIP() << "the build was configured without a classifier (TALONBY_MODEL_DIR)";      \
    } while (0)

// A source of a handful of real photographs: lone stills, a RAW+JPEG pair with a sidecar, a still
// with its clip, and a corrupt file.
struct Source {
    TempDir dir;
    fs::path src = dir / "src";
    fs::path dest = dir / "dest";
    std::vector<fs::path> paths;  // in scan order

    Source() {
        fs::create_directories(dest);
        copy("Pheucticus_melanocephalus", "grosbeak.jpg");
        copy("Bucephala_clangula", "goldeneye.jpg");
        copy("Onychoprion_fuscatus", "tern.jpg");  // the classifier is unsure of this one
        copy("Pheucticus_melanocephalus", "IMG_0001.JPG");
        dir.write("src/IMG_0001.CR2", "raw bytes no decoder can read");
        dir.write("src/IMG_0001.xmp", "<x:xmpmeta/>");
        copy("Bombycilla_cedrorum", "IMG_0002.jpg");
        shell("ffmpeg -y -loop 1 -i '" + (src / "IMG_0002.jpg").string() +
              "' -t 1 -vf scale=480:-2 -pix_fmt yuv420p -c:v libx264 '" + (src / "IMG_0002.mov").string() + "'");
        dir.write("src/broken.jpg", "not a photograph");
        for (const char* n : {"IMG_0001.CR2", "IMG_0001.JPG", "IMG_0002.jpg", "IMG_0002.mov", "broken.jpg",
                              "goldeneye.jpg", "grosbeak.jpg", "tern.jpg"})
            paths.push_back(src / n);
    }
    void copy(const std::string& species, const std::string& name) {
        fs::create_directories(src);
        fs::copy_file(photo(species), src / name);
    }
    SortEngine::RunInput input(AppMode mode = AppMode::sort) const {
        SortEngine::RunInput in;
        in.mode = mode;
        in.paths = paths;
        in.destination = dest;
        in.options = SortOptions(CopyMode::keep, false, false, ConfidencePolicy::defaultSlider);
        return in;
    }
};

// Files below `root`, the review files and the paused-run record left out.
std::vector<std::string> filedBelow(const fs::path& root) {
    std::vector<std::string> out;
    for (auto& f : filesBelow(root))
        if (f.find("review.") == std::string::npos && f.rfind("_Paused", 0) != 0) out.push_back(f);
    return out;
}

std::multiset<std::string> names(const std::vector<std::string>& relative) {
    std::multiset<std::string> out;
    for (auto& r : relative) out.insert(fs::path(r).filename().string());
    return out;
}

}  // namespace

TEST(SortEngineEndToEnd, SortFilesShotsWithPartnersSidecarsNamesAndDays) {
    REQUIRE_REAL_CLASSIFIER();
    Source s;
    SortEngine engine(realIdentifier(), std::make_shared<JobController>());
    auto in = s.input();
    in.options.rename = true;
    in.options.dateSubfolders = true;
    auto events = drain(*engine.run(in));
    auto finished = eventsOf<SortEngine::SortFinished>(events);
    ASSERT_EQ(finished.size(), 1u);
    const auto& r = finished[0].outcome.result;
    EXPECT_EQ(finished[0].outcome.stopReason, StopReason::completed());
    EXPECT_EQ(r.processed, 8);
    EXPECT_EQ(r.errors, 1);  // the corrupt file, and the run went on
    EXPECT_EQ(r.sorted + r.unidentified, 5);  // five shots filed
    EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
    auto predictions = eventsOf<SortEngine::Prediction>(events);
    ASSERT_EQ(predictions.size(), 6u);

    const auto filed = filedBelow(s.dest);
    EXPECT_EQ(filed.size(), 8u);  // seven media files and one sidecar, each once
    const std::string grosbeakFolder = BirdClassifierLabels::displayName(predictions[0].species->top.label);
    ASSERT_TRUE(predictions[0].species && predictions[0].species->top.confidence >= ConfidencePolicy::threshold(38))
        << "the classifier is not confident of the Black-headed Grosbeak";
    // The RAW+JPEG shot: one identification, renamed together, the sidecar after the shared stem.
    std::string jpeg, raw, xmp;
    for (const auto& f : filed) {
        if (f.ends_with(".JPG")) jpeg = f;
        if (f.ends_with(".CR2")) raw = f;
        if (f.ends_with(".xmp")) xmp = f;
    }
    ASSERT_FALSE(jpeg.empty());
    EXPECT_EQ(fs::path(raw).replace_extension(".JPG").string(), jpeg);
    EXPECT_EQ(fs::path(xmp).replace_extension(".JPG").string(), jpeg);
    EXPECT_EQ(jpeg.rfind(grosbeakFolder + "/", 0), 0u) << jpeg;
    // Species copies lie in day folders and carry the species' numbered name.
    const fs::path rel(jpeg);
    EXPECT_EQ(std::distance(rel.begin(), rel.end()), 3) << jpeg;
    EXPECT_EQ(rel.filename().string().rfind(filing::cleanedForFileName(grosbeakFolder), 0), 0u) << jpeg;
    // The still+clip shot: the clip beside its still under the same stem.
    std::string still, clip;
    for (const auto& f : filed) {
        if (f.ends_with(".mov")) clip = f;
    }
    ASSERT_FALSE(clip.empty());
    still = fs::path(clip).replace_extension(".jpg").string();
    EXPECT_TRUE(std::find(filed.begin(), filed.end(), still) != filed.end()) << clip;
    // Uncertain photographs keep their names and are listed in review.csv and review.html.
    if (r.unidentified > 0) {
        const std::string csv = readText(s.dest / "_Uncertain/review.csv");
        EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + r.unidentified);
        EXPECT_TRUE(fs::exists(s.dest / "_Uncertain/review.html"));
    }
    // A second run into the same destination files everything again under free names.
    auto again = drain(*engine.run(in));
    EXPECT_EQ(filedBelow(s.dest).size(), 16u);
}

TEST(SortEngineEndToEnd, FindFilesOnlyTheTargetSpecies) {
    REQUIRE_REAL_CLASSIFIER();
    Source s;
    auto identifier = realIdentifier();
    SortEngine engine(identifier, std::make_shared<JobController>());
    auto grosbeak = ShotClassifier(identifier).classifyShot({s.src / "grosbeak.jpg"}, std::nullopt);
    ASSERT_TRUE(grosbeak) << grosbeak.error().message;
    auto match = BirdClassifierLabels::species(BirdClassifierLabels::displayName(grosbeak->species.top.label));
    ASSERT_TRUE(match);
    auto in = s.input(AppMode::find);
    in.targetSpecies = {{"Dodo", ""}, {match->commonName, match->scientificName}};
    auto events = drain(*engine.run(in));
    auto finished = eventsOf<SortEngine::FindFinished>(events);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].outcome.result.matched, 2);  // grosbeak.jpg and the IMG_0001 shot
    EXPECT_EQ(finished[0].outcome.result.errors, 1);
    EXPECT_EQ(names(filedBelow(s.dest)),
              (std::multiset<std::string>{"IMG_0001.CR2", "IMG_0001.JPG", "IMG_0001.xmp", "grosbeak.jpg"}));
    for (const auto& f : filedBelow(s.dest)) EXPECT_EQ(f.rfind(match->commonName + "/", 0), 0u) << f;
}

TEST(SortEngineEndToEnd, DeleteModeMovesOriginalsToTheTrashRestorably) {
    REQUIRE_REAL_CLASSIFIER();
    Source s;
    TempDir data;
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    SortEngine engine(realIdentifier(), std::make_shared<JobController>());
    auto in = s.input();
    in.options.mode = CopyMode::del;
    auto events = drain(*engine.run(in));
    ::unsetenv("XDG_DATA_HOME");
    const auto r = eventsOf<SortEngine::SortFinished>(events).at(0).outcome.result;
    EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
    // Only the corrupt file, never filed, stays in the source.
    EXPECT_EQ(filesBelow(s.src), std::vector<std::string>{"broken.jpg"});
    EXPECT_EQ(names(filedBelow(s.dest)),
              (std::multiset<std::string>{"IMG_0001.CR2", "IMG_0001.JPG", "IMG_0001.xmp", "IMG_0002.jpg", "IMG_0002.mov",
                                          "goldeneye.jpg", "grosbeak.jpg", "tern.jpg"}));
    // Each original is in the Trash with a record of where it came from.
    const auto trashed = filesBelow(data / "Trash/files");
    EXPECT_EQ(trashed.size(), 8u);
    const std::string info = readText(data / "Trash/info/grosbeak.jpg.trashinfo");
    EXPECT_NE(info.find("Path=" + (s.src / "grosbeak.jpg").string()), std::string::npos) << info;
    EXPECT_EQ(readText(data / "Trash/files/grosbeak.jpg"), readText(photo("Pheucticus_melanocephalus")));
}

TEST(SortEngineEndToEnd, PauseResumeStopAndContinue) {
    REQUIRE_REAL_CLASSIFIER();
    Source s;
    auto controller = std::make_shared<JobController>();
    // Identifications wait until the test has paused, so the pause lands inside photograph 0.
    auto gated = std::make_shared<GatedIdentifier>(realIdentifier());
    SortEngine engine(gated, controller, 0);
    auto in = s.input();
    in.options.rename = true;
    gated->gate.hold();
    auto stream = engine.run(in);
    ASSERT_TRUE(stream->next());  // progress of photograph 0
    engine.pause();
    gated->gate.release();
    // Photograph 0 (the RAW+JPEG shot, its JPEG following it) is finished; then the run waits.
    auto prediction = stream->next();
    ASSERT_TRUE(prediction && std::holds_alternative<SortEngine::Prediction>(*prediction));
    // The shot is filed after its prediction: wait for its three files (a loaded machine files
    // slowly), then a while longer to see that nothing more comes.
    for (int waited = 0; waited < 300 && filedBelow(s.dest).size() < 3; ++waited) std::this_thread::sleep_for(100ms);
    std::this_thread::sleep_for(700ms);
    EXPECT_FALSE(stream->tryNext());
    const auto afterFirst = filedBelow(s.dest);
    EXPECT_EQ(afterFirst.size(), 3u);  // JPEG, RAW and sidecar of the first shot
    engine.resume();
    // Stop after the progress of photograph 4 arrives: the run ends at its next check.
    std::int64_t last = -2;
    while (auto e = stream->next()) {
        if (auto* p = std::get_if<SortEngine::Progress>(&*e); p && p->update.current == 4) engine.cancel();
        if (auto* f = std::get_if<SortEngine::SortFinished>(&*e)) {
            EXPECT_EQ(f->outcome.stopReason, StopReason::userCancelled());
            EXPECT_TRUE(f->outcome.result.stopped);
            EXPECT_EQ(f->outcome.result.processed, f->outcome.lastProcessedIndex + 1);
            last = f->outcome.lastProcessedIndex;
        }
    }
    ASSERT_GE(last, 4);
    EXPECT_FALSE(fs::exists(s.dest / "_Paused"));
    // Continuing after it files the rest: every photograph exactly once, numbering carried on.
    in.startIndex = last + 1;
    auto events = drain(*engine.run(in));
    const auto r = eventsOf<SortEngine::SortFinished>(events).at(0).outcome.result;
    EXPECT_EQ(r.processed, 8);
    EXPECT_EQ(r.sorted + r.unidentified, 5);
    EXPECT_EQ(filedBelow(s.dest).size(), 8u);
    std::set<std::string> unique;
    for (auto& f : filedBelow(s.dest)) EXPECT_TRUE(unique.insert(f).second) << f;
}

TEST(SortEngineEndToEnd, AFullDestinationStopsAndTheResumedRunFilesEachPhotographOnce) {
    REQUIRE_REAL_CLASSIFIER();
    std::string why;
    auto volume = ScratchVolume::tmpfs("600k", &why);
    TALONBY_REQUIRE_VOLUME(volume, why);
    Source s;
    SortEngine engine(realIdentifier(), std::make_shared<JobController>());
    auto in = s.input();
    in.destination = volume->path();
    auto events = drain(*engine.run(in));
    auto full = eventsOf<SortEngine::DiskFull>(events);
    ASSERT_EQ(full.size(), 1u) << "the destination did not fill up";
    auto record = PausedRun::read(volume->path());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->stoppedAtIndex, full[0].atIndex);
    // No partial file: every filed file is a whole copy of its original.
    for (const auto& f : filedBelow(volume->path())) {
        const fs::path original = s.src / fs::path(f).filename();
        EXPECT_EQ(fs::file_size(volume->path() / f), fs::file_size(original)) << f;
    }
    ASSERT_EQ(::mount(nullptr, volume->path().c_str(), nullptr, MS_REMOUNT, "size=16m"), 0);
    in.startIndex = record->stoppedAtIndex;
    events = drain(*engine.run(in));
    const auto done = eventsOf<SortEngine::SortFinished>(events).at(0);
    EXPECT_EQ(done.outcome.stopReason, StopReason::completed());
    EXPECT_EQ(done.outcome.result.processed, 8);
    EXPECT_EQ(names(filedBelow(volume->path())),
              (std::multiset<std::string>{"IMG_0001.CR2", "IMG_0001.JPG", "IMG_0001.xmp", "IMG_0002.jpg", "IMG_0002.mov",
                                          "goldeneye.jpg", "grosbeak.jpg", "tern.jpg"}));
    EXPECT_FALSE(PausedRun::read(volume->path()));
}

TEST(SortEngineEndToEnd, BurstNeighboursPromoteUncertainFramesByTheSetting) {
    REQUIRE_REAL_CLASSIFIER();
    // Two bursts without capture times (so frames are neighbours by their numbers): a waxwing whose
    // grey frame the classifier doubts but still ranks first, and a grosbeak whose blurred frame it
    // ranks second behind another species.
    TempDir dir;
    const fs::path src = dir / "src";
    fs::create_directories(src);
    shell("convert " + photo("Bombycilla_cedrorum").string() + " -strip " + (src / "IMG_0100.jpg").string());
    shell("convert " + photo("Bombycilla_cedrorum").string() + " -strip -colorspace Gray " + (src / "IMG_0101.jpg").string());
    shell("convert " + photo("Pheucticus_melanocephalus").string() + " -strip " + (src / "IMG_0200.jpg").string());
    shell("convert " + photo("Pheucticus_melanocephalus").string() + " -strip -blur 0x9 " + (src / "IMG_0201.jpg").string());
    std::vector<fs::path> paths;
    for (const char* n : {"IMG_0100.jpg", "IMG_0101.jpg", "IMG_0200.jpg", "IMG_0201.jpg"}) paths.push_back(src / n);

    ShotClassifier probe(realIdentifier());
    const double gate = ConfidencePolicy::threshold(ConfidencePolicy::defaultSlider);
    auto top = [&](const fs::path& p) { return probe.classifyShot({p}, std::nullopt).value().species; };
    const auto waxwing = top(paths[0]), grey = top(paths[1]), grosbeak = top(paths[2]), blurred = top(paths[3]);
    ASSERT_GE(waxwing.top.confidence, gate);
    ASSERT_GE(grosbeak.top.confidence, gate);
    ASSERT_LT(grey.top.confidence, gate);
    ASSERT_EQ(grey.top.label, waxwing.top.label);
    ASSERT_LT(blurred.top.confidence, gate);
    ASSERT_NE(blurred.top.label, grosbeak.top.label);
    ASSERT_GE(blurred.topK.size(), 2u);
    ASSERT_EQ(blurred.topK[1].label, grosbeak.top.label);

    for (auto setting : {BurstInheritance::confirmedOnly, BurstInheritance::confirmedAndCorrected}) {
        TempDir out;
        SortEngine engine(realIdentifier(), std::make_shared<JobController>());
        SortEngine::RunInput in;
        in.paths = paths;
        in.destination = out.path();
        in.options = SortOptions(CopyMode::keep, false, false, ConfidencePolicy::defaultSlider);
        in.options.burstInheritance = setting;
        auto events = drain(*engine.run(in));
        const auto r = eventsOf<SortEngine::SortFinished>(events).at(0).outcome.result;
        const bool corrected = setting == BurstInheritance::confirmedAndCorrected;
        EXPECT_EQ(r.burstPromoted, corrected ? 2 : 1);
        EXPECT_EQ(r.sorted, corrected ? 4 : 3);
        EXPECT_EQ(r.unidentified, corrected ? 0 : 1);
        const std::string waxwings = BirdClassifierLabels::displayName(waxwing.top.label);
        const std::string grosbeaks = BirdClassifierLabels::displayName(grosbeak.top.label);
        EXPECT_TRUE(fs::exists(out / waxwings / "IMG_0101.jpg"));
        EXPECT_EQ(fs::exists(out / grosbeaks / "IMG_0201.jpg"), corrected);
        EXPECT_EQ(fs::exists(out / "_Uncertain/IMG_0201.jpg"), !corrected);
        EXPECT_EQ(r.perSpecies.at(grosbeaks), corrected ? 2 : 1);
        // The review page lists only what stayed uncertain; review.csv keeps every line.
        EXPECT_EQ(reviewPageRows(out.path()).size(), corrected ? 0u : 1u);
        EXPECT_EQ(fs::exists(out / "_Uncertain/review.html"), !corrected);
        const std::string csv = readText(out / "_Uncertain/review.csv");
        EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 3);
    }
}
