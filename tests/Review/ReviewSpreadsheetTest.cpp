#include "Review/ReviewSpreadsheet.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Review/ReviewDecisions.h"
#include "support/TempDir.h"

namespace talonby {
namespace {

using Candidate = IdentifiedSpecies::Candidate;

IdentifiedSpecies identified(std::vector<Candidate> topK) {
    IdentifiedSpecies s;
    if (!topK.empty()) s.top = topK.front();
    s.topK = std::move(topK);
    return s;
}

std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(ReviewSpreadsheet, FirstLineCreatesFolderAndFileWithHeader) {
    test::TempDir dir;
    ReviewSpreadsheet sheet;
    ASSERT_TRUE(sheet.append(dir.path(), "IMG_0001.JPG",
                             identified({{"Ardea_cinerea", 0.41204}, {"Ardea_purpurea", 0.2},
                                         {"some odd-bird", 0.09}})));
    EXPECT_TRUE(sheet.isOpen());
    sheet.close();
    EXPECT_FALSE(sheet.isOpen());
    EXPECT_EQ(readAll(dir / "_Uncertain/review.csv"),
              "filename,guess1,conf1,guess2,conf2,guess3,conf3\n"
              "IMG_0001.JPG,Grey Heron,0.4120,Purple Heron,0.2000,Some Odd-Bird,0.0900\n");
}

TEST(ReviewSpreadsheet, RunsAppendToOneFileWithOneHeader) {
    test::TempDir dir;
    {
        ReviewSpreadsheet sheet;
        ASSERT_TRUE(sheet.append(dir.path(), "a.jpg", identified({{"Ardea_cinerea", 0.3}})));
        ASSERT_TRUE(sheet.append(dir.path(), "b.jpg", identified({{"Ardea_cinerea", 0.3}})));
        sheet.close();  // the end of a run (stopped or finished)
        ASSERT_TRUE(sheet.append(dir.path(), "c.jpg", identified({{"Ardea_cinerea", 0.3}})));
    }
    ReviewSpreadsheet second;  // a later run of another engine
    ASSERT_TRUE(second.append(dir.path(), "d.jpg", identified({})));
    second.close();
    EXPECT_EQ(readAll(dir / "_Uncertain/review.csv"),
              "filename,guess1,conf1,guess2,conf2,guess3,conf3\n"
              "a.jpg,Grey Heron,0.3000,,,,\n"
              "b.jpg,Grey Heron,0.3000,,,,\n"
              "c.jpg,Grey Heron,0.3000,,,,\n"
              "d.jpg,,,,,,\n");
}

TEST(ReviewSpreadsheet, ExistingFileIsAppendedToUnchecked) {
    test::TempDir dir;
    dir.write("_Uncertain/review.csv", "my own notes");
    ReviewSpreadsheet sheet;
    ASSERT_TRUE(sheet.append(dir.path(), "a.jpg", identified({{"Ardea_cinerea", 0.5}})));
    sheet.close();
    EXPECT_EQ(readAll(dir / "_Uncertain/review.csv"), "my own notesa.jpg,Grey Heron,0.5000,,,,\n");
}

TEST(ReviewSpreadsheet, LinesOfTable) {
    struct Case {
        std::string fileName;
        std::vector<Candidate> topK;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"heron, dusk.jpg", {{"Ardea_cinerea", 0.5}}, "\"heron, dusk.jpg\",Grey Heron,0.5000,,,,\n"},
        {"say \"hi\".jpg", {}, "\"say \"\"hi\"\".jpg\",,,,,,\n"},
        {"line\nfeed.jpg", {}, "\"line\nfeed.jpg\",,,,,,\n"},
        // A carriage return is quoted like a line feed: spreadsheet programs end a row at either.
        {"carriage\rreturn.jpg", {}, "\"carriage\rreturn.jpg\",,,,,,\n"},
        {" tab\there .jpg", {}, "\" tab\there .jpg\",,,,,,\n"},  // a leading blank: quoted
        {"two.jpg", {{"Ardea_cinerea", 0.6}, {"Ardea_purpurea", 0.25}},
         "two.jpg,Grey Heron,0.6000,Purple Heron,0.2500,,\n"},
        // Rounded to the fourth decimal, up to 1.0000 just below 1.
        {"r.jpg", {{"Ardea_cinerea", 0.99996}, {"Ardea_purpurea", 0.00004}, {"Turdus_merula", 1.0}},
         "r.jpg,Grey Heron,1.0000,Purple Heron,0.0000,Eurasian Blackbird,1.0000\n"},
        // The file is UTF-8 text: a name that is not UTF-8 is written percent-encoded after "'%",
        // which gives its bytes back; the columns stay.
        {"IMG_\xE9t\xE9.jpg", {{"Ardea_cinerea", 0.5}}, "'%IMG_%E9t%E9.jpg,Grey Heron,0.5000,,,,\n"},
        {"caf\xC3\xA9, \xFF.jpg", {}, "'%caf%C3%A9%2C%20%FF.jpg,,,,,,\n"},
        // Only the first three candidates are written.
        {"four.jpg",
         {{"Ardea_cinerea", 0.4}, {"Ardea_purpurea", 0.3}, {"Turdus_merula", 0.2}, {"Passer_domesticus", 0.1}},
         "four.jpg,Grey Heron,0.4000,Purple Heron,0.3000,Eurasian Blackbird,0.2000\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReviewSpreadsheet::line(c.fileName, identified(c.topK)), c.expected) << c.fileName;
    }
}

// A spreadsheet program runs a cell that begins with "=", "+", "-" or "@" as a formula (and strips
// a leading tab or carriage return before it looks): such a text field is written with a leading
// apostrophe, and so is one that begins with an apostrophe, then quoted by the usual rule; every
// other field is as it was.
TEST(ReviewSpreadsheet, FieldsThatWouldBeFormulasAreWrittenAsText) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"=HYPERLINK(\"http:\"\"x\"\"\",\"a113\").jpg",
         "\"'=HYPERLINK(\"\"http:\"\"\"\"x\"\"\"\"\"\",\"\"a113\"\").jpg\""},
        {"=1+1.jpg", "'=1+1.jpg"},
        {"+44 heron.jpg", "'+44 heron.jpg"},
        {"-2.jpg", "'-2.jpg"},
        {"@SUM(A1).jpg", "'@SUM(A1).jpg"},
        {"\t=1.jpg", "'\t=1.jpg"},
        {"\r=1.jpg", "\"'\r=1.jpg\""},
        {"=a,b.jpg", "\"'=a,b.jpg\""},
        {"'quoted'.jpg", "''quoted'.jpg"},
        {"'=1.jpg", "''=1.jpg"},
        // Only the first character counts.
        {"a=b.jpg", "a=b.jpg"},
        {"%FF.jpg", "%FF.jpg"},
        {"", ""},
        // A field that begins or ends with a space or a tab is quoted: a reader trims only an
        // unquoted one.
        {" =b.jpg", "\" =b.jpg\""},
        {" lead.jpg", "\" lead.jpg\""},
        {"lead.jpg\t", "\"lead.jpg\t\""},
        {"\tlead.jpg ", "\"'\tlead.jpg \""},
        {"a b.jpg", "a b.jpg"},
    };
    for (const auto& [value, written] : cases) EXPECT_EQ(ReviewSpreadsheet::escapeField(value), written) << value;
    // The file name field of a whole line, and a name that is not UTF-8.
    EXPECT_EQ(ReviewSpreadsheet::line("-\xFF.jpg", identified({{"Ardea_cinerea", 0.5}})),
              "'%-%FF.jpg,Grey Heron,0.5000,,,,\n");
}

