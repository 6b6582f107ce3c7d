/*
 * Tests how FileScanner walks a folder tree. It checks which files count as media by extension,
 * the order they come out in (names sorted, each folder's contents in its place), what is passed
 * over, the on-disk byte total, and the refusal to scan inside a managed library. Each test builds
 * its tree in a TempDir. `scan` gives the images, `totalBytes` and `refusedLibrary`. `list` gives
 * the same images without sizes, and `bytesOnDisk` sums the sizes afterwards. The
 * unreadable-folder test runs the scan in an unprivileged child, which writes its result back
 * through a pipe.
 */
#include "Files/FileScanner.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TempDir.h"
#include "support/Unprivileged.h"

namespace fs = std::filesystem;
namespace FileScanner = talonby::FileScanner;
using talonby::test::TempDir;

namespace {

// The scanned paths relative to `root`.
std::vector<std::string> relative(const talonby::PathList& images, const fs::path& root) {
    std::vector<std::string> out;
    // lexically_relative works on the path text alone and never touches the file system.
    for (const auto& p : images) out.push_back(p.lexically_relative(root).string());
    return out;
}

}  // namespace

TEST(FileScanner, CollectsMediaInNameOrderDepthFirst) {
    TempDir dir;
    // Names with a media extension in any case are kept. "notes.txt", "noextension", "i.xmp" and
    // "j.jpg." (whose last extension is empty) are not.
    for (const char* name : {"b.JPG", "a.jpg", "c/2.MOV", "c/1.DNG", "c/d/x.heic", "Z.png", "e.tif", "notes.txt",
                             "noextension", "f.mp4", "g.M4V", "h.webp", "i.xmp", "j.jpg.", "k.CR3"})
        dir.write(name, "12345");
    auto scan = FileScanner::scan(dir.path());
    // Names compare byte by byte, so "Z.png" comes before "a.jpg". Folder c's files sit between
    // "b.JPG" and "e.tif", and c/d's file comes after c's own files.
    EXPECT_EQ(relative(scan.images, dir.path()),
              (std::vector<std::string>{"Z.png", "a.jpg", "b.JPG", "c/1.DNG", "c/2.MOV", "c/d/x.heic", "e.tif",
                                        "f.mp4", "g.M4V", "h.webp", "k.CR3"}));
    EXPECT_FALSE(scan.refusedLibrary);
    EXPECT_FALSE(scan.refusalMessage());
    // collectImages must give exactly the image list that scan gives.
    EXPECT_EQ(FileScanner::collectImages(dir.path()), scan.images);
}

// The walk order of a simple recursive walk: entries by name, a folder's contents in its place.
static void referenceWalk(const fs::path& folder, std::vector<fs::path>& out) {
    // directory_iterator yields entries in no set order, so they are sorted before recursing.
    std::vector<fs::directory_entry> entries{fs::directory_iterator(folder), fs::directory_iterator()};
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename().string() < b.path().filename().string(); });
    for (const auto& e : entries) {
        if (e.is_directory()) referenceWalk(e.path(), out);
        else out.push_back(e.path());
    }
}

TEST(FileScanner, ManyFoldersComeOutInTheSameOrderEveryTime) {
    TempDir dir;
    // 12 × 6 × 4 = 288 photographs. Odd-numbered s-folders nest theirs one level deeper. File
    // sizes step 0, 3000, 6000, 9000 bytes.
    for (int a = 0; a < 12; ++a)
        for (int b = 0; b < 6; ++b)
            for (int f = 0; f < 4; ++f)
                dir.write("d" + std::to_string(a) + "/s" + std::to_string(b) + (b % 2 ? "/deeper" : "") + "/IMG_" +
                              std::to_string(f) + ".jpg",
                          std::string(f * 3000, 'x'));
    std::vector<fs::path> expected;
    referenceWalk(dir.path(), expected);
    auto first = FileScanner::scan(dir.path());
    EXPECT_EQ(first.images, expected);
    // Five more scans must match, so the order cannot depend on when or how the folders are read.
    for (int run = 0; run < 5; ++run) EXPECT_EQ(FileScanner::scan(dir.path()).images, expected);
    std::int64_t bytes = 0;
    for (const auto& p : expected) {
        struct stat st{};
        ::stat(p.c_str(), &st);
        // st_blocks counts 512-byte units, so the expected total is the space allocated, not the
        // files' lengths.
        bytes += static_cast<std::int64_t>(st.st_blocks) * 512;
    }
    EXPECT_EQ(first.totalBytes, bytes);
    // The listing without sizes gives the same list; the sizes read afterwards the same total.
    const auto listed = FileScanner::list(dir.path());
    EXPECT_EQ(listed.images, expected);
    EXPECT_EQ(listed.totalBytes, 0);
    EXPECT_EQ(FileScanner::bytesOnDisk(listed.images), bytes);
}

