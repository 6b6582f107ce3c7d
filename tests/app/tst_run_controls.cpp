// Stopping a run from the window while its events stream in, with real clicks delivered through
// the window as the windowing system delivers them; how the store carries a run's events to the
// main thread (newest progress and identification, every end, a bounded queue); and what a
// progress changes in the main view.
#define QTEST_QPA_MOUSE_HANDLING  // clicks go through the window, to the widget under the pointer
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>

#include "store/AppStore.h"
#include "AppTestSupport.h"
#include "CyclingIdentifier.h"
#include "cards/ProgressCard.h"
#include "views/MainView.h"
#include "store/RunEventCoalescer.h"

using namespace talonby;
using namespace talonby::app;
using namespace talonby::apptest;
namespace fs = std::filesystem;

namespace {

// `count` small photographs in `folder`, named IMG_0000.jpg on, each of a size of its own (by
// which photoOf tells which one an identification is of).
constexpr int widths = 512;
void writePhotos(const fs::path& folder, int count) {
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.jpg", i);
        QVERIFY(writeJpeg(folder / name, 64 + i % widths, 64 + i / widths));
    }
}

std::int64_t photoOf(const Image& image) { return std::int64_t(image.height - 64) * widths + (image.width - 64); }

// Chooses both folders and waits for what the folders card shows of them (the scan, the location
// survey and the space estimate), so that the card keeps its height through the run.
bool chooseFolders(AppStore& store, const fs::path& source, const fs::path& sink) {
    store.setSource(source);
    store.setSink(sink);
    return QTest::qWaitFor(
        [&] { return !store.scanning() && store.scan() && store.locationSurvey() && store.spaceEstimate(); }, 20000);
}

// The main view in a window of the program's size.
struct ShownView {
    explicit ShownView(AppStore* store) : view(store) {
        view.resize(760, 780);
        view.show();
    }
    QPushButton* stop() const { return view.card(MainView::Slot::progress)->findChild<QPushButton*>("stopButton"); }
    MainView view;
};

// Counts the presses that reach a widget of the main view.
struct PressesInView : QObject {
    explicit PressesInView(QWidget& view) : view(view) { qApp->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) &&
            watched->isWidgetType() && view.isAncestorOf(static_cast<QWidget*>(watched)))
            ++count;
        return false;
    }
    QWidget& view;
    int count = 0;
};

// Where the centre of a widget was last drawn in `view`, as the user saw it.
struct DrawnAt : QObject {
    DrawnAt(QWidget& widget, QWidget& view, QPoint& at) : widget(widget), view(view), at(at) {
        widget.installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) at = widget.mapTo(&view, widget.rect().center());
        return false;
    }
    QWidget& widget;
    QWidget& view;
    QPoint& at;
};

SortEngine::Progress progressAt(std::int64_t current) { return {ProgressUpdate{current, 100, "IMG.jpg", {}, 0}}; }

}  // namespace

class RunControlsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void stopHeldWhileTheColumnOutgrowsTheWindow();
    void stopClickedWhileEventsStream();
    void stopAskedTheMomentARunStartsStopsIt();
    void aClickAimedAtPauseAsTheRunEndsWorksNothing();
    void theLastProgressIsShownBeforeTheEnd();
    void coalescerKeepsTheNewestAndEveryEnd();
    void aProgressRestylesNothing();
};

