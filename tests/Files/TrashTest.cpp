/*
 * Exercises talonby::Trash::trash against real folders, with ScopedEnv pointing XDG_DATA_HOME (and
 * in one test HOME) at temporary folders, so each test gets its own home Trash and the environment
 * is restored afterwards. Each test writes files with TempDir or ScratchVolume, trashes them, then
 * checks where the item landed, what it still holds, and its .trashinfo record. readTrashInfo
 * parses that record with GLib's key-file parser and URI unescaping, independent of the code under
 * test. Other tests cover name clashes, a half-finished record, other volumes, read-only folders
 * and the wording of failures, and run() drives the command-line trash tools when they are
 * installed.
 */
#include "Files/Trash.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "Files/SafeFileOps.h"
#include "support/ScratchVolume.h"
#include "support/FileContents.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using talonby::test::readAll;
using talonby::test::ScratchVolume;
using talonby::test::TempDir;

namespace {

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    // Saves any current value before changing it; an empty optional unsets the variable instead of
    // setting it to an empty string, so a test can also remove a variable for its duration.
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    // Puts back the value seen at construction, or unsets the variable if it had none, so the
    // environment is restored even when an assertion returns from the test early.
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // Points at the caller's string; every caller here passes a string literal, which outlives the
    // object.
    const char* name_;
    // Empty when the variable was unset at construction, which makes the destructor unset rather
    // than restore it.
    std::optional<std::string> old_;
};

struct TrashInfo {
    std::string path;          // the Path value, unescaped
    // Kept as raw text so a test can check its format or compare it with the value written by
    // hand.
    std::string deletionDate;
};

// Reads a .trashinfo file the way the desktop's file manager does (GLib's key-file parser and
// URI unescaping).
std::optional<TrashInfo> readTrashInfo(const fs::path& file) {
    // The key file is freed on every path, and result stays empty if the file is missing,
    // unparsable, or lacks either key.
    GKeyFile* keys = g_key_file_new();
    std::optional<TrashInfo> result;
    if (g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_NONE, nullptr)) {
        // A missing key in the [Trash Info] group yields null, and the check below then leaves
        // result empty.
        gchar* path = g_key_file_get_string(keys, "Trash Info", "Path", nullptr);
        gchar* date = g_key_file_get_string(keys, "Trash Info", "DeletionDate", nullptr);
        if (path && date) {
            // Path is stored percent-escaped, so it is unescaped before tests compare it; for
            // example IMG%201.jpg becomes IMG 1.jpg. A failed unescape also leaves result empty.
            gchar* unescaped = g_uri_unescape_string(path, nullptr);
            if (unescaped) result = TrashInfo{unescaped, date};
            g_free(unescaped);
        }
        g_free(path);
        g_free(date);
    }
    g_key_file_free(keys);
    return result;
}

// Resolves symlinks and relative parts so the expected Path is built from the same resolved folder
// that the record holds.
std::string realFolder(const fs::path& p) { return fs::canonical(p).string(); }

// Output of a shell command.
std::string run(const std::string& command) {
    std::string out;
    // A failed popen returns an empty string, which callers treat the same as empty output; the
    // loop appends only the n bytes each fread returns and stops at 0.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

}  // namespace

