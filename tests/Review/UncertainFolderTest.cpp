/*
 * Tests how UncertainFolder moves a copy out of an `_Uncertain` folder into a species folder and
 * how it keeps one preview per copy under `.previews`. `moveOut` returns a result that holds an
 * error when the move fails and otherwise a bool telling whether there was a copy to move. A move
 * also takes the copy's same-stem siblings, its sidecars and their previews. `writePreview`
 * returns the preview's name relative to the folder, and it always agrees with `previewName`.
 * `prunePreviews` and `removePreview` clear previews whose copies are gone, then the folders left
 * empty. None of these calls reads, writes or removes anything through a folder that is a symbolic
 * link.
 */
#include "Review/UncertainFolder.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace talonby {
namespace {

// Gives every non-folder entry below `dir`, as a path relative to `dir`, so each test can compare
// a whole tree in one check. The iterator does not enter linked folders, and `is_directory`
// follows links, so a linked folder is neither entered nor listed. The constructor throws if `dir`
// does not exist.
std::vector<std::string> filesBelow(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    for (auto it = std::filesystem::recursive_directory_iterator(dir); it != std::filesystem::recursive_directory_iterator(); ++it)
        if (!it->is_directory()) out.push_back(std::filesystem::relative(it->path(), dir).string());
    // Sorted, so the expected lists do not depend on the order the file system lists entries in.
    std::sort(out.begin(), out.end());
    return out;
}

// Moving `IMG_0007.JPG` also takes the same-stem RAW and `.xmp`, while `IMG_0008` of another stem
// stays behind.
TEST(UncertainFolder, MovesPhotographSiblingsAndSidecars) {
    test::TempDir dir;
    dir.write("_Uncertain/IMG_0007.JPG", "jpeg");
    dir.write("_Uncertain/IMG_0007.CR3", "raw");
    dir.write("_Uncertain/IMG_0007.xmp", "stem sidecar");
    dir.write("_Uncertain/IMG_0008.JPG", "other");
    SidecarIndex index;
    auto moved = UncertainFolder::moveOut(index, dir / "_Uncertain/IMG_0007.JPG", dir.path(), "Grey Heron");
    // The first check says no error happened; the second says a copy was actually there and moved.
    ASSERT_TRUE(moved);
    EXPECT_TRUE(*moved);
    EXPECT_EQ(filesBelow(dir.path()), (std::vector<std::string>{"Grey Heron/IMG_0007.CR3", "Grey Heron/IMG_0007.JPG",
                                                                "Grey Heron/IMG_0007.xmp", "_Uncertain/IMG_0008.JPG"}));
    // After the move, the index holds no listing for `_Uncertain`.
    EXPECT_EQ(index.listings.count(SidecarIndex::key(dir / "_Uncertain")), 0u);
}

// A copy in a subfolder of `_Uncertain` lands directly in the species folder. Its name clashes
// with a photograph filed earlier, so it becomes `IMG_1_1.jpg`, and its whole-name sidecar is
// renamed to match.
TEST(UncertainFolder, CopyInADayFolderMovesToTheSpeciesFolderItself) {
    test::TempDir dir;
    dir.write("_Uncertain/2026-05-01/IMG_1.jpg", "jpeg");
    dir.write("Grey Heron/IMG_1.jpg", "filed earlier");
    dir.write("_Uncertain/2026-05-01/IMG_1.jpg.xmp", "whole sidecar");
    SidecarIndex index;
    auto moved = UncertainFolder::moveOut(index, dir / "_Uncertain/2026-05-01/IMG_1.jpg", dir.path(), "Grey Heron");
    ASSERT_TRUE(moved);
    EXPECT_TRUE(*moved);
    EXPECT_EQ(filesBelow(dir.path()), (std::vector<std::string>{"Grey Heron/IMG_1.jpg", "Grey Heron/IMG_1_1.jpg",
                                                                "Grey Heron/IMG_1_1.jpg.xmp"}));
    // The photograph filed earlier keeps its own contents, so the clash was resolved by renaming
    // and not by overwriting.
    std::ifstream in(dir / "Grey Heron/IMG_1.jpg");
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "filed earlier");
}

