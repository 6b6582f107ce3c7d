/*
 * Tests the static functions that build and write the review page of uncertain photographs. They
 * cover JSON string escaping, the rows array with its "f", "x", "p", "k" and "i" keys, and the
 * check for pictures a browser shows. They also cover the whole HTML page and the writing of
 * _Uncertain/review.html. Every html call passes the fixed time kWhen, so two calls with the same
 * rows give equal text and the written file can be compared byte for byte.
 */
#include "Review/ReviewPage.h"

#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace talonby {
namespace {

using ReviewPage::Row;

std::string readAll(const std::filesystem::path& p) {
    // Opened in binary, so the text compares exactly as written, with no line-end translation.
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    // Sorted, so a comparison does not depend on directory order; hidden entries such as .previews
    // are listed too.
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A fixed instant, so every page built from it carries the same date stamp.
const auto kWhen = std::chrono::system_clock::time_point(std::chrono::seconds(1797201900));

TEST(ReviewPage, JsonStringsOfTable) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"IMG_0001.JPG", R"("IMG_0001.JPG")"},
        {"tab\tline\ncr\r", R"("tab\tline\ncr\r")"},
        {"q\"b\\", R"("q\"b\\")"},
        {"</script><b>&amp;", R"("\u003c/script\u003e\u003cb\u003e\u0026amp;")"},
        {std::string("nul\0bell\x07\x1f", 10), R"("nul\u0000bell\u0007\u001f")"},
        {"Rüppell’s ×", "\"Rüppell’s ×\""},
        {"bad\xff\xc3", "\"bad\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"", R"("")"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(ReviewPage::jsonString(in), out) << in;
}

TEST(ReviewPage, EmbeddedRows) {
    const std::vector<Row> rows = {
        {"a<b>&.jpg", {{"Ardea_cinerea", 0.41204}, {"Ardea_purpurea", 0.2}, {"Turdus_merula", 0.1},
                       {"Passer_domesticus", 0.05}}},
        {"two.jpg", {{"Ardea_cinerea", 1.0}, {"odd_label", 0.0}}},
        {"none.jpg", {}},
    };
    // The expected text shows the rules. Only the first three candidates are kept, the fourth
    // dropped. "s" is the label with underscores as spaces. "n" is a common name, or the
    // capitalised label when there is none. "c" is rounded to four decimals, so 0.41204 gives
    // 0.4120.
    EXPECT_EQ(ReviewPage::items(rows),
              R"([{"f":"a\u003cb\u003e\u0026.jpg","k":[{"n":"Grey Heron","s":"Ardea cinerea","c":0.4120},)"
              R"({"n":"Purple Heron","s":"Ardea purpurea","c":0.2000},)"
              R"({"n":"Eurasian Blackbird","s":"Turdus merula","c":0.1000}]},)"
              R"({"f":"two.jpg","k":[{"n":"Grey Heron","s":"Ardea cinerea","c":1.0000},)"
              R"({"n":"Odd_label","s":"odd label","c":0.0000}]},)"
              R"({"f":"none.jpg","k":[]}])");
    EXPECT_EQ(ReviewPage::items({}), "[]");

    // A name that is not UTF-8 is shown with U+FFFD and carried exactly, percent-encoded.
    EXPECT_EQ(ReviewPage::items({{"gr\xE9" "be 1.jpg", {}}}),
              "[{\"f\":\"gr\xEF\xBF\xBD" "be 1.jpg\",\"x\":\"gr%E9be%201.jpg\",\"k\":[]}]");
    // A row's token comes last.
    EXPECT_EQ(ReviewPage::items({{"a.jpg", {{"Ardea_cinerea", 0.5}}, "", "0123456789abcdef"}}),
              R"([{"f":"a.jpg","k":[{"n":"Grey Heron","s":"Ardea cinerea","c":0.5000}],"i":"0123456789abcdef"}])");
    // A row token is 16 lowercase hex digits, and two calls give different tokens.
    const std::string token = ReviewPage::newRowID();
    EXPECT_EQ(token.size(), 16u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(ReviewPage::newRowID(), token);
}

// A card whose copy no browser shows carries the address of what it shows instead, relative to
// the page, each byte of a name that is not plain in a URL percent-encoded.
TEST(ReviewPage, RowsWithAPictureCarryItsAddress) {
    // The first "p" is already plain in a URL and stays as is. In the second, é, the space and #
    // are percent-encoded. In the third, the byte E9 is encoded in "x" and in "p", while "f" shows
    // U+FFFD.
    EXPECT_EQ(ReviewPage::items({{"IMG_0001.CR2", {}, "IMG_0001.JPG"},
                                 {"héron #2.HEIC", {}, ".previews/héron #2.HEIC.jpg"},
                                 {"gr\xE9" "be.TIF", {}, ".previews/gr\xE9" "be.TIF.jpg"}}),
              "[{\"f\":\"IMG_0001.CR2\",\"p\":\"IMG_0001.JPG\",\"k\":[]},"
              "{\"f\":\"héron #2.HEIC\",\"p\":\".previews/h%C3%A9ron%20%232.HEIC.jpg\",\"k\":[]},"
              "{\"f\":\"gr\xEF\xBF\xBD" "be.TIF\",\"x\":\"gr%E9be.TIF\",\"p\":\".previews/gr%E9be.TIF.jpg\",\"k\":[]}]");
}

TEST(ReviewPage, WhatABrowserShows) {
    // Only the last extension counts and its case is ignored. A bare "jpg" with no dot is not a
    // picture, nor is "a.jpg.xmp".
    for (const char* name : {"a.jpg", "A.JPG", "a.jpeg", "a.png", "a.PNG", "a.webp", "a.b.Jpg"})
        EXPECT_TRUE(ReviewPage::showsInBrowser(name)) << name;
    for (const char* name : {"IMG_1.CR2", "a.dng", "a.nef", "a.HEIC", "a.heif", "a.tif", "a.TIFF", "a.mov", "jpg", "a.jpg.xmp"})
        EXPECT_FALSE(ReviewPage::showsInBrowser(name)) << name;
}

TEST(ReviewPage, HeaderValues) {
    // The threshold prints as a whole percent: 0.60 gives 60%, 0.5375 rounds to 54%, and 0.45
    // gives 45%. One row takes the singular "photograph".
    const std::string one = ReviewPage::html({{"a.jpg", {{"Ardea_cinerea", 0.3}}}}, 0.60, kWhen);
    EXPECT_NE(one.find("<p class=\"lede\">1 photograph did not reach the 60% confidence the sort needs"),
              std::string::npos);
    EXPECT_NE(one.find("decided of 1<"), std::string::npos);
    EXPECT_NE(one.find("<title>Uncertain photographs — Talonby</title>"), std::string::npos);

    const std::string two = ReviewPage::html({{"a.jpg", {}}, {"b.jpg", {}}}, 0.5375, kWhen);
    EXPECT_NE(two.find(">2 photographs did not reach the 54% confidence"), std::string::npos);
    EXPECT_NE(ReviewPage::html({{"a.jpg", {}}}, 0.45, kWhen).find("the 45% confidence"), std::string::npos);
    EXPECT_NE(two.find("the model knows 964 species"), std::string::npos);
    EXPECT_NE(two.find("id=\"open\">2<"), std::string::npos);
    EXPECT_NE(two.find("const ROWS=[{\"f\":\"a.jpg\",\"k\":[]},{\"f\":\"b.jpg\",\"k\":[]}];"),
              std::string::npos);

    std::smatch stamp;
    // Only the shape of the stamp is checked, one or two digit day and hh:mm time, not its exact
    // text.
    ASSERT_TRUE(std::regex_search(two, stamp, std::regex("Written by Talonby on ([^.<]*)\\.")));
    EXPECT_TRUE(std::regex_match(stamp[1].str(), std::regex("\\d{1,2} \\S+ 2026, \\d\\d:\\d\\d")))
        << stamp[1].str();
}

// Names and labels reach the page only as escaped JSON: no markup from them, no end of script.
TEST(ReviewPage, HostileNamesStayInsideTheData) {
    const std::vector<Row> rows = {{"</script><script>alert(1)</script>.jpg", {{"<img src=x onerror=alert(1)>", 0.2}}}};
    const std::string page = ReviewPage::html(rows, 0.5, kWhen);
    EXPECT_EQ(page.find("alert(1)</script>"), std::string::npos);
    EXPECT_EQ(page.find("<img src=x"), std::string::npos);
    // One script element: the page's own.
    std::size_t scripts = 0;
    // Starting each search one past the last match counts every "<script" once.
    for (std::size_t at = page.find("<script"); at != std::string::npos; at = page.find("<script", at + 1)) ++scripts;
    EXPECT_EQ(scripts, 1u);
}

TEST(ReviewPage, WriteReplacesThePageWhole) {
    test::TempDir dir;
    ASSERT_TRUE(ReviewPage::write(dir.path(), {{"a.jpg", {}}}, 0.5, kWhen));
    const std::string first = readAll(dir / "_Uncertain/review.html");
    // The file holds exactly what html returns for the same arguments.
    EXPECT_EQ(first, ReviewPage::html({{"a.jpg", {}}}, 0.5, kWhen));
    ASSERT_TRUE(ReviewPage::write(dir.path(), {{"b.jpg", {}}}, 0.5, kWhen));
    EXPECT_EQ(readAll(dir / "_Uncertain/review.html"), ReviewPage::html({{"b.jpg", {}}}, 0.5, kWhen));
    // A single name left in the folder means the second write left no temporary file beside the
    // page.
    EXPECT_EQ(namesIn(dir / "_Uncertain"), std::vector<std::string>{"review.html"});
}

// Writing the page clears away previews whose copies have left _Uncertain.
TEST(ReviewPage, WriteLeavesOnlyThePreviewsOfCopiesStillThere) {
    test::TempDir dir;
    dir.write("_Uncertain/b.CR2", "raw");
    dir.write("_Uncertain/.previews/b.CR2.jpg", "preview");
    dir.write("_Uncertain/.previews/gone.CR2.jpg", "preview of a copy filed by hand");
    // The preview of b.CR2 stays because a row names it; gone.CR2.jpg has no row and is removed.
    ASSERT_TRUE(ReviewPage::write(dir.path(), {{"b.CR2", {}, ".previews/b.CR2.jpg"}}, 0.5, kWhen));
    EXPECT_EQ(namesIn(dir / "_Uncertain/.previews"), std::vector<std::string>{"b.CR2.jpg"});
}

TEST(ReviewPage, NoRowsLeavesAnOlderPage) {
    test::TempDir dir;
    dir.write("_Uncertain/review.html", "older page");
    // With no rows the call still succeeds, but it writes nothing and creates no folder.
    ASSERT_TRUE(ReviewPage::write(dir.path(), {}, 0.5, kWhen));
    EXPECT_EQ(readAll(dir / "_Uncertain/review.html"), "older page");

    test::TempDir empty;
    ASSERT_TRUE(ReviewPage::write(empty.path(), {}, 0.5, kWhen));
    EXPECT_FALSE(std::filesystem::exists(empty / "_Uncertain"));
}

// A page that does not fit leaves the older one in place and nothing half-written beside it.
// The file-size limit stands in for a full disk (write gives EFBIG past it).
TEST(ReviewPage, PageThatDoesNotFitKeepsTheOlderOne) {
    test::TempDir dir;
    dir.write("_Uncertain/review.html", "older page");
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ is ignored, so passing the limit makes write fail with EFBIG rather than ending the
    // test process.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // 4096 bytes is less than a page, so the new page cannot be written in full.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto written = ReviewPage::write(dir.path(), {{"a.jpg", {}}}, 0.5, kWhen);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    ASSERT_FALSE(written);
    EXPECT_EQ(readAll(dir / "_Uncertain/review.html"), "older page");
    EXPECT_EQ(namesIn(dir / "_Uncertain"), std::vector<std::string>{"review.html"});
}

TEST(ReviewPage, PageThatCannotReplaceTheTargetLeavesNothingBeside) {
    test::TempDir dir;
    // A folder in place of review.html makes replacing it fail. The folder and its content must
    // survive, and no other entry may appear.
    dir.write("_Uncertain/review.html/keep", "a folder in the way");
    EXPECT_FALSE(ReviewPage::write(dir.path(), {{"a.jpg", {}}}, 0.5, kWhen));
    EXPECT_EQ(namesIn(dir / "_Uncertain"), std::vector<std::string>{"review.html"});
    EXPECT_EQ(readAll(dir / "_Uncertain/review.html/keep"), "a folder in the way");
}

}  // namespace
}  // namespace talonby