// The data home is three levels that don't exist yet, so the whole Trash tree must be created; the
// name mixes a space, accented letters, % and # to test escaping in both the file name and the
// record.
TEST(Trash, RoundTripThroughTheHomeTrash) {
    TempDir home;
    TempDir photos;  // same volume as the data home
    const fs::path dataHome = home / "not" / "yet" / "there";
    ScopedEnv xdg("XDG_DATA_HOME", dataHome.string());
    const std::string name = "IMG 1 été%#.jpg";
    fs::path original = photos.write("shoot/" + name, "the photograph");

    auto trashed = talonby::Trash::trash(original);
    // The first check is for success, the second that a path inside the Trash came back.
    ASSERT_TRUE(trashed) << trashed.error().message;
    ASSERT_TRUE(trashed.value());
    const fs::path inTrash = *trashed.value();
    // With nothing in files/ to clash with, the item keeps its own name.
    EXPECT_EQ(inTrash, dataHome / "Trash" / "files" / name);
    EXPECT_FALSE(fs::exists(original));
    EXPECT_EQ(readAll(inTrash), "the photograph");
    // Masking with perms::all drops the type bits; the created Trash folder must be 0700, open to
    // its owner alone.
    EXPECT_EQ(fs::status(dataHome / "Trash").permissions() & fs::perms::all, fs::perms::owner_all);

    const fs::path infoFile = dataHome / "Trash" / "info" / (name + ".trashinfo");
    const std::string text = readAll(infoFile);
    // rfind at position 0 tests for a prefix: the record opens with the group header and an
    // absolute Path.
    EXPECT_EQ(text.rfind("[Trash Info]\nPath=/", 0), 0u) << text;
    // In the escaped Path a space becomes %20, each é its two UTF-8 bytes escaped, % becomes %25
    // and # becomes %23, with the line ending right after the name.
    EXPECT_NE(text.find("IMG%201%20%C3%A9t%C3%A9%25%23.jpg\n"), std::string::npos) << text;
    auto info = readTrashInfo(infoFile);
    ASSERT_TRUE(info);
    // Once unescaped, the Path is the resolved folder plus the name exactly as given.
    EXPECT_EQ(info->path, realFolder(photos / "shoot") + "/" + name);
    // regex_match must match the whole string: date and time to the second, with no zone or
    // fraction after them.
    EXPECT_TRUE(std::regex_match(info->deletionDate, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)")))
        << info->deletionDate;

    // Restoring is moving the file back to the recorded path and dropping the record.
    ASSERT_TRUE(talonby::SafeFileOps::moveItem(inTrash, info->path));
    // Removing the record after the move back completes the restore, and the file then reads back
    // from its first path.
    fs::remove(infoFile);
    EXPECT_EQ(readAll(original), "the photograph");
}

// Two files of one name from different folders: the second must get a different name in files/,
// and its record, found under that name plus .trashinfo, must point at folder b.
TEST(Trash, SameNameTwiceKeepsBothRestorable) {
    TempDir home, photos;
    ScopedEnv xdg("XDG_DATA_HOME", (home / "data").string());
    fs::path first = photos.write("a/IMG_1.jpg", "first");
    fs::path second = photos.write("b/IMG_1.jpg", "second");
    auto one = talonby::Trash::trash(first);
    auto two = talonby::Trash::trash(second);
    ASSERT_TRUE(one && two);
    ASSERT_NE(*one.value(), *two.value());
    EXPECT_EQ(readAll(*one.value()), "first");
    EXPECT_EQ(readAll(*two.value()), "second");
    auto info = readTrashInfo(home / "data" / "Trash" / "info" / (two.value()->filename().string() + ".trashinfo"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->path, realFolder(photos / "b") + "/IMG_1.jpg");
}

TEST(Trash, ARecordThatAnInterruptedMoveLeftIsTakenOverByTheSameItemOnly) {
    // A process that dies after naming an item's record and before moving the item leaves the
    // record with the item still where it was. Moving that item again takes the record over;
    // another item of the same name takes the next name, leaving the record alone.
    struct Case {
        const char* what;
        bool sameItem;
        const char* expectedName;
    };
    // Each case gets fresh folders, so the hand-written record is the only one present.
    for (const Case& c : {Case{"the same item", true, "IMG_1.jpg"}, Case{"another item", false, "IMG_1.2.jpg"}}) {
        SCOPED_TRACE(c.what);
        TempDir home, photos;
        ScopedEnv xdg("XDG_DATA_HOME", (home / "data").string());
        const fs::path original = photos.write("a/IMG_1.jpg", "the photograph");
        // The same item is recognised by a Path equal to its resolved location; for the other case
        // the record points at an unrelated absolute path.
        const std::string recorded = c.sameItem ? realFolder(photos / "a") + "/IMG_1.jpg" : "/elsewhere/IMG_1.jpg";
        const fs::path info = home / "data" / "Trash" / "info";
        fs::create_directories(info);
        fs::create_directories(home / "data" / "Trash" / "files");
        const fs::path left = info / "IMG_1.jpg.trashinfo";
        // A record with no matching entry in files/, which is the state an interrupted move leaves
        // behind.
        std::ofstream(left) << "[Trash Info]\nPath=" << recorded << "\nDeletionDate=2026-01-02T03:04:05\n";

        auto trashed = talonby::Trash::trash(original);
        ASSERT_TRUE(trashed) << trashed.error().message;
        // For the clash the test expects IMG_1.2.jpg, with the number placed before the extension.
        EXPECT_EQ(trashed.value()->filename(), c.expectedName);
        EXPECT_EQ(readAll(*trashed.value()), "the photograph");
        auto ours = readTrashInfo(info / (std::string(c.expectedName) + ".trashinfo"));
        ASSERT_TRUE(ours);
        EXPECT_EQ(ours->path, realFolder(photos / "a") + "/IMG_1.jpg");
        // Whichever case applies, the record the item ends up with is newly written, so its date
        // differs from the one written by hand.
        EXPECT_NE(ours->deletionDate, "2026-01-02T03:04:05");
        // Counting entries in info/: one when the old record was taken over, two when it was left
        // beside the new one.
        std::size_t records = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(info)) ++records;
        EXPECT_EQ(records, c.sameItem ? 1u : 2u);
    }
}

// trash-cli reads the Trash as the freedesktop.org standard describes it; it must list and restore ours.
TEST(Trash, TrashCliListsAndRestoresTheItem) {
    // command -v prints nothing for a command that is not on the path, so empty output skips the
    // test.
    if (run("command -v trash-list").empty() || run("command -v trash-restore").empty())
        GTEST_SKIP() << "trash-cli is not installed (scripts/setup.sh installs it)";
    TempDir home, photos;
    ::chmod(home.path().c_str(), 0700);
    ScopedEnv xdg("XDG_DATA_HOME", (home / "data").string());
    fs::path original = photos.write("shoot/IMG 7.CR2", "raw");
    ASSERT_TRUE(talonby::Trash::trash(original));
    // Standard error is dropped so that only the listing is searched for the item's full original
    // path.
    const std::string listed = run("trash-list 2>/dev/null");
    EXPECT_NE(listed.find(realFolder(photos / "shoot") + "/IMG 7.CR2"), std::string::npos) << listed;
    // The restore runs in the item's original folder and is given 0 on standard input as its
    // choice; the check below is that the file is back with its contents.
    run("cd '" + realFolder(photos / "shoot") + "' && echo 0 | trash-restore >/dev/null 2>&1");
    EXPECT_EQ(readAll(original), "raw");
}

// A path that doesn't exist fails with an app-domain error whose message names only the file,
// never its folder, and carries ENOENT as the underlying error.
TEST(Trash, MissingFileFailsWithItsNameOnly) {
    TempDir home, photos;
    ScopedEnv xdg("XDG_DATA_HOME", (home / "data").string());
    auto result = talonby::Trash::trash(photos / "shoot" / "IMG_9.jpg");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().domain, talonby::Error::Domain::app);
    EXPECT_EQ(result.error().code, talonby::Trash::Failure::notTrashableCode);
    EXPECT_EQ(result.error().message,
              "Kept IMG_9.jpg \u2014 couldn't move it to the Trash: The file \u201CIMG_9.jpg\u201D doesn't exist.");
    // The temporary folder's path must not appear anywhere in the message.
    EXPECT_EQ(result.error().message.find(photos.path().string()), std::string::npos);
    ASSERT_TRUE(result.error().underlying);
    EXPECT_EQ(result.error().underlying->code, ENOENT);

    // Failure builds its text from a name and a reason: Kept, the name, an em dash, then the
    // reason verbatim.
    talonby::Trash::Failure failure{talonby::Trash::Failure::Kind::notTrashable, "a.jpg", "why"};
    EXPECT_EQ(failure.localizedDescription(), "Kept a.jpg \u2014 couldn't move it to the Trash: why");
}