// Covers both outcomes besides a move: a missing copy is a success holding false, and a folder
// that cannot be made is an error.
TEST(UncertainFolder, MissingCopyIsFalseAndFolderFailureIsAnError) {
    test::TempDir dir;
    SidecarIndex index;
    // No copy exists, so nothing is moved and no species folder is created for it.
    auto missing = UncertainFolder::moveOut(index, dir / "_Uncertain/gone.jpg", dir.path(), "Grey Heron");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);
    EXPECT_FALSE(std::filesystem::exists(dir / "Grey Heron"));

    dir.write("_Uncertain/a.jpg", "jpeg");
    // A plain file named like the species folder blocks creating that folder, so the move fails
    // and the copy stays in place.
    dir.write("Grey Heron", "a file in the way");
    auto failed = UncertainFolder::moveOut(index, dir / "_Uncertain/a.jpg", dir.path(), "Grey Heron");
    EXPECT_FALSE(failed);
    EXPECT_TRUE(std::filesystem::exists(dir / "_Uncertain/a.jpg"));
}

// A copy moved out takes its preview along, and a sibling moved with it takes its own.
TEST(UncertainFolder, MovedCopiesLeaveNoPreviewBehind) {
    // A preview is named after the whole copy name plus `.jpg`, so the RAW and HEIC of one stem
    // have separate previews.
    test::TempDir dir;
    dir.write("_Uncertain/IMG_0007.CR3", "raw");
    dir.write("_Uncertain/IMG_0007.HEIC", "heic");
    dir.write("_Uncertain/.previews/IMG_0007.CR3.jpg", "preview of the leader");
    dir.write("_Uncertain/.previews/IMG_0007.HEIC.jpg", "preview of a sibling");
    dir.write("_Uncertain/IMG_0008.CR3", "raw");
    dir.write("_Uncertain/.previews/IMG_0008.CR3.jpg", "preview of a copy that stays");
    SidecarIndex index;
    ASSERT_TRUE(UncertainFolder::moveOut(index, dir / "_Uncertain/IMG_0007.CR3", dir.path(), "Grey Heron"));
    // The leader's preview and its sibling's preview both went with the move, while the preview of
    // the copy that stays is kept.
    EXPECT_EQ(filesBelow(dir.path()), (std::vector<std::string>{"Grey Heron/IMG_0007.CR3", "Grey Heron/IMG_0007.HEIC",
                                                                "_Uncertain/.previews/IMG_0008.CR3.jpg",
                                                                "_Uncertain/IMG_0008.CR3"}));
    // The last preview takes the folder with it.
    ASSERT_TRUE(UncertainFolder::moveOut(index, dir / "_Uncertain/IMG_0008.CR3", dir.path(), "Grey Heron"));
    // Once the last preview is gone, the empty `.previews` folder is removed too.
    EXPECT_FALSE(std::filesystem::exists(dir / "_Uncertain/.previews"));
}

// The returned name is relative to the `_Uncertain` folder, and a preview left earlier under the
// same name is replaced.
TEST(UncertainFolder, PreviewIsWrittenUnderItsCopysNameAndReplacesALeftOne) {
    test::TempDir dir;
    const auto uncertain = dir / "_Uncertain";
    dir.write("_Uncertain/.previews/IMG_1.CR2.jpg", "left by a copy that has gone");
    auto written = UncertainFolder::writePreview(uncertain, "IMG_1.CR2", {0xFF, 0xD8, 0xFF, 0xD9});
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(*written, ".previews/IMG_1.CR2.jpg");
    EXPECT_EQ(*written, UncertainFolder::previewName(uncertain, "IMG_1.CR2"));
    std::ifstream in(uncertain / *written, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "\xFF\xD8\xFF\xD9");

    // A file where the preview folder goes.
    test::TempDir other;
    // A plain file where `.previews` should be makes the write fail rather than replace the file.
    other.write("_Uncertain/.previews", "a file, not a folder");
    EXPECT_FALSE(UncertainFolder::writePreview(other / "_Uncertain", "IMG_1.CR2", {0xFF, 0xD8}));
}