// Every name reads back from its file name field (as a reader of the text gives the field) as
// exactly itself, so no two photographs share a field: names a spreadsheet would run, names
// with the apostrophe that guards them, names that are not UTF-8 beside names that look like
// their percent-encoding, and names that need quoting.
TEST(ReviewSpreadsheet, EachFileNameFieldNamesOnePhotograph) {
    const std::vector<std::string> names = {
        "=x.jpg", "'=x.jpg", "''=x.jpg", "'x.jpg", "x.jpg", "'", "''", "\xFF.jpg", "\xFE.jpg", "%FF.jpg",
        "'%FF.jpg", "'%%FF.jpg", "-\xFF.jpg", "'\xFF.jpg", "a, \"b\".jpg", "\r=x.jpg", "\tx.jpg", " x.jpg",
        "line\nfeed.jpg", "gr\xEF\xBF\xBD" "be.jpg",
    };
    std::set<std::string> fields;
    for (const std::string& name : names) {
        const std::string field = ReviewSpreadsheet::nameField(name);
        EXPECT_TRUE(fields.insert(field).second) << "two names share the field " << field;
        const auto records = ReviewDecisions::readCSV(field + ",Heron\n");
        ASSERT_EQ(records.size(), 1u) << field;
        EXPECT_EQ(ReviewSpreadsheet::fileNameOf(records.front().front()), name) << field;
        EXPECT_EQ(ReviewDecisions::parse(field + ",Heron"), (std::vector<ReviewDecisions::Decision>{{name, "Heron"}}))
            << field;
    }
}

