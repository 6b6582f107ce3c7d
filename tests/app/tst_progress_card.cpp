// The progress card: its texts over the progress values that matter, and its buttons driving a
// real run (pause, resume, stop) through the store.
#include <QFontMetricsF>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QLabel>
#include <QTest>

#include "AppTestSupport.h"
#include "CardTestSupport.h"
#include "kit/ProgressBar.h"
#include "cards/ProgressCard.h"
#include "kit/RunText.h"

using namespace talonby;
using namespace talonby::app;
using namespace talonby::apptest;

namespace {
// The species rows' texts as the card shows them, top to bottom.
QStringList shownRows(const ProgressCard& card) { return texts(inLayoutOrder(liveChildren<RunText>(card, "speciesRow"))); }
}  // namespace

// Drives a ProgressCard directly through draw() for text, layout and row checks, and through an
// AppStore run for the buttons.
class ProgressCardTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void countsAndPercent_data();
    void countsAndPercent();
    void percentEndsAtTheTrailingEdge_data();
    void percentEndsAtTheTrailingEdge();
    void titleFollowsMode();
    void fileNameIsElidedInTheMiddle();
    void speciesRowsByCount();
    void drawnInPlace();
    void pausedPrefixAndButtons();
};

// Percentages round half up: 1/8 = 12.5% gives 13%, 1/40 = 2.5% gives 3%, 1/200 = 0.5% gives 1%,
// and 199/200 = 99.5% gives 100%.
void ProgressCardTest::countsAndPercent_data() {
    QTest::addColumn<qint64>("current");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("counts");
    QTest::addColumn<QString>("percent");
    QTest::addColumn<double>("fraction");
    QTest::newRow("fresh run") << qint64(0) << qint64(40) << "0 of 40 photos processed" << "0%" << 0.0;
    QTest::newRow("resumed") << qint64(37) << qint64(120) << "37 of 120 photos processed" << "31%" << 37.0 / 120;
    QTest::newRow("1/8 rounds half up") << qint64(1) << qint64(8) << "1 of 8 photos processed" << "13%" << 0.125;
    QTest::newRow("1/40 rounds half up") << qint64(1) << qint64(40) << "1 of 40 photos processed" << "3%" << 0.025;
    QTest::newRow("1/200") << qint64(1) << qint64(200) << "1 of 200 photos processed" << "1%" << 0.005;
    QTest::newRow("1/3") << qint64(1) << qint64(3) << "1 of 3 photos processed" << "33%" << 1.0 / 3;
    QTest::newRow("2/3") << qint64(2) << qint64(3) << "2 of 3 photos processed" << "67%" << 2.0 / 3;
    QTest::newRow("199/200") << qint64(199) << qint64(200) << "199 of 200 photos processed" << "100%" << 0.995;
    // Zero total must not divide by zero: the card shows 0% and an empty bar.
    QTest::newRow("no photos") << qint64(0) << qint64(0) << "0 of 0 photos processed" << "0%" << 0.0;
    // Counts are printed without digit grouping, so "12345" never becomes "12,345".
    QTest::newRow("no grouping") << qint64(12345) << qint64(20000) << "12345 of 20000 photos processed" << "62%"
                                 << 12345.0 / 20000;
    // A resumed position beyond a smaller scan: the bar and percentage stop at full.
    QTest::newRow("beyond total") << qint64(130) << qint64(120) << "130 of 120 photos processed" << "100%" << 1.0;
    // A negative position is clamped to 0% and an empty bar, while the count keeps the raw -5.
    QTest::newRow("negative") << qint64(-5) << qint64(10) << "-5 of 10 photos processed" << "0%" << 0.0;
}

void ProgressCardTest::countsAndPercent() {
    QFETCH(qint64, current);
    QFETCH(qint64, total);
    QFETCH(QString, counts);
    QFETCH(QString, percent);
    QFETCH(double, fraction);
    StoreFixture fixture;
    ProgressCard card(fixture.store.get());
    ProgressUpdate p;
    p.current = current;
    p.total = total;
    // Not paused and in sort mode, so the buttons must read "Pause" and "Stop".
    card.draw(p, false, AppMode::sort);
    QCOMPARE(textOf(card, "countsText"), counts);
    QCOMPARE(textOf(card, "percentText"), percent);
    QCOMPARE(card.findChild<ProgressBar*>("progressBar")->fraction(), fraction);
    QCOMPARE(card.findChild<QPushButton*>("pauseResumeButton")->text(), QStringLiteral("Pause"));
    QCOMPARE(card.findChild<QPushButton*>("stopButton")->text(), QStringLiteral("Stop"));
    // Without a file name or per-species counts, the file name line, the divider and the species
    // rows do not exist at all.
    QVERIFY(liveChildren<RunText>(card, "fileNameText").isEmpty());
    QVERIFY(liveChildren<QWidget>(card, "divider").isEmpty());
    QVERIFY(liveChildren<RunText>(card, "speciesRow").isEmpty());
}

