#include "Files/SafeFileOps.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/ScratchVolume.h"
#include "support/FileContents.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

namespace fs = std::filesystem;
using talonby::test::readAll;
using talonby::test::ScratchVolume;
using talonby::test::TempDir;
namespace ops = talonby::SafeFileOps;

namespace {

std::string randomBytes(std::size_t n, unsigned seed = 7) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xff);
    return s;
}

void writeFile(const fs::path& p, const std::string& contents) {
    std::ofstream(p, std::ios::binary) << contents;
}

std::uint64_t freeBytes(const fs::path& p) {
    struct statvfs s{};
    ::statvfs(p.c_str(), &s);
    return static_cast<std::uint64_t>(s.f_bavail) * s.f_frsize;
}

// The names in `folder` (none expected besides those listed by the caller).
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(SafeFileOps, CopyKeepsContentsPermissionsAndModificationTime) {
    TempDir dir;
    const std::string contents = randomBytes(3 * 1024 * 1024 + 17);
    fs::path from = dir / "IMG_0042.CR2";
    writeFile(from, contents);
    ::chmod(from.c_str(), 0640);
    struct timespec times[2] = {{1'600'000'000, 0}, {1'500'000'000, 123'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, from.c_str(), times, 0), 0);

    fs::path to = dir / "Robin_001.CR2";
    auto status = ops::copyItem(from, to);
    ASSERT_TRUE(status) << status.error().message;

    EXPECT_EQ(readAll(to), contents);
    EXPECT_EQ(readAll(from), contents);
    struct stat st{};
    ASSERT_EQ(::stat(to.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'500'000'000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123'000'000);
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"IMG_0042.CR2", "Robin_001.CR2"}));
}

TEST(SafeFileOps, CopiesEmptyFile) {
    TempDir dir;
    fs::path from = dir.write("empty.jpg", "");
    ASSERT_TRUE(ops::copyItem(from, dir / "copy.jpg"));
    EXPECT_TRUE(fs::is_regular_file(dir / "copy.jpg"));
    EXPECT_EQ(fs::file_size(dir / "copy.jpg"), 0u);
}

TEST(SafeFileOps, NeverReplacesAnExistingItem) {
    struct Case {
        const char* what;
        bool move;
        const char* existing;  // "file", "folder", "dangling link"
    };
    const Case cases[] = {
        {"copy onto a file", false, "file"},
        {"copy onto a folder", false, "folder"},
        {"copy onto a dangling symbolic link", false, "dangling link"},
        {"move onto a file", true, "file"},
        {"move onto a folder", true, "folder"},
        {"move onto a dangling symbolic link", true, "dangling link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        fs::path from = dir.write("IMG_1.jpg", "new photograph");
        fs::path to = dir / "taken.jpg";
        std::string existing = c.existing;
        if (existing == "file") {
            writeFile(to, "the only copy");
        } else if (existing == "folder") {
            fs::create_directory(to);
            writeFile(to / "inside.jpg", "inside");
        } else {
            fs::create_symlink(dir / "nowhere", to);
        }

        auto status = c.move ? ops::moveItem(from, to) : ops::copyItem(from, to);
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error().domain, talonby::Error::Domain::posix);
        EXPECT_TRUE(status.error().code == EEXIST || status.error().code == ENOTEMPTY) << status.error().code;
        EXPECT_EQ(status.error().message, std::string("\u201CIMG_1.jpg\u201D couldn't be ") +
                                              (c.move ? "moved" : "copied") +
                                              " because an item with the same name already exists.");
        EXPECT_EQ(readAll(from), "new photograph");
        if (existing == "file") {
            EXPECT_EQ(readAll(to), "the only copy");
        } else if (existing == "folder") {
            EXPECT_EQ(readAll(to / "inside.jpg"), "inside");
        } else {
            EXPECT_TRUE(fs::is_symlink(to));
        }
    }
}

TEST(SafeFileOps, ReportsMissingOriginalAndMissingTargetFolder) {
    TempDir dir;
    auto missing = ops::copyItem(dir / "gone.jpg", dir / "copy.jpg");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
    EXPECT_EQ(missing.error().message, "\u201Cgone.jpg\u201D couldn't be copied because there is no such file.");

    fs::path from = dir.write("IMG_2.jpg", "x");
    auto noFolder = ops::copyItem(from, dir / "Robin" / "IMG_2.jpg");
    ASSERT_FALSE(noFolder);
    EXPECT_EQ(noFolder.error().code, ENOENT);
    EXPECT_EQ(noFolder.error().message,
              "\u201CIMG_2.jpg\u201D couldn't be copied because the folder \u201CRobin\u201D doesn't exist.");

    auto moveMissing = ops::moveItem(dir / "gone.jpg", dir / "moved.jpg");
    ASSERT_FALSE(moveMissing);
    EXPECT_EQ(moveMissing.error().code, ENOENT);
    EXPECT_EQ(moveMissing.error().message, "\u201Cgone.jpg\u201D couldn't be moved because there is no such file.");

    auto moveNoFolder = ops::moveItem(from, dir / "Robin" / "IMG_2.jpg");
    ASSERT_FALSE(moveNoFolder);
    EXPECT_EQ(moveNoFolder.error().message,
              "\u201CIMG_2.jpg\u201D couldn't be moved because the folder \u201CRobin\u201D doesn't exist.");
    EXPECT_TRUE(fs::exists(from));

    auto folder = ops::copyItem(dir.path(), dir / "elsewhere");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().code, EISDIR);
}

