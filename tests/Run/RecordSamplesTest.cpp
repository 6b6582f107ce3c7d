// The stored forms of the paused-run record and of a run's carried state, against samples written
// by an earlier build: a file written before must read the same, and one written now must be the
// same bytes.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Run/CarriedState.h"
#include "Run/PausedRun.h"
#include "support/TestData.h"

namespace talonby {
namespace {

namespace fs = std::filesystem;

std::string sampleText(const char* name) {
    std::ifstream in(test::testData() / "records" / name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every field of a carried state set, with a review row whose name is not UTF-8.
CarriedState everyField() {
    CarriedState c;
    c.sort.sorted = 7;
    c.sort.burstPromoted = 2;
    c.sort.unidentified = 3;
    c.sort.lowConfidence = 1;
    c.sort.errors = 4;
    c.sort.processed = 12;
    c.find.matched = 5;
    c.find.scanned = 9;
    c.find.lowConfidence = 6;
    c.find.errors = 8;
    c.find.processed = 11;
    c.perSpecies = {{"Eurasian Wren", 4}, {"Common Kingfisher", 3}};
    c.unidentified = 3;
    c.warnings = {"Kept one.jpg \u2014 it could not be read.", "Second warning."};
    c.elapsedSeconds = 81.25;
    c.perSpeciesCounter = {{"Eurasian Wren", 4}, {"Common Kingfisher", 6}};
    c.reviewRows = {{"IMG_0001.jpg", {{"Troglodytes troglodytes", 0.4375}, {"Prunella modularis", 0.25}}},
                    {"caf\xe9.jpg", {{"Alcedo atthis", 0.5}}},
                    {"empty.jpg", {}}};
    c.sort.perSpecies = c.perSpecies;
    c.sort.warnings = c.find.warnings = c.warnings;
    c.sort.elapsedSeconds = c.find.elapsedSeconds = c.elapsedSeconds;
    return c;
}

// Every field of a record set, with a source path that is not UTF-8.
PausedRun everyRecordField() {
    PausedRun r;
    r.pausedAt = PausedRun::TimeStamp{std::chrono::seconds{1765750000}};
    r.reason = PausedRun::Reason::userCancelled;
    r.sourcePaths = {"/src/a.jpg", "/src/caf\xe9.jpg", "/src/\u00e9t\u00e9.jpg"};
    r.destination = "/dest/Birds";
    r.mode = "find";
    r.gate = 0.5375;
    r.callLevel = "probable";
    r.assumedLocation = "28.0,-0.5";
    r.burstInheritance = "inherit";
    r.copyMode = "delete";
    r.rename = true;
    r.dateSubfolders = true;
    r.totalPhotos = 30;
    r.stoppedAtIndex = 12;
    r.sortedSoFar = 7;
    r.uncertainSoFar = 3;
    r.carried = everyField();
    r.interrupted = true;
    return r;
}

// What one step of a run changed, as the journal keeps it: the counts that are 0 and the lists
// that are empty are left out.
CarriedState oneStep() {
    CarriedState c;
    c.sort.sorted = 1;
    c.sort.processed = 1;
    c.find.processed = 1;
    c.perSpecies = {{"Eurasian Wren", 1}};
    c.perSpeciesCounter = {{"Eurasian Wren", 5}};
    c.sort.perSpecies = c.perSpecies;
    return c;
}

TEST(RecordSamples, AFullRecordReadsAndWritesByteForByte) {
    const std::string text = sampleText("resume.json");
    ASSERT_FALSE(text.empty());
    const auto read = PausedRun::fromJSON(text);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, everyRecordField());
    EXPECT_EQ(read->carried, everyField());
    EXPECT_EQ(everyRecordField().json(), text);
}

TEST(RecordSamples, CarriedStateReadsAndWritesByteForByteInFullAndCompact) {
    struct Case {
        const char* file;
        CarriedState state;
        bool compact;
    };
    for (const Case& c : {Case{"carried.json", everyField(), false}, Case{"step-compact.json", oneStep(), true},
                          Case{"empty-compact.json", CarriedState(), true}}) {
        const std::string text = sampleText(c.file);
        ASSERT_FALSE(text.empty()) << c.file;
        const std::string written =
            c.state.toJSON(c.compact).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        EXPECT_EQ(written, text) << c.file;
        const auto read = CarriedState::fromJSON(nlohmann::json::parse(text), !c.compact);
        ASSERT_TRUE(read) << c.file;
        EXPECT_EQ(*read, c.state) << c.file;
    }
}

}  // namespace
}  // namespace talonby
