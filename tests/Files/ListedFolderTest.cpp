// The rule by which the folder a run's photographs were listed from is there: what stands at its
// path after it went away in the ways a photographer meets, and what counts as back.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>

#include <gtest/gtest.h>

#include "Files/ListedFolder.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

using namespace talonby;
using talonby::test::TempDir;
using talonby::test::runUnprivileged;
using talonby::test::writeFile;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Copies every file of `from` into `to` with its modification time, as a card put back keeps it.
void copyAsItIs(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    for (const auto& entry : fs::directory_iterator(from)) {
        fs::copy_file(entry.path(), to / entry.path().filename());
        fs::last_write_time(to / entry.path().filename(), fs::last_write_time(entry.path()));
    }
}

}  // namespace

TEST(ListedFolder, IsThereOnlyWhenItOpensAndHoldsItsPhotographsAsListed) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& src, const fs::path& aside)> change;
        bool there;
        int error;
    };
    const std::vector<Case> cases = {
        {"as it was listed", [](const fs::path&, const fs::path&) {}, true, 0},
        {"moved away", [](const fs::path& src, const fs::path& aside) { fs::rename(src, aside); }, false, ENOENT},
        {"a file in its place",
         [](const fs::path& src, const fs::path& aside) {
             fs::rename(src, aside);
             writeFile(src.parent_path(), src.filename().string(), "x");
         },
         false, ENOTDIR},
        {"an empty folder of its name (an empty mount point)",
         [](const fs::path& src, const fs::path& aside) {
             fs::rename(src, aside);
             fs::create_directory(src);
         },
         false, 0},
        {"other photographs under the same names",
         [](const fs::path& src, const fs::path& aside) {
             fs::rename(src, aside);
             for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
                 writeFile(src, name, "other bytes");
                 fs::last_write_time(src / name, fs::last_write_time(aside / name) - 48h);
             }
         },
         false, 0},
        {"the same photographs, put back as another folder (a card mounted again)",
         [](const fs::path& src, const fs::path& aside) {
             fs::rename(src, aside);
             copyAsItIs(aside, src);
         },
         true, 0},
        {"some of its photographs gone to the Trash",
         [](const fs::path& src, const fs::path&) {
             fs::remove(src / "a.jpg");
             fs::remove(src / "b.jpg");
         },
         true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path src = dir / "src";
        PathList photographs;
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) photographs.push_back(writeFile(src, name, name));
        const auto samples = ListedFolder::sample(photographs, 0);
        ASSERT_EQ(samples.size(), 3u);
        c.change(src, dir / "aside");
        const ListedFolder listed = ListedFolder::of(src, photographs, 0, samples);
        EXPECT_EQ(listed.look(), (ListedFolder::Look{c.there, c.error}));
    }
}

// Which photographs witness the folder: the samples of those still to be filed; a list kept
// without samples looks for those by name; a folder with none left to file is there when it opens.
TEST(ListedFolder, WitnessesArePhotographsStillToBeFiled) {
    TempDir dir;
    const fs::path src = dir / "src";
    PathList photographs;
    for (int i = 0; i < 40; ++i) photographs.push_back(writeFile(src, "p" + std::to_string(i) + ".jpg", "x"));
    const auto samples = ListedFolder::sample(photographs, 0);
    ASSERT_EQ(samples.size(), ListedFolder::samplesTaken);
    EXPECT_EQ(samples.front().index, 0);
    EXPECT_EQ(samples.back().index, 39);

    const ListedFolder fromTen = ListedFolder::of(src, photographs, 10, samples);
    ASSERT_FALSE(fromTen.witnesses.empty());
    for (const auto& w : fromTen.witnesses) {
        ASSERT_TRUE(w.sample);
        EXPECT_GE(w.sample->index, 10);
        EXPECT_EQ(w.path, photographs.view(static_cast<std::size_t>(w.sample->index)));
    }
    EXPECT_TRUE(fromTen.look().there);

    const ListedFolder byName = ListedFolder::of(src, photographs, 30, {});
    EXPECT_EQ(byName.witnesses.size(), 10u);
    EXPECT_TRUE(byName.look().there);
    fs::rename(src, dir / "aside");
    fs::create_directory(src);
    EXPECT_EQ(byName.look(), (ListedFolder::Look{false, 0})) << "an empty stand-in, by name";
    EXPECT_EQ(ListedFolder::of(src, photographs, 40, samples).look(), (ListedFolder::Look{true, 0}))
        << "nothing left to file: it opens";
    fs::remove(src);
    EXPECT_EQ(ListedFolder::of(src, photographs, 40, samples).look(), (ListedFolder::Look{false, ENOENT}));
}

TEST(ListedFolder, AFolderThisAccountMayNotOpenIsNotThere) {
    TempDir dir;
    const fs::path src = dir / "src";
    PathList photographs;
    photographs.push_back(writeFile(src, "a.jpg", "a"));
    const ListedFolder listed = ListedFolder::of(src, photographs, 0, ListedFolder::sample(photographs, 0));
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(src, fs::perms::none);
    const int error = runUnprivileged([&] {
        const ListedFolder::Look look = listed.look();
        return look.there ? 0 : look.error;
    });
    fs::permissions(src, fs::perms::owner_all);
    EXPECT_EQ(error, EACCES);
    EXPECT_EQ(ListedFolder::absentMessage(src, {false, EACCES}, false),
              "The folder of the photographs, \u201Csrc\u201D, can't be opened (Permission denied), so nothing was "
              "filed. Once it is back, try again.");
}