TEST(SafeFileOps, MoveWithinVolumeKeepsTheSameFile) {
    TempDir dir;
    fs::path from = dir.write("IMG_3.jpg", "photograph");
    struct stat before{};
    ::stat(from.c_str(), &before);
    fs::create_directory(dir / "Robin");
    ASSERT_TRUE(ops::moveItem(from, dir / "Robin" / "IMG_3.jpg"));
    struct stat after{};
    ASSERT_EQ(::stat((dir / "Robin" / "IMG_3.jpg").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_FALSE(fs::exists(from));

    // A folder moves too.
    ASSERT_TRUE(ops::moveItem(dir / "Robin", dir / "Wren"));
    EXPECT_EQ(readAll(dir / "Wren" / "IMG_3.jpg"), "photograph");
}

TEST(SafeFileOps, CreateDirectoriesMakesParentsAndRefusesAFileInTheWay) {
    TempDir dir;
    ASSERT_TRUE(ops::createDirectories(dir / "Robin" / "2024-05-01"));
    EXPECT_TRUE(fs::is_directory(dir / "Robin" / "2024-05-01"));
    ASSERT_TRUE(ops::createDirectories(dir / "Robin" / "2024-05-01"));  // already there
    ASSERT_TRUE(ops::createDirectories(dir / "Robin/./2024-05-01/"));

    dir.write("Wren", "a file");
    auto blocked = ops::createDirectories(dir / "Wren" / "2024-05-01");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().code, EEXIST);
    EXPECT_EQ(blocked.error().message,
              "\u201CWren\u201D couldn't be created because an item with the same name already exists.");
    EXPECT_EQ(readAll(dir / "Wren"), "a file");
}

TEST(SafeFileOps, RecognisesOutOfSpaceErrnos) {
    EXPECT_TRUE(ops::isOutOfSpaceErrno(ENOSPC));
    EXPECT_TRUE(ops::isOutOfSpaceErrno(EDQUOT));
    for (int other : {0, EIO, EEXIST, ENOENT, EACCES, EROFS, EFBIG}) EXPECT_FALSE(ops::isOutOfSpaceErrno(other)) << other;
}

// A copy onto a volume without room: out-of-space error, no partial file, the space given back.
TEST(SafeFileOps, CopyThatRunsOutOfSpaceLeavesNothingBehind) {
    std::string why;
    auto volume = ScratchVolume::tmpfs("1m", &why);
    TALONBY_REQUIRE_VOLUME(volume, why);
    TempDir dir;
    const std::string contents = randomBytes(3 * 1024 * 1024);
    fs::path from = dir / "IMG_0042.CR2";
    writeFile(from, contents);
    const auto freeBefore = freeBytes(volume->path());

    auto status = ops::copyItem(from, *volume / "IMG_0042.CR2");
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().domain, talonby::Error::Domain::posix);
    EXPECT_EQ(status.error().code, ENOSPC);
    EXPECT_TRUE(ops::isOutOfSpaceErrno(status.error().code));
    EXPECT_EQ(status.error().message, "\u201CIMG_0042.CR2\u201D couldn't be copied because there isn't enough space.");
    EXPECT_TRUE(namesIn(volume->path()).empty());
    EXPECT_EQ(freeBytes(volume->path()), freeBefore);
    EXPECT_EQ(readAll(from), contents);

    // A file that fits still copies afterwards.
    fs::path small = dir.write("small.jpg", randomBytes(100 * 1024));
    ASSERT_TRUE(ops::copyItem(small, *volume / "small.jpg"));
    EXPECT_EQ(readAll(*volume / "small.jpg"), readAll(small));
}

