// The result cards over the results that matter: rows and their order, counts without grouping
// or singular forms, warnings with their "more" row, each stop reason, elapsed times, and the
// reveal button naming and revealing the destination that the run filed into.
#include <QChildEvent>
#include <QFile>
#include <QTimer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "AppTestSupport.h"
#include "cards/CardNumbers.h"
#include "CardTestSupport.h"
#include "platform/FreedesktopFolderRevealer.h"
#include "cards/ResultCards.h"
#include "views/MainView.h"

using namespace talonby;
using namespace talonby::app;
using namespace talonby::apptest;
namespace fs = std::filesystem;

namespace {

// Records what it is asked to reveal; with `noFileManager`, shows nothing and says so, later.
struct RecordingRevealer : FolderRevealer {
    // Not owned: each folder asked for is appended to the test's own vector, which the test then
    // compares against the folders it expected to be revealed.
    std::vector<fs::path>* revealed;
    bool noFileManager = false;
    explicit RecordingRevealer(std::vector<fs::path>* r, bool none = false) : revealed(r), noFileManager(none) {}
    QString buttonTitle() const override { return QStringLiteral("Reveal in Files"); }
    void reveal(const fs::path& folder, std::function<void()> unshown) override {
        revealed->push_back(folder);
        // With a zero-delay timer the unshown callback runs on a later turn of the event loop,
        // after reveal has returned, which is why the tests wait for the note with QTRY_VERIFY
        // instead of checking it at once.
        if (noFileManager) QTimer::singleShot(0, std::move(unshown));
    }
};

// The text of each row named "resultRow" in the card, in the order liveChildren yields them; the
// row tables below are compared against this list as a whole.
QStringList rows(const QWidget& card) { return texts(liveChildren<RunText>(card, "resultRow")); }

// Counts the reveal buttons put into a card: every draw with a destination adds one.
struct RevealButtonsAdded : QObject {
    int count = 0;
    // Returning false lets every event go on to the card unchanged; the filter only counts
    // ChildAdded events whose child casts to RevealButton, so one draw with a destination raises
    // the count by one.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::ChildAdded &&
            qobject_cast<RevealButton*>(static_cast<QChildEvent*>(event)->child()))
            ++count;
        return false;
    }
};

// "Warning 1" through "Warning n"; n of 0 gives an empty list, so no warning rows appear.
std::vector<std::string> warnings(int n) {
    std::vector<std::string> out;
    for (int i = 1; i <= n; ++i) out.push_back("Warning " + std::to_string(i));
    return out;
}

}  // namespace

class ResultCardsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void timeLabels();
    void sortRows_data();
    void sortRows();
    void findRows_data();
    void findRows();
    void revealButton();
    void withNoFileManagerTheCardSaysWhereTheFolderIs();
    void theNoteBelowTheFoldComesIntoView();
    void revealerWithoutAFileManagerSaysSo_data();
    void revealerWithoutAFileManagerSaysSo();
};

// Under a minute the label has one decimal, so 59.95 rounds to "60.0s" without switching to
// minutes; from 60 it is whole minutes and truncated seconds (119.99 gives "1m 59s", 3725.4 gives
// "62m 5s", with no hours); NaN and negative times give "0.0s".
void ResultCardsTest::timeLabels() {
    const std::vector<std::pair<double, QString>> cases{
        {0, "0.0s"}, {59.95, "60.0s"}, {12.34, "12.3s"}, {60, "1m 0s"}, {119.99, "1m 59s"}, {3725.4, "62m 5s"},
        {std::numeric_limits<double>::quiet_NaN(), "0.0s"}, {-3, "0.0s"}};
    // If the German locale is not installed, setlocale fails and the cases run under the current
    // locale; either way the decimal separator must stay ".".
    std::setlocale(LC_ALL, "de_DE.UTF-8");  // a comma locale, where installed: still "."
    for (const auto& [seconds, label] : cases) QCOMPARE(timeLabel(seconds), label);
    // Puts the C locale back so that later tests in the same process do not format numbers under
    // the German one.
    std::setlocale(LC_ALL, "C");
}

