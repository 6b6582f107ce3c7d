// The rule by which the folder a run's photographs were listed from is there: what stands at its
// path after it went away in the ways a photographer meets, and what counts as back.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <algorithm>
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

// The contents of photograph `name` as the tests list it: its own bytes, of one size for all.
std::string photoBytes(const std::string& name, char fill = 'p') { return name + std::string(300, fill); }

// Copies every file of `from` into `to` as `cp -r` does: the same bytes, new modification times.
void copyWithoutTimes(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    for (const auto& entry : fs::directory_iterator(from)) fs::copy_file(entry.path(), to / entry.path().filename());
}

void touch(const fs::path& p) { fs::last_write_time(p, fs::file_time_type::clock::now() + 1h); }

// What stands at the folder's path after it went away, or after its photographs changed, in the
// ways a photographer meets: what it holds decides, not when its photographs were last written.
TEST(ListedFolder, IsThereOnlyWhenItOpensAndHoldsPhotographsOfItsList) {
    const std::vector<std::string> names = {"a.jpg", "b.jpg", "c.jpg"};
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
        {"other photographs under the same names, of the same sizes and times (another card)",
         [&](const fs::path& src, const fs::path& aside) {
             fs::rename(src, aside);
             for (const std::string& name : names) {
                 writeFile(src, name, photoBytes(name, 'o'));
                 fs::last_write_time(src / name, fs::last_write_time(aside / name));
             }
         },
         false, 0},
        {"the same photographs, put back as another folder (a card mounted again)",
         [](const fs::path& src, const fs::path& aside) {
             fs::rename(src, aside);
             copyAsItIs(aside, src);
         },
         true, 0},
        {"the same photographs, copied back without their times (cp -r, a backup restored)",
         [](const fs::path& src, const fs::path& aside) {
             fs::rename(src, aside);
             copyWithoutTimes(aside, src);
             for (const auto& entry : fs::directory_iterator(src)) touch(entry.path());
         },
         true, 0},
        {"every photograph touched",
         [&](const fs::path& src, const fs::path&) {
             for (const std::string& name : names) touch(src / name);
         },
         true, 0},
        {"two photographs edited, one deleted",
         [](const fs::path& src, const fs::path&) {
             writeFile(src, "a.jpg", "edited");
             writeFile(src, "b.jpg", photoBytes("b.jpg", 'e'));
             fs::remove(src / "c.jpg");
         },
         false, 0},
        {"two photographs edited, one left as it was",
         [](const fs::path& src, const fs::path&) {
             writeFile(src, "a.jpg", "edited");
             writeFile(src, "c.jpg", photoBytes("c.jpg", 'e'));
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
        for (const std::string& name : names) photographs.push_back(writeFile(src, name, photoBytes(name)));
        const auto samples = ListedFolder::sample(photographs, 0);
        ASSERT_EQ(samples.size(), 3u);
        c.change(src, dir / "aside");
        const ListedFolder listed = ListedFolder::of(src, photographs, 0, samples);
        EXPECT_EQ(listed.look(), (ListedFolder::Look{c.there, c.error}));
    }
}

// Wherever a run stops, several of the photographs it has left are sampled: the last few, others
// ever further from the end, and an even spread.
TEST(ListedFolder, SamplesCoverWhatIsLeftWhereverARunStops) {
    for (const std::size_t count : {1u, 2u, 3u, 5u, 41u, 445u, 100000u}) {
        SCOPED_TRACE(count);
        const auto all = ListedFolder::sampled(0, count);
        EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
        EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "an index sampled twice";
        EXPECT_LE(all.size(), ListedFolder::evenSamples + ListedFolder::lastSamples + 18);
        EXPECT_EQ(all.front(), 0u);
        EXPECT_EQ(all.back(), count - 1);
        for (std::size_t stop = 0; stop < count; stop += 1 + stop / 7) {
            const std::size_t left = count - stop;
            const auto atOrAfter = static_cast<std::size_t>(
                all.end() - std::lower_bound(all.begin(), all.end(), stop));
            // At least every one of the last four, and one more for each doubling of what is left.
            std::size_t wanted = std::min<std::size_t>(left, ListedFolder::lastSamples);
            for (std::size_t more = 8; more <= left; more *= 2) ++wanted;
            EXPECT_GE(atOrAfter, wanted) << "stopped at " << stop;
        }
        // Drawn from a later start: only photographs still to be filed, the first of them among them.
        const auto fromHalf = ListedFolder::sampled(count / 2, count);
        EXPECT_EQ(fromHalf.front(), count / 2);
    }
}

// Which photographs witness the folder: the samples of those still to be filed, then those of the
// photographs before them (a run that keeps its originals leaves them there); a list kept without
// samples looks for those still to be filed by name; a folder with none left to file is there
// when it opens.
TEST(ListedFolder, WitnessesArePhotographsStillToBeFiledThenTheOthers) {
    TempDir dir;
    const fs::path src = dir / "src";
    PathList photographs;
    for (int i = 0; i < 41; ++i) {
        const std::string name = "p" + std::to_string(i) + ".jpg";
        photographs.push_back(writeFile(src, name, photoBytes(name)));
    }
    const auto samples = ListedFolder::sample(photographs, 0);
    ASSERT_EQ(samples.size(), ListedFolder::sampled(0, 41).size());

    const ListedFolder fromThirtyEight = ListedFolder::of(src, photographs, 38, samples);
    std::vector<std::int64_t> order;
    for (const auto& w : fromThirtyEight.witnesses) {
        ASSERT_TRUE(w.sample);
        EXPECT_EQ(w.path, photographs.view(static_cast<std::size_t>(w.sample->index)));
        order.push_back(w.sample->index);
    }
    ASSERT_EQ(order.size(), samples.size());
    EXPECT_EQ(std::vector<std::int64_t>(order.begin(), order.begin() + 3), (std::vector<std::int64_t>{38, 39, 40}));
    EXPECT_TRUE(fromThirtyEight.look().there);
    // Each one of those left edited or deleted, or all of them: the folder is still there.
    fs::remove(src / "p40.jpg");
    writeFile(src, "p39.jpg", "edited");
    EXPECT_TRUE(fromThirtyEight.look().there);
    fs::remove(src / "p38.jpg");
    EXPECT_TRUE(fromThirtyEight.look().there) << "the photographs filed before the stop witness it";

    const ListedFolder byName = ListedFolder::of(src, photographs, 20, {});
    EXPECT_EQ(byName.witnesses.size(), ListedFolder::evenSamples);
    EXPECT_TRUE(byName.look().there);
    fs::rename(src, dir / "aside");
    fs::create_directory(src);
    EXPECT_EQ(byName.look(), (ListedFolder::Look{false, 0})) << "an empty stand-in, by name";
    EXPECT_EQ(fromThirtyEight.look(), (ListedFolder::Look{false, 0})) << "an empty stand-in";
    EXPECT_TRUE(ListedFolder::of(src, photographs, 41, samples).witnesses.empty());
    EXPECT_EQ(ListedFolder::of(src, photographs, 41, samples).look(), (ListedFolder::Look{true, 0}))
        << "nothing left to file: it opens";
    fs::remove(src);
    EXPECT_EQ(ListedFolder::of(src, photographs, 41, samples).look(), (ListedFolder::Look{false, ENOENT}));
    EXPECT_EQ(ListedFolder::absentMessage(src, {false, 0}, true),
              "The folder of the photographs, \u201Csrc\u201D, opens but holds none of the photographs the run "
              "listed (another card or folder may be in its place), so nothing was filed. Once it is back, the run "
              "can be resumed.");
}

// A list sampled by a version that kept modification times still tells its folder by them.
TEST(ListedFolder, SamplesOfTheOlderFormMatchBySizeAndTime) {
    TempDir dir;
    const fs::path src = dir / "src";
    PathList photographs;
    photographs.push_back(writeFile(src, "a.jpg", photoBytes("a.jpg")));
    struct stat st;
    ASSERT_EQ(::stat(photographs.c_str(0), &st), 0);
    const ListedFolder::Sample older{0, static_cast<std::int64_t>(st.st_size), "", st.st_mtim.tv_sec};
    const ListedFolder listed = ListedFolder::of(src, photographs, 0, {older});
    EXPECT_TRUE(listed.look().there);
    touch(src / "a.jpg");
    EXPECT_FALSE(listed.look().there);
}

// A run stopped on a partner of a shot it filed (a RAW's JPEG, a still's clip) has nothing of
// that shot left to file: in delete mode its originals went to the Trash with the shot, which
// must not make the folder a stand-in. What is still to be filed after it witnesses the folder,
// and where nothing is, the folder is there when it opens.
TEST(ListedFolder, PartnersFiledWithTheirShotAreNotLeftToFile) {
    struct Case {
        const char* what;
        std::vector<std::string> names;  // the list, in its order
        std::int64_t from;
        std::vector<std::string> gone;  // trashed since the samples were taken
        bool anotherCard;               // the folder replaced by one of other photographs, same names
        bool there;
    };
    const std::vector<Case> cases = {
        {"the last shot's JPEG, every original trashed", {"IMG_1.jpg", "IMG_2.DNG", "IMG_2.JPG"}, 2,
         {"IMG_1.jpg", "IMG_2.DNG", "IMG_2.JPG"}, false, true},
        {"the last shot's clip, every original trashed", {"L.JPG", "L.MOV"}, 1, {"L.JPG", "L.MOV"}, false, true},
        {"the last shot's JPEG, another card in its place", {"IMG_1.jpg", "IMG_2.DNG", "IMG_2.JPG"}, 2, {}, true,
         true},
        {"a partner, then a photograph left to file", {"IMG_1.jpg", "IMG_2.DNG", "IMG_2.JPG", "IMG_3.jpg"}, 2,
         {"IMG_1.jpg", "IMG_2.DNG", "IMG_2.JPG"}, false, true},
        {"a partner, then a photograph left to file, another card in its place",
         {"IMG_1.jpg", "IMG_2.DNG", "IMG_2.JPG", "IMG_3.jpg"}, 2, {}, true, false},
        {"a shot whose leader is left to file", {"IMG_1.jpg", "IMG_2.DNG", "IMG_2.JPG"}, 1, {}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path src = dir / "src";
        PathList photographs;
        for (const std::string& name : c.names) photographs.push_back(writeFile(src, name, photoBytes(name)));
        const ListedFolder listed = ListedFolder::of(src, photographs, c.from, ListedFolder::sample(photographs, 0));
        for (const std::string& name : c.gone) fs::remove(src / name);
        if (c.anotherCard) {
            fs::rename(src, dir / "aside");
            for (const std::string& name : c.names) writeFile(src, name, photoBytes(name, 'o'));
        }
        EXPECT_EQ(listed.look().there, c.there);
        fs::remove_all(src);
        EXPECT_EQ(listed.look(), (ListedFolder::Look{false, ENOENT})) << "unplugged";
    }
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
