/*
 * Tests BirdClassifierLabels: the strict and loose normal forms used for matching typed names,
 * Table lookups of display names and species, ranked search, loading the name map from a JSON
 * file, use from many threads, the name file shipped with the classifier, and swapping the
 * process-wide table within a test. Most tests build a small Table in memory that maps raw labels,
 * words joined by underscores, to common names, then query it with typed text in varied case,
 * punctuation, spacing and accents. The free functions in the Labels namespace read the bundled
 * table, which ProcessWide<Table>::Replacement replaces for one scope.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Identification/BirdClassifierLabels.h"
#include "Util/ResourceBundle.h"
#include "support/TempDir.h"

using namespace talonby;
namespace Labels = talonby::BirdClassifierLabels;
using Labels::SpeciesMatch;
using Labels::Table;

namespace {

// Two of the four names end in Eagle, so ties in ranking can be checked.
Table smallTable() {
    return Table({{"Ardea_cinerea", "Grey Heron"},
                  {"Haliaeetus_leucocephalus", "Bald Eagle"},
                  {"Aquila_chrysaetos", "Golden Eagle"},
                  {"Pandion_haliaetus", "Osprey"}});
}

// Keeps only the common names, in result order, so expectations compare order as well as content.
std::vector<std::string> commonNamesOf(const std::vector<SpeciesMatch>& matches) {
    std::vector<std::string> out;
    for (const auto& m : matches) out.push_back(m.commonName);
    return out;
}

}  // namespace

// Both forms fold case, accents and compatibility forms, turn every kind of white space and
// separator into single spaces, and trim; only the loose form also turns hyphens and underscores
// into spaces, so punctuation alone gives empty.
TEST(BirdClassifierLabels, NormalFormsFoldCaseDiacriticsAndWhiteSpace) {
    struct Case {
        const char* in;
        const char* strict;
        const char* loose;
    };
    for (Case c : {
             Case{"Black-and-white WARBLER", "black-and-white warbler", "black and white warbler"},
             Case{"  black_and_white \t warbler\n", "black_and_white warbler", "black and white warbler"},
             Case{"Black - and -- white\u00A0\u2003WARBLER", "black - and -- white warbler",
                  "black and white warbler"},
             Case{"\u00C7a \u00D1and\u00FA", "ca nandu", "ca nandu"},
             Case{"Stra\u00DFe", "strasse", "strasse"},      // full case folding
             Case{"\uFB01nch", "finch", "finch"},             // compatibility decomposition
             Case{"\u0130stanbul", "istanbul", "istanbul"},   // the dot of the capital goes too
             Case{"Cafe\u0301", "cafe", "cafe"},              // a combining accent
             Case{"a\u2028b\u0085c\u000Bd", "a b c d", "a b c d"},  // line and other separators
             Case{"\u00D8resund", "\u00F8resund", "\u00F8resund"},  // no decomposition: only case
             Case{" \t\n", "", ""},
             Case{"--__", "--__", ""},
         }) {
        // For example, in the third case the no-break and em spaces become one space in both
        // forms, while - and -- survive only in the strict form.
        EXPECT_EQ(Labels::normalize(c.in), c.strict) << c.in;
        EXPECT_EQ(Labels::normalizeLoose(c.in), c.loose) << c.in;
    }
}

// An unknown label is trimmed and title-cased: the first letter and each letter after a space or
// hyphen go upper, the rest lower, while an underscore starts no new word, as ardea_cinerea shows.
TEST(BirdClassifierLabels, DisplayNameIsTheCommonNameElseTitleCase) {
    Table table = smallTable();
    EXPECT_EQ(table.displayName("Ardea_cinerea"), "Grey Heron");
    EXPECT_EQ(table.displayName(" Ardea_cinerea\n"), "Grey Heron");  // trimmed before the lookup
    EXPECT_EQ(table.displayName("ardea_cinerea"), "Ardea_cinerea");  // the lookup is exact
    EXPECT_EQ(table.displayName("   "), "   ");                       // blanks come back as they are
    EXPECT_EQ(table.displayName(""), "");
    EXPECT_EQ(table.displayName("BALD EAGLE"), "Bald Eagle");
    EXPECT_EQ(table.displayName("  BLACK-AND-WHITE WARBLER\t"), "Black-And-White Warbler");
    EXPECT_EQ(table.displayName("grey  heron"), "Grey  Heron");  // runs of spaces survive
    EXPECT_EQ(table.displayName("--x- y"), "--X- Y");
    // Case mapping covers accented letters too: é at a word start becomes É, and É inside a word
    // becomes é.
    EXPECT_EQ(table.displayName("\u00E9GRET \u00C9GRET"), "\u00C9gret \u00C9gret");
}

// Typed text finds a species by common name or raw label despite hyphens, underscores, extra
// blanks, case or accents; a single word, reordered words or a run-together name find nothing.
TEST(BirdClassifierLabels, TypedNamesFindTheirSpecies) {
    Table table = smallTable();
    for (const char* typed : {"GREY-heron", "grey_heron", "  grey \t  heron ", "Grey Heron",
                              "ardea cinerea", "ARDEA_CINEREA", "Gr\u00E9y H\u00E9ron"})
        EXPECT_EQ(table.canonicalCommonName(typed), "Grey Heron") << typed;
    for (const char* typed : {"", "  ", "-", "grey", "heron grey", "greyheron"})
        EXPECT_FALSE(table.canonicalCommonName(typed).has_value()) << typed;

    // species pairs the common name with a scientific name, which is the raw label with its
    // underscores turned into spaces; id() returns that scientific name.
    EXPECT_EQ(table.species("Grey Heron"), (SpeciesMatch{"Grey Heron", "Ardea cinerea"}));
    EXPECT_EQ(table.species("haliaeetus-leucocephalus"),
              (SpeciesMatch{"Bald Eagle", "Haliaeetus leucocephalus"}));
    // An underscore alone normalizes loosely to nothing, so it matches no species.
    EXPECT_FALSE(table.species("_").has_value());
    EXPECT_FALSE(table.species("Grey Gull").has_value());
    EXPECT_EQ(table.species("Grey Heron")->id(), "Ardea cinerea");
}

TEST(BirdClassifierLabels, SearchRanksMatches) {
    Table table = smallTable();
    // Both rank 2 (a later word starts with the query), then by normal form.
    EXPECT_EQ(commonNamesOf(table.search("eagle", 10)),
              (std::vector<std::string>{"Bald Eagle", "Golden Eagle"}));
    // Rank 4 (raw label starts with it), then rank 5 (raw label contains it).
    auto hali = table.search("HALI", 10);
    // Haliaeetus_leucocephalus starts with hali while Pandion_haliaetus only contains it, so
    // Osprey comes second, matched through its raw label rather than its common name.
    EXPECT_EQ(commonNamesOf(hali), (std::vector<std::string>{"Bald Eagle", "Osprey"}));
    EXPECT_EQ(hali[1].scientificName, "Pandion haliaetus");
    // The hyphen in the query is folded like the names, so only Golden Eagle matches.
    EXPECT_EQ(commonNamesOf(table.search("golden-eagle", 10)),
              (std::vector<std::string>{"Golden Eagle"}));
    // Rank 0 before rank 1 before rank 3.
    Table ranks({{"a_1", "Tern"}, {"a_2", "Terns Of Old"}, {"a_3", "Sooty Ternlet"},
                 {"a_4", "Antern"}});
    // Tern is the whole name, Terns Of Old starts with the query, a later word of Sooty Ternlet
    // starts with it, and Antern only holds it inside a word.
    EXPECT_EQ(commonNamesOf(ranks.search("tern", 10)),
              (std::vector<std::string>{"Tern", "Terns Of Old", "Sooty Ternlet", "Antern"}));
}

TEST(BirdClassifierLabels, SearchNeedsTwoCharactersAndHonoursTheLimit) {
    Table table = smallTable();
    // After trimming and folding, each query is under two characters: -a- leaves a, and é is one
    // character.
    for (const char* q : {"e", " h ", "-a-", "", "\u00E9"})
        EXPECT_TRUE(table.search(q, 10).empty()) << q;
    EXPECT_EQ(commonNamesOf(table.search("he", 10)), (std::vector<std::string>{"Grey Heron"}));
    // A limit of 0 returns nothing, and a limit above the match count returns just the two
    // matches.
    EXPECT_TRUE(table.search("eagle", 0).empty());
    EXPECT_EQ(table.search("eagle", 1).size(), 1u);
    EXPECT_EQ(table.search("eagle", 1000).size(), 2u);

    // Characters are user-perceived: a flag is one character of two code points.
    Table flags(std::map<std::string, std::string>{{"Flag_bird", "Bird \U0001F1EC\U0001F1E7 Of Britain"}});
    EXPECT_TRUE(flags.search("\U0001F1EC\U0001F1E7", 10).empty());
    EXPECT_EQ(flags.search("\U0001F1EC\U0001F1E7 of", 10).size(), 1u);
}

TEST(BirdClassifierLabels, SearchOrdersByCodePointsAndKeepsSharedNamesTogether) {
    // "ø" has no decomposition: by code point it sorts after "z" (a collation would not).
    Table table({{"L_1", "\u00D8x Bird"}, {"L_2", "Zz Bird"}, {"L_3", "Oz Bird"}});
    // Oz sorts before Zz, and Øx comes last because the code point of ø is above that of z.
    EXPECT_EQ(commonNamesOf(table.search("bird", 10)),
              (std::vector<std::string>{"Oz Bird", "Zz Bird", "\u00D8x Bird"}));

    // Two raw labels with one common name: both appear, next to each other, in walk order.
    Table shared({{"Junco_hyemalis", "Dark-eyed Junco"},
                  {"Junco_hyemalis_oreganus", "Dark-eyed Junco"},
                  {"Junco_phaeonotus", "Yellow-eyed Junco"}});
    // The two Dark-eyed Junco entries come first, the shorter raw label before its subspecies,
    // then Yellow-eyed Junco.
    auto found = shared.search("junco", 10);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0], (SpeciesMatch{"Dark-eyed Junco", "Junco hyemalis"}));
    EXPECT_EQ(found[1], (SpeciesMatch{"Dark-eyed Junco", "Junco hyemalis oreganus"}));
    EXPECT_EQ(found[2].commonName, "Yellow-eyed Junco");
}

// A parse error or any value that is not a string leaves the whole table empty, not just the bad
// entry; displayName still title-cases, so lookups fall back rather than fail.
TEST(BirdClassifierLabels, AMissingOrMalformedFileLeavesTheTableEmpty) {
    test::TempDir dir;
    struct Case {
        const char* what;
        std::string contents;
    };
    for (const Case& c : {Case{"not JSON", "{\"A_b\": \"Ab\""}, Case{"an array", "[\"A_b\"]"},
                          Case{"a number among the names", R"({"A_b": "Ab", "C_d": 3})"},
                          Case{"a null among the names", R"({"A_b": "Ab", "C_d": null})"},
                          Case{"an object among the names", R"({"A_b": {"name": "Ab"}})"},
                          Case{"invalid UTF-8", "{\"A_b\": \"A\xFF\"}"}, Case{"empty", ""}}) {
        // dir.write returns the file's path, and each case overwrites the same file.
        Table table = Table::load(dir.write("names.json", c.contents));
        EXPECT_EQ(table.speciesCount(), 0) << c.what;
        EXPECT_EQ(table.displayName("BALD EAGLE"), "Bald Eagle") << c.what;
        EXPECT_TRUE(table.search("ab", 10).empty()) << c.what;
        EXPECT_FALSE(table.species("Ab").has_value()) << c.what;
    }
    EXPECT_EQ(Table::load(dir / "missing.json").speciesCount(), 0);
    // A folder loads as an empty table too.
    EXPECT_EQ(Table::load(dir.path()).speciesCount(), 0);  // a folder, not a file

    // Non-ASCII in a raw label is kept: × survives in the key, and species turns the key's
    // underscores into spaces.
    Table good = Table::load(dir.write("good.json", R"({"A_b": "Ab", "Anas_×_x": "Hybrid"})"));
    EXPECT_EQ(good.speciesCount(), 2);
    EXPECT_EQ(good.commonNames().at("Anas_×_x"), "Hybrid");
    EXPECT_EQ(good.species("anas × x"), (SpeciesMatch{"Hybrid", "Anas × x"}));
}

// Eight threads share one Table; each writes only its own slot of found, so the counts need no
// lock.
TEST(BirdClassifierLabels, LookupsAreSafeFromManyThreadsAtOnce) {
    Table table = smallTable();
    std::vector<std::thread> threads;
    std::vector<int> found(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                found[t] += table.canonicalCommonName("GR\u00C9Y-heron") == "Grey Heron";
                found[t] += table.species("bald eagle").has_value();
                found[t] += Labels::normalize(" \u00C9GRET\t") == "egret";
            }
        });
    for (auto& th : threads) th.join();
    // Every lookup must succeed: three per pass over 50 passes gives 150 per thread.
    for (int t = 0; t < 8; ++t) EXPECT_EQ(found[t], 150) << t;
}

TEST(BirdClassifierLabels, TheClassifiersOwnNameFile) {
    const auto file = std::filesystem::path(TALONBY_SOURCE_DIR) / "core/resources/BirdClassifier/bird_labels_common_names.json";
    Table table = Table::load(file);
    EXPECT_EQ(table.speciesCount(), 964);
    EXPECT_EQ(table.displayName("Haliaeetus_leucocephalus"), "Bald Eagle");
    EXPECT_EQ(table.species("bald-eagle"), (SpeciesMatch{"Bald Eagle", "Haliaeetus leucocephalus"}));
    // Reads the file from the source tree, so it runs whether or not the bundle holds an installed
    // copy.
    auto eagles = table.search("eagle", 50);
    ASSERT_FALSE(eagles.empty());
    // Each hit for eagle must hold the word in its common or scientific name after loose
    // normalizing.
    for (const auto& m : eagles)
        EXPECT_NE(Labels::normalizeLoose(m.commonName + " " + m.scientificName).find("eagle"),
                  std::string::npos)
            << m.commonName;
    // With room for only three results, the exact name must rank first.
    EXPECT_EQ(table.search("bald eagle", 3).front().commonName, "Bald Eagle");

    // Every name is found again from its own common name and its own raw label.
    for (const auto& [raw, common] : table.commonNames()) {
        EXPECT_TRUE(table.canonicalCommonName(common).has_value()) << common;
        EXPECT_TRUE(table.canonicalCommonName(raw).has_value()) << raw;
    }

    // The build installs the file into the resource bundle as bird_common_names.json.
    if (ResourceBundle::url("bird_common_names", "json")) {
        EXPECT_EQ(Labels::speciesCount(), 964);
        EXPECT_EQ(Labels::commonNames(), table.commonNames());
        EXPECT_EQ(Labels::displayName("Ardea_cinerea"), table.displayName("Ardea_cinerea"));
    }
}

TEST(BirdClassifierLabels, ATestPutsATableOfItsOwnInPlace) {
    const std::string before = Labels::displayName("Ardea_cinerea");
    const std::int64_t count = Labels::speciesCount();
    {
        // Replacement swaps the table behind Labels::bundledTable() for its scope and puts the
        // previous one back when destroyed.
        ProcessWide<Table>::Replacement own(Labels::bundledTable(),
                                            Table(std::map<std::string, std::string>{{"Ardea_cinerea", "Heron of the Test"}}));
        EXPECT_EQ(Labels::speciesCount(), 1);
        EXPECT_EQ(Labels::displayName("Ardea_cinerea"), "Heron of the Test");
        // Title-casing leaves Turdus_merula as it is, since an underscore starts no new word.
        EXPECT_EQ(Labels::displayName("Turdus_merula"), "Turdus_merula");
        EXPECT_EQ(Labels::species("heron of the test"), (SpeciesMatch{"Heron of the Test", "Ardea cinerea"}));
        EXPECT_EQ(Labels::search("test", 5).size(), 1u);
        // A second, empty replacement nested inside the first takes effect over it.
        ProcessWide<Table>::Replacement empty(Labels::bundledTable(), Table());
        EXPECT_EQ(Labels::speciesCount(), 0);
    }
    // Both replacements end at the closing brace, and the earlier table answers again.
    EXPECT_EQ(Labels::displayName("Ardea_cinerea"), before);
    EXPECT_EQ(Labels::speciesCount(), count);
}