void ResultCardsTest::sortRows_data() {
    // kind selects the branches in sortRows: 0 and 1 are completed runs, 2 and up set stopped with
    // the matching StopReason.
    QTest::addColumn<int>("kind");  // 0 clean, 1 counts, 2 user stop, 3 disk full, 4 fatal
    QTest::addColumn<int>("warningCount");
    QTest::addColumn<bool>("withDestination");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("expected");
    // Base result: 12 sorted over two species (7 + 5), so "2 species"; zero uncertain photos still
    // get their row, and 4.2 gives "4.2s".
    QTest::newRow("clean") << 0 << 0 << true << "Done!"
                           << QStringList{"✓ 12 photos sorted into bird folders", "? 0 moved to _Uncertain/", "2 species · 4.2s"};
    // Counts are printed as they stand: 12345 has no digit grouping, and 1 keeps the plural ("1
    // photos", "1 errors"); clearing perSpecies gives "0 species", and 60 seconds gives "1m 0s".
    QTest::newRow("counts, 3 warnings") << 1 << 3 << true << "Done!"
        << QStringList{"✓ 1 photos sorted into bird folders", "↳ 1 of those came from their burst, not their own confidence",
                       "? 12345 moved to _Uncertain/", "7 photos had no confirmed call — accept probable calls?",
                       "✗ 1 errors", "Warning 1", "Warning 2", "Warning 3", "0 species · 1m 0s"};
    // Only three warnings are listed; the rest collapse into one row, here 4 − 3 = "+ 1 more".
    QTest::newRow("user stop, 4 warnings") << 2 << 4 << true << "Stopped"
        << QStringList{"✓ 12 photos sorted into bird folders", "? 0 moved to _Uncertain/", "Warning 1", "Warning 2",
                       "Warning 3", "+ 1 more", "Stopped at 37/120 — results saved", "2 species · 4.2s"};
    // Ten warnings give "+ 7 more" (10 − 3); the full-disk row names the destination's last
    // folder, "Birds", even though the path ends in a slash.
    QTest::newRow("disk full, 10 warnings") << 3 << 10 << true << "Stopped"
        << QStringList{"✓ 12 photos sorted into bird folders", "? 0 moved to _Uncertain/", "Warning 1", "Warning 2",
                       "Warning 3", "+ 7 more", "Stopped at photo 37 of 120 — Birds is full",
                       "Free some space and resume — the rest are untouched in your source folder", "2 species · 4.2s"};
    // With no destination the stop row falls back to "The destination is full" and no reveal
    // button is drawn.
    QTest::newRow("disk full, no destination") << 3 << 0 << false << "Stopped"
        << QStringList{"✓ 12 photos sorted into bird folders", "? 0 moved to _Uncertain/",
                       "Stopped at photo 37 of 120 — The destination is full",
                       "Free some space and resume — the rest are untouched in your source folder", "2 species · 4.2s"};
    // The fatal error's message does not appear among the rows; the stop row reads as it does for
    // a user stop.
    QTest::newRow("fatal error") << 4 << 0 << true << "Stopped"
        << QStringList{"✓ 12 photos sorted into bird folders", "? 0 moved to _Uncertain/",
                       "Stopped at 37/120 — results saved", "2 species · 4.2s"};
}

