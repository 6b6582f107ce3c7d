#include "Review/ReviewDecisions.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "Files/StemRegistry.h"
#include "Review/ShotMove.h"
#include "support/TempDir.h"

namespace talonby {
namespace {

using ReviewDecisions::Decision;
using ReviewDecisions::Outcome;

std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Every file below `dir`, as paths relative to it, sorted.
std::vector<std::string> filesBelow(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    for (auto it = std::filesystem::recursive_directory_iterator(dir); it != std::filesystem::recursive_directory_iterator(); ++it) {
        if (!it->is_directory() || it->is_symlink()) out.push_back(std::filesystem::relative(it->path(), dir).string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(ReviewDecisions, ParseTable) {
    struct Case {
        std::string text;
        std::vector<Decision> expected;
    };
    const std::vector<Case> cases = {
        // The text the page copies: header, quoted fields, no final line feed.
        {"filename,species\n\"a.jpg\",\"Grey Heron\"\n\"b, c.jpg\",\"Say \"\"hi\"\"\"",
         {{"a.jpg", "Grey Heron"}, {"b, c.jpg", "Say \"hi\""}}},
        {"a.jpg,Grey Heron", {{"a.jpg", "Grey Heron"}}},
        {"filename,species\r\n\"a.jpg\",\"Grey Heron\"\r\nb.jpg,Heron\r\n", {{"a.jpg", "Grey Heron"}, {"b.jpg", "Heron"}}},
        // Skipped: one field, blank lines, spaces, an empty species or name, any-case headers.
        {"lonely\n\n   \t \na.jpg,\n,Heron\na.jpg,  \n\"\",Heron\nFILENAME,x\n\"FileName\",species\nb.jpg,Heron",
         {{"b.jpg", "Heron"}}},
        // Only an unquoted field is trimmed; blanks around a quoted one are not part of it.
        // ... and keeps its blanks aside for a photograph whose name has them.
        {"  a.jpg ,\t Grey Heron  ,extra,fields", {{"a.jpg", "Grey Heron", "  a.jpg "}}},
        {" 'x.jpg\t,Heron\n\t''=y.jpg,Heron", {{"'x.jpg", "Heron", " 'x.jpg\t"}, {"'=y.jpg", "Heron", "\t''=y.jpg"}}},
        {"\" lead.jpg\",\"Green Heron\"", {{" lead.jpg", "Green Heron"}}},
        {"\"lead.jpg \",\" Green Heron \"", {{"lead.jpg ", " Green Heron "}}},
        {"\"\tlead.jpg\t\",Heron", {{"\tlead.jpg\t", "Heron"}}},
        {"  \" lead.jpg\"  ,\t\"Heron\"\t", {{" lead.jpg", "Heron"}}},
        // A quoted field keeps commas, line feeds and carriage returns, and a doubled quote is one.
        {"filename,species\n\"z\nIMG_0007.JPG,Heron.jpg\",\"Gull\"\n\"IMG_0007.JPG\",\"Tern\"",
         {{"z\nIMG_0007.JPG,Heron.jpg", "Gull"}, {"IMG_0007.JPG", "Tern"}}},
        {"\"a\r\nb.jpg\",Heron\r\n\"c\rd.jpg\",Heron", {{"a\r\nb.jpg", "Heron"}, {"c\rd.jpg", "Heron"}}},
        {"\"\"\"q\"\" \"\"\"\".jpg\",Heron", {{"\"q\" \"\".jpg", "Heron"}}},
        // A quote inside an unquoted field is a character of it; text after a closing quote is kept.
        {"ab\"c.jpg,d\"e", {{"ab\"c.jpg", "d\"e"}}},
        {"\"ab\"c.jpg ,Heron", {{"abc.jpg", "Heron"}}},
        // A byte-order mark before the text is dropped, with or without a header; only there.
        {"\xEF\xBB\xBF\"a.jpg\",\"Heron\"", {{"a.jpg", "Heron"}}},
        {"\xEF\xBB\xBF" "filename,species\n\"a.jpg\",\"Heron\"", {{"a.jpg", "Heron"}}},
        {"\xEF\xBB\xBF\xEF\xBB\xBF" "a.jpg,Heron", {{"\xEF\xBB\xBF" "a.jpg", "Heron"}}},
        {"a.jpg,Heron\n\xEF\xBB\xBF" "b.jpg,Heron", {{"a.jpg", "Heron"}, {"\xEF\xBB\xBF" "b.jpg", "Heron"}}},
        // Names as review.csv writes them (and the page copies them): the spreadsheets' apostrophe
        // goes before what a spreadsheet would run and before an apostrophe, and a name that is
        // not UTF-8 comes from its percent-encoding after "'%".
        {"'=1+1.jpg,Heron\n\"'\r=x.jpg\",Heron\n'\t-2.jpg,Heron", {{"=1+1.jpg", "Heron"}, {"\r=x.jpg", "Heron"}, {"\t-2.jpg", "Heron"}}},
        {"''=x.jpg,Heron\n''x.jpg,Heron\n'x.jpg,Heron\n'5.jpg,Heron\n'',Heron",
         {{"'=x.jpg", "Heron"}, {"'x.jpg", "Heron"}, {"'x.jpg", "Heron"}, {"'5.jpg", "Heron"}, {"'", "Heron"}}},
        {"'%gr%E9be.jpg,Heron\n%FF.jpg,Heron\n'%41.jpg,Heron\n'%%G1.jpg,Heron",
         {{"gr\xE9" "be.jpg", "Heron"}, {"%FF.jpg", "Heron"}, {"'%41.jpg", "Heron"}, {"'%%G1.jpg", "Heron"}}},
        // A carriage return alone ends a line too (a spreadsheet's old Mac text), outside quotes.
        {"a.jpg,Robin\rc.jpg,Gull\r\rd.jpg,Wren\r", {{"a.jpg", "Robin"}, {"c.jpg", "Gull"}, {"d.jpg", "Wren"}}},
        {"filename,species\r\"a\rb.jpg\",Robin\rc.jpg,Gull", {{"a\rb.jpg", "Robin"}, {"c.jpg", "Gull"}}},
        // Duplicates stay, in order.
        {"a.jpg,X\na.jpg,Y", {{"a.jpg", "X"}, {"a.jpg", "Y"}}},
        {"\"\xCC\x81x.jpg\",\"Heron\"", {{"\xCC\x81x.jpg", "Heron"}}},
        {"", {}},
        {"\xEF\xBB\xBF", {}},
        // A name that is not UTF-8: shown with U+FFFD, its exact bytes carried in a third field.
        {"\"gr\xEF\xBF\xBD" "be.jpg\",\"Grey Heron\",\"gr%E9be.jpg\"", {{"gr\xE9" "be.jpg", "Grey Heron"}}},
        {" gr\xEF\xBF\xBD" "be.jpg , Heron , gr%e9be.jpg ", {{"gr\xE9" "be.jpg", "Heron"}}},
        // A third field that does not carry the first one's name is ignored: it decodes to UTF-8,
        // is shown otherwise, is not percent-encoding, or is some other column.
        {"a\xC3\xA9.jpg,Heron,a%C3%A9.jpg", {{"a\xC3\xA9.jpg", "Heron"}}},
        {"gr\xEF\xBF\xBD" "be.jpg,Heron,other%E9.jpg", {{"gr\xEF\xBF\xBD" "be.jpg", "Heron"}}},
        {"gr\xEF\xBF\xBD" "be.jpg,Heron,gr%E9be.jpg%", {{"gr\xEF\xBF\xBD" "be.jpg", "Heron"}}},
        {"gr\xEF\xBF\xBD" "be.jpg,Heron,gr%G9be.jpg", {{"gr\xEF\xBF\xBD" "be.jpg", "Heron"}}},
        {"a.jpg,Heron,0.4120", {{"a.jpg", "Heron"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReviewDecisions::parse(c.text), c.expected) << c.text;
        EXPECT_FALSE(ReviewDecisions::parseText(c.text).quoteLeftOpen) << c.text;
    }
}

// A quote never closed runs to the end of the text: the record it opened gives no decision (its
// fields would run lines together), the decisions before it stand, and the text says so.
TEST(ReviewDecisions, AQuoteLeftOpenIsReported) {
    using Parsed = ReviewDecisions::Parsed;
    EXPECT_EQ(ReviewDecisions::parseText("a.jpg,Robin\nb.jpg,\"Gull\nc.jpg,Wren\n"),
              (Parsed{{{"a.jpg", "Robin"}}, true}));
    EXPECT_EQ(ReviewDecisions::parseText("\"a.jpg,Robin\nb.jpg,Gull"), (Parsed{{}, true}));
    EXPECT_EQ(ReviewDecisions::parseText("a.jpg,Robin\nb.jpg,\"Gull\"\"\n"), (Parsed{{{"a.jpg", "Robin"}}, true}));
    EXPECT_EQ(ReviewDecisions::parseText("a.jpg,Robin\nb.jpg,\"Gull\"\"\""), (Parsed{{{"a.jpg", "Robin"}, {"b.jpg", "Gull\""}}, false}));
}

TEST(ReviewDecisions, ReadCSVKeepsEmptyFieldsAndRecords) {
    using R = std::vector<std::vector<std::string>>;
    EXPECT_EQ(ReviewDecisions::readCSV(""), R{});
    EXPECT_EQ(ReviewDecisions::readCSV("a,"), (R{{"a", ""}}));
    EXPECT_EQ(ReviewDecisions::readCSV("a\n\nb\n"), (R{{"a"}, {""}, {"b"}}));
    EXPECT_EQ(ReviewDecisions::readCSV("\"a\"\"\",b"), (R{{"a\"", "b"}}));
    bool open = false;
    EXPECT_EQ(ReviewDecisions::readCSV("\"unclosed,b\nc", &open), (R{{"unclosed,b\nc"}}));
    EXPECT_TRUE(open);
    EXPECT_EQ(ReviewDecisions::readCSV("a\rb\r\nc\n\rd", &open), (R{{"a"}, {"b"}, {"c"}, {""}, {"d"}}));
    EXPECT_FALSE(open);
    EXPECT_EQ(ReviewDecisions::readCSV(",\"\","), (R{{"", "", ""}}));
}

// Every name and species the page can copy comes back exactly: the page's own quoting (each
// field quoted, inner quotes doubled, lines joined by line feeds) read back.
TEST(ReviewDecisions, WhatThePageCopiesComesBackExactly) {
    const std::vector<Decision> decided = {
        {" lead.jpg", "Green Heron"},   {"\tlead.jpg", "Heron"},          {"lead.jpg ", "Heron"},
        {"z\nIMG_0007.JPG,Heron.jpg", "Gull"}, {"a\r\n\"b\".jpg", "Say \"hi\", then"},
        {"\xEF\xBB\xBF" "bom.jpg", "Heron"},   {"filename.jpg", "Heron"},
    };
    const auto q = [](const std::string& s) {
        std::string out = "\"";
        for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
        return out + "\"";
    };
    std::string text = "filename,species";
    for (const auto& d : decided) text += "\n" + q(d.fileName) + "," + q(d.species);
    EXPECT_EQ(ReviewDecisions::parse(text), decided);
    // Without the header the first line's name keeps its own U+FEFF only behind the dropped one.
    EXPECT_EQ(ReviewDecisions::parse("\xEF\xBB\xBF" + q(decided[5].fileName) + ",x"),
              (std::vector<Decision>{{"\xEF\xBB\xBF" "bom.jpg", "x"}}));
}

class ReviewDecisionsApply : public ::testing::Test {
protected:
    test::TempDir dir;
    std::filesystem::path dest = dir.path();
    std::filesystem::path uncertain = dest / "_Uncertain";
    void put(const std::string& relative, const std::string& contents = "x") { dir.write(relative, contents); }
};

TEST_F(ReviewDecisionsApply, MovesPhotographWithPartnersAndSidecars) {
    put("_Uncertain/IMG_1.JPG", "jpeg");
    put("_Uncertain/IMG_1.CR3", "raw");
    put("_Uncertain/IMG_1.xmp", "stem sidecar");       // shared stem: travels with the partner
    put("_Uncertain/IMG_1.JPG.xmp", "whole sidecar");  // the photograph's own
    put("_Uncertain/IMG_2.jpg", "second");
    put("_Uncertain/IMG_2.xmp", "second sidecar");
    put("Grey Heron/IMG_2.jpg", "filed earlier");
    put("_Uncertain/review.csv");
    put("_Uncertain/review.html");

    const Outcome outcome = ReviewDecisions::apply(
        {{"IMG_1.JPG", "Koklass Pheasant"}, {"IMG_1.CR3", "Koklass Pheasant"}, {"some/folder/IMG_2.jpg", "Grey/Heron"},
         {"IMG_2.jpg", "Grey Heron"}, {"never.jpg", "Grey Heron"}},
        dest);
    EXPECT_EQ(outcome.moved, 2);
    EXPECT_EQ(outcome.notFound, (std::vector<std::string>{"IMG_1.CR3", "IMG_2.jpg", "never.jpg"}));
    EXPECT_TRUE(outcome.failed.empty());
    EXPECT_EQ(outcome.folders, (std::set<std::string>{"Grey Heron", "Koklass Pheasant"}));
    EXPECT_EQ(filesBelow(dest), (std::vector<std::string>{
                                    "Grey Heron/IMG_2.jpg",
                                    "Grey Heron/IMG_2_1.jpg",
                                    "Grey Heron/IMG_2_1.xmp",
                                    "Koklass Pheasant/IMG_1.CR3",
                                    "Koklass Pheasant/IMG_1.JPG",
                                    "Koklass Pheasant/IMG_1.JPG.xmp",
                                    "Koklass Pheasant/IMG_1.xmp",
                                    "_Uncertain/review.csv",
                                    "_Uncertain/review.html",
                                }));
    EXPECT_EQ(readAll(dest / "Grey Heron/IMG_2.jpg"), "filed earlier");
    EXPECT_EQ(readAll(dest / "Grey Heron/IMG_2_1.jpg"), "second");
    EXPECT_EQ(readAll(dest / "Koklass Pheasant/IMG_1.xmp"), "stem sidecar");
}

// Only regular photograph files directly in _Uncertain move, only into real folders directly in
// the destination.
TEST_F(ReviewDecisionsApply, RefusesWhatIsNotAnUncertainPhotograph) {
    put("_Uncertain/a.jpg");
    put("_Uncertain/review.csv", "csv");
    put("_Uncertain/review.html", "html");
    put("_Uncertain/IMG_9.xmp", "sidecar alone");
    put("_Uncertain/2026-01-01/dayfile.jpg");
    std::filesystem::create_directories(uncertain / "folder.jpg");
    put("outside/secret.jpg", "secret");
    std::filesystem::create_symlink(dest / "outside/secret.jpg", uncertain / "link.jpg");
    std::filesystem::create_directories(dest / "elsewhere");
    std::filesystem::create_directory_symlink(dest / "elsewhere", dest / "Linked Heron");
    put("Plain File", "not a folder");

    const std::vector<Decision> decisions = {
        {"..", "Grey Heron"},          {"_Uncertain/..", "Grey Heron"}, {"a/", "Grey Heron"},
        {".", "Grey Heron"},           {"a.jpg", "..."},                {"a.jpg", "//"},
        {"review.csv", "Grey Heron"},  {"review.html", "Grey Heron"},   {"IMG_9.xmp", "Grey Heron"},
        {"2026-01-01", "Grey Heron"},  {"folder.jpg", "Grey Heron"},    {"link.jpg", "Grey Heron"},
        {"a.jpg", "Linked Heron"},     {"a.jpg", "Plain File"},         {"../outside/secret.jpg", "Grey Heron"},
    };
    const std::vector<std::string> before = filesBelow(dest);
    const Outcome outcome = ReviewDecisions::apply(decisions, dest);
    EXPECT_EQ(outcome.moved, 0);
    EXPECT_EQ(outcome.notFound, std::vector<std::string>{"secret.jpg"});
    EXPECT_EQ(outcome.failed, (std::vector<std::string>{"..", "_Uncertain/..", "a/", ".", "a.jpg", "a.jpg", "review.csv",
                                                        "review.html", "IMG_9.xmp", "2026-01-01", "folder.jpg",
                                                        "link.jpg", "a.jpg", "a.jpg"}));
    EXPECT_TRUE(outcome.folders.empty());
    EXPECT_EQ(filesBelow(dest), before);
    EXPECT_FALSE(std::filesystem::exists(dest / "Grey Heron"));
}

// The review page's previews never file as photographs, and go with the photographs they show,
// whichever file of a shot the decision names.
TEST_F(ReviewDecisionsApply, PreviewsGoWithTheirPhotographs) {
    put("_Uncertain/IMG_2.CR2", "raw alone");
    put("_Uncertain/.previews/IMG_2.CR2.jpg", "its preview");
    put("_Uncertain/IMG_3.HEIC", "undecided");
    put("_Uncertain/.previews/IMG_3.HEIC.jpg", "its preview");
    put("_Uncertain/IMG_4.CR3", "raw leader");
    put("_Uncertain/IMG_4.HEIC", "its partner");
    put("_Uncertain/.previews/IMG_4.CR3.jpg", "the shot's preview, named after its leader");

    const Outcome outcome = ReviewDecisions::apply(
        {{"IMG_2.CR2", "Grey Heron"}, {"IMG_4.HEIC", "Grey Heron"}, {".previews/IMG_3.HEIC.jpg", "Grey Heron"},
         {"IMG_3.HEIC.jpg", "Grey Heron"}},
        dest);
    EXPECT_EQ(outcome.moved, 2);
    EXPECT_EQ(outcome.notFound, (std::vector<std::string>{"IMG_3.HEIC.jpg", "IMG_3.HEIC.jpg"}));
    EXPECT_EQ(filesBelow(dest), (std::vector<std::string>{"Grey Heron/IMG_2.CR2", "Grey Heron/IMG_4.CR3",
                                                          "Grey Heron/IMG_4.HEIC", "_Uncertain/.previews/IMG_3.HEIC.jpg",
                                                          "_Uncertain/IMG_3.HEIC"}));
    EXPECT_EQ(ReviewDecisions::apply({{"IMG_3.HEIC", "Grey Heron"}}, dest).moved, 1);
    EXPECT_FALSE(std::filesystem::exists(uncertain / ".previews"));
}

// Each decision files the photograph of exactly its name; each look-alike beside it stays. The
// decisions come as the page copies them, through parse.
TEST_F(ReviewDecisionsApply, EachDecisionFilesExactlyThePhotographItNames) {
    const std::vector<std::string> lookAlikes = {
        "lead.jpg", "\tlead.jpg", "IMG_0007.JPG", "bom.jpg", "=1.jpg", "5.jpg",
    };
    for (const auto& name : lookAlikes) put("_Uncertain/" + name, "look-alike " + name);
    const std::vector<std::string> named = {
        " lead.jpg", "z\nIMG_0007.JPG,Heron.jpg", "\xEF\xBB\xBF" "bom.jpg", "a\r\n\"b\".jpg", "'=1.jpg", "'@3.jpg",
        "+6.jpg", "\t7.jpg",
    };
    for (const auto& name : named) put("_Uncertain/" + name, "named " + name);
    const std::string text =
        "\xEF\xBB\xBF\"\xEF\xBB\xBF" "bom.jpg\",\"Heron\"\n"
        "\" lead.jpg\",\"Green Heron\"\n"
        "\"z\nIMG_0007.JPG,Heron.jpg\",\"Gull\"\n"
        "\"a\r\n\"\"b\"\".jpg\",\"Heron\"\n"
        "''=1.jpg,Heron\n"  // '=1.jpg as review.csv writes it, beside =1.jpg
        "''@3.jpg,Heron\n"
        "'+6.jpg,Heron\n"
        "\"'\t7.jpg\",Heron\n"
        "'5.jpg,Heron\n";   // an apostrophe before a digit is part of the name
    const Outcome outcome = ReviewDecisions::apply(ReviewDecisions::parse(text), dest);
    EXPECT_EQ(outcome.filed, (std::vector<ReviewDecisions::Filed>{
                                 {"\xEF\xBB\xBF" "bom.jpg", "Heron", "\xEF\xBB\xBF" "bom.jpg"},
                                 {" lead.jpg", "Green Heron", " lead.jpg"},
                                 {"z\nIMG_0007.JPG,Heron.jpg", "Gull", "z\nIMG_0007.JPG,Heron.jpg"},
                                 {"a\r\n\"b\".jpg", "Heron", "a\r\n\"b\".jpg"},
                                 {"'=1.jpg", "Heron", "'=1.jpg"},
                                 {"'@3.jpg", "Heron", "'@3.jpg"},
                                 {"+6.jpg", "Heron", "+6.jpg"},
                                 {"\t7.jpg", "Heron", "\t7.jpg"},
                             }));
    EXPECT_EQ(outcome.moved, 8);
    EXPECT_EQ(outcome.notFound, std::vector<std::string>{"'5.jpg"});
    EXPECT_TRUE(outcome.failed.empty());
    EXPECT_TRUE(outcome.refused.empty());
    for (const auto& f : outcome.filed) EXPECT_EQ(readAll(dest / f.folder / f.filedName), "named " + f.name) << f.name;
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(uncertain)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected = lookAlikes;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    for (const auto& name : lookAlikes) EXPECT_EQ(readAll(uncertain / name), "look-alike " + name) << name;
}

// A spreadsheet saves review.csv with a field quoted only where it holds a comma, a quote or a
// line end, so a name with blanks around it comes back bare. A bare name names the photograph of
// exactly that name where _Uncertain holds one, and only otherwise the one without its blanks,
// where no other line names that one and review.csv lists no photograph under the name with its
// blanks; a quoted name stays as written, and no two decisions file the same photograph.
TEST_F(ReviewDecisionsApply, ABareNameFilesThePhotographOfExactlyThatNameFirst) {
    for (const std::string name : {" a.jpg", "a.jpg", "  a.jpg", "b.jpg", "c.jpg", "d.jpg", " e.jpg", "e.jpg",
                                   "f.jpg", "g.jpg"})
        put("_Uncertain/" + name, "bird " + name);
    // " f.jpg" was filed by an earlier paste; its row stays.
    put("_Uncertain/review.csv", "filename,guess1\n\" f.jpg\",Heron\nf.jpg,Heron\ng.jpg,Heron\n");
    struct Row {
        std::string line;       // as a spreadsheet writes it
        std::string photograph; // what it files, or "" when it finds nothing
    };
    const std::vector<Row> rows = {
        {" a.jpg,Robin", " a.jpg"},
        {"a.jpg,Gull", "a.jpg"},
        {"  a.jpg,Wren", "  a.jpg"},
        {" b.jpg ,Heron", ""},          // no twin, but a line below names b.jpg
        {"b.jpg,Heron", "b.jpg"},
        {" c.jpg ,Heron", "c.jpg"},     // no twin: typed with blanks, files c.jpg
        {" f.jpg,Heron", ""},           // f.jpg's row in review.csv is another photograph's
        {" g.jpg,Heron", "g.jpg"},      // review.csv lists g.jpg alone
        {"\" d.jpg\",Tern", ""},        // quoted: exactly " d.jpg", which is not there
        {"\" e.jpg\",Tern", " e.jpg"},
        {" e.jpg,Tern", ""},            // filed by the row before; not taken for e.jpg
        {"d.jpg,Tern", "d.jpg"},
    };
    std::string text = "filename,species\n";
    for (const auto& r : rows) text += r.line + "\n";
    const Outcome outcome = ReviewDecisions::apply(ReviewDecisions::parse(text), dest);
    std::vector<std::string> filed, expectedFiled;
    for (const auto& f : outcome.filed) filed.push_back(f.name);
    for (const auto& r : rows)
        if (!r.photograph.empty()) expectedFiled.push_back(r.photograph);
    EXPECT_EQ(filed, expectedFiled);
    EXPECT_EQ(outcome.notFound, (std::vector<std::string>{" b.jpg ", " f.jpg", " d.jpg", " e.jpg"}));
    for (const auto& f : outcome.filed) {
        EXPECT_EQ(f.filedName, f.name);
        EXPECT_EQ(readAll(dest / f.folder / f.filedName), "bird " + f.name) << f.name;
    }
    EXPECT_EQ(filesBelow(uncertain), (std::vector<std::string>{"e.jpg", "f.jpg", "review.csv"}));
}

// A species that names one of the application's own folders, or a hidden one, files nothing: the
// photograph stays where it is, under its name, and the decision is counted as refused.
TEST_F(ReviewDecisionsApply, OwnAndHiddenFoldersAreRefusedAsSpecies) {
    put("_Uncertain/a.jpg", "a");
    put("_Uncertain/b.jpg", "b");
    put("_Paused/record.json", "{}");
    const std::vector<Decision> decisions = {
        {"a.jpg", "_Paused"},  {"a.jpg", "_Uncertain"}, {"a.jpg", " _uncertain\t"}, {"a.jpg", "_PAUSED"},
        {"a.jpg", ".hidden"},  {"a.jpg", " .previews"}, {"a.jpg", "/.x"},           {"missing.jpg", "_Paused"},
        {"b.jpg", "_Paused birds"},
    };
    const Outcome outcome = ReviewDecisions::apply(decisions, dest);
    EXPECT_EQ(outcome.refused, (std::vector<std::string>{"a.jpg", "a.jpg", "a.jpg", "a.jpg", "a.jpg", "a.jpg", "a.jpg",
                                                         "missing.jpg"}));
    EXPECT_EQ(outcome.moved, 1);
    EXPECT_TRUE(outcome.notFound.empty());
    EXPECT_TRUE(outcome.failed.empty());
    EXPECT_EQ(filesBelow(dest),
              (std::vector<std::string>{"_Paused birds/b.jpg", "_Paused/record.json", "_Uncertain/a.jpg"}));
}

// A shot takes one stem in its species folder for all its files: its own where no file there is
// named by it (with or without more after a dot, in any case), else the first free stem_N; its
// sidecars follow the new names.
TEST_F(ReviewDecisionsApply, AShotTakesOneFreeStemForAllItsFiles) {
    struct Case {
        std::vector<std::string> alreadyFiled;  // in the species folder before
        std::vector<std::string> expected;      // the shot's files there after, sorted
    };
    const std::vector<Case> cases = {
        {{}, {"IMG_0002.CR2", "IMG_0002.JPG", "IMG_0002.JPG.xmp", "IMG_0002.xmp"}},
        {{"IMG_0002.CR2"}, {"IMG_0002_1.CR2", "IMG_0002_1.JPG", "IMG_0002_1.JPG.xmp", "IMG_0002_1.xmp"}},
        {{"img_0002.XMP"}, {"IMG_0002_1.CR2", "IMG_0002_1.JPG", "IMG_0002_1.JPG.xmp", "IMG_0002_1.xmp"}},
        {{"IMG_0002"}, {"IMG_0002_1.CR2", "IMG_0002_1.JPG", "IMG_0002_1.JPG.xmp", "IMG_0002_1.xmp"}},
        {{"IMG_0002.JPG", "IMG_0002_1.mov.xmp"}, {"IMG_0002_2.CR2", "IMG_0002_2.JPG", "IMG_0002_2.JPG.xmp", "IMG_0002_2.xmp"}},
        // Other stems that only begin alike take nothing.
        {{"IMG_00021.JPG", "IMG_0002_x.CR2", "IMG_0002 .JPG"}, {"IMG_0002.CR2", "IMG_0002.JPG", "IMG_0002.JPG.xmp", "IMG_0002.xmp"}},
    };
    for (const Case& c : cases) {
        test::TempDir here;
        here.write("_Uncertain/IMG_0002.JPG", "jpeg");
        here.write("_Uncertain/IMG_0002.CR2", "raw");
        here.write("_Uncertain/IMG_0002.xmp", "stem sidecar");
        here.write("_Uncertain/IMG_0002.JPG.xmp", "whole sidecar");
        for (const auto& name : c.alreadyFiled) here.write("Grey Heron/" + name, "filed earlier");
        const Outcome outcome = ReviewDecisions::apply({{"IMG_0002.JPG", "Grey Heron"}}, here.path());
        ASSERT_EQ(outcome.moved, 1);
        std::vector<std::string> shot;
        for (const auto& f : filesBelow(here / "Grey Heron"))
            if (std::find(c.alreadyFiled.begin(), c.alreadyFiled.end(), f) == c.alreadyFiled.end()) shot.push_back(f);
        EXPECT_EQ(shot, c.expected) << testing::PrintToString(c.alreadyFiled);
        EXPECT_EQ(outcome.filed.front().filedName, c.expected[1]);
        for (const auto& f : c.alreadyFiled) EXPECT_EQ(readAll(here / "Grey Heron" / f), "filed earlier") << f;
        EXPECT_EQ(readAll(here / "Grey Heron" / c.expected[0]), "raw");
        EXPECT_EQ(readAll(here / "Grey Heron" / c.expected[2]), "whole sidecar");
        EXPECT_FALSE(std::filesystem::exists(here / "_Uncertain"/ ".decision-filing.json"));
    }
}

// A species with a control character inside it (a tab, a line feed, an escape sequence, DEL)
// makes no folder and files nothing; the photograph stays. Blanks and line breaks around a
// species are no part of it.
TEST_F(ReviewDecisionsApply, ASpeciesWithAControlCharacterFilesNothing) {
    put("_Uncertain/a.jpg", "a");
    put("_Uncertain/b.jpg", "b");
    const std::vector<Decision> decisions = {
        {"a.jpg", "Grey\tHeron"}, {"a.jpg", "Robin\nc.jpg"}, {"a.jpg", "Robin\rc.jpg"}, {"a.jpg", "\x1B[31mRobin"},
        {"a.jpg", "Rob\x7Fin"},   {"a.jpg", std::string("Rob\0in", 6)}, {"missing.jpg", "Grey\x01Heron"},
        {"b.jpg", "\tGrey Heron\r\n"},
    };
    const Outcome outcome = ReviewDecisions::apply(decisions, dest);
    EXPECT_EQ(outcome.controlInSpecies,
              (std::vector<std::string>{"a.jpg", "a.jpg", "a.jpg", "a.jpg", "a.jpg", "a.jpg", "missing.jpg"}));
    EXPECT_EQ(outcome.moved, 1);
    EXPECT_TRUE(outcome.notFound.empty() && outcome.failed.empty() && outcome.refused.empty());
    EXPECT_EQ(filesBelow(dest), (std::vector<std::string>{"Grey Heron/b.jpg", "_Uncertain/a.jpg"}));
    // Pasted with a carriage return alone between the lines, both are filed.
    put("_Uncertain/c.jpg", "c");
    const Outcome crOnly = ReviewDecisions::apply(ReviewDecisions::parse("a.jpg,Robin\rc.jpg,Gull"), dest);
    EXPECT_EQ(crOnly.moved, 2);
    EXPECT_EQ(filesBelow(dest), (std::vector<std::string>{"Grey Heron/b.jpg", "Gull/c.jpg", "Robin/a.jpg"}));
}

// An _Uncertain that is a link to a folder elsewhere is not this destination's: nothing there is
// filed, and nothing is made.
TEST_F(ReviewDecisionsApply, AnUncertainFolderThatIsALinkFilesNothing) {
    put("elsewhere/a.jpg", "a");
    put("elsewhere/a.CR2", "raw");
    std::filesystem::create_directory_symlink(dest / "elsewhere", uncertain);
    const Outcome outcome = ReviewDecisions::apply({{"a.jpg", "Grey Heron"}, {"x/b.jpg", "Grey Heron"}}, dest);
    EXPECT_EQ(outcome.failed, (std::vector<std::string>{"a.jpg", "b.jpg"}));
    EXPECT_EQ(outcome.moved, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(uncertain));
    EXPECT_EQ(filesBelow(dest), (std::vector<std::string>{"elsewhere", "elsewhere/a.CR2", "elsewhere/a.jpg"}));
}

// A filing whose process died after any of a shot's moves left the shot's record: the same
// decisions again finish that shot whole (its photograph, already filed, is not found), and so
// does a look at the destination (finishInterrupted), without a decision. The shot is killed
// after each of its moves in turn, as the record and the moves stand then.
TEST_F(ReviewDecisionsApply, AShotLeftHalfFiledIsFinishedWhole) {
    const std::vector<std::string> shot = {"IMG_0002.JPG", "IMG_0002.CR2", "IMG_0002.xmp", "IMG_0002.JPG.xmp"};
    const std::vector<std::string> expected = {"Grey Heron/IMG_0002.CR2", "Grey Heron/IMG_0002_1.CR2",
                                               "Grey Heron/IMG_0002_1.JPG", "Grey Heron/IMG_0002_1.JPG.xmp",
                                               "Grey Heron/IMG_0002_1.xmp", "_Uncertain/other.jpg"};
    for (bool sameDecisions : {true, false}) {
        for (std::size_t movedBefore = 0; movedBefore <= shot.size(); ++movedBefore) {
            SCOPED_TRACE(std::to_string(movedBefore) + (sameDecisions ? " moved, then the same decisions" : " moved, then a look"));
            test::TempDir here;
            for (const auto& name : shot) here.write("_Uncertain/" + name, name);
            here.write("_Uncertain/other.jpg", "another shot");
            here.write("Grey Heron/IMG_0002.CR2", "filed earlier");
            const auto u = here / "_Uncertain";
            std::vector<std::string> listing;
            for (const auto& e : std::filesystem::directory_iterator(u)) listing.push_back(e.path().filename().string());
            StemRegistry stems;
            const ShotMove::Plan plan = ShotMove::plan(u, listing, "IMG_0002.JPG", "Grey Heron", here / "Grey Heron", stems);
            ASSERT_EQ(plan.moves.size(), shot.size());
            // The state a death after `movedBefore` moves leaves.
            here.write("_Uncertain/.decision-filing.json", ShotMove::recordText(plan));
            for (std::size_t i = 0; i < movedBefore; ++i)
                std::filesystem::rename(u / plan.moves[i].from, here / "Grey Heron" / plan.moves[i].to);

            if (sameDecisions) {
                // The record is finished first, and its decision told it filed the shot; another
                // decision for it (another species) finds it no longer in _Uncertain.
                const Outcome outcome = ReviewDecisions::apply(
                    {{"IMG_0002.JPG", "Heron"}, {"IMG_0002.JPG", "Grey Heron"}, {"IMG_0002.JPG", "Grey Heron"}},
                    here.path());
                EXPECT_EQ(outcome.filed,
                          (std::vector<ReviewDecisions::Filed>{{"IMG_0002.JPG", "Grey Heron", "IMG_0002_1.JPG"}}));
                EXPECT_EQ(outcome.moved, 1);
                EXPECT_EQ(outcome.notFound, (std::vector<std::string>{"IMG_0002.JPG", "IMG_0002.JPG"}));
            } else {
                ReviewDecisions::finishInterrupted(here.path());
            }
            EXPECT_EQ(filesBelow(here.path()), expected);
            EXPECT_EQ(readAll(here / "Grey Heron/IMG_0002_1.xmp"), "IMG_0002.xmp");
            EXPECT_EQ(readAll(here / "Grey Heron/IMG_0002.CR2"), "filed earlier");
        }
    }
}

// The record moves only the files it names, as they were: a file put under a recorded name
// since stays, and a record that is not whole (or names a folder part) moves nothing and goes.
TEST_F(ReviewDecisionsApply, ARecordMovesOnlyTheFilesItNames) {
    put("_Uncertain/IMG_1.JPG", "the shot's photograph");
    put("_Uncertain/IMG_1.CR2", "its partner");
    std::vector<std::string> listing = {"IMG_1.JPG", "IMG_1.CR2"};
    StemRegistry stems;
    const ShotMove::Plan plan = ShotMove::plan(uncertain, listing, "IMG_1.JPG", "Heron", dest / "Heron", stems);
    put("_Uncertain/.decision-filing.json", ShotMove::recordText(plan));
    std::filesystem::remove(uncertain / "IMG_1.CR2");
    put("_Uncertain/IMG_1.CR2", "another file under the partner's name");
    ReviewDecisions::finishInterrupted(dest);
    EXPECT_EQ(filesBelow(dest), (std::vector<std::string>{"Heron/IMG_1.JPG", "_Uncertain/IMG_1.CR2"}));

    for (const std::string& record : {ShotMove::recordText(plan).substr(0, 40),
                                     std::string(R"({"folder":"../x","moves":[]})"),
                                     std::string(R"({"folder":"Heron","moves":[{"from":"../a.jpg","to":"a.jpg","inode":1}]})")}) {
        put("_Uncertain/.decision-filing.json", record);
        ReviewDecisions::finishInterrupted(dest);
        EXPECT_EQ(filesBelow(dest), (std::vector<std::string>{"Heron/IMG_1.JPG", "_Uncertain/IMG_1.CR2"})) << record;
    }
}

// Asked to stop, filing ends after the shot in hand: the decisions after it are left.
TEST_F(ReviewDecisionsApply, AskedToStopFilingTakesNoFurtherShot) {
    put("_Uncertain/a.jpg");
    std::atomic<bool> stop{true};
    EXPECT_EQ(ReviewDecisions::apply({{"a.jpg", "Grey Heron"}}, dest, &stop), Outcome{});
    EXPECT_EQ(filesBelow(dest), std::vector<std::string>{"_Uncertain/a.jpg"});
}

TEST_F(ReviewDecisionsApply, NoDecisionsChangeNothing) {
    put("_Uncertain/a.jpg");
    EXPECT_EQ(ReviewDecisions::apply({}, dest), Outcome{});
    EXPECT_EQ(filesBelow(dest), std::vector<std::string>{"_Uncertain/a.jpg"});
}

TEST_F(ReviewDecisionsApply, MissingUncertainFolderFindsNothing) {
    const Outcome outcome = ReviewDecisions::apply({{"a.jpg", "Grey Heron"}}, dest);
    EXPECT_EQ(outcome.notFound, std::vector<std::string>{"a.jpg"});
    EXPECT_FALSE(std::filesystem::exists(dest / "Grey Heron"));
}

TEST_F(ReviewDecisionsApply, SpeciesFolderThatCannotBeCreatedFailsTheDecision) {
    put("_Uncertain/a.jpg");
    put("_Uncertain/b.jpg");
    const Outcome outcome = ReviewDecisions::apply(
        {{"a.jpg", std::string(300, 'x')}, {"b.jpg", "Grey Heron"}}, dest);
    EXPECT_EQ(outcome.failed, std::vector<std::string>{"a.jpg"});
    EXPECT_EQ(outcome.moved, 1);
    EXPECT_TRUE(std::filesystem::exists(uncertain / "a.jpg"));
}

}  // namespace
}  // namespace talonby
