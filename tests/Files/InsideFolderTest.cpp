// Places inside a folder named by a path from a record: only plain names, and nothing reached
// through a symbolic link, whether the kernel resolves the path (openat2) or it is walked.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <functional>

#include "Files/InsideFolder.h"
#include "support/FileContents.h"
#include "support/TempDir.h"

using namespace talonby;
using talonby::test::TempDir;
using talonby::test::entriesBelow;
namespace fs = std::filesystem;

TEST(InsideFolder, APlainPathHasOnlyNames) {
    for (const char* plain : {"a.jpg", "Robin/IMG_1.jpg", "Robin/2024-05-01/IMG_1.jpg", ".previews/x.jpg", "..a", "a.."})
        EXPECT_TRUE(InsideFolder::isPlain(plain)) << plain;
    for (const char* notPlain : {"", "/abs/x.jpg", "../x.jpg", "Robin/../../x.jpg", "Robin/..", ".", "./x.jpg",
                                 "Robin//x.jpg", "Robin/", "Robin/./x.jpg"})
        EXPECT_FALSE(InsideFolder::isPlain(notPlain)) << notPlain;
    EXPECT_FALSE(InsideFolder::isPlain(fs::path(std::string("a\0b", 3))));
}

// Each call, given a place through a link to a folder outside, a link at the place, or a path
// that is not plain, does nothing outside; the same call on a real place inside does its work.
TEST(InsideFolder, NothingIsReachedThroughALinkOrOutOfTheFolder) {
    TempDir dir;
    const fs::path inside = dir / "dest", outside = dir / "outside";
    dir.write("outside/v.jpg", "outside photograph");
    dir.write("outside/.talonby-Ab12Cd.partial", "someone's temporary");
    fs::create_directories(outside / "empty");
    dir.write("dest/Robin/v.jpg", "inside photograph");
    fs::create_directories(inside / "Robin/empty");
    fs::create_directory_symlink(outside, inside / "Linked");
    fs::create_symlink(outside / "v.jpg", inside / "Robin/link.jpg");
    fs::create_directory_symlink(outside / "empty", inside / "Robin/linked-empty");
    const auto before = entriesBelow(outside);

    using Call = std::function<int(const fs::path&)>;
    const std::vector<std::pair<const char*, Call>> calls = {
        {"removeFile", [&](const fs::path& p) { return InsideFolder::removeFile(inside, p); }},
        {"removeEmptyFolder", [&](const fs::path& p) { return InsideFolder::removeEmptyFolder(inside, p); }},
        {"truncateFile", [&](const fs::path& p) { return InsideFolder::truncateFile(inside, p, 3); }},
    };
    const std::vector<std::string> refused = {"Linked/v.jpg", "Linked/empty", "../outside/v.jpg",
                                              "../outside/empty", (outside / "v.jpg").string(),
                                              "Robin/link.jpg", "Robin/linked-empty", "Robin/../../outside/v.jpg"};
    for (const auto& [name, call] : calls)
        for (const std::string& place : refused) EXPECT_NE(call(place), 0) << name << " " << place;
    EXPECT_EQ(InsideFolder::removeTemporaries(inside, "Linked"), 0);
    EXPECT_EQ(InsideFolder::removeTemporaries(inside, ""), 0);
    EXPECT_EQ(entriesBelow(outside), before);

    EXPECT_EQ(InsideFolder::truncateFile(inside, "Robin/v.jpg", 6), 0);
    EXPECT_EQ(fs::file_size(inside / "Robin/v.jpg"), 6u);
    EXPECT_EQ(InsideFolder::removeFile(inside, "Robin/v.jpg", [](const struct stat& st) { return st.st_size == 7; }),
              ESTALE);
    EXPECT_EQ(InsideFolder::removeFile(inside, "Robin/v.jpg"), 0);
    EXPECT_EQ(InsideFolder::removeEmptyFolder(inside, "Robin/empty"), 0);
    EXPECT_FALSE(fs::exists(inside / "Robin/v.jpg"));
    EXPECT_FALSE(fs::exists(inside / "Robin/empty"));
    dir.write("dest/Robin/2024/.talonby-Zz99Yy.partial", "half a copy");
    EXPECT_EQ(InsideFolder::removeTemporaries(inside, "Robin"), 1);
    EXPECT_EQ(entriesBelow(outside), before);
}

// Whether a record's place could lead out, by the kernel's resolution and by the walk alike.
TEST(InsideFolder, APlaceLeadsOutThroughALinkOrAFileOnItsWayButNotThroughFoldersYetToBeMade) {
    TempDir dir;
    const fs::path inside = dir / "dest";
    fs::create_directories(inside / "Robin/2024");
    fs::create_directories(dir / "outside");
    fs::create_directory_symlink(dir / "outside", inside / "Linked");
    dir.write("dest/file", "a file");
    struct Case {
        const char* place;
        bool leadsOut;
        int walkError;  // of walking to the place's folder; 0 when it is reached
    };
    const Case cases[] = {
        {"Robin/2024/IMG_1.jpg", false, 0},  {"Robin/IMG_1.jpg", false, 0},
        {"Wren/2024/IMG_1.jpg", false, ENOENT}, {"IMG_1.jpg", false, 0},
        {"Linked/IMG_1.jpg", true, ELOOP},   {"Linked/Wren/IMG_1.jpg", true, ELOOP},
        {"file/IMG_1.jpg", true, ENOTDIR},   {"../outside/IMG_1.jpg", true, -1},
        {"/tmp/IMG_1.jpg", true, -1},
    };
    const UniqueFd base(::open(inside.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(base.valid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        EXPECT_EQ(InsideFolder::leadsOut(inside, c.place), c.leadsOut);
        if (c.walkError < 0) continue;
        int error = 0;
        const UniqueFd walked = InsideFolder::detail::walkTo(base.get(), fs::path(c.place).parent_path(), error);
        EXPECT_EQ(walked.valid(), c.walkError == 0);
        if (c.walkError) {
            EXPECT_EQ(error, c.walkError);
        }
    }
}
