// A run in a small memory control group (a container, a desktop sandbox, a small machine) ends:
// a JPEG or PNG whose header claims far more than its data hold, and a whole picture too large to
// decode in what the group leaves, are each that photograph's own error, and the photographs
// around them are filed; and in a small group on a machine of many processors the run files every
// photograph.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/KillTestSupport.h"
#include "support/MemoryGroup.h"
#include "support/StillFixtures.h"
#include "support/UniformJpeg.h"

using namespace talonby;
using namespace talonby::test;
namespace fs = std::filesystem;

namespace {

// Each photograph's notice, from its progress line and the prediction after it.
std::map<std::string, std::string> noticesOf(const std::string& output) {
    std::map<std::string, std::string> notices;
    std::string current;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const auto j = nlohmann::json::parse(line, nullptr, false);
        if (!j.is_object()) continue;
        if (j.value("event", "") == "progress") current = j.value("fileName", "");
        if (j.value("event", "") == "prediction" && j["notice"].is_string()) notices[current] = j["notice"];
    }
    return notices;
}

// Why run_probe cannot be run in `group` here, "" when it can: it needs the bundled classifier,
// run_probe built and the group made.
std::string whyNoRunIn(const MemoryGroup& group) {
    if (!BirdIdentifierProvider::isModelBundled()) return "the classifier is not in the build's resources";
    if (!fs::exists(kill::probePath())) return "run_probe is not built";
    return group.whyNot();
}


// That `run` ended by itself and its run completed over `processed` photographs, `errors` of
// them refused.
void expectCompleted(const CommandResult& run, const MemoryGroup& group, int processed, int errors) {
    ASSERT_EQ(run.status, 0) << "run_probe was killed or failed; the group's peak: " << (group.peak() >> 20) << " MiB";
    const auto finished = kill::finishedLine(run.output);
    ASSERT_TRUE(finished.is_object()) << run.output;
    EXPECT_EQ(finished["stopReason"], "completed");
    EXPECT_EQ(finished["result"]["processed"], processed);
    EXPECT_EQ(finished["result"]["errors"], errors);
}

// How many copies of each photograph `dest` holds, by file name.
std::map<std::string, int> filedIn(const fs::path& dest) {
    std::map<std::string, int> filed;
    for (const auto& [relative, what] : kill::files(dest)) filed[fs::path(relative).filename().string()]++;
    return filed;
}

// A source folder whose first photograph is IMG_0001.jpg, a bird the repository holds, for a run
// of run_probe in a group of 1 GiB; skipped where such a run cannot be made here.
class SortEngineMemoryGroup : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = whyNoRunIn(group); !why.empty()) GTEST_SKIP() << why;
        fs::create_directories(src);
        fs::copy_file(testPhoto("Bombycilla_cedrorum"), src / "IMG_0001.jpg");
    }

    // run_probe over the source folder into dest in the group, bounded so that a run the kernel
    // does not kill still ends; the group's peak recorded.
    CommandResult run() {
        CommandResult result = group.run({"timeout", "-s", "KILL", "300", kill::probePath(), "--source", src.string(),
                                          "--dest", (dir / "dest").string()});
        RecordProperty("groupPeakMiB", std::to_string(group.peak() >> 20));
        return result;
    }

    MemoryGroup group{std::uint64_t{1} << 30};
    TempDir dir;
    const fs::path src = dir / "src";
};

}  // namespace