// A copy's name of any length up to the file system's limit gets a preview of its own, which
// goes when the copy is moved out, removed or pruned. The longest copy names take a folder of
// their own; a flat preview never takes the name of another copy's preview.
TEST(UncertainFolder, EveryCopyNameGetsAPreviewOfItsOwn) {
    // Each copy is checked to get a readable preview of its own and to lose it when moved out,
    // removed or pruned.
    test::TempDir dir;
    const auto uncertain = dir / "_Uncertain";
    // 241 bytes: "<copy>.jpg" and its replacement's name fit; from 242 on, not.
    const std::string flat = std::string(237, 'a') + ".CR2";
    // At 242 bytes this name goes the long-name way: `long-names/<copy>/preview.jpg`.
    const std::string justOver = std::string(238, 'b') + ".CR2";
    const std::string shortName = std::string(237, 'c') + ".CR2";  // its flat preview is named...
    // This copy is 245 bytes, so its own preview goes under `long-names` and cannot clash with the
    // flat preview of `shortName`.
    const std::string itsPreviewsName = shortName + ".jpg";         // ...as this long copy
    const std::string longest = std::string(250, 'd') + ".HEIC";
    // Lengths are counted in bytes: the two-byte character makes 2+247+4=253.
    const std::string multibyte = "\xC3\xA9" + std::string(247, 'e') + ".CR3";  // 253 bytes
    const std::vector<std::string> copies = {flat, justOver, shortName, itsPreviewsName, longest, multibyte};
    for (const auto& copy : copies) {
        // Every name is kept within the 255-byte limit, so each copy can exist at all.
        ASSERT_LE(copy.size(), 255u);
        dir.write("_Uncertain/" + copy, "copy");
    }
    std::set<std::string> names;
    for (const auto& copy : copies) {
        // The third byte is the name's length, so every preview's contents differ and the
        // read-back shows which copy's preview landed in each file.
        const std::vector<std::uint8_t> jpeg{0xFF, 0xD8, static_cast<std::uint8_t>(copy.size()), 0xFF, 0xD9};
        auto written = UncertainFolder::writePreview(uncertain, copy, jpeg);
        ASSERT_TRUE(written) << copy.size() << ": " << written.error().message;
        EXPECT_EQ(*written, UncertainFolder::previewName(uncertain, copy));
        names.insert(*written);
        std::ifstream in(uncertain / *written, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        EXPECT_EQ(ss.str(), std::string(jpeg.begin(), jpeg.end())) << copy.size();
    }
    // Six copies give six distinct names, so no two copies share a preview.
    EXPECT_EQ(names.size(), copies.size());
    EXPECT_EQ(UncertainFolder::previewName(uncertain, flat), ".previews/" + flat + ".jpg");
    EXPECT_EQ(UncertainFolder::previewName(uncertain, longest), ".previews/long-names/" + longest + "/preview.jpg");

    // Writing the page prunes nothing while the copies are there.
    const auto before = filesBelow(dir.path());
    // Every copy is still present, so pruning removes nothing.
    UncertainFolder::prunePreviews(uncertain);
    EXPECT_EQ(filesBelow(dir.path()), before);

    // Moved out, removed, or gone by hand: each preview goes, and so do the folders once empty.
    SidecarIndex index;
    // Moving the longest copy removes both its `preview.jpg` and its own folder under
    // `long-names`.
    ASSERT_TRUE(UncertainFolder::moveOut(index, uncertain / longest, dir.path(), "Grey Heron"));
    EXPECT_FALSE(std::filesystem::exists(uncertain / UncertainFolder::previewName(uncertain, longest)));
    EXPECT_FALSE(std::filesystem::exists(uncertain / ".previews/long-names" / longest));
    // `removePreview` also drops the per-copy folder of a long name.
    UncertainFolder::removePreview(uncertain, justOver);
    EXPECT_FALSE(std::filesystem::exists(uncertain / ".previews/long-names" / justOver));
    // These two copies are deleted by hand, so only pruning can clear their previews.
    std::filesystem::remove(uncertain / multibyte);
    std::filesystem::remove(uncertain / flat);
    // A cut-short replacement inside a long-name folder whose copy is still there is removed by
    // pruning, while that copy's `preview.jpg` is kept.
    dir.write("_Uncertain/.previews/long-names/" + itsPreviewsName + "/.preview.jpg.0a1b2c3d", "cut short");
    UncertainFolder::prunePreviews(uncertain);
    std::vector<std::string> left;
    for (const auto& f : filesBelow(uncertain / ".previews")) left.push_back(f);
    // Only the previews of the two copies still present are left.
    EXPECT_EQ(left, (std::vector<std::string>{shortName + ".jpg", "long-names/" + itsPreviewsName + "/preview.jpg"}));
    // Removing the last copies and their previews leaves `long-names` and `.previews` empty, so
    // both go.
    for (const auto& copy : {shortName, itsPreviewsName}) {
        std::filesystem::remove(uncertain / copy);
        UncertainFolder::removePreview(uncertain, copy);
    }
    EXPECT_FALSE(std::filesystem::exists(uncertain / ".previews"));
}

// A folder of the long names' previews that is a link leads elsewhere: nothing goes there.
TEST(UncertainFolder, LongNamePreviewsNeverGoThroughALink) {
    // `long-names` is a link to a folder holding a file at the exact path the copy's preview would
    // take.
    test::TempDir dir;
    const std::string copy = std::string(250, 'x') + ".CR2";
    dir.write("_Uncertain/" + copy, "raw");
    dir.write("elsewhere/" + copy + "/preview.jpg", "someone's own picture");
    std::filesystem::create_directories(dir / "_Uncertain/.previews");
    std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "_Uncertain/.previews/long-names");
    // The write fails rather than write through the link.
    EXPECT_FALSE(UncertainFolder::writePreview(dir / "_Uncertain", copy, {0xFF, 0xD8}));
    std::filesystem::remove(dir / "_Uncertain" / copy);
    UncertainFolder::prunePreviews(dir / "_Uncertain");
    UncertainFolder::removePreview(dir / "_Uncertain", copy);
    // Neither pruning nor removal, though the copy is gone, touched the file behind the link.
    EXPECT_EQ(filesBelow(dir / "elsewhere"), std::vector<std::string>{copy + "/preview.jpg"});
}

