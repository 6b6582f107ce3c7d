// What a full destination and a killed process leave behind: a record that resumes the run even
// when not one block is left, and no record of the Trash without its file.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fstream>

#include "Engine/EngineTestSupport.h"
#include "Engine/SortEngine.h"
#include "Identification/BirdIdentifierProvider.h"
#include "Run/PausedRun.h"
#include "support/RunCommand.h"
#include "support/ScopedEnv.h"
#include "support/ScratchVolume.h"
#include "support/TempDir.h"

using namespace talonby;
using namespace talonby::test;
namespace fs = std::filesystem;

namespace {

constexpr int blackbird = 361;

// Writes zeros into `file` until the volume refuses another byte.
void fillCompletely(const fs::path& file) {
    std::ofstream out(file, std::ios::binary);
    const std::string block(4096, '\0');
    while (out.write(block.data(), static_cast<std::streamsize>(block.size())) && out.flush()) {
    }
    out.clear();
    for (int i = 0; i < 4096 && out.put('\0') && out.flush(); ++i) {
    }
}

}  // namespace

TEST(SortEngineCrash, AFullDestinationWithNotOneBlockLeftStillGetsItsRecord) {
    std::string why;
    auto volume = ScratchVolume::tmpfs("2m", &why);
    TALONBY_REQUIRE_VOLUME(volume, why);
    auto identifier = std::make_shared<ScriptedIdentifier>();
    identifier->script(blackbird, only("Turdus_merula", 0.9));
    SortEngine engine(identifier, std::make_shared<JobController>(), 0);
    TempDir dir;
    SortEngine::RunInput in;
    for (int k = 0; k < 3; ++k) {
        in.paths.push_back(dir / ("src/IMG_" + std::to_string(k) + ".jpg"));
        makePhoto(in.paths.back(), blackbird, true);
    }
    in.destination = volume->path();
    in.options = SortOptions(CopyMode::keep, false, false, 38);
    identifier->gate.hold();
    auto stream = engine.run(in);
    ASSERT_TRUE(stream->next());  // the run has begun its first photograph
    fillCompletely(volume->path() / "filler");
    identifier->gate.release();
    auto events = drain(*stream);
    const auto& done = std::get<SortEngine::SortFinished>(events.back());
    EXPECT_EQ(done.outcome.stopReason, StopReason::diskFull());
    auto record = PausedRun::read(volume->path());
    ASSERT_TRUE(record) << "no record on a completely full destination";
    EXPECT_EQ(record->stoppedAtIndex, 0);
    EXPECT_EQ(record->totalPhotos, 3);
    EXPECT_FALSE(fs::exists(volume->path() / PausedRun::folderName / PausedRun::spareName));

    // Room made: the record resumes the run.
    fs::remove(volume->path() / "filler");
    SortEngine again(identifier, std::make_shared<JobController>(), 0);
    auto resumed = SortEngine::resumeInput(volume->path(), SortOptions());
    ASSERT_TRUE(resumed);
    events = drain(*again.run(*resumed));
    EXPECT_EQ(std::get<SortEngine::SortFinished>(events.back()).outcome.stopReason, StopReason::completed());
    EXPECT_EQ(std::get<SortEngine::SortFinished>(events.back()).outcome.result.sorted, 3);
}

TEST(SortEngineCrash, ACompletedRunLeavesNoReservedRoomAndNoPausedFolder) {
    auto identifier = std::make_shared<ScriptedIdentifier>();
    identifier->script(blackbird, only("Turdus_merula", 0.9));
    SortEngine engine(identifier, std::make_shared<JobController>(), 0);
    TempDir dir;
    SortEngine::RunInput in;
    in.paths = {dir / "src/a.jpg"};
    makePhoto(in.paths[0], blackbird);
    in.destination = dir / "dest";
    fs::create_directories(in.destination);
    in.options = SortOptions(CopyMode::keep, false, false, 38);
    drain(*engine.run(in));
    EXPECT_FALSE(fs::exists(in.destination / PausedRun::folderName));
}

// SIGKILL at the n-th rename of a delete-mode run (the Trash move of an original, or a copy given
// its name), through strace's fault injection against run_probe.
TEST(SortEngineCrash, AKillAtAnyRenameLeavesNoTrashRecordWithoutItsFileAndNoPartialPhotograph) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for strace's fault injection in this environment";
    if (!runCommand({"strace", "-V"}).ok()) GTEST_SKIP() << "strace is not installed";
    if (!BirdIdentifierProvider::isModelBundled()) GTEST_SKIP() << "the classifier is not in the build's resources";
    const std::string probe = std::string(TALONBY_BINARY_DIR) + "/bench/run_probe";
    if (!fs::exists(probe)) GTEST_SKIP() << "run_probe is not built";
    for (int when = 1; when <= 3; ++when) {
        TempDir dir;
        ScopedEnv dataHome("XDG_DATA_HOME", (dir / "data").string());
        std::map<std::string, std::uintmax_t> sizes;
        for (int k = 0; k < 3; ++k) {
            const fs::path p = dir / ("src/IMG_" + std::to_string(k) + ".jpg");
            makePhoto(p, 300 + k);
            sizes[p.filename().string()] = fs::file_size(p);
        }
        fs::create_directories(dir / "dest");
        const auto result = runCommand({"strace", "-f", "-o", "/dev/null", "-e",
                                        "inject=renameat2:signal=KILL:when=" + std::to_string(when), probe,
                                        "--source", (dir / "src").string(), "--dest", (dir / "dest").string(),
                                        "--delete", "--lookahead", "0"});
        (void)result;
        // No record of the Trash without its file.
        const fs::path trash = dir / "data/Trash";
        std::error_code ec;
        for (fs::directory_iterator it(trash / "info", ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (!name.ends_with(".trashinfo")) continue;
            EXPECT_TRUE(fs::exists(trash / "files" / name.substr(0, name.size() - 10)))
                << "kill at rename " << when << " left " << name << " without its file";
        }
        // Every file under a photograph's name in the destination is a whole copy.
        for (fs::recursive_directory_iterator it(dir / "dest", ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (!it->is_regular_file() || !sizes.count(name)) continue;
            EXPECT_EQ(fs::file_size(it->path()), sizes[name]) << "kill at rename " << when;
        }
        // Every photograph is somewhere: in the source, the Trash or the destination.
        for (const auto& [name, size] : sizes) {
            bool found = fs::exists(dir / "src" / name) || fs::exists(trash / "files" / name);
            for (fs::recursive_directory_iterator it(dir / "dest", ec), end; !found && !ec && it != end; it.increment(ec))
                found = it->path().filename() == name;
            EXPECT_TRUE(found) << name << " is lost after a kill at rename " << when;
        }
    }
}