// The names review.csv's rows name, as the run wrote them and as a spreadsheet saves the file
// again (every field bare but where it holds a comma, a quote or a line end, lines ending in
// CR LF, perhaps behind a byte-order mark): a name with blanks around it is listed with them.
TEST(ReviewSpreadsheet, ListedNamesAreWhatTheRowsNameHoweverTheFileWasSaved) {
    const std::vector<std::string> names = {" lead.jpg", "lead.jpg ", "\tlead.jpg", "IMG_0001.JPG", "'=x.jpg",
                                            "a, \"b\".jpg", "\xFF.jpg"};
    const std::set<std::string> written(names.begin(), names.end());
    struct Case {
        std::string label;
        std::string text;  // the file as it stands; "" for none
        std::set<std::string> listed;
    };
    std::string asWritten(ReviewSpreadsheet::header);
    asWritten += "\n";
    for (const auto& name : names) asWritten += ReviewSpreadsheet::line(name, identified({{"Ardea_cinerea", 0.3}}));
    std::set<std::string> bareListed = written;
    bareListed.insert("lead.jpg");  // the bare fields with blanks read trimmed too
    const std::vector<Case> cases = {
        {"as written", asWritten, written},
        {"saved bare",
         "\xEF\xBB\xBF" "filename,guess1,conf1,guess2,conf2,guess3,conf3\r\n"
         " lead.jpg,Grey Heron,0.3000,,,,\r\nlead.jpg ,Grey Heron,0.3000,,,,\r\n\tlead.jpg,Grey Heron,0.3000,,,,\r\n"
         "IMG_0001.JPG,Grey Heron,0.3000,,,,\r\n''=x.jpg,Grey Heron,0.3000,,,,\r\n"
         "\"a, \"\"b\"\".jpg\",Grey Heron,0.3000,,,,\r\n'%%FF.jpg,Grey Heron,0.3000,,,,\r\n\r\n",
         bareListed},
        {"no file", "", {}},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        if (!c.text.empty()) dir.write("_Uncertain/review.csv", c.text);
        EXPECT_EQ(ReviewSpreadsheet::listedNames(dir.path()), c.listed) << c.label;
    }
    // Something other than a file in its place lists nothing, without waiting on it.
    test::TempDir dir;
    std::filesystem::create_directories(dir / "_Uncertain");
    ASSERT_EQ(::mkfifo((dir / "_Uncertain/review.csv").c_str(), 0600), 0);
    EXPECT_TRUE(ReviewSpreadsheet::listedNames(dir.path()).empty());
}