TEST_F(SortEngineMemoryGroup, ARunInAOneGiBGroupFilesItsPhotographsAndRefusesWhatCannotFit) {
    // A real photograph made progressive (tens of KB), its header claiming 16384 x 16384.
    ASSERT_TRUE(runCommand({"convert", testPhoto("Elanoides_forficatus").string(), "-quality", "80", "-interlace",
                            "JPEG", (src / "IMG_0002.jpg").string()})
                    .ok());
    ASSERT_TRUE(claimJpegSize(src / "IMG_0002.jpg", 16384, 16384));
    fs::copy_file(testPhoto("Parabuteo_unicinctus"), src / "IMG_0003.jpg");
    // A whole progressive picture of 20000 x 20000, whose coefficients take 1.2 GB.
    ASSERT_TRUE(writeUniformProgressiveJpeg(src / "IMG_0004.jpg", 20000, 20000));
    fs::copy_file(testPhoto("Elanoides_forficatus"), src / "IMG_0005.jpg");

    const auto outcome = run();
    ASSERT_NO_FATAL_FAILURE(expectCompleted(outcome, group, 5, 2));

    auto notices = noticesOf(outcome.output);
    EXPECT_EQ(notices["IMG_0002.jpg"], "The file couldn’t be opened.");
    EXPECT_EQ(notices["IMG_0004.jpg"], "The image is too large to read with the memory this computer has.");

    // The photographs around them are filed.
    auto filed = filedIn(dir / "dest");
    for (const char* name : {"IMG_0001.jpg", "IMG_0003.jpg", "IMG_0005.jpg"}) EXPECT_EQ(filed[name], 1) << name;
    for (const char* name : {"IMG_0002.jpg", "IMG_0004.jpg"}) EXPECT_EQ(filed[name], 0) << name;
}

TEST_F(SortEngineMemoryGroup, ARunInAOneGiBGroupOverAPngClaimingAGiantPictureFilesTheBirdsAroundIt) {
    fs::copy_file(testPhoto("Elanoides_forficatus"), src / "IMG_0002.jpg");
    // A real photograph as a PNG (under 1 MB), its header claiming 300000 x 300000.
    ASSERT_TRUE(runCommand({"convert", testPhoto("Parabuteo_unicinctus").string(), (src / "IMG_0003.png").string()}).ok());
    ASSERT_TRUE(claimPngSize(src / "IMG_0003.png", 300000, 300000));
    fs::copy_file(testPhoto("Bucephala_clangula"), src / "IMG_0004.jpg");
    fs::copy_file(testPhoto("Picoides_arcticus"), src / "IMG_0005.jpg");

    const auto outcome = run();
    ASSERT_NO_FATAL_FAILURE(expectCompleted(outcome, group, 5, 1));
    EXPECT_EQ(noticesOf(outcome.output)["IMG_0003.png"], "The file couldn’t be opened.");
    auto filed = filedIn(dir / "dest");
    for (const char* name : {"IMG_0001.jpg", "IMG_0002.jpg", "IMG_0004.jpg", "IMG_0005.jpg"}) EXPECT_EQ(filed[name], 1) << name;
    EXPECT_EQ(filed["IMG_0003.png"], 0);
}

// A run in a group of 256 MiB on a machine of many processors (a container's limit) files every
// photograph: its workers, each keeping a network of the classifier of its own, are as many as the
// group holds beside the decodes' budget, not one for each processor.
TEST(SortEngineSmallMemoryGroup, ARunInA256MiBGroupFilesEveryPhotograph) {
    MemoryGroup group(std::uint64_t{256} << 20);
    if (const std::string why = whyNoRunIn(group); !why.empty()) GTEST_SKIP() << why;
    TempDir dir;
    const fs::path src = dir / "src";
    fs::create_directories(src);
    std::vector<std::string> photographs;
    for (const auto& entry : fs::directory_iterator(testPhotos()))
        if (entry.path().extension() == ".jpg") {
            fs::copy_file(entry.path(), src / entry.path().filename());
            photographs.push_back(entry.path().filename().string());
        }
    ASSERT_TRUE(runCommand({"heif-enc", "-q", "80", testPhoto("Cepphus_grylle").string(), "-o",
                            (src / "Cepphus_grylle.heic").string()})
                    .ok());
    photographs.push_back("Cepphus_grylle.heic");

    const CommandResult outcome = group.run({"timeout", "-s", "KILL", "300", kill::probePath(), "--source",
                                             src.string(), "--dest", (dir / "dest").string()});
    RecordProperty("groupPeakMiB", std::to_string(group.peak() >> 20));
    ASSERT_NO_FATAL_FAILURE(expectCompleted(outcome, group, static_cast<int>(photographs.size()), 0));
    auto filed = filedIn(dir / "dest");
    for (const std::string& name : photographs) EXPECT_EQ(filed[name], 1) << name;
}