// Volumes without unnamed files (memory cards formatted FAT) get the copy under its own name,
// which must be removed again when the volume fills.
TEST(SafeFileOps, CopyWrittenInPlaceRemovesWhatItWroteWhenSpaceRunsOut) {
    std::string why;
    auto volume = ScratchVolume::tmpfs("1m", &why);
    TALONBY_REQUIRE_VOLUME(volume, why);
    TempDir dir;
    fs::path from = dir / "IMG_0042.JPG";
    writeFile(from, randomBytes(3 * 1024 * 1024));
    const auto freeBefore = freeBytes(volume->path());

    auto status = ops::detail::copyItemWrittenInPlace(from, *volume / "IMG_0042.JPG");
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().code, ENOSPC);
    EXPECT_EQ(status.error().message, "\u201CIMG_0042.JPG\u201D couldn't be copied because there isn't enough space.");
    EXPECT_TRUE(namesIn(volume->path()).empty());
    EXPECT_EQ(freeBytes(volume->path()), freeBefore);

    fs::path small = dir.write("small.jpg", "small");
    ASSERT_TRUE(ops::detail::copyItemWrittenInPlace(small, *volume / "small.jpg"));
    EXPECT_EQ(readAll(*volume / "small.jpg"), "small");
    fs::path other = dir.write("other.jpg", "other");
    auto refused = ops::detail::copyItemWrittenInPlace(other, *volume / "small.jpg");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, EEXIST);
    EXPECT_EQ(readAll(*volume / "small.jpg"), "small");
}

TEST(SafeFileOps, MoveAcrossVolumesCopiesThenRemovesTheOriginal) {
    std::string why;
    auto volume = ScratchVolume::tmpfs("2m", &why);
    TALONBY_REQUIRE_VOLUME(volume, why);
    TempDir dir;
    const std::string contents = randomBytes(512 * 1024);
    fs::path from = dir / "IMG_5.jpg";
    writeFile(from, contents);
    fs::create_symlink("IMG_5.jpg", dir / "link.jpg");

    ASSERT_TRUE(ops::moveItem(from, *volume / "IMG_5.jpg"));
    EXPECT_EQ(readAll(*volume / "IMG_5.jpg"), contents);
    EXPECT_FALSE(fs::exists(from));

    // A symbolic link moves as a link.
    ASSERT_TRUE(ops::moveItem(dir / "link.jpg", *volume / "link.jpg"));
    EXPECT_TRUE(fs::is_symlink(*volume / "link.jpg"));
    EXPECT_EQ(fs::read_symlink(*volume / "link.jpg"), "IMG_5.jpg");

    // Onto an existing name: refused, both files as they were.
    fs::path again = dir.write("IMG_5.jpg", "second");
    auto refused = ops::moveItem(again, *volume / "IMG_5.jpg");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, EEXIST);
    EXPECT_EQ(readAll(again), "second");
    EXPECT_EQ(readAll(*volume / "IMG_5.jpg"), contents);

    // Too big for what is left: out of space, the original kept, nothing written.
    fs::path big = dir / "big.CR2";
    writeFile(big, randomBytes(3 * 1024 * 1024));
    auto full = ops::moveItem(big, *volume / "big.CR2");
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().code, ENOSPC);
    EXPECT_EQ(full.error().message, "\u201Cbig.CR2\u201D couldn't be moved because there isn't enough space.");
    EXPECT_TRUE(fs::exists(big));
    EXPECT_FALSE(fs::exists(*volume / "big.CR2"));
}

TEST(SafeFileOps, MoveAcrossVolumesKeepsTheOriginalWhenItCannotBeRemoved) {
    std::string why;
    auto source = ScratchVolume::tmpfs("2m", &why);
    TALONBY_REQUIRE_VOLUME(source, why);
    TempDir dir;
    writeFile(*source / "IMG_6.jpg", "photograph");
    ASSERT_TRUE(source->remountReadOnly());

    auto status = ops::moveItem(*source / "IMG_6.jpg", dir / "IMG_6.jpg");
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().code, EROFS);
    EXPECT_EQ(status.error().message, "\u201CIMG_6.jpg\u201D couldn't be moved because the volume is read only.");
    EXPECT_EQ(readAll(*source / "IMG_6.jpg"), "photograph");
    EXPECT_FALSE(fs::exists(dir / "IMG_6.jpg"));
}