void ResultCardsTest::sortRows() {
    QFETCH(int, kind);
    QFETCH(int, warningCount);
    QFETCH(bool, withDestination);
    QFETCH(QString, title);
    QFETCH(QStringList, expected);
    StoreFixture fixture;
    SortResultCard card(fixture.store.get());
    SortResult r;
    r.sorted = 12;
    r.perSpecies = {{"Painted Stork", 7}, {"Indian Roller", 5}};
    r.elapsedSeconds = 4.2;
    r.processed = 37;
    r.total = 120;
    if (kind == 1) {
        r.sorted = 1;
        r.burstPromoted = 1;
        r.unidentified = 12345;
        r.lowConfidence = 7;
        r.errors = 1;
        r.perSpecies.clear();
        r.elapsedSeconds = 60;
    }
    // Only kinds 2 to 4 are stopped; kind 1 stays a completed run that merely carries counts.
    if (kind >= 2) r.stopped = true;
    r.stopReason = kind == 2 ? StopReason::userCancelled()
                 : kind == 3 ? StopReason::diskFull()
                 : kind == 4 ? StopReason::fatalError("The disk went away.")
                             : StopReason::completed();
    r.warnings = warnings(warningCount);
    const std::optional<fs::path> destination =
        withDestination ? std::optional<fs::path>("/media/card/Birds/") : std::nullopt;
    card.draw(r, destination);
    QCOMPARE(card.title(), title);
    QCOMPARE(rows(card), expected);
    // One reveal button exactly when a destination was passed to draw.
    QCOMPARE(liveChildren<QPushButton>(card, "revealButton").size(), withDestination ? 1 : 0);
    const auto shown = liveChildren<RunText>(card, "resultRow");
    // The first run of the first row is drawn in the accent colour.
    QCOMPARE(shown.front()->runs().front().colour, qcolor(palette::tbAccent));
    for (auto* row : shown) {
        // The stop row is in the error colour for a full disk and in the warning colour for the
        // other stop reasons; the "✗" errors row is always in the error colour.
        if (row->text().startsWith(QStringLiteral("Stopped at ")))
            QCOMPARE(row->runs().front().colour, qcolor(kind == 3 ? palette::tbErr : palette::tbWarn));
        if (row->text().startsWith(QStringLiteral("✗"))) QCOMPARE(row->runs().front().colour, qcolor(palette::tbErr));
    }
}

void ResultCardsTest::findRows_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("expected");
    // 15 matched of 200 scanned gives "185 scanned, no match" (200 − 15); a find card shows no
    // species part, only the time, 12 giving "12.0s".
    QTest::newRow("done") << 0 << "Done!"
                          << QStringList{"✓ 15 photos matched and copied", "~ 185 scanned, no match", "12.0s"};
    QTest::newRow("user stop") << 2 << "Stopped"
                               << QStringList{"✓ 15 photos matched and copied", "~ 185 scanned, no match",
                                              "Stopped at 200/300 — results saved", "12.0s"};
    QTest::newRow("disk full") << 3 << "Stopped"
                               << QStringList{"✓ 15 photos matched and copied", "~ 185 scanned, no match",
                                              "Stopped at photo 200 of 300 — Birds is full",
                                              "Free some space and resume — the rest are untouched in your source folder",
                                              "12.0s"};
    QTest::newRow("fatal") << 4 << "Stopped"
                           << QStringList{"✓ 15 photos matched and copied", "~ 185 scanned, no match",
                                          "Stopped at 200/300 — results saved", "12.0s"};
}

void ResultCardsTest::findRows() {
    QFETCH(int, kind);
    QFETCH(QString, title);
    QFETCH(QStringList, expected);
    StoreFixture fixture;
    FindResultCard card(fixture.store.get());
    FindResult r;
    r.matched = 15;
    r.scanned = 200;
    r.processed = 200;
    r.total = 300;
    r.elapsedSeconds = 12;
    // Any kind other than 0 counts as stopped, so the stop row shows 200/300 from processed and
    // total.
    r.stopped = kind != 0;
    r.stopReason = kind == 2 ? StopReason::userCancelled()
                 : kind == 3 ? StopReason::diskFull()
                 : kind == 4 ? StopReason::fatalError("x")
                             : StopReason::completed();
    // Without a trailing slash the destination still names "Birds" in the full-disk row.
    card.draw(r, fs::path("/media/card/Birds"));
    QCOMPARE(card.title(), title);
    QCOMPARE(rows(card), expected);
}