// A hand presses Stop near its trailing edge and lets go a moment later; meanwhile the species
// rows fill the card, the column outgrows the window and its scroll bar appears. The button must
// not move between the press and the release, so the release lands on it and the run stops.
void RunControlsTest::stopHeldWhileTheColumnOutgrowsTheWindow() {
    Folder source, sink;
    writePhotos(source.path(), 690);
    auto identifier = std::make_shared<CyclingIdentifier>(CyclingIdentifier::labels(200), 40, photoOf);
    // The run waits at its first photograph until the button is down, however busy the machine.
    identifier->hold();
    StoreFixture f(identifier);
    const auto letTheRunGo = qScopeGuard([&] { identifier->release(); });
    ShownView shown(f.store.get());
    QVERIFY(QTest::qWaitForWindowExposed(&shown.view));
    QVERIFY(chooseFolders(*f.store, source.path(), sink.path()));
    QScrollBar* bar = shown.view.scrollArea()->verticalScrollBar();
    f.store->tapPrimaryCTA();
    // The run's cards take the place of the options, and while no species is named yet the column
    // fits the window.
    QTRY_VERIFY(shown.stop()->isVisible() && bar->maximum() == 0);

    QPushButton* stop = shown.stop();
    const QPoint at = stop->mapTo(&shown.view, QPoint(stop->width() - 3, stop->height() / 2));
    const QPoint before = stop->mapTo(&shown.view, QPoint(0, 0));
    QTest::mousePress(&shown.view, Qt::LeftButton, {}, at);
    const auto letGo = qScopeGuard([&] {
        if (stop->isDown()) QTest::mouseRelease(&shown.view, Qt::LeftButton, {}, at);
    });
    QVERIFY(stop->isDown());
    // The run streams on while the button is held, and stands still at its 400th photograph, so
    // that a busy machine cannot let it end before the button is let go.
    identifier->holdFrom(400);
    QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() > 0, 20000);  // the column has outgrown the window
    // The run stands still while the button is looked at: a layout caught between two of its
    // passes (rows added, the column not yet resized to them) is not where the button stands.
    identifier->hold();
    QTRY_COMPARE(stop->mapTo(&shown.view, QPoint(0, 0)), before);
    QSignalSpy finished(f.store.get(), &AppStore::runFinished);
    QTest::mouseRelease(&shown.view, Qt::LeftButton, {}, at);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    QVERIFY(f.store->sortResult());
    QCOMPARE(f.store->sortResult()->stopReason, StopReason::userCancelled());
    QVERIFY(f.store->sortResult()->processed < 690);
}

// A click on Stop while a run over many species streams its events as fast as the engine goes
// stops the run where it stands. The run is held at its 400th photograph, so that a busy machine
// cannot let it end before the click; it files nothing after the photograph it was at.
void RunControlsTest::stopClickedWhileEventsStream() {
    Folder source, sink;
    writePhotos(source.path(), 690);
    auto identifier = std::make_shared<CyclingIdentifier>(CyclingIdentifier::labels(200), 300, photoOf);
    identifier->holdFrom(400);
    StoreFixture f(identifier);
    const auto letTheRunGo = qScopeGuard([&] { identifier->release(); });
    ShownView shown(f.store.get());
    QVERIFY(QTest::qWaitForWindowExposed(&shown.view));
    QVERIFY(chooseFolders(*f.store, source.path(), sink.path()));
    f.store->tapPrimaryCTA();
    QTRY_VERIFY_WITH_TIMEOUT(f.store->progress() && f.store->progress()->current >= 200, 20000);
    QSignalSpy finished(f.store.get(), &AppStore::runFinished);
    QTest::mouseClick(shown.stop(), Qt::LeftButton);
    identifier->release();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    QCOMPARE(f.store->sortResult()->stopReason, StopReason::userCancelled());
    // At most the 400 before the hold, and the one the run was waiting for when the stop came.
    QVERIFY2(f.store->sortResult()->processed <= 401, qPrintable(QString::number(f.store->sortResult()->processed)));
}

// A stop asked for from the store's own announcement that the run has started reaches that run.
void RunControlsTest::stopAskedTheMomentARunStartsStopsIt() {
    Folder source, sink;
    writePhotos(source.path(), 20);
    StoreFixture f(std::make_shared<CyclingIdentifier>(CyclingIdentifier::labels(3)));
    QVERIFY(chooseFolders(*f.store, source.path(), sink.path()));
    for (auto signal : {&AppStore::jobStateChanged, &AppStore::progressChanged}) {
        const auto connection = connect(f.store.get(), signal, f.store.get(), [&] {
            if (f.store->jobState() == JobState::running && !f.store->stopRequested()) f.store->stop();
        });
        QSignalSpy finished(f.store.get(), &AppStore::runFinished);
        QTRY_VERIFY(f.store->foldersReady());  // the source listed again after the last run
        f.store->tapPrimaryCTA();
        QVERIFY(finished.wait(20000));
        disconnect(connection);
        QCOMPARE(f.store->sortResult()->stopReason, StopReason::userCancelled());
        QVERIFY(f.store->sortResult()->processed <= 1);
    }
}

