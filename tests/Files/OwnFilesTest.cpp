// The program's own files and folders in a destination are used only when they are what it would
// have made: each shape that stands in their place (a link, a pipe, a folder, a hard link, a sparse
// file far larger than any record) is refused by name, without waiting and without reading it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "Files/OwnFiles.h"
#include "support/TempDir.h"

using namespace talonby;
using namespace talonby::test;
namespace fs = std::filesystem;

namespace {

struct Shape {
    const char* name;
    std::function<void(const fs::path& folder, const fs::path& outside)> make;  // makes folder/"x"
    int read;    // OwnFiles::read's error (0: read)
    int append;  // openFile for appending with one link, as review.csv is
};

}  // namespace

TEST(OwnFiles, AFileOfItsOwnIsUsedOnlyWhenItIsARegularFileWithinItsBounds) {
    const std::vector<Shape> shapes = {
        {"a regular file", [](const fs::path& f, const fs::path&) { writeFile(f, "x", "{}"); }, 0, 0},
        {"a link to a file elsewhere", [](const fs::path& f, const fs::path& o) { fs::create_symlink(o / "target", f / "x"); },
         ELOOP, ELOOP},
        {"a link to nothing", [](const fs::path& f, const fs::path& o) { fs::create_symlink(o / "none", f / "x"); },
         ELOOP, ELOOP},
        {"a pipe", [](const fs::path& f, const fs::path&) { ASSERT_EQ(::mkfifo((f / "x").c_str(), 0644), 0); }, EINVAL,
         EINVAL},
        {"a folder", [](const fs::path& f, const fs::path&) { fs::create_directory(f / "x"); }, EISDIR, EISDIR},
        {"a hard link to a file elsewhere",
         [](const fs::path& f, const fs::path& o) { fs::create_hard_link(o / "target", f / "x"); }, 0, EMLINK},
        {"a sparse file far larger than any record",
         [](const fs::path& f, const fs::path&) { fs::resize_file(writeFile(f, "x", ""), OwnFiles::recordLimit + 1); },
         EFBIG, 0},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        TempDir tmp;
        const fs::path folder = tmp / "dest/_Paused", outside = tmp / "outside";
        fs::create_directories(folder);
        writeFile(outside, "target", "kept as it is");
        shape.make(folder, outside);
        int error = -1;
        const UniqueFd dir = OwnFiles::openFolder(tmp / "dest", "_Paused", false, error);
        ASSERT_TRUE(dir.valid());
        const auto text = OwnFiles::read(dir.get(), "x", OwnFiles::recordLimit, error);
        EXPECT_EQ(text.has_value(), shape.read == 0);
        if (!text) {
            EXPECT_EQ(error, shape.read);
        }
        const UniqueFd appended = OwnFiles::openFile(dir.get(), "x", O_WRONLY | O_APPEND, true, error);
        EXPECT_EQ(appended.valid(), shape.append == 0);
        if (!appended.valid()) {
            EXPECT_EQ(error, shape.append);
        }
        if (OwnFiles::isRefusal(shape.append)) {
            const std::string told = OwnFiles::refusal("x", folder, shape.append);
            EXPECT_NE(told.find("\u201Cx\u201D in \u201C_Paused\u201D"), std::string::npos) << told;
            EXPECT_NE(told.find("Move \u201Cx\u201D out of"), std::string::npos) << told;
        }
        std::ifstream in(outside / "target");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept as it is");
    }
}

// The folder of the program's records is opened only when it is a real folder: a link in its
// place, to a folder elsewhere, is refused and never made through.
TEST(OwnFiles, AFolderOfItsOwnIsNeverALink) {
    TempDir tmp;
    fs::create_directories(tmp / "elsewhere");
    fs::create_directories(tmp / "dest");
    fs::create_directory_symlink(tmp / "elsewhere", tmp / "dest/_Paused");
    int error = 0;
    EXPECT_FALSE(OwnFiles::openFolder(tmp / "dest", "_Paused", true, error).valid());
    EXPECT_EQ(error, ELOOP);
    writeFile(tmp / "dest", "_Other", "a file");
    EXPECT_FALSE(OwnFiles::openFolder(tmp / "dest", "_Other", true, error).valid());
    EXPECT_EQ(error, ENOTDIR);
    EXPECT_FALSE(OwnFiles::openFolder(tmp / "dest", "_New", false, error).valid());
    EXPECT_EQ(error, ENOENT);
    EXPECT_TRUE(OwnFiles::openFolder(tmp / "dest", "_New", true, error).valid());
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(tmp / "dest/_New")));
    EXPECT_FALSE(OwnFiles::openFolder(tmp / "dest", "..", true, error).valid());
    EXPECT_EQ(error, EINVAL);
}

// Lines are read as a stream: one longer than the bound is passed over whole, and so is a last line
// cut short, unless it is asked for.
TEST(OwnFiles, LinesAreReadAsAStreamWithABoundOnEach) {
    TempDir tmp;
    const std::string longLine(OwnFiles::lineLimit + 10, 'a');
    const fs::path file = tmp.write("lines", "one\n" + longLine + "\ntwo\n\nthree");
    for (const bool lastLine : {false, true}) {
        const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
        std::vector<std::string> lines;
        OwnFiles::forEachLine(
            fd.get(), OwnFiles::lineLimit,
            [&](std::string_view line) {
                lines.emplace_back(line);
                return true;
            },
            lastLine);
        std::vector<std::string> expected{"one", "two", ""};
        if (lastLine) expected.push_back("three");
        EXPECT_EQ(lines, expected);
    }
}
