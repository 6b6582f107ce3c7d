/*
 * Tests RecentFoldersStore against an InMemoryUserDefaults and real folders made in a TempDir.
 * Folders are recorded with addRecent, read back per Kind, and re-resolved from their stored
 * strings with refreshPublished or resolve. Each test checks two things: what the store publishes,
 * and the string list written under sourceKey or destinationKey. That list matters because a
 * restarted store reads the defaults back. The last test checks InMemoryUserDefaults alone: a text
 * and a string list under a key are each read only through the matching getter.
 */
#include "Settings/RecentFoldersStore.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Models/UnicodeText.h"
#include "Settings/UserDefaults.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using talonby::InMemoryUserDefaults;
using talonby::RecentFoldersStore;
using talonby::test::TempDir;
using Kind = RecentFoldersStore::Kind;

namespace {

// Gives an empty vector when the key is absent or holds a plain string, so expectations can
// compare vectors directly.
std::vector<std::string> storedList(const InMemoryUserDefaults& defaults, const char* key) {
    return defaults.stringList(key).value_or(std::vector<std::string>{});
}

}  // namespace

TEST(RecentFoldersStore, SameFolderRecordedAgainMovesToTheFront) {
    TempDir dir;
    fs::create_directories(dir / "real" / "shoot");
    fs::create_directories(dir / "other");
    // The link points at real, so recording either one must count as the same folder.
    fs::create_directory_symlink(dir / "real", dir / "link");
    InMemoryUserDefaults defaults;
    RecentFoldersStore store(defaults);
    int changes = 0;
    store.setOnChange([&] { ++changes; });

    store.addRecent(dir / "real", Kind::source);
    store.addRecent(dir / "other", Kind::source);
    store.addRecent(dir / "link", Kind::source);                  // through a symbolic link
    // The link replaces the earlier entry for real and is kept under the spelling last given, not
    // under its target's.
    EXPECT_EQ(store.sourceFolders(), (std::vector<fs::path>{dir / "link", dir / "other"}));
    store.addRecent(dir / "real" / "shoot" / "..", Kind::source);  // with a trailing ".."
    // The path through shoot and back up normalizes to real, which takes the link's place at the
    // front.
    EXPECT_EQ(store.sourceFolders(), (std::vector<fs::path>{dir / "real", dir / "other"}));
    // The trailing slash still matches the other entry, which moves ahead of real.
    store.addRecent(dir.path().string() + "/other/", Kind::source);
    EXPECT_EQ(store.sourceFolders(), (std::vector<fs::path>{dir / "other", dir / "real"}));
    EXPECT_EQ(storedList(defaults, RecentFoldersStore::sourceKey),
              (std::vector<std::string>{(dir / "other").string(), (dir / "real").string()}));
    EXPECT_TRUE(store.destinationFolders().empty());
    EXPECT_FALSE(defaults.contains(RecentFoldersStore::destinationKey));
    // There were five addRecent calls, and each fired the callback once, including those that only
    // reordered or respelled an entry.
    EXPECT_EQ(changes, 5);

    // Something that is not a folder is not recorded.
    dir.write("file.jpg", "x");
    store.addRecent(dir / "file.jpg", Kind::source);
    store.addRecent(dir / "missing", Kind::source);
    EXPECT_EQ(store.sourceFolders().size(), 2u);
    // The rejected paths leave the count at five, so no change fires for them.
    EXPECT_EQ(changes, 5);
}

TEST(RecentFoldersStore, KeepsTheTenNewestAndLeavesTheOtherKindAlone) {
    TempDir dir;
    InMemoryUserDefaults defaults;
    fs::create_directory(dir / "dest");
    const std::vector<std::string> destinations{(dir / "dest").string()};
    // The destination list is seeded before the store is built, to show that filling the source
    // list never touches it.
    defaults.setStringList(RecentFoldersStore::destinationKey, destinations);
    RecentFoldersStore store(defaults);
    // Eleven folders, f0 to f10, are recorded. With maxEntries at ten, f0 falls off, leaving f10
    // at the front and f1 at the back.
    for (int i = 0; i < 11; ++i) {
        fs::create_directory(dir / ("f" + std::to_string(i)));
        store.addRecent(dir / ("f" + std::to_string(i)), Kind::source);
    }
    ASSERT_EQ(store.sourceFolders().size(), RecentFoldersStore::maxEntries);
    EXPECT_EQ(store.sourceFolders().front(), dir / "f10");
    EXPECT_EQ(store.sourceFolders().back(), dir / "f1");
    EXPECT_EQ(storedList(defaults, RecentFoldersStore::sourceKey).size(), 10u);
    EXPECT_EQ(storedList(defaults, RecentFoldersStore::destinationKey), destinations);
    EXPECT_EQ(store.destinationFolders(), (std::vector<fs::path>{dir / "dest"}));
}