TEST(ReviewSpreadsheet, FailedOpenIsReportedAndTriedAgain) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "_Uncertain/review.csv");  // not a file
    ReviewSpreadsheet sheet;
    auto failed = sheet.append(dir.path(), "a.jpg", identified({}));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, EISDIR);
    EXPECT_FALSE(sheet.isOpen());
    // The next line of the run tries to open the file again.
    std::filesystem::remove(dir / "_Uncertain/review.csv");
    ASSERT_TRUE(sheet.append(dir.path(), "b.jpg", identified({})));
    sheet.close();
    EXPECT_EQ(readAll(dir / "_Uncertain/review.csv"),
              "filename,guess1,conf1,guess2,conf2,guess3,conf3\nb.jpg,,,,,,\n");
}

TEST(ReviewSpreadsheet, UncertainFolderThatCannotBeCreatedFails) {
    test::TempDir dir;
    dir.write("_Uncertain", "a file in the way");
    ReviewSpreadsheet sheet;
    EXPECT_FALSE(sheet.append(dir.path(), "a.jpg", identified({})));
    EXPECT_FALSE(sheet.isOpen());
}

// A line that does not fit on the volume is taken back out, so the next line does not continue a
// broken row. The file-size limit stands in for a full disk (write gives EFBIG past it).
TEST(ReviewSpreadsheet, LineThatDoesNotFitLeavesNoPartOfIt) {
    test::TempDir dir;
    ReviewSpreadsheet sheet;
    ASSERT_TRUE(sheet.append(dir.path(), "a.jpg", identified({{"Ardea_cinerea", 0.5}})));
    const auto before = std::filesystem::file_size(dir / "_Uncertain/review.csv");

    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = before + 10;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto failed = sheet.append(dir.path(), "a-much-longer-name-than-ten-bytes.jpg", identified({}));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    ASSERT_FALSE(failed);
    EXPECT_EQ(std::filesystem::file_size(dir / "_Uncertain/review.csv"), before);
    ASSERT_TRUE(sheet.append(dir.path(), "b.jpg", identified({})));
    sheet.close();
    EXPECT_EQ(readAll(dir / "_Uncertain/review.csv"),
              "filename,guess1,conf1,guess2,conf2,guess3,conf3\n"
              "a.jpg,Grey Heron,0.5000,,,,\nb.jpg,,,,,,\n");
}