// The button names the file manager, reveals the folder the result was filed into, and a card
// drawn from the store keeps that folder whatever destination is chosen afterwards. A finished
// run announces its result once, with its destination already in place, and the card draws once.
void ResultCardsTest::revealButton() {
    StoreFixture fixture;
    AppStore& store = *fixture.store;
    std::vector<fs::path> revealed;
    store.setFolderRevealer(std::make_unique<RecordingRevealer>(&revealed));
    Folder source, sink, other;
    for (int i = 0; i < 3; ++i) QVERIFY(writeJpeg(source / ("bird" + std::to_string(i) + ".jpg")));
    store.setSource(source.path());
    // Waits until the scan is done before choosing the destination, so that the primary action has
    // something to sort.
    QTRY_VERIFY(store.scan().has_value() && !store.scanning());
    store.setSink(sink.path());
    SortResultCard card(&store);
    RevealButtonsAdded drawn;
    card.installEventFilter(&drawn);
    std::vector<std::optional<fs::path>> sinkAtAnnouncement;
    // Records the store's result destination at each announcement that carries a result, which
    // shows whether the sink was already set when the card was told to draw.
    QObject::connect(&store, &AppStore::sortResultChanged, &card, [&] {
        if (store.sortResult()) sinkAtAnnouncement.push_back(store.resultSink());
    });
    QSignalSpy finished(&store, &AppStore::runFinished);
    store.tapPrimaryCTA();
    QTRY_COMPARE(finished.count(), 1);
    QVERIFY(store.sortResult().has_value() && store.jobState() == JobState::idle);
    QCOMPARE(store.resultSink(), std::optional<fs::path>(sink.path()));
    // A single announcement, and the destination was already in place when it was made.
    QCOMPARE(sinkAtAnnouncement, std::vector<std::optional<fs::path>>{sink.path()});
    // The card drew once: exactly one reveal button was added to it.
    QCOMPARE(drawn.count, 1);
    auto buttons = liveChildren<QPushButton>(card, "revealButton");
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(buttons.front()->text(), QStringLiteral("Reveal in Files"));
    QCOMPARE(rows(card).front(), QStringLiteral("✓ 3 photos sorted into bird folders"));
    QTest::mouseClick(buttons.front(), Qt::LeftButton);
    // Clicking passes the folder the run filed into, not some later choice, to the revealer.
    QCOMPARE(revealed, std::vector<fs::path>{sink.path()});

    // Another destination: whatever the store keeps of the result, it is never shown against it.
    store.setSink(other.path());
    // The store may drop the result when the destination changes; only if it keeps it does the
    // button have to go on revealing the old sink.
    if (store.sortResult()) {
        QTest::mouseClick(liveChildren<QPushButton>(card, "revealButton").front(), Qt::LeftButton);
        QCOMPARE(revealed.back(), sink.path());
    }
}

void ResultCardsTest::withNoFileManagerTheCardSaysWhereTheFolderIs() {
    StoreFixture fixture;
    std::vector<fs::path> revealed;
    fixture.store->setFolderRevealer(std::make_unique<RecordingRevealer>(&revealed, true));
    Folder sink;
    const fs::path folder = sink / "Birds of 2024";
    SortResultCard card(fixture.store.get());
    // An empty result with a folder whose name has spaces, so that the path field has to carry it
    // exactly.
    card.draw(SortResult{}, folder);
    card.resize(480, 400);
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    auto notes = card.findChildren<UnshownFolderNote*>();
    QCOMPARE(notes.size(), 1);
    // The note stays hidden until the revealer reports that the folder was not shown.
    QVERIFY(notes.front()->isHidden());
    QTest::mouseClick(liveChildren<QPushButton>(card, "revealButton").front(), Qt::LeftButton);
    QCOMPARE(revealed, std::vector<fs::path>{folder});
    // The report arrives through the revealer's zero-delay timer, hence the wait.
    QTRY_VERIFY(notes.front()->isVisible());
    QVERIFY(texts(liveChildren<RunText>(*notes.front())).contains(UnshownFolderNote::sentence()));
    QLineEdit* path = notes.front()->pathField();
    QCOMPARE(path->text(), QString::fromStdString(folder.string()));
    QVERIFY(path->isReadOnly());
    // The field is read-only, but its whole path can still be focused and selected.
    path->setFocus();
    path->selectAll();
    QCOMPARE(path->selectedText(), path->text());
}