TEST(FileScanner, SkipsHiddenEntriesLinksPackagesAndLibraries) {
    TempDir dir;
    dir.write("keep.jpg", "x");
    dir.write(".hidden.jpg", "x");
    dir.write(".cache/inside.jpg", "x");
    dir.write("Photos.app/Contents/Resources/icon.png", "x");
    dir.write("Old.PhotosLibrary/originals/IMG_1.jpg", "x");
    dir.write("Catalog.lrdata/previews/p.jpg", "x");
    dir.write("my library/inside.jpg", "x");
    dir.write("sibling/after.jpg", "x");
    // A link to a file, a link back to the root, a link to a real folder and a named pipe are all
    // left out. The "loop" link would never end if it were followed.
    fs::create_symlink(dir / "keep.jpg", dir / "link.jpg");
    fs::create_directory_symlink(dir.path(), dir / "loop");
    fs::create_directory_symlink(dir / "sibling", dir / "linkedfolder");
    ::mkfifo((dir / "pipe.jpg").c_str(), 0600);
    auto scan = FileScanner::scan(dir.path());
    // "my library" has no package extension, so it is walked like any folder. The .app,
    // .PhotosLibrary and .lrdata folders and everything hidden are not.
    EXPECT_EQ(relative(scan.images, dir.path()),
              (std::vector<std::string>{"keep.jpg", "my library/inside.jpg", "sibling/after.jpg"}));
}