// The pointer rests on Pause as the run ends: the cards of a window at rest take the progress
// card's place, and one of their controls comes under the pointer. The click aimed at Pause works
// nothing, and says so to no control; once the pointer has left the place where the run's
// controls stood and come back, a click there is the user's and reaches the control under it.
void RunControlsTest::aClickAimedAtPauseAsTheRunEndsWorksNothing() {
    Folder source, sink;
    writePhotos(source.path(), 8);
    auto identifier = std::make_shared<CyclingIdentifier>(CyclingIdentifier::labels(3), 0, photoOf);
    identifier->holdFrom(4);  // the run stands still until it is stopped
    StoreFixture f(identifier);
    const auto letTheRunGo = qScopeGuard([&] { identifier->release(); });
    ShownView shown(f.store.get());
    QVERIFY(QTest::qWaitForWindowExposed(&shown.view));
    QVERIFY(chooseFolders(*f.store, source.path(), sink.path()));
    QSignalSpy finished(f.store.get(), &AppStore::runFinished);
    f.store->tapPrimaryCTA();
    auto* card = static_cast<ProgressCard*>(shown.view.card(MainView::Slot::progress));
    QTRY_VERIFY(card->isVisible() && f.store->progress() && f.store->progress()->current == 4);
    QPushButton* pause = card->pauseButton();
    QPoint drawnAt, at;
    DrawnAt drawn(*pause, shown.view, drawnAt);
    pause->update();
    QTRY_VERIFY(!pause->visibleRegion().isEmpty() && !drawnAt.isNull());
    // The pointer comes to rest on Pause where it was last drawn, in the moment before the run
    // ends: as its result arrives.
    connect(f.store.get(), &AppStore::sortResultChanged, &shown.view, [&] {
        if (!f.store->sortResult() || !pause->isVisible() || drawnAt.isNull()) return;
        at = drawnAt;
        QTest::mouseMove(&shown.view, at);
    });
    f.store->stop();
    identifier->release();
    QVERIFY(finished.wait(20000));
    QVERIFY(!at.isNull());
    QTRY_VERIFY(!card->isVisible() && shown.view.card(MainView::Slot::options)->isVisible());
    // What stands under the pointer now is a control of the options, which a click would work.
    QWidget* under = nullptr;
    QTRY_VERIFY((under = shown.view.childAt(at)) && shown.view.card(MainView::Slot::options)->isAncestorOf(under) &&
                under != shown.view.card(MainView::Slot::options));
    const SortOptions options = f.store->options();
    PressesInView presses(shown.view);
    QTest::mouseClick(&shown.view, Qt::LeftButton, {}, at);
    QCOMPARE(presses.count, 0);
    QCOMPARE(f.store->options(), options);

    QTest::mouseMove(&shown.view, QPoint(at.x(), 1));
    QTest::mouseMove(&shown.view, at);
    QTest::mouseClick(&shown.view, Qt::LeftButton, {}, at);
    QVERIFY(presses.count > 0);
}

// However the events are gathered, the store shows the run's last progress (its last photograph)
// before the run ends.
void RunControlsTest::theLastProgressIsShownBeforeTheEnd() {
    Folder source, sink;
    writePhotos(source.path(), 300);
    StoreFixture f(std::make_shared<CyclingIdentifier>(CyclingIdentifier::labels(40)));
    QVERIFY(chooseFolders(*f.store, source.path(), sink.path()));
    std::optional<ProgressUpdate> lastShown;
    connect(f.store.get(), &AppStore::progressChanged, f.store.get(), [&] {
        if (f.store->progress()) lastShown = f.store->progress();
    });
    QSignalSpy finished(f.store.get(), &AppStore::runFinished);
    f.store->tapPrimaryCTA();
    QVERIFY(finished.wait(20000));
    QCOMPARE(f.store->sortResult()->stopReason, StopReason::completed());
    QVERIFY(lastShown);
    QCOMPARE(lastShown->current, std::int64_t(299));
    QCOMPARE(lastShown->fileName, std::string("IMG_0299.jpg"));
    QVERIFY(f.store->latestPrediction() || f.store->identificationNotice());
}

