// The shot a killed run had begun, held against what its destination and its card hold: a copy
// stays only while it is whole and is all that is left of a photograph of the shot, and a copy
// that is not whole is never removed.
#include <gtest/gtest.h>

#include <functional>

#include "Run/BegunShot.h"
#include "support/TempDir.h"

using namespace talonby;
using talonby::test::TempDir;
using talonby::test::writeFile;
namespace fs = std::filesystem;

namespace {

// Copies `from` to `to` with its modification time, as a run's copy keeps it.
void copyAsARunDoes(const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to);
    fs::last_write_time(to, fs::last_write_time(from));
}

}  // namespace

TEST(BegunShot, KeepsACopyOnlyWhileItIsWholeAndAllThatIsLeftOfAPhotographOfTheShot) {
    struct Case {
        const char* what;
        bool onlyKept;  // a resume's look at what its settling kept; else a settling's
        std::function<void(const fs::path& src, const fs::path& dest)> change;
        bool rawKept, jpegKept;
        std::vector<std::string> left;  // in the destination's Robin folder
    };
    const std::vector<Case> cases = {
        {"the RAW's original gone", false, [](const fs::path&, const fs::path&) {}, true, true,
         {"IMG_2.DNG", "IMG_2.JPG"}},
        {"both originals there", false, [](const fs::path& src, const fs::path&) { writeFile(src, "IMG_2.DNG", "raw"); },
         false, false, {}},
        {"the RAW's original another file", false,
         [](const fs::path& src, const fs::path&) { writeFile(src, "IMG_2.DNG", "another raw"); }, true, true,
         {"IMG_2.DNG", "IMG_2.JPG"}},
        {"the RAW's copy cut short before the settling", false,
         [](const fs::path&, const fs::path& dest) { fs::resize_file(dest / "Robin/IMG_2.DNG", 1); }, false, false,
         {"IMG_2.DNG"}},
        {"nothing changed since the settling", true, [](const fs::path&, const fs::path&) {}, true, true,
         {"IMG_2.DNG", "IMG_2.JPG"}},
        {"the kept RAW's copy deleted since", true,
         [](const fs::path&, const fs::path& dest) { fs::remove(dest / "Robin/IMG_2.DNG"); }, false, false, {}},
        {"the kept RAW's copy replaced since", true,
         [](const fs::path&, const fs::path& dest) { writeFile(dest / "Robin", "IMG_2.DNG", "the user's own file"); },
         false, false, {"IMG_2.DNG"}},
        {"the JPEG's copy deleted since", true,
         [](const fs::path&, const fs::path& dest) { fs::remove(dest / "Robin/IMG_2.JPG"); }, true, false,
         {"IMG_2.DNG"}},
        {"the RAW's original put back since", true,
         [](const fs::path& src, const fs::path& dest) { copyAsARunDoes(dest / "Robin/IMG_2.DNG", src / "IMG_2.DNG"); },
         false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path src = dir / "src", dest = dir / "dest";
        const fs::path raw = writeFile(src, "IMG_2.DNG", "raw"), jpeg = writeFile(src, "IMG_2.JPG", "jpeg");
        BegunShot shot{4, {}, {}};
        for (const fs::path& original : {raw, jpeg}) {
            copyAsARunDoes(original, dest / "Robin" / original.filename());
            const auto identity = CopiedOriginal::of(original);
            ASSERT_TRUE(identity);
            shot.copies.push_back({original, fs::path("Robin") / original.filename(), *identity, c.onlyKept});
        }
        fs::remove(raw);
        c.change(src, dest);
        shot.settleIn(dest, c.onlyKept);
        EXPECT_EQ(shot.copies[0].kept, c.rawKept);
        EXPECT_EQ(shot.copies[1].kept, c.jpegKept);
        EXPECT_EQ(shot.keepsCopies(), c.rawKept || c.jpegKept);
        std::vector<std::string> left;
        for (const char* name : {"IMG_2.DNG", "IMG_2.JPG"})
            if (fs::exists(dest / "Robin" / name)) left.push_back(name);
        EXPECT_EQ(left, c.left);
        if (shot.keepsCopies()) {
            ASSERT_TRUE(shot.anchor());
            EXPECT_EQ(shot.anchor()->to, fs::path("Robin") / (c.rawKept ? "IMG_2.DNG" : "IMG_2.JPG"));
        } else {
            EXPECT_EQ(shot.anchor(), nullptr);
        }
    }
}