void ProgressCardTest::percentEndsAtTheTrailingEdge_data() {
    QTest::addColumn<qint64>("current");
    QTest::addColumn<qint64>("total");
    // The rows give percentage texts of two, three and four characters, so right alignment is
    // checked for each width.
    QTest::newRow("0%") << qint64(0) << qint64(480);
    QTest::newRow("3%") << qint64(1) << qint64(40);
    QTest::newRow("31%") << qint64(37) << qint64(120);
    QTest::newRow("100%") << qint64(120) << qint64(120);
}

// However short the percentage, its last character stands at the trailing edge of the bar above.
void ProgressCardTest::percentEndsAtTheTrailingEdge() {
    QFETCH(qint64, current);
    QFETCH(qint64, total);
    StoreFixture fixture;
    ProgressCard card(fixture.store.get());
    card.resize(520, 200);
    card.draw(ProgressUpdate{current, total, "", {}, 0}, false, AppMode::sort);
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    auto* percent = card.findChild<RunText*>("percentText");
    auto* bar = card.findChild<ProgressBar*>("progressBar");
    // The text's end is its left edge in card coordinates plus the font's advance for the text. It
    // only meets the bar's end if the label hugs its trailing edge.
    const auto textEnd = [&] {
        const qreal advance = QFontMetricsF(percent->font()).horizontalAdvance(percent->text());
        return percent->mapTo(&card, QPoint(0, 0)).x() + advance;
    };
    // Maps the bar's right edge into the same card coordinates as the text end.
    const int barEnd = bar->mapTo(&card, QPoint(bar->width(), 0)).x();
    // QTRY retries while the shown window finishes layout. The one-pixel tolerance absorbs the
    // fractional advance against integer widget positions.
    QTRY_VERIFY2(std::abs(textEnd() - barEnd) <= 1,
                 qPrintable(QStringLiteral("%1 ends at %2, the bar at %3").arg(percent->text()).arg(textEnd()).arg(barEnd)));
}

void ProgressCardTest::titleFollowsMode() {
    StoreFixture fixture;
    ProgressCard card(fixture.store.get());
    card.draw(ProgressUpdate{}, false, AppMode::find);
    QCOMPARE(card.title(), QStringLiteral("Searching in Progress"));
    // The title label shows the title in upper case, while title() keeps its mixed case.
    QCOMPARE(card.titleLabel()->text(), QStringLiteral("SEARCHING IN PROGRESS"));
    card.draw(ProgressUpdate{}, false, AppMode::sort);
    QCOMPARE(card.title(), QStringLiteral("Sorting in Progress"));
}

void ProgressCardTest::fileNameIsElidedInTheMiddle() {
    StoreFixture fixture;
    ProgressCard card(fixture.store.get());
    card.resize(300, 200);
    ProgressUpdate p;
    p.total = 3;
    // A 200-character middle forces elision at width 300, and the markup-like tail checks the text
    // is kept literally.
    p.fileName = "IMG_" + std::string(200, 'x') + "_<b>&amp;_end.JPG";
    card.draw(p, false, AppMode::sort);
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    auto* name = card.findChild<RunText*>("fileNameText");
    QVERIFY(name);
    // text() keeps the full name verbatim; only shownText() is shortened.
    QCOMPARE(name->text(), QString::fromStdString(p.fileName));
    const QString shown = name->shownText();
    // U+2026 is the horizontal ellipsis. Its presence, with the head and tail kept, shows elision
    // happens in the middle.
    QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
    QVERIFY(shown.startsWith(QStringLiteral("IMG_")));
    QVERIFY(shown.endsWith(QStringLiteral("_end.JPG")));
    QCOMPARE(name->flow(), RunText::Flow::elideMiddle);
}