// Scans `root` as an ordinary user (root reads every folder); gives the scanned paths one per line.
static std::string scanAsNobody(const fs::path& root) {
    int fds[2];
    // The pipe is made before the child starts, so the child inherits the write end.
    if (::pipe(fds) != 0) return "pipe failed";
    int status = talonby::test::runUnprivileged([&] {
        ::close(fds[0]);
        std::string out;
        for (const auto& p : FileScanner::scan(root).images) out += p.lexically_relative(root).string() + "\n";
        // A failed write returns 3, so the parent reports "child failed" instead of a partial
        // list.
        return ::write(fds[1], out.data(), out.size()) < 0 ? 3 : 0;
    });
    ::close(fds[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    return status == 0 ? out : "child failed";
}

TEST(FileScanner, PassesOverUnreadableFolders) {
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    dir.write("a.jpg", "x");
    dir.write("locked/b.jpg", "x");
    dir.write("locked2/c.jpg", "x");
    dir.write("z/d.jpg", "x");
    for (const char* name : {"a.jpg", "locked/b.jpg", "locked2/c.jpg", "z/d.jpg"}) ::chmod((dir / name).c_str(), 0644);
    ::chmod((dir / "z").c_str(), 0755);
    ::chmod((dir / "locked").c_str(), 0);       // can be neither listed nor entered
    ::chmod((dir / "locked2").c_str(), 0311);   // can be entered but not listed
    EXPECT_EQ(scanAsNobody(dir.path()), "a.jpg\nz/d.jpg\n");
}

TEST(FileScanner, SumsSizeOnDisk) {
    TempDir dir;
    dir.write("a.jpg", std::string(10000, 'x'));
    dir.write("b.jpg", "");
    dir.write("c.txt", std::string(50000, 'x'));
    auto scan = FileScanner::scan(dir.path());
    struct stat st{};
    ::stat((dir / "a.jpg").c_str(), &st);
    // Only a.jpg counts: c.txt is not media and the empty b.jpg adds nothing.
    EXPECT_EQ(scan.totalBytes, static_cast<std::int64_t>(st.st_blocks) * 512);
    EXPECT_GE(scan.totalBytes, 10000);
    // Files read afterwards: one gone, one now a folder, count nothing; thousands are summed on
    // several threads to the same total as one by one.
    EXPECT_EQ(FileScanner::bytesOnDisk({dir / "a.jpg", dir / "gone.jpg", dir.path()}), scan.totalBytes);
    std::vector<fs::path> many;
    for (int i = 0; i < 5000; ++i) many.push_back(dir / (i % 2 ? "a.jpg" : "c.txt"));
    struct stat c{};
    ::stat((dir / "c.txt").c_str(), &c);
    // 5000 paths alternate between the two files, 2500 each. bytesOnDisk counts every listed path,
    // repeats and non-media files included.
    EXPECT_EQ(FileScanner::bytesOnDisk(many), 2500 * (scan.totalBytes + static_cast<std::int64_t>(c.st_blocks) * 512));
}

TEST(FileScanner, EmptyAndMissingRootsGiveEmptyScans) {
    TempDir dir;
    fs::create_directory(dir / "empty");
    dir.write("file.jpg", "x");
    // An empty folder, a missing path and a plain file given as the root all yield no images and
    // no refusal.
    for (const fs::path& root : {dir / "empty", dir / "missing", dir / "file.jpg"}) {
        auto scan = FileScanner::scan(root);
        EXPECT_TRUE(scan.images.empty()) << root;
        EXPECT_EQ(scan.totalBytes, 0);
        EXPECT_FALSE(scan.refusalMessage());
    }
}

TEST(FileScanner, RefusesInsideAManagedLibrary) {
    TempDir dir;
    dir.write("Photos Library.PHOTOSLIBRARY/originals/0/IMG_1.jpg", "x");
    // The library is refused whether it is named with or without a trailing slash, or a folder
    // deep inside it is given.
    for (const fs::path& root : {dir / "Photos Library.PHOTOSLIBRARY", dir / "Photos Library.PHOTOSLIBRARY/",
                                 dir / "Photos Library.PHOTOSLIBRARY" / "originals" / "0"}) {
        auto scan = FileScanner::scan(root);
        EXPECT_TRUE(scan.images.empty());
        EXPECT_EQ(scan.totalBytes, 0);
        ASSERT_TRUE(scan.refusedLibrary) << root;
        // refusedLibrary holds only the library folder's name, not its full path.
        EXPECT_EQ(*scan.refusedLibrary, "Photos Library.PHOTOSLIBRARY");
        EXPECT_EQ(*scan.refusalMessage(),
                  "Photos Library.PHOTOSLIBRARY is a managed photo library. Talonby won't sort inside one \u2014 "
                  "those photographs belong to another app, which tracks them by name and location. Export the "
                  "ones you want into an ordinary folder first, then sort that.");
    }
    // Paths are resolved by their text: "a/.." collapses inside the library, but
    // "Cat.lrlibrary/../b" leaves it. "My Library" has no package extension.
    EXPECT_EQ(FileScanner::enclosingLibrary("/x/Cat.lrlibrary/a/../b"), fs::path("/x/Cat.lrlibrary"));
    EXPECT_EQ(FileScanner::enclosingLibrary("/x/Cat.lrlibrary/../b"), std::nullopt);
    EXPECT_EQ(FileScanner::enclosingLibrary("/x/My Library/b"), std::nullopt);
    EXPECT_EQ(FileScanner::enclosingLibrary("/"), std::nullopt);
    // The file-system root is scanned, not refused (only its refusal is checked here).
    EXPECT_FALSE(FileScanner::scan("/nonexistent-talonby-root").refusedLibrary);
}

TEST(FileScanner, ExtensionSets) {
    // The media set is three larger than the image set, as many as the video set in
    // MediaExtensionsTest holds.
    EXPECT_EQ(FileScanner::imageExtensions().size(), 16u);
    EXPECT_EQ(FileScanner::mediaExtensions().size(), 19u);
    EXPECT_EQ(FileScanner::libraryPackageExtensions().size(), 7u);
}