TEST(RecentFoldersStore, DropsVanishedFoldersAndRenewsStaleOnesInPlace) {
    TempDir dir;
    for (const char* name : {"a", "b", "c", "d"}) fs::create_directory(dir / name);
    const std::string root = dir.path().string();
    InMemoryUserDefaults defaults;
    defaults.setStringList(RecentFoldersStore::sourceKey,
                           {root + "/a", root + "/gone", root + "/c/../b/", "relative/c", root + "/d"});
    RecentFoldersStore store(defaults);
    // The missing and the relative entries are dropped; the stale one is renewed where it was.
    EXPECT_EQ(store.sourceFolders(), (std::vector<fs::path>{dir / "a", dir / "b", dir / "d"}));
    EXPECT_EQ(storedList(defaults, RecentFoldersStore::sourceKey),
              (std::vector<std::string>{root + "/a", root + "/b", root + "/d"}));

    // A folder deleted later disappears at the next resolution.
    fs::remove(dir / "b");
    // refreshPublished re-resolves the stored strings against the disk, dropping b from both the
    // published and the stored list.
    store.refreshPublished();
    EXPECT_EQ(store.sourceFolders(), (std::vector<fs::path>{dir / "a", dir / "d"}));
    EXPECT_EQ(storedList(defaults, RecentFoldersStore::sourceKey), (std::vector<std::string>{root + "/a", root + "/d"}));

    // When none resolves, the key goes.
    fs::remove(dir / "a");
    fs::remove(dir / "d");
    // resolve returns the folders that survive. With none left, the key is removed rather than
    // stored as an empty list.
    EXPECT_TRUE(store.resolve(Kind::source).empty());
    EXPECT_FALSE(defaults.contains(RecentFoldersStore::sourceKey));
}

// A folder whose name is not UTF-8 is kept as UTF-8 text that gives its bytes back, so a
// settings file that holds only UTF-8 keeps it; a path with a "%" of its own stays a path; the
// raw bytes that an older store holds resolve and are renewed in place.
TEST(RecentFoldersStore, KeepsTheBytesOfAFolderNameThatIsNotUTF8) {
    TempDir dir;
    const fs::path latin1 = dir / "V\xE9gfeld";  // "Végfeld" as a Latin-1 card reader writes it
    const fs::path percent = dir / "100%E9";
    fs::create_directory(latin1);
    fs::create_directory(percent);
    InMemoryUserDefaults defaults;
    RecentFoldersStore store(defaults);
    store.addRecent(latin1, Kind::destination);
    store.addRecent(percent, Kind::destination);
    EXPECT_EQ(store.destinationFolders(), (std::vector<fs::path>{percent, latin1}));
    const std::vector<std::string> stored = storedList(defaults, RecentFoldersStore::destinationKey);
    ASSERT_EQ(stored.size(), 2u);
    // The percent name is valid UTF-8 already and is stored as its plain string.
    EXPECT_EQ(stored[0], percent.string());
    // The other name is stored as well-formed UTF-8, not as its raw bytes.
    EXPECT_TRUE(talonby::isWellFormedUTF8(stored[1])) << stored[1];

    // A second store on the same defaults must map the stored text back to the same folder and
    // leave the list unchanged.
    RecentFoldersStore restarted(defaults);
    EXPECT_EQ(restarted.destinationFolders(), (std::vector<fs::path>{percent, latin1}));
    EXPECT_EQ(storedList(defaults, RecentFoldersStore::destinationKey), stored);

    InMemoryUserDefaults older;
    // Raw bytes as an older store wrote them, in the reverse order.
    older.setStringList(RecentFoldersStore::destinationKey, {latin1.string(), percent.string()});
    RecentFoldersStore fromOlder(older);
    EXPECT_EQ(fromOlder.destinationFolders(), (std::vector<fs::path>{latin1, percent}));
    // Resolving rewrites the raw entry into the same UTF-8 text the new store writes, keeping the
    // order latin1 then percent.
    EXPECT_EQ(storedList(older, RecentFoldersStore::destinationKey), (std::vector<std::string>{stored[1], stored[0]}));
}

TEST(RecentFoldersStore, ValueOfTheWrongKindReadsAsEmptyAndIsNotOverwrittenByResolving) {
    TempDir dir;
    fs::create_directory(dir / "a");
    InMemoryUserDefaults defaults;
    // A plain string under the list key, which stringList reads as absent.
    defaults.setString(RecentFoldersStore::sourceKey, "not a list");
    RecentFoldersStore store(defaults);
    EXPECT_TRUE(store.sourceFolders().empty());
    store.refreshPublished();
    // Unlike an empty list, a value of the wrong kind is left in place by resolving.
    EXPECT_EQ(defaults.string(RecentFoldersStore::sourceKey), std::optional<std::string>("not a list"));
    // Recording a folder of that kind replaces it.
    store.addRecent(dir / "a", Kind::source);
    EXPECT_EQ(storedList(defaults, RecentFoldersStore::sourceKey), (std::vector<std::string>{(dir / "a").string()}));
}

TEST(InMemoryUserDefaults, KeepsTextsAndListsApart) {
    InMemoryUserDefaults defaults;
    defaults.setString("assumedRegionID", "uk");
    defaults.setStringList("list", {"a", "b"});
    EXPECT_EQ(defaults.string("assumedRegionID"), std::optional<std::string>("uk"));
    // Each getter sees only what its matching setter stored, so a text is not a list and the
    // reverse.
    EXPECT_FALSE(defaults.stringList("assumedRegionID"));
    EXPECT_EQ(defaults.stringList("list"), (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(defaults.string("list"));
    defaults.remove("list");
    EXPECT_FALSE(defaults.contains("list"));
    EXPECT_FALSE(defaults.string("missing"));
}
