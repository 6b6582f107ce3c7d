// The what-will-happen preview: the trees of sort and find mode, with and without the date level,
// the destination's path, and find mode's folder named as the run will name it.
#include <QTest>

#include "AppTestSupport.h"
#include "CardTestSupport.h"
#include "views/MainView.h"
#include "cards/PreviewCard.h"

using namespace talonby;
using namespace talonby::app;
using namespace talonby::apptest;

class PreviewCardTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void trees_data();
    void trees();
    void colours();
    void destinationPathAndFindFolder();
};

namespace {
// Collects the texts of the live "previewLine" widgets, in the order liveChildren returns them.
QStringList shownLines(const PreviewCard& card) { return texts(liveChildren<RunText>(card, "previewLine")); }
}  // namespace

void PreviewCardTest::trees_data() {
    QTest::addColumn<bool>("find");
    QTest::addColumn<bool>("dated");
    QTest::addColumn<QStringList>("lines");
    // Sort mode draws a fixed example tree under a placeholder sink path, since the fixture sets
    // no sink; it ends with the _Uncertain/ folder.
    QTest::newRow("sort") << false << false
                          << QStringList{"/your/sink/folder", "  ├─ Painted Stork/", "  ├─ Indian Roller/", "  └─ _Uncertain/"};
    // With date subfolders on, the sort tree adds a date level under the first species folder
    // only.
    QTest::newRow("sort, dated") << false << true
                                 << QStringList{"/your/sink/folder", "  ├─ Painted Stork/", "  │   └─ 2026-05-31/",
                                                "  ├─ Indian Roller/", "  └─ _Uncertain/"};
    // Find mode draws one folder, named after the first selected species, holding the matched
    // photo.
    QTest::newRow("find") << true << false
                          << QStringList{"/your/sink/folder", "  └─ Eurasian Blackbird/", "       └─ matched-photo.jpg"};
    // In find mode the date level appears as the placeholder YYYY-MM-DD, nested between the
    // species folder and the photo.
    QTest::newRow("find, dated") << true << true
                                 << QStringList{"/your/sink/folder", "  └─ Eurasian Blackbird/", "       └─ YYYY-MM-DD/",
                                                "            └─ matched-photo.jpg"};
}

void PreviewCardTest::trees() {
    QFETCH(bool, find);
    QFETCH(bool, dated);
    QFETCH(QStringList, lines);
    StoreFixture fixture;
    AppStore& store = *fixture.store;
    // Two species are selected, yet only the first ("Eurasian Blackbird") may appear in the find
    // tree.
    store.setSelectedSpeciesList({{"Eurasian Blackbird", "Turdus merula"}, {"Robin", ""}});
    SortOptions options = store.options();
    options.dateSubfolders = dated;
    options.rename = true;  // neither renaming nor the copy mode changes the drawing
    options.mode = CopyMode::del;
    store.setOptions(options);
    store.setAppMode(find ? AppMode::find : AppMode::sort);
    PreviewCard card(&store);
    QCOMPARE(card.title(), QStringLiteral("What Will Happen"));
    QCOMPARE(shownLines(card), lines);
    // The main view keeps the preview slot in both modes for this store, which has no result.
    QVERIFY(MainView::shows(MainView::Slot::preview, store));
}

void PreviewCardTest::colours() {
    StoreFixture fixture;
    PreviewCard card(fixture.store.get());
    const auto lines = liveChildren<RunText>(card, "previewLine");
    // The path line is drawn in the subtext colour.
    QCOMPARE(lines[0]->runs().front().colour, qcolor(palette::tbSubtext));
    const auto row = lines[1]->runs();
    // A species row is split into three runs: grey, then the folder name in accent, then grey
    // again.
    QCOMPARE(row.size(), 3);
    QCOMPARE(row[0].colour, grey(0.8));
    QCOMPARE(row[1].colour, qcolor(palette::tbAccent));
    QCOMPARE(row[2].colour, grey(0.8));
    // The _Uncertain row keeps the grey first run but puts its name in subtext, with a white third
    // run.
    const auto uncertain = lines[3]->runs();
    QCOMPARE(uncertain[0].colour, grey(0.8));
    QCOMPARE(uncertain[1].colour, qcolor(palette::tbSubtext));
    QCOMPARE(uncertain[2].colour, QColor(Qt::white));
}

void PreviewCardTest::destinationPathAndFindFolder() {
    StoreFixture fixture;
    AppStore& store = *fixture.store;
    Folder base;
    const auto sink = base / "a very long folder name that will not fit on one line of the card at all/Birds";
    std::filesystem::create_directories(sink);
    // The sink is set with a trailing slash, and the path line is expected without it:
    // sink.string() has none.
    store.setSink(std::filesystem::path(sink.string() + "/"));
    PreviewCard card(&store);
    card.resize(260, 400);
    QCOMPARE(shownLines(card).front(), QString::fromStdString(sink.string()));
    auto* path = liveChildren<RunText>(card, "previewLine").front();
    // A narrow width needs more height than a very wide one, which shows the long path wraps
    // instead of being cut off.
    QVERIFY(path->heightForWidth(200) > path->heightForWidth(100000));  // wraps, never cut

    // Find mode: no target, no card; the folder is the one the run files into.
    store.setAppMode(AppMode::find);
    QVERIFY(!MainView::shows(MainView::Slot::preview, store));
    // The fixture store has no species selected, so find mode has no target: the card draws no
    // lines and the view hides it.
    QVERIFY(shownLines(card).isEmpty());
    store.setSelectedSpeciesList({{"", "Turdus merula"}, {"Blackbird", ""}});
    // An empty common name falls back to the scientific name, and only the first selection names
    // the folder.
    QCOMPARE(shownLines(card).at(1), QStringLiteral("  └─ Turdus merula/"));
    store.setSelectedSpeciesList({{"AC/DC: <b>Owl</b>", ""}});  // separators never reach the folder name
    // Worked example: in "AC/DC: <b>Owl</b>" each '/' and ':' becomes a space. That gives "AC DC
    // <b>Owl< b>", with two spaces where ": " stood, while the angle brackets stay.
    QCOMPARE(shownLines(card).at(1), QStringLiteral("  └─ AC DC  <b>Owl< b>/"));
    store.setSelectedSpeciesList({{"Blackbird", ""}});
    QCOMPARE(shownLines(card).at(1), QStringLiteral("  └─ Blackbird/"));

    // While a result is shown or a run exists, the main view leaves the preview out.
    store.setSortResult(SortResult{});
    // Any stored sort result, even a default-constructed one, is enough to hide the preview slot.
    QVERIFY(!MainView::shows(MainView::Slot::preview, store));
}

QTEST_MAIN(PreviewCardTest)
#include "tst_preview_card.moc"
