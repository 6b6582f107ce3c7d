#include "Review/ReviewDecisions.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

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
        {"lonely\n\n   \t \na.jpg,\n,Heron\na.jpg,  \nFILENAME,x\nFileName,species\nb.jpg,Heron",
         {{"b.jpg", "Heron"}}},
        {"  a.jpg ,\t Grey Heron  ,extra,fields", {{"a.jpg", "Grey Heron"}}},
        // Quotes may open inside a field.
        {"ab\"c,d\"e,f", {{"abc,de", "f"}}},
        // Duplicates stay, in order.
        {"a.jpg,X\na.jpg,Y", {{"a.jpg", "X"}, {"a.jpg", "Y"}}},
        {"\"\xCC\x81x.jpg\",\"Heron\"", {{"\xCC\x81x.jpg", "Heron"}}},
        {"", {}},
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
    for (const auto& c : cases) EXPECT_EQ(ReviewDecisions::parse(c.text), c.expected) << c.text;
}

TEST(ReviewDecisions, SplitCSVKeepsEmptyFields) {
    using V = std::vector<std::string>;
    EXPECT_EQ(ReviewDecisions::splitCSV(""), V{""});
    EXPECT_EQ(ReviewDecisions::splitCSV("a,"), (V{"a", ""}));
    EXPECT_EQ(ReviewDecisions::splitCSV("\"a\"\"\",b"), (V{"a\"", "b"}));
    EXPECT_EQ(ReviewDecisions::splitCSV("\"unclosed,b"), V{"unclosed,b"});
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