// The trap of some Trash implementations: a missing data home must be created where it belongs,
// never as ./files under the current folder.
TEST(Trash, RelativeDataHomeIsIgnoredAndNothingLandsInTheCurrentFolder) {
    TempDir home, photos, cwd;
    // A relative XDG_DATA_HOME must be ignored in favour of $HOME/.local/share; the working folder
    // is switched to an empty one so anything created relative to it would show.
    ScopedEnv xdg("XDG_DATA_HOME", std::string("relative/data"));
    ScopedEnv homeVar("HOME", home.path().string());
    fs::path original = photos.write("IMG_2.jpg", "x");
    const fs::path before = fs::current_path();
    fs::current_path(cwd.path());
    auto trashed = talonby::Trash::trash(original);
    // The working folder is put back before any assertion can return from the test.
    fs::current_path(before);
    ASSERT_TRUE(trashed) << trashed.error().message;
    EXPECT_EQ(*trashed.value(), home / ".local" / "share" / "Trash" / "files" / "IMG_2.jpg");
    // An empty working folder shows that nothing was created relative to it.
    EXPECT_TRUE(fs::is_empty(cwd.path()));
}

TEST(Trash, ItemOnAnotherVolumeGoesToThatVolumesTrash) {
    std::string why;
    auto volume = ScratchVolume::tmpfs("4m", &why);
    TALONBY_REQUIRE_VOLUME(volume, why);
    TempDir home;
    ScopedEnv xdg("XDG_DATA_HOME", (home / "data").string());
    const std::string uid = std::to_string(::getuid());

    // No .Trash on the volume: $topdir/.Trash-$uid, the path recorded relative to the volume.
    volume->write("card/DCIM/IMG_1.jpg", "one");
    auto first = talonby::Trash::trash(*volume / "card" / "DCIM" / "IMG_1.jpg");
    ASSERT_TRUE(first) << first.error().message;
    // With no .Trash on the volume, the per-user .Trash-<uid> folder at the volume's top is used.
    EXPECT_EQ(*first.value(), *volume / (".Trash-" + uid) / "files" / "IMG_1.jpg");
    auto info = readTrashInfo(*volume / (".Trash-" + uid) / "info" / "IMG_1.jpg.trashinfo");
    ASSERT_TRUE(info);
    // Here the recorded Path is relative to the volume's top rather than absolute.
    EXPECT_EQ(info->path, "card/DCIM/IMG_1.jpg");
    // The home Trash is not even created for an item on another volume.
    EXPECT_FALSE(fs::exists(home / "data" / "Trash"));

    // A shared .Trash with the sticky bit: $topdir/.Trash/$uid.
    fs::create_directory(*volume / ".Trash");
    ::chmod((*volume / ".Trash").c_str(), 01777);
    // Mode 01777 sets the sticky bit, so the shared .Trash is used, with a subfolder named by the
    // uid.
    volume->write("IMG_2.jpg", "two");
    auto second = talonby::Trash::trash(*volume / "IMG_2.jpg");
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_EQ(*second.value(), *volume / ".Trash" / uid / "files" / "IMG_2.jpg");

    // A shared .Trash without the sticky bit is not trusted.
    ::chmod((*volume / ".Trash").c_str(), 0777);
    // At 0777 the shared folder is passed over and .Trash-<uid> is used again, even though a uid
    // subfolder already exists there.
    volume->write("IMG_3.jpg", "three");
    auto third = talonby::Trash::trash(*volume / "IMG_3.jpg");
    ASSERT_TRUE(third);
    EXPECT_EQ(*third.value(), *volume / (".Trash-" + uid) / "files" / "IMG_3.jpg");
}