void RunControlsTest::coalescerKeepsTheNewestAndEveryEnd() {
    RunEventCoalescer events;
    // Only the first event asks the main thread; a thousand more are held in two places.
    QVERIFY(events.put(progressAt(0)));
    for (int i = 1; i <= 1000; ++i) {
        QVERIFY(!events.put(progressAt(i)));
        QVERIFY(!events.put(SortEngine::Prediction{std::nullopt, "note " + std::to_string(i)}));
    }
    QCOMPARE(events.size(), std::size_t(2));
    QVERIFY(!events.put(SortEngine::DiskFull{1000}));
    QVERIFY(!events.put(SortEngine::SortFinished{}));
    QVERIFY(!events.endStream());
    QCOMPARE(events.size(), std::size_t(5));

    const auto now = RunEventCoalescer::Clock::now();
    QCOMPARE(events.untilDue(now), RunEventCoalescer::Clock::duration::zero());
    RunEventCoalescer::Batch batch = events.take(now);
    QCOMPARE(batch.progress->update.current, std::int64_t(1000));
    QCOMPARE(batch.prediction->notice, std::optional<std::string>("note 1000"));
    QCOMPARE(batch.ends.size(), std::size_t(2));
    QVERIFY(std::holds_alternative<SortEngine::DiskFull>(batch.ends[0]));
    QVERIFY(std::holds_alternative<SortEngine::SortFinished>(batch.ends[1]));
    QVERIFY(batch.streamEnded);
    QCOMPARE(events.size(), std::size_t(0));

    // After a take the next event asks again, and the next batch is due one interval later.
    QVERIFY(events.put(progressAt(5)));
    QVERIFY(events.untilDue(now) > RunEventCoalescer::Clock::duration::zero());
    QCOMPARE(events.untilDue(now + RunEventCoalescer::interval), RunEventCoalescer::Clock::duration::zero());
    batch = events.take(now + RunEventCoalescer::interval);
    QCOMPARE(batch.progress->update.current, std::int64_t(5));
    QVERIFY(!batch.prediction && batch.ends.empty() && !batch.streamEnded);
}

// A progress concerns the progress card, the footer's percentage and which cards show; nothing
// is restyled for it (restyling a widget costs far more than drawing a number).
// The run goes on a photograph at a time, as far as the test lets it.
void RunControlsTest::aProgressRestylesNothing() {
    Folder source, sink;
    writePhotos(source.path(), 200);
    auto identifier = std::make_shared<CyclingIdentifier>(CyclingIdentifier::labels(5), 0, photoOf);
    identifier->holdFrom(1);
    StoreFixture f(identifier);
    const auto letTheRunGo = qScopeGuard([&] { identifier->release(); });
    ShownView shown(f.store.get());
    QVERIFY(QTest::qWaitForWindowExposed(&shown.view));
    QVERIFY(chooseFolders(*f.store, source.path(), sink.path()));
    QSignalSpy finished(f.store.get(), &AppStore::runFinished);
    f.store->tapPrimaryCTA();
    QTRY_VERIFY(shown.stop()->isVisible() && f.store->progress() && f.store->progress()->current == 1);

    StyleChangeCounter counter(shown.view);
    QSignalSpy progress(f.store.get(), &AppStore::progressChanged);
    for (int photo = 2; photo <= 6; ++photo) {
        identifier->holdFrom(photo);
        QTRY_COMPARE(f.store->progress()->current, std::int64_t(photo));
    }
    QVERIFY(progress.count() >= 5);
    QCOMPARE(counter.count, 0);
    f.store->stop();
    identifier->release();
    QVERIFY(finished.wait(20000));
}

QTEST_MAIN(RunControlsTest)
#include "tst_run_controls.moc"