void ProgressCardTest::speciesRowsByCount() {
    StoreFixture fixture;
    ProgressCard card(fixture.store.get());
    ProgressUpdate p;
    p.total = 20;
    // Input order differs from expected order, and two species tie at 3.
    p.perSpecies = {{"Indian Roller", 3}, {"Painted Stork", 5}, {"<i>Odd</i> & Co", 3}};
    p.unidentified = 2;
    card.draw(p, false, AppMode::sort);
    // Rows are sorted by count, highest first, and _Uncertain comes last. For the tie at 3,
    // "<i>Odd</i> & Co" is expected before "Indian Roller", and its markup is shown literally.
    QCOMPARE(shownRows(card),
             QStringList({"• Painted Stork: 5", "• <i>Odd</i> & Co: 3", "• Indian Roller: 3", "• _Uncertain: 2"}));
    QCOMPARE(liveChildren<QWidget>(card, "divider").size(), 1);
    const auto rows = inLayoutOrder(liveChildren<RunText>(card, "speciesRow"));
    // The top species row leads in the accent colour, while the _Uncertain row leads in subtext.
    QCOMPARE(rows.front()->runs().front().colour, qcolor(palette::tbAccent));
    QCOMPARE(rows.back()->runs().front().colour, qcolor(palette::tbSubtext));

    p.perSpecies.clear();
    p.unidentified = 4;
    card.draw(p, false, AppMode::sort);
    // With no species counts, a non-zero unidentified count still gives a lone _Uncertain row.
    QCOMPARE(shownRows(card), QStringList({"• _Uncertain: 4"}));

    p.perSpecies = {{"Painted Stork", 1}};
    p.unidentified = 0;
    // With zero unidentified, no _Uncertain row is drawn.
    card.draw(p, false, AppMode::sort);
    QCOMPARE(shownRows(card), QStringList({"• Painted Stork: 1"}));
}

// A shown card takes each progress into the widgets it has: the file name line and the species
// rows stay (a row is added or removed only when the number of species folders changes), and
// everything is drawn complete at once, before the event loop runs again: no row waits to be
// shown and the percentage has its new width.
void ProgressCardTest::drawnInPlace() {
    StoreFixture fixture;
    ProgressCard card(fixture.store.get());
    card.resize(500, 300);
    ProgressUpdate p;
    p.total = 100;
    card.draw(p, false, AppMode::sort);
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));

    // A widget counts as complete when it is visible and at least as wide as its size hint, right
    // after draw() with no event processing in between.
    const auto complete = [&] {
        for (const char* name : {"fileNameText", "speciesRow", "percentText"})
            for (RunText* t : liveChildren<RunText>(card, name))
                if (!t->isVisible() || t->width() < t->sizeHint().width()) return false;
        return true;
    };
    // Finds a species row by its text prefix, or null. Rows are matched by text because their
    // order changes between draws.
    const auto rowOf = [&](const QString& start) -> RunText* {
        for (RunText* t : liveChildren<RunText>(card, "speciesRow"))
            if (t->text().startsWith(start)) return t;
        return nullptr;
    };
    p.current = 9;
    p.fileName = "IMG_0009.JPG";
    p.perSpecies = {{"Painted Stork", 1}};
    card.draw(p, false, AppMode::sort);
    QVERIFY(complete());
    // QPointers null themselves on deletion, so later comparisons prove these exact widgets are
    // reused.
    const QPointer<RunText> name = liveChildren<RunText>(card, "fileNameText").front();
    const QPointer<RunText> stork = rowOf(QStringLiteral("• Painted Stork"));
    QVERIFY(stork);

    p.current = 23;
    p.fileName = "IMG_0023.JPG";
    p.perSpecies = {{"Painted Stork", 2}};
    p.unidentified = 1;
    card.draw(p, false, AppMode::sort);
    QVERIFY(complete());
    // 23 of 100 gives 23%, a new two-character width that complete() checks was applied at once.
    QCOMPARE(textOf(card, "percentText"), QStringLiteral("23%"));
    QCOMPARE(liveChildren<RunText>(card, "fileNameText").front(), name.data());
    QCOMPARE(shownRows(card), QStringList({"• Painted Stork: 2", "• _Uncertain: 1"}));
    // The Painted Stork row keeps its widget even though its count changed and an _Uncertain row
    // was added after it.
    QCOMPARE(rowOf(QStringLiteral("• Painted Stork")), stork.data());

    // A folder that overtakes another moves above it; each keeps its row.
    p.current = 24;
    p.perSpecies = {{"Painted Stork", 2}, {"Indian Roller", 1}};
    card.draw(p, false, AppMode::sort);
    const QPointer<RunText> roller = rowOf(QStringLiteral("• Indian Roller"));
    p.current = 25;
    p.perSpecies = {{"Painted Stork", 2}, {"Indian Roller", 3}};
    card.draw(p, false, AppMode::sort);
    QVERIFY(complete());
    // Indian Roller, now at 3, sorts above Painted Stork at 2, with each row keeping its own
    // widget.
    QCOMPARE(shownRows(card), QStringList({"• Indian Roller: 3", "• Painted Stork: 2", "• _Uncertain: 1"}));
    QCOMPARE(rowOf(QStringLiteral("• Painted Stork")), stork.data());
    QCOMPARE(rowOf(QStringLiteral("• Indian Roller")), roller.data());

    // A new run's first progress: no name, no rows.
    card.draw(ProgressUpdate{0, 100, "", {}, 0}, false, AppMode::sort);
    QVERIFY(liveChildren<RunText>(card, "speciesRow").isEmpty());
    QVERIFY(liveChildren<RunText>(card, "fileNameText").isEmpty());
    QVERIFY(liveChildren<QWidget>(card, "divider").isEmpty());
    // The file name widget still exists, although it is no longer among the live children.
    QVERIFY(name);
}