TEST(Trash, AFolderMountedReadOnlyBesideTheHomeTrashIsNamedAsReadOnly) {
    // A card's folder bind-mounted read only, on the volume of the user's data home: the move
    // fails for the mount (cross-device), but the cause is that the folder is read only.
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    TempDir dir;
    ScopedEnv xdg("XDG_DATA_HOME", (dir / "data").string());
    dir.write("card/IMG_5.jpg", "kept");
    fs::create_directories(dir / "card-ro");
    // A bind mount is made read-only in two steps: bound first, then remounted with MS_RDONLY.
    ASSERT_EQ(::mount((dir / "card").c_str(), (dir / "card-ro").c_str(), nullptr, MS_BIND, nullptr), 0);
    ASSERT_EQ(::mount(nullptr, (dir / "card-ro").c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
    // The result is taken, then the mount is undone before any assertion so a failure can't leave
    // it mounted.
    auto result = talonby::Trash::trash(dir / "card-ro" / "IMG_5.jpg");
    ::umount((dir / "card-ro").c_str());
    ASSERT_FALSE(result);
    // The message blames the read-only folder card-ro instead of reporting a cross-device move.
    EXPECT_EQ(result.error().message,
              "Kept IMG_5.jpg \u2014 couldn't move it to the Trash: The folder \u201Ccard-ro\u201D is on a read-only "
              "volume.");
    // The file is still in place, read through the writable path.
    EXPECT_EQ(readAll(dir / "card" / "IMG_5.jpg"), "kept");
}

// A whole tmpfs remounted read-only: the message names the volume's top folder by its last path
// part, and the file stays put.
TEST(Trash, ReadOnlyVolumeKeepsTheFile) {
    std::string why;
    auto volume = ScratchVolume::tmpfs("1m", &why);
    TALONBY_REQUIRE_VOLUME(volume, why);
    TempDir home;
    ScopedEnv xdg("XDG_DATA_HOME", (home / "data").string());
    volume->write("IMG_4.jpg", "kept");
    ASSERT_TRUE(volume->remountReadOnly());
    auto result = talonby::Trash::trash(*volume / "IMG_4.jpg");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message,
              "Kept IMG_4.jpg \u2014 couldn't move it to the Trash: The folder \u201C" + volume->path().filename().string() +
                  "\u201D is on a read-only volume.");
    EXPECT_EQ(readAll(*volume / "IMG_4.jpg"), "kept");
}
