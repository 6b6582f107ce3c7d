#include "Util/FolderPath.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace talonby {
namespace {

namespace fs = std::filesystem;
using FolderPath::Links;

TEST(FolderPath, KeptResolvesDotsByTheTextAndDropsATrailingSeparator) {
    struct Case { const char* path; const char* canonical; } cases[] = {
        {"/a/b", "/a/b"},      {"/a/b/", "/a/b"},  {"/a/./b//", "/a/b"}, {"/a/c/../b", "/a/b"},
        {"/", "/"},            {"/a/..", "/"},     {"/a/../..", "/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FolderPath::canonical(c.path, Links::kept), fs::path(c.canonical)) << c.path;
        // Nothing of these is on the disk: resolving links takes them by their text too.
        EXPECT_EQ(FolderPath::canonical(std::string("/nowhere-talonby") + c.path, Links::resolved),
                  FolderPath::canonical(std::string("/nowhere-talonby") + c.path, Links::kept)) << c.path;
    }
    EXPECT_EQ(FolderPath::canonical("b/./c/", Links::kept), fs::current_path() / "b/c");
}

TEST(FolderPath, ResolvedFollowsLinksWhereThePathExists) {
    test::TempDir dir;
    fs::create_directories(dir / "real/sub");
    fs::create_directory_symlink(dir / "real/sub", dir / "link");
    const fs::path root = fs::canonical(dir.path());
    struct Case { const char* path; fs::path kept; fs::path resolved; } cases[] = {
        {"link", dir / "link", root / "real/sub"},
        {"link/", dir / "link", root / "real/sub"},
        {"link/new/", dir / "link/new", root / "real/sub/new"},  // a part not made yet, as written
        // ".." after a link leads from the link's target, as the system walks it.
        {"link/../x", dir / "x", root / "real/x"},
        {"real/./sub", dir / "real/sub", root / "real/sub"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FolderPath::canonical(dir / c.path, Links::kept), c.kept) << c.path;
        EXPECT_EQ(FolderPath::canonical(dir / c.path, Links::resolved), c.resolved) << c.path;
    }
}

}  // namespace
}  // namespace talonby
