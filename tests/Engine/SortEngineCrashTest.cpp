// What a full destination and a killed process leave behind: a record that resumes the run even
// when not one block is left (in room set aside as the record needs it), and no record of the
// Trash without its file.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fstream>

#include "Engine/EngineTestSupport.h"
#include "Engine/JobController.h"
#include "Engine/KillTestSupport.h"
#include "Engine/SortEngine.h"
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

TEST(SortEngineCrash, TheRoomSetAsideForTheRecordFollowsWhatTheRecordNeeds) {
    // Photographs with long paths, each of which the record lists: the record takes about a
    // quarter of a 1 MB volume, which also takes the run's account of itself.
    auto identifier = std::make_shared<ScriptedIdentifier>();
    identifier->script(blackbird, only("Turdus_merula", 0.9));
    TempDir dir;
    const fs::path deep = dir / "src" / std::string(200, 'a') / std::string(200, 'b') / std::string(200, 'c') /
                          std::string(200, 'd');
    SortEngine::RunInput in;
    for (int k = 0; k < 300; ++k) {
        in.paths.push_back(deep / ("IMG_" + std::to_string(1000 + k) + ".jpg"));
        makePhoto(in.paths.back(), blackbird);
    }
    in.options = SortOptions(CopyMode::keep, false, false, 38);
    const auto finished = [](const std::vector<SortEngine::Event>& events) {
        return std::get<SortEngine::SortFinished>(events.back()).outcome;
    };

    {
        // Where the volume fills, the run pauses with its record, and resumes to the whole result
        // once there is room.
        std::string why;
        auto volume = ScratchVolume::tmpfs("1m", &why);
        TALONBY_REQUIRE_VOLUME(volume, why);
        in.destination = volume->path();
        SortEngine engine(identifier, std::make_shared<JobController>(), 0);
        const auto stopped = finished(drain(*engine.run(in)));
        ASSERT_EQ(stopped.stopReason, StopReason::diskFull()) << stopped.stopReason.message;
        const auto record = PausedRun::read(volume->path());
        ASSERT_TRUE(record) << "no record of a run stopped by the full volume";
        EXPECT_GT(record->stoppedAtIndex, 0);
        EXPECT_EQ(record->stoppedAtIndex, stopped.result.sorted);
        EXPECT_EQ(filesBelow(volume->path() / "Eurasian Blackbird").size(), std::size_t(stopped.result.sorted));

        ASSERT_EQ(::mount(nullptr, volume->path().c_str(), nullptr, MS_REMOUNT, "size=8m"), 0);
        auto resumed = SortEngine::resumeInput(volume->path(), in.options);
        ASSERT_TRUE(resumed);
        SortEngine again(identifier, std::make_shared<JobController>(), 0);
        const auto done = finished(drain(*again.run(*resumed)));
        EXPECT_EQ(done.stopReason, StopReason::completed());
        EXPECT_EQ(done.result.sorted, 300);
        EXPECT_EQ(filesBelow(volume->path()).size(), 300u);
        EXPECT_FALSE(fs::exists(volume->path() / PausedRun::folderName));
    }
    {
        // A volume without room even for the record: the run says so before it files anything.
        std::string why;
        auto volume = ScratchVolume::tmpfs("256k", &why);
        TALONBY_REQUIRE_VOLUME(volume, why);
        in.destination = volume->path();
        SortEngine engine(identifier, std::make_shared<JobController>(), 0);
        const auto refused = finished(drain(*engine.run(in)));
        EXPECT_EQ(refused.stopReason,
                  StopReason::fatalError("There isn't enough room on the destination \u201Cmnt\u201D to keep a record "
                                         "of where the run would stop, so nothing was filed. Free some room and sort "
                                         "again."));
        EXPECT_EQ(refused.result.sorted, 0);
        EXPECT_EQ(filesBelow(volume->path()), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(volume->path() / PausedRun::folderName));
    }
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
TEST(SortEngineCrash, AKillAtAnyRenameLeavesEveryItemInTheTrashRestorableAndNoPartialPhotograph) {
    if (const std::string why = kill::whyTracedRunsCannotRun(); !why.empty()) GTEST_SKIP() << why;
    const std::string probe = kill::probePath();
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
        // Every item in the Trash has its record. A record is named before its item moves in, so
        // a record without its item names an original still where it was (the next move of that
        // original takes the record over).
        const fs::path trash = dir / "data/Trash";
        std::error_code ec;
        for (fs::directory_iterator it(trash / "files", ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            EXPECT_TRUE(fs::exists(trash / "info" / (name + ".trashinfo")))
                << "kill at rename " << when << " left " << name << " in the Trash without its record";
        }
        for (fs::directory_iterator it(trash / "info", ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (!name.ends_with(".trashinfo")) continue;
            const std::string item = name.substr(0, name.size() - 10);
            EXPECT_TRUE(fs::exists(trash / "files" / item) || fs::exists(dir / "src" / item))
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
        // Once the run is resumed, every record in the Trash has its item.
        (void)runCommand({probe, "--resume", "--dest", (dir / "dest").string(), "--lookahead", "0"});
        for (fs::directory_iterator it(trash / "info", ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            EXPECT_TRUE(fs::exists(trash / "files" / name.substr(0, name.size() - 10)))
                << "after a kill at rename " << when << " and a resume, " << name << " is without its file";
        }
    }
}
