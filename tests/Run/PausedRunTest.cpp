/*
 * Tests PausedRun, the record a paused run keeps at `_Paused/resume.json` under its destination.
 * `write` returns the record's path and `read` returns the record, or nothing when the file is
 * missing or any field is unusable, so a write followed by a read must give back an equal record.
 * The tests also cover the JSON form (sorted keys, unset optionals left out), the source samples
 * and the folder they point to, and `clear`. They check that a failed write keeps the older file,
 * and they test the remaining count, settings matching, the starting carried state and number
 * formatting.
 */
#include <filesystem>
#include <functional>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "Run/PausedRun.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

using talonby::PausedRun;
using talonby::PhotoLocation;
using talonby::test::TempDir;
namespace fs = std::filesystem;

namespace {

// A record that passes every check in `read`: three sources, stopped at index 1, one photograph
// sorted.
PausedRun sample() {
    PausedRun r;
    // Seconds since the Unix epoch; the first test checks the UTC text this is written as.
    r.pausedAt = PausedRun::TimeStamp{std::chrono::seconds{1765750000}};
    r.reason = PausedRun::Reason::diskFull;
    r.sourcePaths = {"/src/a.jpg", "/src/b.jpg", "/src/c.jpg"};
    r.destination = "/dest/Birds";
    r.mode = "sort";
    r.gate = 0.5375;
    r.burstInheritance = "off";
    r.copyMode = "keep";
    r.rename = true;
    r.totalPhotos = 3;
    r.stoppedAtIndex = 1;
    r.sortedSoFar = 1;
    return r;
}

// Reads the whole file as text, or gives an empty string if it cannot be opened.
std::string readFile(const fs::path& p) {
    std::ifstream in(p);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(PausedRun, WritesSortedKeysWithoutAbsentOptionalsAndReadsBack) {
    TempDir dir;
    PausedRun r = sample();
    auto written = r.write(dir.path());
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, dir / "_Paused" / "resume.json");
    const std::string text = readFile(*written);
    // Unset optionals are left out of the file, not written as null.
    EXPECT_EQ(text.find("callLevel"), std::string::npos);
    EXPECT_EQ(text.find("assumedLocation"), std::string::npos);
    EXPECT_NE(text.find("\"pausedAt\": \"2025-12-14T22:06:40Z\""), std::string::npos) << text;
    // Keys come out in alphabetical order, so the file's layout is the same for the same record.
    EXPECT_LT(text.find("\"burstInheritance\""), text.find("\"copyMode\""));
    EXPECT_LT(text.find("\"totalPhotos\""), text.find("\"version\""));
    EXPECT_EQ(PausedRun::read(dir.path()), r);

    r.callLevel = "probable";
    // A whole number is written with `.0`, so 28 becomes `28.0`.
    r.assumedLocation = PausedRun::locationText({28, -0.5});
    EXPECT_EQ(*r.assumedLocation, "28.0,-0.5");
    ASSERT_TRUE(r.write(dir.path()));  // writing twice replaces the file
    EXPECT_EQ(PausedRun::read(dir.path()), r);
    // No temporary files are left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "_Paused"), fs::directory_iterator()), 1);
}

TEST(PausedRun, UnusableRecordsReadAsNone) {
    TempDir dir;
    const nlohmann::json good = nlohmann::json::parse(sample().json());
    // Writes the sample's JSON with one change applied and reads it back, so each check tests one
    // field alone.
    auto readWith = [&](const std::function<void(nlohmann::json&)>& change) {
        nlohmann::json j = good;
        change(j);
        dir.write("_Paused/resume.json", j.dump());
        return PausedRun::read(dir.path());
    };
    EXPECT_TRUE(readWith([](auto&) {}));
    // A null `callLevel` reads as unset rather than failing the read.
    EXPECT_TRUE(readWith([](auto& j) { j["callLevel"] = nullptr; }));
    EXPECT_EQ(readWith([](auto& j) { j["callLevel"] = nullptr; })->callLevel, std::nullopt);
    EXPECT_TRUE(readWith([](auto& j) { j["reason"] = "userCancelled"; }));
    // An unknown key is ignored.
    EXPECT_TRUE(readWith([](auto& j) { j["extra"] = 5; }));
    // A time with an offset reads as the same instant, so it equals the sample's UTC time.
    EXPECT_TRUE(readWith([](auto& j) { j["pausedAt"] = "2025-12-14T23:06:40+01:00"; }));
    EXPECT_EQ(readWith([](auto& j) { j["pausedAt"] = "2025-12-14T23:06:40+01:00"; })->pausedAt, sample().pausedAt);

    // Each change below makes `read` give nothing: a wrong or missing version, an unknown reason,
    // an unparsable or impossible time, a wrong type, or an index outside zero to the total or the
    // 64-bit range.
    const std::vector<std::pair<const char*, std::function<void(nlohmann::json&)>>> bad = {
        {"version 2", [](auto& j) { j["version"] = 2; }},
        {"no version", [](auto& j) { j.erase("version"); }},
        {"other reason", [](auto& j) { j["reason"] = "crashed"; }},
        {"word date", [](auto& j) { j["pausedAt"] = "yesterday"; }},
        {"number date", [](auto& j) { j["pausedAt"] = 1765750000; }},
        {"bad day", [](auto& j) { j["pausedAt"] = "2025-02-30T10:00:00Z"; }},
        {"gate as text", [](auto& j) { j["gate"] = "0.5"; }},
        {"no sortedSoFar", [](auto& j) { j.erase("sortedSoFar"); }},
        {"callLevel number", [](auto& j) { j["callLevel"] = 3; }},
        {"negative index", [](auto& j) { j["stoppedAtIndex"] = -1; }},
        {"index beyond total", [](auto& j) { j["stoppedAtIndex"] = 4; }},
        {"negative total", [](auto& j) { j["totalPhotos"] = -3; }},
        {"huge index", [](auto& j) { j["stoppedAtIndex"] = 18446744073709551615ull; }},
        {"fractional index", [](auto& j) { j["stoppedAtIndex"] = 1.5; }},
    };
    for (const auto& [what, change] : bad) EXPECT_FALSE(readWith(change)) << what;
    // Text that is not JSON gives nothing rather than throwing.
    dir.write("_Paused/resume.json", "not json");
    EXPECT_FALSE(PausedRun::read(dir.path()));
}

// The samples that tell the folder of the photographs from a stand-in are kept with the record
// (size and the digest of each photograph's head); a record of the older form, whose samples hold
// modification times, reads as it was written; a record written without them (or with samples
// that cannot be read) still continues its run, its folder then looked for by the names of the
// photographs still to be filed.
TEST(PausedRun, KeepsSamplesOfItsPhotographsAndReadsRecordsWithout) {
    TempDir dir;
    PausedRun r = sample();
    const std::string digest(64, 'e');
    // Each sample holds the photograph's index, its size and the digest of its head, with no time.
    r.sourceSamples = {{0, 1024, digest, std::nullopt}, {1, 2048, digest, std::nullopt}, {2, 4096, digest, std::nullopt}};
    ASSERT_TRUE(r.write(dir.path()));
    EXPECT_EQ(PausedRun::read(dir.path()), r);
    const auto witnesses = [](const PausedRun& record) {
        std::vector<std::pair<std::string, bool>> out;
        // Lists each witness's path and whether it carries a sample.
        for (const auto& w : record.listedFolder().witnesses) out.emplace_back(w.path, w.sample.has_value());
        return out;
    };
    // The folder is the parent of the source paths.
    EXPECT_EQ(r.listedFolder().folder, fs::path("/src"));
    // Those still to be filed first, then the one filed before the stop.
    EXPECT_EQ(witnesses(r), (std::vector<std::pair<std::string, bool>>{
                                {"/src/b.jpg", true}, {"/src/c.jpg", true}, {"/src/a.jpg", true}}));

    const nlohmann::json good = nlohmann::json::parse(r.json());
    // A sample without a time is written with only `index`, `size` and `headSha256`.
    EXPECT_EQ(good["sourceSamples"][1], (nlohmann::json{{"index", 1}, {"size", 2048}, {"headSha256", digest}}));
    {
        nlohmann::json older = good;
        // The older form holds times and no digest, and covers only indices 1 and 2.
        older["sourceSamples"] = nlohmann::json::parse(
            R"([{"index": 1, "size": 2048, "modified": 1765000000}, {"index": 2, "size": 4096, "modified": 1765000060}])");
        dir.write("_Paused/resume.json", older.dump());
        const auto read = PausedRun::read(dir.path());
        ASSERT_TRUE(read);
        // An older sample reads with an empty digest and its time.
        EXPECT_EQ(read->sourceSamples, (std::vector<talonby::ListedFolder::Sample>{{1, 2048, "", 1765000000},
                                                                           {2, 4096, "", 1765000060}}));
        // Index 0 has no sample here, and the photograph filed before the stop is not listed
        // without one.
        EXPECT_EQ(witnesses(*read),
                  (std::vector<std::pair<std::string, bool>>{{"/src/b.jpg", true}, {"/src/c.jpg", true}}));
        // Written again, the older samples keep their times, so the file reads back equal.
        ASSERT_TRUE(read->write(dir.path()));
        EXPECT_EQ(PausedRun::read(dir.path()), read) << "written again as it was read";
    }

    // Any unreadable sample drops all samples but still leaves the record usable.
    const std::vector<std::pair<const char*, std::function<void(nlohmann::json&)>>> without = {
        {"written without samples", [](auto& j) { j.erase("sourceSamples"); }},
        {"samples of another kind", [](auto& j) { j["sourceSamples"] = "none"; }},
        {"a sample without its size", [](auto& j) { j["sourceSamples"][1].erase("size"); }},
        {"a sample with neither digest nor time", [](auto& j) { j["sourceSamples"][1].erase("headSha256"); }},
        {"an empty digest", [](auto& j) { j["sourceSamples"][1]["headSha256"] = ""; }},
    };
    for (const auto& [what, change] : without) {
        nlohmann::json j = good;
        change(j);
        dir.write("_Paused/resume.json", j.dump());
        const auto read = PausedRun::read(dir.path());
        ASSERT_TRUE(read) << what;
        EXPECT_TRUE(read->sourceSamples.empty()) << what;
        // With no samples, the witnesses are only the photographs still to be filed, from
        // `stoppedAtIndex` on.
        EXPECT_EQ(witnesses(*read),
                  (std::vector<std::pair<std::string, bool>>{{"/src/b.jpg", false}, {"/src/c.jpg", false}}))
            << what;
    }
}

// `clear` reports whether there was a file to remove. It removes only the file and leaves the
// `_Paused` folder.
TEST(PausedRun, ClearRemovesOnlyTheFile) {
    TempDir dir;
    EXPECT_FALSE(PausedRun::clear(dir.path()));
    ASSERT_TRUE(sample().write(dir.path()));
    EXPECT_TRUE(PausedRun::clear(dir.path()));
    EXPECT_TRUE(fs::is_directory(dir / "_Paused"));
    EXPECT_FALSE(PausedRun::read(dir.path()));
    EXPECT_FALSE(PausedRun::clear(dir.path()));
}

TEST(PausedRun, WriteIntoAFileInsteadOfAFolderGivesNone) {
    TempDir dir;
    // A plain file stands where the destination folder should be, so `_Paused` cannot be made
    // under it.
    const fs::path notAFolder = dir.write("dest", "x");
    EXPECT_FALSE(sample().write(notAFolder));
}

// A folder that the writer may not write in keeps the older record (as an ordinary user: root
// writes in a read-only folder).
TEST(PausedRun, FailedWriteLeavesTheOlderFile) {
    TempDir dir;
    // Permissions bind only an ordinary user, so the folder is handed to one and the body runs as
    // that user. An empty report means every check passed.
    ASSERT_TRUE(talonby::test::giveToUnprivilegedUser(dir.path()));
    const std::string report = talonby::test::unprivilegedReport([&]() -> std::string {
        const PausedRun older = sample();
        if (!older.write(dir.path())) return "the older record was not written";
        // A folder without write permission lets no new or temporary file be made in it.
        fs::permissions(dir / "_Paused", fs::perms::owner_read | fs::perms::owner_exec);
        PausedRun newer = sample();
        newer.stoppedAtIndex = 2;
        const bool written = newer.write(dir.path()).has_value();
        // Write permission comes back before the checks, so the folder is left writable whichever
        // check returns.
        fs::permissions(dir / "_Paused", fs::perms::owner_all);
        if (written) return "the newer record was written into a read-only folder";
        if (PausedRun::read(dir.path()) != older) return "the older record did not read back as it was";
        return {};
    });
    EXPECT_EQ(report, "");
}

TEST(PausedRun, SummaryRemainingAndSettingsMatch) {
    PausedRun r = sample();
    r.totalPhotos = 251;
    r.stoppedAtIndex = 1;
    // Remaining is total minus `stoppedAtIndex`: 251−1=250. The name is the destination's last
    // component.
    EXPECT_EQ(r.summary(), "250 photos left to sort into Birds");
    r.stoppedAtIndex = 250;
    // 251−250=1, which takes the singular "photo".
    EXPECT_EQ(r.summary(), "1 photo left to sort into Birds");
    r.stoppedAtIndex = 251;
    EXPECT_EQ(r.summary(), "0 photos left to sort into Birds");
    r.stoppedAtIndex = 400;
    // An index past the total gives 0, not a negative count.
    EXPECT_EQ(r.remainingCount(), 0);
    r.totalPhotos = INT64_MAX;
    r.stoppedAtIndex = -5;
    // INT64_MAX minus −5 would overflow, so the count is 0.
    EXPECT_EQ(r.remainingCount(), 0);  // beyond the 64-bit range: nothing to offer

    r = sample();
    // The gate matches when it differs by 0.0009 but not by 0.0011.
    EXPECT_TRUE(r.settingsMatch(0.5375 + 0.0009, std::nullopt, "keep"));
    EXPECT_FALSE(r.settingsMatch(0.5375 + 0.0011, std::nullopt, "keep"));
    // The copy mode must be equal.
    EXPECT_FALSE(r.settingsMatch(0.5375, std::nullopt, "delete"));
    r.assumedLocation = "28.0,-0.5";
    // A record with an assumed location matches only a call giving the same text, not one giving
    // none.
    EXPECT_FALSE(r.settingsMatch(0.5375, std::nullopt, "keep"));
    EXPECT_TRUE(r.settingsMatch(0.5375, "28.0,-0.5", "keep"));
}

// A continuation starts from the carried state, or from the counts of a record without one.
TEST(PausedRun, CarriedOrCounts) {
    PausedRun r = sample();
    r.stoppedAtIndex = 7;
    r.sortedSoFar = 4;
    r.uncertainSoFar = 2;
    // With no carried state, the counts are built from the record's numbers.
    const talonby::CarriedState counts = r.carriedOrCounts();
    EXPECT_EQ(counts.sort.sorted, 4);
    EXPECT_EQ(counts.sort.unidentified, 2);
    EXPECT_EQ(counts.unidentified, 2);
    // `stoppedAtIndex` becomes both the sort's and the find's processed count. Nothing is matched,
    // and no counts per species are kept.
    EXPECT_EQ(counts.sort.processed, 7);
    EXPECT_EQ(counts.find.processed, 7);
    EXPECT_EQ(counts.find.matched, 0);
    EXPECT_TRUE(counts.perSpecies.empty());

    talonby::CarriedState carried;
    carried.sort.sorted = 1;
    carried.perSpecies = {{"Robin", 1}};
    carried.elapsedSeconds = 2.5;
    r.carried = carried;
    // A carried state in the record is returned unchanged, its elapsed time included.
    EXPECT_EQ(r.carriedOrCounts(), carried);
}

TEST(PausedRun, LocationTextIsShortestRoundTrip) {
    // Numbers are written with the fewest digits that read back to the same double: 0.1+0.2 needs
    // all seventeen, and negative zero keeps its sign.
    EXPECT_EQ(PausedRun::locationText({51.5074, -0.1278}), "51.5074,-0.1278");
    EXPECT_EQ(PausedRun::locationText({0.1 + 0.2, 10}), "0.30000000000000004,10.0");
    EXPECT_EQ(PausedRun::numberText(-0.0), "-0.0");
}