// A photograph's line that review.csv cannot take waits in the destination's _Paused folder: its
// name counts as taken meanwhile, and it is written once review.csv can take it, once only
// (also when a process that died had written it but not yet forgotten it).
TEST(ReviewSpreadsheet, ALineTheFileCannotTakeWaitsAndIsWrittenOnceWhenItCan) {
    test::TempDir dir;
    const auto heron = identified({{"Ardea_cinerea", 0.3}});
    const std::string a = ReviewSpreadsheet::line("a.jpg", heron), b = ReviewSpreadsheet::line(" b.jpg", heron),
                      c = ReviewSpreadsheet::line("c.jpg", heron);
    std::filesystem::create_directories(dir / "_Uncertain/review.csv");  // not a file
    for (const char* photograph : {"a.jpg", " b.jpg", "c.jpg"}) dir.write(std::string("_Uncertain/") + photograph, "copy");
    ReviewSpreadsheet sheet;
    ASSERT_FALSE(sheet.append(dir.path(), "a.jpg", heron));
    ASSERT_TRUE(ReviewSpreadsheet::keep(dir.path(), a));
    ASSERT_TRUE(ReviewSpreadsheet::keep(dir.path(), a));  // kept once
    ASSERT_TRUE(ReviewSpreadsheet::keep(dir.path(), b));
    ASSERT_TRUE(ReviewSpreadsheet::keep(dir.path(), c));
    EXPECT_EQ(ReviewSpreadsheet::keptNames(dir.path()), (std::set<std::string>{"a.jpg", " b.jpg", "c.jpg"}));
    EXPECT_FALSE(sheet.writeKept(dir.path()));
    EXPECT_EQ(ReviewSpreadsheet::keptNames(dir.path()).size(), 3u) << "nothing is forgotten before it is written";

    // c.jpg's copy was taken back: its line goes with it.
    ReviewSpreadsheet::forgetKept(dir.path(), {"c.jpg"});
    EXPECT_EQ(ReviewSpreadsheet::keptNames(dir.path()), (std::set<std::string>{"a.jpg", " b.jpg"}));

    // review.csv is a file again, and already holds a.jpg's line (written by a process that died
    // before it forgot the line).
    std::filesystem::remove(dir / "_Uncertain/review.csv");
    dir.write("_Uncertain/review.csv", std::string(ReviewSpreadsheet::header) + "\n" + a);
    dir.write("_Paused/.review-rows.json.0badf00d", "left by a process that died");
    EXPECT_EQ(ReviewSpreadsheet::takenNames(dir.path()), (std::set<std::string>{"a.jpg", " b.jpg"}));
    ASSERT_TRUE(sheet.writeKept(dir.path()));
    sheet.close();
    EXPECT_EQ(readAll(dir / "_Uncertain/review.csv"), std::string(ReviewSpreadsheet::header) + "\n" + a + b);
    EXPECT_TRUE(ReviewSpreadsheet::keptNames(dir.path()).empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "_Paused/review-rows.json"));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "_Paused"));
    EXPECT_TRUE(sheet.writeKept(dir.path())) << "nothing kept: nothing to do";
}

// The file of kept lines is read back from a destination: only a line that is exactly what the
// program writes for its photograph's row (the guard against a formula included) is ever written
// into review.csv, and a file with none goes.
TEST(ReviewSpreadsheet, OnlyWholeRowsAreTakenFromTheFileOfKeptLines) {
    const std::string row = ReviewSpreadsheet::line("a.jpg", identified({{"Ardea_cinerea", 0.3}}));
    const nlohmann::json good = row;
    struct Case {
        std::string label;
        std::string file;
        std::set<std::string> kept;
    };
    const std::vector<Case> cases = {
        {"not JSON", "{\"lines\":[", {}},
        {"no list", "{\"lines\":7}", {}},
        {"two rows in one line", nlohmann::json{{"lines", {row + row}}}.dump(), {}},
        {"six fields", nlohmann::json{{"lines", {"x.jpg,Grey Heron,0.3000,,,\n"}}}.dump(), {}},
        {"no line end", nlohmann::json{{"lines", {row.substr(0, row.size() - 1)}}}.dump(), {}},
        {"no file name", nlohmann::json{{"lines", {",Grey Heron,0.3000,,,,\n"}}}.dump(), {}},
        {"a number among rows", nlohmann::json{{"lines", {good, 3}}}.dump(), {"a.jpg"}},
        {"a shell command", nlohmann::json{{"lines", {"touch ~/made;#,a,b,c,d,e,f\n"}}}.dump(), {}},
        {"a formula for a name", nlohmann::json{{"lines", {"=HYPERLINK(\"x\"),Grey Heron,0.3000,,,,\n"}}}.dump(), {}},
        {"a formula for a guess", nlohmann::json{{"lines", {"a.jpg,@SUM(1),0.3000,,,,\n"}}}.dump(), {}},
        {"a confidence not as written", nlohmann::json{{"lines", {"a.jpg,Grey Heron,0.3,,,,\n"}}}.dump(), {}},
        {"a name with a folder", nlohmann::json{{"lines", {"../a.jpg,Grey Heron,0.3000,,,,\n"}}}.dump(), {}},
        {"a guess with no confidence", nlohmann::json{{"lines", {"a.jpg,Grey Heron,,,,,\n"}}}.dump(), {}},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        dir.write("_Uncertain/a.jpg", "copy");
        dir.write("_Paused/review-rows.json", c.file);
        EXPECT_EQ(ReviewSpreadsheet::keptNames(dir.path()), c.kept) << c.label;
        ReviewSpreadsheet sheet;
        ASSERT_TRUE(sheet.writeKept(dir.path())) << c.label;
        sheet.close();
        EXPECT_FALSE(std::filesystem::exists(dir / "_Paused/review-rows.json")) << c.label;
        if (c.kept.empty())
            EXPECT_FALSE(std::filesystem::exists(dir / "_Uncertain/review.csv")) << c.label;
        else
            EXPECT_EQ(readAll(dir / "_Uncertain/review.csv"), std::string(ReviewSpreadsheet::header) + "\n" + row)
                << c.label;
    }
    // One that cannot be read is neither written over nor removed.
    test::TempDir dir;
    std::filesystem::create_directories(dir / "_Paused/review-rows.json/inside");
    EXPECT_FALSE(ReviewSpreadsheet::keep(dir.path(), row));
    ReviewSpreadsheet sheet;
    EXPECT_FALSE(sheet.writeKept(dir.path()));
    EXPECT_TRUE(std::filesystem::exists(dir / "_Paused/review-rows.json/inside"));
}