// In a low window, after a run, the column scrolled so that the reveal button stands at its
// foot: when no file manager could show the folder, the note that says where it is, shown below
// the button, is scrolled into view, its path field whole.
void ResultCardsTest::theNoteBelowTheFoldComesIntoView() {
    Folder source, sink;
    for (int i = 0; i < 3; ++i) QVERIFY(writeJpeg(source / ("IMG_" + std::to_string(i) + ".jpg"), 64, 64));
    StoreFixture f;
    std::vector<fs::path> revealed;
    f.store->setFolderRevealer(std::make_unique<RecordingRevealer>(&revealed, true));
    MainView view(f.store.get());
    // A low window, so that the result card ends up below the visible part of the column.
    view.resize(760, 520);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    f.store->setSource(source.path());
    f.store->setSink(sink.path());
    QTRY_VERIFY(f.store->foldersReady() && f.store->scan().has_value());
    QSignalSpy finished(f.store.get(), &AppStore::runFinished);
    f.store->tapPrimaryCTA();
    QVERIFY(finished.wait(20000));
    QWidget* card = view.card(MainView::Slot::sortResult);
    QTRY_VERIFY(card->isVisible() && liveChildren<QPushButton>(*card, "revealButton").size() == 1);
    QPushButton* button = liveChildren<QPushButton>(*card, "revealButton").front();
    QScrollArea* area = view.scrollArea();
    // True only when the widget's whole rectangle, mapped into viewport coordinates, lies inside
    // the viewport.
    const auto shown = [area](QWidget* w) {
        const QRect at(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
        return area->viewport()->rect().contains(at);
    };
    // The content must be taller than the viewport, or the scrolling below would test nothing.
    QTRY_VERIFY(area->verticalScrollBar()->maximum() > 0);
    area->verticalScrollBar()->setValue(0);
    QTRY_VERIFY(!shown(button));  // the result card is past the column's foot
    // Zero margins scroll just far enough for the button to be visible, leaving it at the
    // viewport's bottom edge, with the hidden note below the fold.
    area->ensureWidgetVisible(button, 0, 0);
    QVERIFY(shown(button));
    auto* note = card->findChild<UnshownFolderNote*>();
    QVERIFY(note && note->isHidden());

    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY(note->isVisible());
    // After the click the view has to scroll again, so that the note and its path field are fully
    // inside the viewport.
    QTRY_VERIFY(shown(note));
    QVERIFY(shown(note->pathField()));
}

// The desktop's revealer with no session bus: the folder is opened by xdg-open instead, and when
// that is missing or fails, the caller hears that the folder was not shown.
void ResultCardsTest::revealerWithoutAFileManagerSaysSo_data() {
    // false leaves the bin folder empty, so no xdg-open is found; true puts one there that always
    // exits with status 4.
    QTest::addColumn<bool>("failingOpener");
    QTest::newRow("no xdg-open") << false;
    QTest::newRow("xdg-open fails") << true;
}

void ResultCardsTest::revealerWithoutAFileManagerSaysSo() {
    QFETCH(bool, failingOpener);
    Folder bin, shown;
    if (failingOpener) {
        QFile opener(QString::fromStdString((bin / "xdg-open").string()));
        QVERIFY(opener.open(QIODevice::WriteOnly));
        opener.write("#!/bin/sh\nexit 4\n");
        opener.close();
        // The script must be executable by its owner, or it could not be run at all.
        QVERIFY(opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    // No session bus to reach a file manager through, and only the test's own xdg-open, if any.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    // The real PATH is kept so that it can be put back after the check.
    const QByteArray path = qgetenv("PATH");
    // PATH holds only the test's bin folder, so the only xdg-open that can be found is the test's
    // own, if there is one.
    qputenv("PATH", QByteArray::fromStdString(bin.path().string()));
    FreedesktopFolderRevealer revealer;
    int unshown = 0;
    revealer.reveal(shown.path(), [&unshown] { ++unshown; });
    // In both cases the callback must run exactly once.
    QTRY_COMPARE(unshown, 1);
    qputenv("PATH", path);
}

// QTEST_MAIN, since these tests show real widgets and windows.
QTEST_MAIN(ResultCardsTest)
#include "tst_result_cards.moc"