// Pruning keeps the previews of copies still there and removes those whose copies have gone and
// replacements cut short; anything else in the folder is left alone.
TEST(UncertainFolder, PruningKeepsOnlyThePreviewsOfCopiesThatAreThere) {
    // The cut-short replacement follows the pattern dot, preview name, dot, suffix. `notes.txt`
    // matches no preview name, so it is never pruned.
    test::TempDir dir;
    const auto uncertain = dir / "_Uncertain";
    dir.write("_Uncertain/IMG_1.CR2", "raw");
    dir.write("_Uncertain/IMG_3.HEIC", "heic");
    dir.write("_Uncertain/.previews/IMG_1.CR2.jpg", "kept");
    dir.write("_Uncertain/.previews/IMG_3.HEIC.jpg", "kept");
    dir.write("_Uncertain/.previews/IMG_2.CR2.jpg", "its copy moved away by hand");
    dir.write("_Uncertain/.previews/.IMG_3.HEIC.jpg.0a1b2c3d", "a replacement cut short");
    dir.write("_Uncertain/.previews/notes.txt", "not ours");
    UncertainFolder::prunePreviews(uncertain);
    // `IMG_2`'s preview is gone because its copy is missing, and the cut-short replacement is gone
    // though its copy remains.
    EXPECT_EQ(filesBelow(dir.path()), (std::vector<std::string>{"_Uncertain/.previews/IMG_1.CR2.jpg",
                                                                "_Uncertain/.previews/IMG_3.HEIC.jpg",
                                                                "_Uncertain/.previews/notes.txt",
                                                                "_Uncertain/IMG_1.CR2", "_Uncertain/IMG_3.HEIC"}));
    // With both copies gone and the foreign file removed, pruning leaves `.previews` empty and
    // removes it.
    std::filesystem::remove(uncertain / "IMG_1.CR2");
    std::filesystem::remove(uncertain / "IMG_3.HEIC");
    std::filesystem::remove(uncertain / ".previews/notes.txt");
    UncertainFolder::prunePreviews(uncertain);
    EXPECT_FALSE(std::filesystem::exists(uncertain / ".previews"));
    // A folder that does not exist is pruned without throwing.
    UncertainFolder::prunePreviews(dir / "nowhere");  // nothing to prune: nothing happens
}

// A preview folder that is a link leads elsewhere: nothing is written, pruned or removed there.
TEST(UncertainFolder, PreviewsNeverGoThroughALink) {
    // `.previews` itself is a link to a folder holding a file named as `IMG_1.CR2`'s preview would
    // be.
    test::TempDir dir;
    dir.write("elsewhere/IMG_1.CR2.jpg", "someone's own picture");
    dir.write("elsewhere/notes.jpg", "and another");
    dir.write("_Uncertain/IMG_2.CR2", "raw");
    std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "_Uncertain/.previews");
    EXPECT_FALSE(UncertainFolder::writePreview(dir / "_Uncertain", "IMG_2.CR2", {0xFF, 0xD8}));
    UncertainFolder::prunePreviews(dir / "_Uncertain");
    // `IMG_1.CR2` has no copy, yet its like-named file behind the link survives removal and
    // pruning.
    UncertainFolder::removePreview(dir / "_Uncertain", "IMG_1.CR2");
    EXPECT_EQ(filesBelow(dir / "elsewhere"), (std::vector<std::string>{"IMG_1.CR2.jpg", "notes.jpg"}));
}

}  // namespace
}  // namespace talonby
