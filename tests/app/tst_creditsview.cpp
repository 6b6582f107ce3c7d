// The credits screen: the bundled credits as shipped, the roster and its search, counts in the
// user's locale, the empty states, and links, which open only as http and https addresses.
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QStringListModel>
#include <QTest>
#include <unicode/locid.h>

#include "views/CreditsView.h"
#include "SettingsTestSupport.h"
#include "kit/SymbolView.h"

using namespace talonby;
using namespace talonby::app;
using namespace talonby::settingstest;

namespace {

// Collects the title text of each section card in the order view.sections() gives them, so a test
// can compare the whole run of headings at once, such as the four uppercase headings of the
// shipped credits.
QStringList sectionTitles(const CreditsView& view) {
    QStringList out;
    for (auto* card : view.sections()) out << card->titleLabel()->text();
    return out;
}

// Finds every RowButton named "link" anywhere under the view, whichever section holds it. The
// tests click each one and count what the recording opener received.
QList<RowButton*> links(const CreditsView& view) { return view.findChildren<RowButton*>("link"); }

// Builds credits in which only the roster names and its status vary. Every other field is fixed,
// so the expected text can be written out in full. The default status "complete" gives a
// searchable roster, and the empty-state test passes "pending" to get the warning row instead.
Credits::Payload payload(std::vector<std::string> photographers, std::string status = "complete") {
    Credits::Payload p;
    p.version = 1;
    p.generated = "2026-12-14";
    p.rosterStatus = std::move(status);
    // The total matches the three sources below, 1234 + 0 + 1 = 1235. The first source has two
    // licences and its summary is expected to list CC BY 4.0 (1230 photos) before CC0 1.0 (4). The
    // second has no address and a count of 0, so its detail shows the holder. The third has one
    // photo, for the singular form.
    p.training.imagesTotal = 1235;
    p.training.sources = {
        {"one", "Source One", "Holder One", "https://one.example.org/", 1234, {{"CC0 1.0", 4}, {"CC BY 4.0", 1230}}},
        {"two", "Source Two", "Holder Two", "", 0, {}},
        {"three", "Source Three", "Holder Three", "https://three.example.org/", 1, {}},
    };
    p.training.note = "A training note.";
    // The first value is the DOI, which becomes the button's text, and the second is the citation
    // text shown above it.
    p.gbifCitation = {"10.1234/abc", "A citation."};
    // The fields run name, role, holder, licence, an empty field, then the address.
    // entriesAndSummaries expects the role and "· MIT" on screen but not the holder "Someone".
    p.components = {{"Lib", "Does things", "Someone", "MIT", "", "https://lib.example.org"}};
    p.photographers = std::move(photographers);
    return p;
}

}  // namespace

class CreditsViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls init before each test function, so the German locale that
    // countsUseTheLocalesGrouping sets for Qt and ICU does not carry over into the tests after it.
    void init() {
        // The user's locale, as the process finds it for Qt and for ICU (source summaries).
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        // The status is not read afterwards, so a failed ICU default goes unnoticed here.
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_GB"), status);
    }

    void theShippedCreditsNameTheClassifierSourceAndLibraries() {
        StoreFixture f;
        auto opener = std::make_shared<RecordingLinkOpener>();
        f.store->setLinkOpener(opener);
        // The credits decoded from the bundled resources. The optional is empty when they are
        // missing or fail to decode, and the assertion's message says which of these to check.
        const auto& shipped = AppStore::credits();
        QVERIFY2(shipped.has_value(), "credits.json is missing from the resources or does not decode");
        // Built with no payload argument, the view is expected to show the same shipped credits
        // checked against `shipped` below.
        CreditsView view(f.store.get());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The size the view opens at. tst_dialog_fit checks that on a shorter screen the 560
        // height is cut to the screen.
        QCOMPARE(view.size(), QSize(520, 560));
        QCOMPARE(child<QLabel>(&view, "headerTitle")->text(), QString("Credits"));
        QCOMPARE(sectionTitles(view), QStringList({"THE PHOTOGRAPHS", "PHOTOGRAPHERS", "BUILT WITH", "CITATION"}));

        // No roster of individual photographers ships: the section says so and offers no search.
        QVERIFY(!Credits::rosterIsComplete(shipped));
        // An incomplete roster gets no search field at all, not an empty or disabled one.
        QVERIFY(!view.findChild<QLineEdit*>("rosterSearch"));
        QVERIFY(sheet::rowText(view.sections().at(1)->findChild<QWidget*>("row")).startsWith("The per-photographer roster"));

        // The training data of the classifier, and the classifier itself among the components.
        QCOMPARE(shipped->training.sources.size(), std::size_t(1));
        const auto sourceLinks = view.sections().at(0)->findChildren<RowButton*>("link");
        QCOMPARE(sourceLinks.size(), 1);
        QVERIFY(sourceLinks.front()->text().contains("iNaturalist 2017"));
        // The shipped count is grouped by the en_GB default set in init.
        QCOMPARE(view.sections().at(0)->findChild<QLabel*>("linkDetail")->text(), QString("214,295 photographs"));
        // Scans every shipped component for one that has both the classifier's URL and the
        // Apache-2.0 licence, so a matching URL under another licence does not count.
        bool classifierListed = false;
        for (const auto& c : shipped->components)
            classifierListed |= c.url == "https://github.com/google-coral/test_data" && c.license == "Apache-2.0";
        QVERIFY(classifierListed);
        // The "BUILT WITH" section shows one link per shipped component, with no component dropped
        // or merged.
        QCOMPARE(view.sections().at(2)->findChildren<RowButton*>("link").size(),
                 static_cast<qsizetype>(shipped->components.size()));

        // Every shipped link is a web address that opens.
        for (auto* link : links(view)) click(link);
        QCOMPARE(opener->opened.size(), shipped->training.sources.size() + shipped->components.size());
        click(child<QAbstractButton>(&view, "doiButton"));
        QCOMPARE(opener->opened.back(), QUrl("https://doi.org/" + QString::fromStdString(shipped->gbifCitation.doi)));
    }

    void entriesAndSummaries() {
        StoreFixture f;
        CreditsView view(f.store.get(), payload({"Ann"}));
        // One detail label per source, in the payload's order. The source with no address still
        // gets one, which is why the count is 3.
        const auto details = view.sections().at(0)->findChildren<QLabel*>("linkDetail");
        QCOMPARE(details.size(), 3);
        // 1234 is grouped as "1,234", and the licences follow a middle dot, joined by ", ".
        QCOMPARE(details.at(0)->text(), QString("1,234 photographs \u00b7 CC BY 4.0, CC0 1.0"));
        QCOMPARE(details.at(1)->text(), QString("Holder Two"));  // no count: the holder instead
        QCOMPARE(details.at(2)->text(), QString("1 photograph"));
        QCOMPARE(child<QLabel>(&view, "trainingNote")->text(), QString("A training note."));
        // Gathers every label under the third section, title included, so the checks below can
        // look for fragments without knowing each label's object name.
        const auto component = view.sections().at(2)->findChildren<QLabel*>();
        QStringList texts;
        for (auto* l : component) texts << l->text();
        QVERIFY(texts.contains(QString("\u00b7 MIT")));
        QVERIFY(texts.contains(QString("Does things")));
        QVERIFY(!texts.contains(QString("Someone")));  // the holder is not shown
        QCOMPARE(child<QLabel>(&view, "citationText")->text(), QString("A citation."));
        QCOMPARE(child<QAbstractButton>(&view, "doiButton")->text(), QString("10.1234/abc"));
    }

    // The rows pin down the search rules. Input is trimmed of spaces and line breaks, and blank
    // input shows everyone. Matching ignores case, finds the text anywhere in a name and keeps the
    // roster order. Marks on letters still count, so "anne" skips "Änne". Composed and decomposed
    // forms are treated as equal.
    void rosterSearch_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("people");
        const QStringList all{"Ann", "JOANNA", "Marianne", "\u00c4nne", "Zoe\u0308 Brown", "Zo\u00eb Adams", "Bob"};
        QTest::newRow("nothing typed") << "" << all;
        QTest::newRow("spaces only") << "   " << all;
        QTest::newRow("line breaks only") << "\n\n" << all;
        QTest::newRow("any case, roster order") << "ann" << QStringList{"Ann", "JOANNA", "Marianne"};
        QTest::newRow("spaces around") << "  ANN \n" << QStringList{"Ann", "JOANNA", "Marianne"};
        QTest::newRow("a mark must match") << "anne" << QStringList{"Marianne"};
        QTest::newRow("marked letter typed") << "\u00e4nne" << QStringList{"\u00c4nne"};
        QTest::newRow("composed matches decomposed") << "zo\u00eb" << QStringList{"Zoe\u0308 Brown", "Zo\u00eb Adams"};
        QTest::newRow("decomposed matches composed") << "ZOE\u0308 A" << QStringList{"Zo\u00eb Adams"};
        QTest::newRow("no mark does not match a mark") << "zoe" << QStringList{};
    }

    void rosterSearch() {
        QFETCH(QString, search);
        QFETCH(QStringList, people);
        StoreFixture f;
        CreditsView view(f.store.get(),
                         payload({"Ann", "JOANNA", "Marianne", "\u00c4nne", "Zoe\u0308 Brown", "Zo\u00eb Adams", "Bob"}));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.sections().at(1)->titleLabel()->text(), QString("PHOTOGRAPHERS (7)"));
        auto* field = child<QLineEdit>(&view, "rosterSearch");
        QCOMPARE(field->placeholderText(), QString("Search names"));
        field->setText(search);  // each change redraws at once

        // people() is the filtered list, in roster order, that the list view is expected to
        // mirror.
        QCOMPARE(view.people(), people);
        auto* list = child<QListView>(&view, "rosterList");
        auto* count = child<QLabel>(&view, "rosterCount");
        auto* none = child<QLabel>(&view, "rosterNoMatch");
        // With no match, the list and its count line are hidden and a sentence takes their place.
        // Otherwise that sentence is hidden.
        if (people.isEmpty()) {
            QVERIFY(!shown(list) && !shown(count) && shown(none));
            QCOMPARE(none->text(), QString("No one by that name in the roster."));
        } else {
            QVERIFY(shown(list) && shown(count) && !shown(none));
            QCOMPARE(qobject_cast<QStringListModel*>(list->model())->stringList(), people);
            // The list keeps a fixed height of 260 whether it holds three names or, in
            // countsUseTheLocalesGrouping, 12,345.
            QCOMPARE(list->height(), 260);
            // The count line gives the number of matches, not the roster total. "ann", for
            // example, gives "3 shown …".
            QCOMPARE(count->text(), QString("%1 shown \u2014 scroll, or search to find someone.").arg(people.size()));
        }
        QCOMPARE(view.sections().at(1)->titleLabel()->text(), QString("PHOTOGRAPHERS (7)"));
    }

    // Each row pairs a Qt locale with the three texts that carry numbers. English groups with a
    // comma and German with a full stop.
    void countsUseTheLocalesGrouping_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("countLine");
        QTest::addColumn<QString>("summary");
        QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedKingdom) << "PHOTOGRAPHERS (12,345)"
                                 << "12,345 shown \u2014 scroll, or search to find someone."
                                 << "1,234 photographs \u00b7 CC BY 4.0, CC0 1.0";
        QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany) << "PHOTOGRAPHERS (12.345)"
                                << "12.345 shown \u2014 scroll, or search to find someone."
                                << "1.234 photographs \u00b7 CC BY 4.0, CC0 1.0";
    }

    void countsUseTheLocalesGrouping() {
        QFETCH(QLocale, locale);
        QFETCH(QString, title);
        QFETCH(QString, countLine);
        QFETCH(QString, summary);
        // Qt's default follows the row, while ICU is given a locale that groups nothing, per the
        // note below. All three texts are still expected grouped the Qt way, so the screen's
        // counts must not depend on ICU's default.
        QLocale::setDefault(locale);
        UErrorCode status = U_ZERO_ERROR;
        // ICU's locale as a process started with LANG=C.UTF-8 finds it, which groups no digits.
        icu::Locale::setDefault(icu::Locale("en_US_POSIX"), status);
        std::vector<std::string> names;
        // 12,345 names give a five-digit count that needs a group separator, and they also fill
        // the fixed-height list well past its 260 pixels.
        for (int i = 0; i < 12345; ++i) names.push_back("Photographer " + std::to_string(i));
        StoreFixture f;
        CreditsView view(f.store.get(), payload(names));
        QCOMPARE(view.sections().at(1)->titleLabel()->text(), title);
        QCOMPARE(child<QLabel>(&view, "rosterCount")->text(), countLine);
        // The sources' counts are written as the roster's: one number format on the screen.
        QCOMPARE(view.sections().at(0)->findChildren<QLabel*>("linkDetail").at(0)->text(), summary);
        QCOMPARE(child<QListView>(&view, "rosterList")->height(), 260);
    }

    void theSearchFieldIsOutlinedOnTheBackground() {
        StoreFixture f;
        CreditsView view(f.store.get(), payload({"Ann"}));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto* field = child<QLineEdit>(&view, "rosterSearch");
        const QImage image = field->grab().toImage();
        // Samples the middle row. The first and last pixels are expected in the outline colour and
        // the pixel three in from the left in the background colour, so the outline is drawn on
        // the field's edge over the screen's background.
        const int middle = image.height() / 2;
        QCOMPARE(image.pixel(0, middle), qcolor(palette::tbBorder).rgb());
        QCOMPARE(image.pixel(image.width() - 1, middle), qcolor(palette::tbBorder).rgb());
        QCOMPARE(image.pixel(3, middle), qcolor(palette::tbBackground).rgb());
    }

    void theColumnEndsItsPaddingBelowTheLastCard() {
        StoreFixture f;
        CreditsView view(f.store.get(), payload({"Ann"}));
        // At 520 × 420, shorter than the 560 the view opens at, the "creditsScroll" column is
        // expected to end 16 pixels below the last card.
        QCOMPARE(columnBelowLastSection(view, QSize(520, 420), "creditsScroll", view.sections().last()), 16);
    }

    void withoutDataTheScreenShowsItsEmptyState() {
        StoreFixture f;
        // The three data cases that must fall back to the warning row: no credits at all, a
        // complete roster with no names, and a roster still pending even though it has a name.
        for (const auto& data : {std::optional<Credits::Payload>(), std::optional(payload({}, "complete")),
                                 std::optional(payload({"Ann"}, "pending"))}) {
            CreditsView view(f.store.get(), data);
            QCOMPARE(sectionTitles(view).mid(0, 3), QStringList({"THE PHOTOGRAPHS", "PHOTOGRAPHERS", "BUILT WITH"}));
            QVERIFY(!view.findChild<QLineEdit*>("rosterSearch"));
            QCOMPARE(view.sections().at(1)->findChild<QWidget*>("row")->findChild<SymbolView*>()->name(),
                     QString("exclamationmark.triangle"));
        }
        // With no payload at all there is nothing to link or note. The photographs section keeps
        // only its title and a fixed introduction, and "BUILT WITH" keeps only its title.
        CreditsView empty(f.store.get(), std::nullopt);
        QCOMPARE(sectionTitles(empty), QStringList({"THE PHOTOGRAPHS", "PHOTOGRAPHERS", "BUILT WITH"}));
        QVERIFY(links(empty).isEmpty());
        QVERIFY(!empty.findChild<QLabel*>("trainingNote"));
        const auto intro = empty.sections().at(0)->findChildren<QLabel*>();
        QCOMPARE(intro.size(), 2);  // the title and the introduction
        QVERIFY(intro.at(1)->text().startsWith("Talonby learned to recognise birds"));
        // findChildren counts every descendant widget, so 1 means that no row, label or button
        // exists besides the title.
        QCOMPARE(empty.sections().at(2)->findChildren<QWidget*>().size(), 1);  // the title alone
    }

    // Only http and https addresses that name a host open, and the scheme's case does not matter.
    // An empty string, other schemes, a relative address and text that does not parse as a URL all
    // open nothing.
    void onlyWebAddressesWithAHostOpen_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https") << "https://www.inaturalist.org/observations?taxon=3" << true;
        QTest::newRow("http") << "http://example.org" << true;
        QTest::newRow("upper-case scheme") << "HTTPS://example.org/a" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("no host") << "https:///etc/passwd" << false;
        QTest::newRow("a file") << "file:///etc/passwd" << false;
        QTest::newRow("script") << "javascript:alert(1)" << false;
        QTest::newRow("other scheme") << "ftp://example.org/x" << false;
        QTest::newRow("a command") << "x-terminal-emulator -e sh" << false;
        QTest::newRow("relative") << "example.org/page" << false;
        QTest::newRow("does not parse") << "https://exa mple.org/" << false;
    }

    void onlyWebAddressesWithAHostOpen() {
        QFETCH(QString, url);
        QFETCH(bool, opens);
        StoreFixture f;
        auto opener = std::make_shared<RecordingLinkOpener>();
        f.store->setLinkOpener(opener);
        auto data = payload({"Ann"});
        data.training.sources = {{"s", "A source", "Holder", url.toStdString(), 3, {}}};
        data.components = {{"A component", "Role", "Holder", "MIT", "", url.toStdString()}};
        CreditsView view(f.store.get(), data);
        view.show();
        for (auto* link : links(view)) click(link);
        QVERIFY(view.isVisible());  // the screen stays open
        QCOMPARE(opener->opened.size(), opens ? std::size_t(2) : std::size_t(0));
        // The first address recorded is the one given, made into a QUrl the same way.
        if (opens) QCOMPARE(opener->opened.front(), QUrl(url));
    }

    void theDoiButtonFollowsTheCitation() {
        StoreFixture f;
        auto opener = std::make_shared<RecordingLinkOpener>();
        f.store->setLinkOpener(opener);
        // Both an empty DOI and one made only of whitespace count as blank, so no button is made,
        // while the citation text is still shown.
        for (const char* blank : {"", " \t "}) {
            auto data = payload({});
            data.gbifCitation.doi = blank;
            CreditsView view(f.store.get(), data);
            QVERIFY(!view.findChild<QAbstractButton*>("doiButton"));
            QCOMPARE(child<QLabel>(&view, "citationText")->text(), QString("A citation."));
        }
        auto data = payload({});
        // The space makes the address built from the DOI fail to parse, as in the "does not parse"
        // row above. The button still exists because the DOI is not blank, but a click opens
        // nothing.
        data.gbifCitation.doi = "10.5555/with space";
        CreditsView view(f.store.get(), data);
        view.show();
        click(child<QAbstractButton>(&view, "doiButton"));  // not a URL as stored: nothing opens
        QVERIFY(opener->opened.empty());
    }
};

// Creates the application and runs the private slots in order, once for each row of each _data
// function.
QTEST_MAIN(CreditsViewTest)
#include "tst_creditsview.moc"
