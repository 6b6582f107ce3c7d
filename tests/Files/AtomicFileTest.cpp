/*
 * Checks AtomicFile::replace under both durability settings. A replacement must swap in the whole
 * new contents, apply a requested mode to a new file, and leave no extra file beside it; a failure
 * must keep what was there and report a posix error.
 */
#include "Files/AtomicFile.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "Engine/EngineTestSupport.h"
#include "support/TempDir.h"

namespace talonby {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

mode_t permissionsOf(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    // Only the permission bits are kept, so 0640 compares directly.
    return st.st_mode & 07777;
}

// Synced or not, a replacement is whole and a failure leaves the older file.
class AtomicFileReplace : public testing::TestWithParam<SafeFileOps::Durability> {};

INSTANTIATE_TEST_SUITE_P(Durability, AtomicFileReplace,
                         testing::Values(SafeFileOps::Durability::synced, SafeFileOps::Durability::written),
                         [](const testing::TestParamInfo<SafeFileOps::Durability>& info) {
                             // The durability value is turned into a readable test name suffix.
                             return info.param == SafeFileOps::Durability::synced ? "synced" : "written";
                         });

TEST_P(AtomicFileReplace, ReplacesTheWholeFileAndLeavesNothingBeside) {
    test::TempDir dir;
    // The old contents are longer than the new, so any leftover tail would show in the comparison.
    const fs::path target = dir.write("f/record.json", "old, and longer than the new contents");
    ASSERT_TRUE(AtomicFile::replace(target, "new", std::nullopt, GetParam()));
    EXPECT_EQ(contents(target), "new");
    ASSERT_TRUE(AtomicFile::replace(dir / "f/fresh.json", "first", 0640, GetParam()));
    EXPECT_EQ(permissionsOf(dir / "f/fresh.json"), 0640u);
    // Only the two targets are listed, so no temporary file was left in the folder.
    EXPECT_EQ(test::filesBelow(dir / "f"), (std::vector<std::string>{"fresh.json", "record.json"}));
}

TEST_P(AtomicFileReplace, AFailureKeepsTheOlderFileAndCleansUp) {
    test::TempDir dir;
    // A folder where the file should go: the rename fails, and the folder stays as it was.
    dir.write("f/page.html/inside", "kept");
    // page.html is a folder holding a file, so the final rename onto it fails.
    auto failed = AtomicFile::replace(dir / "f/page.html", "page", std::nullopt, GetParam());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().domain, Error::Domain::posix);
    EXPECT_EQ(failed.error().message.rfind("Could not write page.html: ", 0), 0u) << failed.error().message;
    // The folder and its file are untouched, and nothing else is left in f.
    EXPECT_EQ(test::filesBelow(dir / "f"), std::vector<std::string>{"page.html/inside"});

    // No folder to write in.
    failed = AtomicFile::replace(dir / "missing/page.html", "page", std::nullopt, GetParam());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, ENOENT);
}

}  // namespace
}  // namespace talonby