// A real run over canned identifications: the buttons pause, resume and stop it, and the card
// shows "Paused — " and "Resume" only while the run is paused and not told to stop.
void ProgressCardTest::pausedPrefixAndButtons() {
    // The gated identifier holds back identifications until allowAll(), which keeps the run alive
    // long enough to click through its states.
    auto gate = std::make_shared<GatedIdentifier>();
    StoreFixture fixture(gate);
    AppStore& store = *fixture.store;
    Folder source, sink;
    // Forty photos leave plenty of work pending, so the run cannot finish before the clicks.
    for (int i = 0; i < 40; ++i) QVERIFY(writeJpeg(source / ("bird" + std::to_string(i) + ".jpg")));
    store.setSource(source.path());
    // The scan must have finished before the primary action can start a run over the source.
    QTRY_VERIFY(store.scan().has_value() && !store.scanning());
    store.setSink(sink.path());
    ProgressCard card(&store);
    store.tapPrimaryCTA();
    QTRY_COMPARE(store.jobState(), JobState::running);
    QTRY_VERIFY(gate->started() > 0);  // the run is under way, waiting for the test
    // Looks up the pause/resume button afresh on each use rather than holding one pointer.
    auto first = [&] { return card.findChild<QPushButton*>("pauseResumeButton"); };

    QTest::mouseClick(first(), Qt::LeftButton);
    QCOMPARE(store.jobState(), JobState::paused);
    QCOMPARE(first()->text(), QStringLiteral("Resume"));
    auto* counts = card.findChild<RunText*>("countsText");
    // While paused, the count line gains the "Paused — " prefix, drawn in the subtext colour.
    QVERIFY2(counts->text().startsWith(QStringLiteral("Paused — ")), qPrintable(counts->text()));
    QCOMPARE(counts->runs().front().colour, qcolor(palette::tbSubtext));

    QTest::mouseClick(first(), Qt::LeftButton);
    QCOMPARE(store.jobState(), JobState::running);
    QCOMPARE(first()->text(), QStringLiteral("Pause"));
    QVERIFY(!card.findChild<RunText*>("countsText")->text().startsWith(QStringLiteral("Paused")));

    // Paused, then stopped: no longer shown as paused, and Resume does nothing until the end.
    QTest::mouseClick(first(), Qt::LeftButton);
    QCOMPARE(store.jobState(), JobState::paused);
    // The spy is attached before Stop, so the single runFinished emission cannot be missed.
    QSignalSpy finished(&store, &AppStore::runFinished);
    QTest::mouseClick(card.findChild<QPushButton*>("stopButton"), Qt::LeftButton);
    QVERIFY(!card.findChild<RunText*>("countsText")->text().startsWith(QStringLiteral("Paused")));
    // Once stopping, the card drops the paused look and the button reads "Pause" again, even
    // though the run had been paused.
    QCOMPARE(first()->text(), QStringLiteral("Pause"));
    // Clicking while the run is stopping must not bring it back to running.
    QTest::mouseClick(first(), Qt::LeftButton);  // neither pauses nor resumes a stopping run
    QVERIFY(store.jobState() != JobState::running);
    // Releases the held identifications so the stopping run can reach its end.
    gate->allowAll();
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(store.jobState(), JobState::idle);
    QVERIFY(store.sortResult().has_value());
    // The run must end as user-cancelled. The failure message reports processed, total and started
    // counts to show how far it got.
    QVERIFY2(store.sortResult()->stopReason.kind == StopReason::Kind::userCancelled, qPrintable(QStringLiteral("processed %1 of %2, started %3").arg(store.sortResult()->processed).arg(store.sortResult()->total).arg(gate->started())));
}

// QTEST_MAIN supplies main() and the QApplication the widget tests need.
QTEST_MAIN(ProgressCardTest)
#include "tst_progress_card.moc"