// On a volume that clones, a copy shares the original's blocks and takes no space.
TEST(SafeFileOps, CopyClonesWhereTheVolumeCan) {
    for (const char* type : {"xfs", "btrfs"}) {
        SCOPED_TRACE(type);
        std::string why;
        auto volume = ScratchVolume::image(type, 320, &why);
        if (!volume) {
            std::cout << "[ skipped " << type << " ] " << why << "\n";
            continue;
        }
        const std::string contents = randomBytes(40 * 1024 * 1024, 3);
        writeFile(*volume / "IMG_7.CR2", contents);
        ::sync();
        const auto freeBefore = freeBytes(volume->path());
        ASSERT_TRUE(ops::copyItem(*volume / "IMG_7.CR2", *volume / "copy.CR2"));
        ::sync();
        EXPECT_EQ(readAll(*volume / "copy.CR2"), contents);
        EXPECT_LT(freeBefore - freeBytes(volume->path()), 8u * 1024 * 1024) << "the copy was not a clone";
    }
}

// An ordinary user cannot link an unnamed file by its descriptor alone; the copy must still be
// linked into place, and still never replace anything.
TEST(SafeFileOps, CopyAndMoveAsAnOrdinaryUser) {
    TempDir dir;
    const std::string contents = randomBytes(200 * 1024);
    fs::path from = dir / "IMG_8.jpg";
    writeFile(from, contents);
    fs::create_directory(dir / "out");
    writeFile(dir / "out" / "taken.jpg", "taken");
    const bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        ::chmod(dir.path().c_str(), 0755);
        ::chmod(from.c_str(), 0644);
        ::chown((dir / "out").c_str(), talonby::test::unprivilegedUser, talonby::test::unprivilegedUser);
    }
    int status = talonby::test::runUnprivileged([&] {
        if (!ops::copyItem(from, dir / "out" / "IMG_8.jpg")) return 1;
        auto refused = ops::copyItem(from, dir / "out" / "taken.jpg");
        if (refused || refused.error().code != EEXIST) return 2;
        if (!ops::moveItem(dir / "out" / "IMG_8.jpg", dir / "out" / "moved.jpg")) return 3;
        auto denied = ops::copyItem(from, dir / "IMG_8 copy.jpg");  // a folder the user cannot write
        if (asRoot && (denied || denied.error().code != EACCES)) return 4;
        return 0;
    });
    ASSERT_EQ(status, 0);
    EXPECT_EQ(readAll(dir / "out" / "moved.jpg"), contents);
    EXPECT_EQ(readAll(dir / "out" / "taken.jpg"), "taken");
    EXPECT_FALSE(fs::exists(dir / "out" / "IMG_8.jpg"));
    if (asRoot) {
        EXPECT_FALSE(fs::exists(dir / "IMG_8 copy.jpg"));
    }
}

// A copy left for the disk to catch up with still checks every write: on a full tmpfs and on
// ext4 (which reserves blocks as it is written) it fails with the volume's error and leaves
// nothing, and syncItems then puts a copy that fits on the disk.
TEST(SafeFileOps, CopyWithoutSyncStillFailsOnAFullVolumeAndLeavesNothing) {
    TempDir dir;
    const std::string contents = randomBytes(24 * 1024 * 1024, 11);
    const fs::path from = dir / "IMG_0042.CR2";
    writeFile(from, contents);
    for (const char* type : {"tmpfs", "ext4"}) {
        SCOPED_TRACE(type);
        std::string why;
        auto volume = std::string(type) == "tmpfs" ? ScratchVolume::tmpfs("8m", &why) : ScratchVolume::image("ext4", 16, &why);
        if (!volume) {
            std::cout << "[ SKIPPED  ] " << type << ": " << why << "\n";
            continue;
        }
        const auto before = namesIn(volume->path());
        auto status = ops::copyItem(from, *volume / "IMG_0042.CR2", ops::Durability::written);
        ASSERT_FALSE(status);
        EXPECT_TRUE(ops::isOutOfSpaceErrno(status.error().code)) << status.error().message;
        EXPECT_EQ(namesIn(volume->path()), before);

        const fs::path small = dir.write("small.jpg", randomBytes(100 * 1024, 3));
        ASSERT_TRUE(ops::copyItem(small, *volume / "small.jpg", ops::Durability::written));
        ASSERT_TRUE(ops::syncItems({*volume / "small.jpg"}));
        EXPECT_EQ(readAll(*volume / "small.jpg"), readAll(small));
    }
}

TEST(SafeFileOps, SyncItemsReportsAMissingFile) {
    TempDir dir;
    const fs::path kept = dir.write("a.jpg", "a");
    auto status = ops::syncItems({kept, dir / "gone.jpg"});
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().code, ENOENT);
}