// A waiting line is written only for a photograph in _Uncertain at that moment: one that a
// decision has moved out since (or a name that is a link there) has no row to wait for, and goes.
TEST(ReviewSpreadsheet, AWaitingLineIsWrittenOnlyForAPhotographInUncertainNow) {
    test::TempDir dir;
    const auto heron = identified({{"Ardea_cinerea", 0.3}});
    const std::string stays = ReviewSpreadsheet::line("stays.jpg", heron), moved = ReviewSpreadsheet::line("moved.jpg", heron),
                      linked = ReviewSpreadsheet::line("linked.jpg", heron);
    dir.write("_Uncertain/stays.jpg", "copy");
    dir.write("elsewhere.jpg", "not in _Uncertain");
    std::filesystem::create_symlink(dir / "elsewhere.jpg", dir / "_Uncertain/linked.jpg");
    for (const std::string& line : {stays, moved, linked}) ASSERT_TRUE(ReviewSpreadsheet::keep(dir.path(), line));
    ReviewSpreadsheet sheet;
    ASSERT_TRUE(sheet.writeKept(dir.path()));
    sheet.close();
    EXPECT_EQ(readAll(dir / "_Uncertain/review.csv"), std::string(ReviewSpreadsheet::header) + "\n" + stays);
    EXPECT_FALSE(std::filesystem::exists(dir / "_Paused/review-rows.json"));
}

// review.csv is appended to only when it is a file of the program's own: a link to a file elsewhere
// or a hard link is refused with a message naming it, and the file elsewhere stays as it was.
TEST(ReviewSpreadsheet, ALinkOrHardLinkInPlaceOfTheFileIsNeverWrittenThrough) {
    for (const bool hard : {false, true}) {
        test::TempDir dir;
        const auto elsewhere = dir.write("elsewhere/profile", "export PATH\n");
        std::filesystem::create_directories(dir / "dest/_Uncertain");
        if (hard) std::filesystem::create_hard_link(elsewhere, dir / "dest/_Uncertain/review.csv");
        else std::filesystem::create_symlink(elsewhere, dir / "dest/_Uncertain/review.csv");
        ReviewSpreadsheet sheet;
        const Status appended = sheet.append(dir / "dest", "a.jpg", identified({{"Ardea_cinerea", 0.3}}));
        ASSERT_FALSE(appended) << hard;
        EXPECT_EQ(appended.error().code, Error::appNotOwnFile);
        EXPECT_NE(appended.error().localizedDescription().find("\u201Creview.csv\u201D in \u201C_Uncertain\u201D"),
                  std::string::npos)
            << appended.error().localizedDescription();
        EXPECT_EQ(readAll(elsewhere), "export PATH\n");
    }
}

}  // namespace
}  // namespace talonby
