// What the store does off the main thread and how the window waits for it: the paused-run record
// of a destination (settled, read, discarded and resumed off it, its summary coming back for the
// destination it was asked for), pasted decisions filed off it, the classifier loaded while the
// window is already up, and a window closed during a run, which stops the run first.
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>

#include "cards/AppFooter.h"
#include "cards/AppHeader.h"
#include "store/AppStore.h"
#include "AppTestSupport.h"
#include "CyclingIdentifier.h"
#include "CardTestSupport.h"
#include "platform/ClipboardText.h"
#include "views/MainView.h"
#include "views/MainWindow.h"
#include "cards/PausedRunCard.h"
#include "views/RootView.h"
#include "Files/ListedFolder.h"
#include "Run/PausedRun.h"
#include "SettingsTestSupport.h"
#include "views/SettingsView.h"
#include "platform/UpdaterController.h"

using namespace talonby;
using namespace talonby::app;
using namespace talonby::apptest;
namespace fs = std::filesystem;

namespace {

// The record of a large run: 200,000 photographs, stopped halfway.
// A record of 200000 photographs in `photos`, stopped halfway; those of them that witness their
// folder being there (PausedRun::listedFolder) are made.
PausedRun largeRecord(const fs::path& destination, const fs::path& photos) {
    std::vector<std::string> paths;
    paths.reserve(200000);
    for (int i = 0; i < 200000; ++i) paths.push_back((photos / ("IMG_" + std::to_string(i) + ".JPG")).string());
    PausedRun record = pausedRecord(destination, std::move(paths), 100000);
    for (const auto& witness : record.listedFolder().witnesses) std::ofstream(witness.path) << "x";
    return record;
}

// `count` small photographs in `folder`; their paths.
std::vector<std::string> writePhotos(const fs::path& folder, int count) {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        const fs::path path = folder / ("IMG_" + std::to_string(100 + i) + ".jpg");
        if (writeJpeg(path)) paths.push_back(path.string());
    }
    return paths;
}

class FixedClipboard final : public ClipboardText {
public:
    explicit FixedClipboard(QString text) : text_(std::move(text)) {}
    QString plainText() const override { return text_; }

private:
    QString text_;
};

// Every summary the store published, in order.
struct Summaries {
    explicit Summaries(AppStore& store) {
        QObject::connect(&store, &AppStore::pausedRunChanged, &store, [this, &store] {
            if (store.pausedRun()) seen.push_back(*store.pausedRun());
        });
    }
    std::vector<PausedRunSummary> seen;
};

// An identifier loader that waits until the test lets it finish.
struct HeldLoader {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    bool let = false;
    AppStore::IdentifierLoader loader() {
        return [released = released] {
            released.wait();
            return mockIdentifier();
        };
    }
    void letGo() {
        if (!let) release.set_value();
        let = true;
    }
};

}  // namespace

class MainThreadTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }
    void aLargeRecordIsReadOffTheMainThread();
    void aSummaryForAnotherDestinationIsDropped();
    void resumingReadsTheRecordOffTheMainThread();
    void aRunStartsAfterTheRecordIsSettled();
    void sortPressedBeforeTheRecordOfItsPhotographsIsReadFilesNothingTwice();
    void pastedDecisionsAreFiledOffTheMainThread();
    void theWindowWaitsForTheClassifier();
    void theHeaderKeepsItsHeightWhileTheClassifierLoads();
    void closingDuringARunStopsItFirst_data();
    void closingDuringARunStopsItFirst();
};

void MainThreadTest::aLargeRecordIsReadOffTheMainThread() {
    Folder sink, photos;
    QVERIFY(largeRecord(sink.path(), photos.path()).write(sink.path()));
    StoreFixture f;
    PausedRunCard card(f.store.get());
    QSignalSpy arrived(f.store.get(), &AppStore::pausedRunChanged);

    f.store->setSink(sink.path());
    // Choosing returned before the record was read: no summary yet, and nothing to resume.
    QVERIFY(!f.store->pausedRun());
    QVERIFY(f.store->pausedRunBusy());
    QVERIFY(!card.resumeButton()->isEnabled());
    f.store->resumePausedRun();
    QCOMPARE(f.store->jobState(), JobState::idle);

    QTRY_VERIFY(f.store->pausedRun().has_value());
    QVERIFY(!arrived.isEmpty());
    QVERIFY(!f.store->pausedRunBusy());
    const PausedRunSummary& summary = *f.store->pausedRun();
    QCOMPARE(summary.photoCount, std::size_t(200000));
    QCOMPARE(summary.record.sourcePaths.size(), std::size_t(5));
    QVERIFY(!summary.record.carried);
    QCOMPARE(summary.record.remainingCount(), std::int64_t(100000));
    QCOMPARE(textOf(card, QStringLiteral("pausedFrom")),
             QStringLiteral("IMG_0.JPG, IMG_1.JPG, IMG_2.JPG, IMG_3.JPG, IMG_4.JPG and 199995 more"));
    QCOMPARE(textOf(card, QStringLiteral("pausedSummary")),
             QStringLiteral("100000 photos left to sort into ") + QString::fromStdString(sink.path().filename().string()));
    QVERIFY(card.resumeButton()->isEnabled());

    // Discarding clears the card at once; the record goes off the main thread.
    f.store->discardPausedRun();
    QVERIFY(!f.store->pausedRun());
    QTRY_VERIFY(!fs::exists(PausedRun::manifestURL(sink.path())));
}

void MainThreadTest::aSummaryForAnotherDestinationIsDropped() {
    Folder first, second, third, photos;
    QVERIFY(largeRecord(first.path(), photos.path()).write(first.path()));
    QVERIFY(pausedRecord(second.path(), {"/photos/a.jpg", "/photos/b.jpg"}, 1).write(second.path()));
    QVERIFY(pausedRecord(third.path(), {"/photos/c.jpg"}, 0).write(third.path()));
    StoreFixture f;
    Summaries summaries(*f.store);

    // The first destination's record is still being read when the second is chosen.
    f.store->setSink(first.path());
    f.store->setSink(second.path());
    QTRY_VERIFY(!f.store->pausedRunBusy());
    QVERIFY(f.store->pausedRun());
    QCOMPARE(f.store->pausedRun()->record.destination, second.path().string());
    QCOMPARE(summaries.seen.size(), std::size_t(1));

    // A reading under way when the record is discarded comes back to nothing.
    f.store->setSink(third.path());
    f.store->discardPausedRun();
    QTRY_VERIFY(!fs::exists(PausedRun::manifestURL(third.path())));
    f.store->setSink(third.path());
    QTRY_VERIFY(!f.store->pausedRunBusy());
    QVERIFY(!f.store->pausedRun());
    QCOMPARE(summaries.seen.size(), std::size_t(1));
}

void MainThreadTest::resumingReadsTheRecordOffTheMainThread() {
    Folder source, sink;
    const auto paths = writePhotos(source.path(), 3);
    QCOMPARE(paths.size(), std::size_t(3));
    QVERIFY(pausedRecord(sink.path(), paths, 1).write(sink.path()));
    StoreFixture f;
    PausedRunCard card(f.store.get());
    f.store->setSink(sink.path());
    QTRY_VERIFY(f.store->pausedRun().has_value());
    QVERIFY(card.resumeButton()->isEnabled());

    QSignalSpy finished(f.store.get(), &AppStore::runFinished);
    QTest::mouseClick(card.resumeButton(), Qt::LeftButton);
    // The record is read again before the run starts; meanwhile Resume cannot be pressed twice.
    QCOMPARE(f.store->jobState(), JobState::idle);
    QVERIFY(f.store->pausedRunBusy());
    QVERIFY(!card.resumeButton()->isEnabled());
    // A paste is refused as it is during the run about to start.
    f.store->setClipboardText(std::make_shared<FixedClipboard>("IMG_100.jpg,Blue Jay"));
    std::optional<AppStore::PasteResult::Kind> pasted;
    f.store->pasteReviewDecisions(sink.path(), [&](const AppStore::PasteResult& result) { pasted = result.kind; });
    QCOMPARE(pasted, std::optional(AppStore::PasteResult::Kind::runInProgress));
    QVERIFY(finished.wait(20000));
    QVERIFY(f.store->sortResult());
    QCOMPARE(f.store->sortResult()->stopReason, StopReason::completed());
    QCOMPARE(f.store->sortResult()->sorted, std::int64_t(2));
    QTRY_VERIFY(!f.store->pausedRunBusy());
    QVERIFY(!f.store->pausedRun());

    // A destination chosen while the record is read again: the resume is dropped.
    Folder other;
    QVERIFY(pausedRecord(sink.path(), paths, 1).write(sink.path()));
    f.store->setSink(sink.path());
    QTRY_VERIFY(f.store->pausedRun().has_value());
    f.store->resumePausedRun();
    f.store->setSink(other.path());
    // The new destination's reading comes back after the resume's, which found it stale.
    QTRY_VERIFY(!f.store->pausedRunBusy());
    QCOMPARE(f.store->jobState(), JobState::idle);
    QVERIFY(fs::exists(PausedRun::manifestURL(sink.path())));
}

void MainThreadTest::aRunStartsAfterTheRecordIsSettled() {
    Folder source, sink, photos;
    writePhotos(source.path(), 2);
    QVERIFY(largeRecord(sink.path(), photos.path()).write(sink.path()));
    StoreFixture f;
    f.store->setSource(source.path());
    f.store->setSink(sink.path());
    QTRY_VERIFY(f.store->foldersReady() && !f.store->pausedRunBusy());
    std::vector<std::string> order;
    connect(f.store.get(), &AppStore::pausedRunChanged, f.store.get(), [&] {
        if (f.store->pausedRun()) order.push_back("summary");
    });
    connect(f.store.get(), &AppStore::jobStateChanged, f.store.get(), [&] {
        if (f.store->jobState() == JobState::running) order.push_back("running");
    });

    // Sort pressed while the record is being read again: the run waits for the reading.
    QSignalSpy finished(f.store.get(), &AppStore::runFinished);
    f.store->loadPausedRun();
    QVERIFY(f.store->pausedRunBusy());
    f.store->tapPrimaryCTA();
    QVERIFY(finished.wait(20000));
    QCOMPARE(order, (std::vector<std::string>{"summary", "running"}));
}

// Sort pressed while the destination's record is being read, when that record turns out to be of
// the chosen source's photographs: no fresh run files them again (Sort was the only thing offered
// at the press); the card offers the resume, which files the rest.
void MainThreadTest::sortPressedBeforeTheRecordOfItsPhotographsIsReadFilesNothingTwice() {
    Folder source, sink;
    const auto paths = writePhotos(source.path(), 3);
    PathList photographs;
    for (const std::string& p : paths) photographs.push_back(p);
    PausedRun record = pausedRecord(sink.path(), paths, 1);
    record.sourceSamples = ListedFolder::sample(photographs, 0);
    QVERIFY(record.write(sink.path()));
    StoreFixture f;
    f.store->setSource(source.path());
    f.store->setSink(sink.path());
    QTRY_VERIFY(f.store->foldersReady() && f.store->pausedRun() && !f.store->pausedRunBusy());

    QSignalSpy finished(f.store.get(), &AppStore::runFinished);
    f.store->loadPausedRun();
    QVERIFY(f.store->pausedRunBusy() && !f.store->pausedRun());
    f.store->tapPrimaryCTA();
    QTRY_VERIFY(f.store->pausedRun() && !f.store->pausedRunBusy());
    // Resume pressed: the run it starts is the one that ends (a fresh run started first would
    // have kept it from starting).
    f.store->resumePausedRun();
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(f.store->sortResult()->stopReason, StopReason::completed());
    int filed = 0;
    for (const auto& entry : fs::recursive_directory_iterator(sink.path()))
        if (entry.path().extension() == ".jpg") ++filed;
    QCOMPARE(filed, 2);  // the two the record had left; the first was filed before it
}

void MainThreadTest::pastedDecisionsAreFiledOffTheMainThread() {
    Folder source, dest;
    writePhotos(source.path(), 1);
    fs::create_directories(dest / "_Uncertain");
    QVERIFY(writeJpeg(dest / "_Uncertain" / "waiting.jpg"));
    StoreFixture f;
    f.store->setClipboardText(std::make_shared<FixedClipboard>("filename,species\nwaiting.jpg,Blue Jay\n"));
    f.store->setSource(source.path());
    f.store->setSink(dest.path());
    QTRY_VERIFY(f.store->foldersReady());
    SettingsView view(f.store.get());
    view.show();
    QSignalSpy noted(&view, &SettingsView::applyNoteChanged);

    settingstest::click(settingstest::child<QAbstractButton>(&view, "pasteButton"));
    // The press returned before the moves ended; no run starts until they have.
    QVERIFY(noted.isEmpty());
    QVERIFY(f.store->filingDecisions());
    QVERIFY(!f.store->foldersReady());
    QTRY_COMPARE(noted.size(), 1);
    QCOMPARE(*view.applyNote(), QStringLiteral("Filed 1 photo into 1 folder."));
    QVERIFY(fs::exists(dest / "Blue Jay" / "waiting.jpg"));
    QVERIFY(!f.store->filingDecisions());
    QVERIFY(f.store->foldersReady());
}

void MainThreadTest::theWindowWaitsForTheClassifier() {
    Folder source, sink;
    writePhotos(source.path(), 2);
    InMemoryUserDefaults defaults;
    HeldLoader held;
    auto store = std::make_unique<AppStore>(held.loader(), defaults);
    struct LetGoAtEnd {
        HeldLoader& held;
        ~LetGoAtEnd() { held.letGo(); }
    } letGoAtEnd{held};  // before the store waits for its work
    UpdaterController updater{QUrl()};
    MainWindow window(store.get(), &updater);
    window.resize(720, 600);  // the narrowest window leaves the line the least room
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    MainView* main = window.rootView()->mainView();
    auto* header = main->findChild<AppHeader*>();
    QVERIFY(header);

    // The window is up while the classifier loads, and says so, whole, within the header's own
    // height; no run can start.
    QVERIFY(!store->classifierReady());
    QVERIFY(header->modelLine()->isVisible());
    QCOMPARE(header->modelLine()->text(), AppHeader::loadingText());
    QCoreApplication::sendPostedEvents();  // the layouts the window asked for
    const int headerHeight = header->height();
    QVERIFY(header->modelLine()->heightForWidth(header->modelLine()->width()) <= header->modelLine()->height());
    store->setSource(source.path());
    store->setSink(sink.path());
    QTRY_VERIFY(store->scan().has_value());
    QCOMPARE(main->footer()->primaryButton()->text(), QStringLiteral("Loading Classifier\u2026"));
    QVERIFY(!main->footer()->primaryButton()->isEnabled());
    QVERIFY(!store->foldersReady());
    store->tapPrimaryCTA();
    QCOMPARE(store->jobState(), JobState::idle);

    QWidget* folders = main->card(MainView::Slot::folders);
    const QPoint foldersAt = folders->mapTo(&window, QPoint());
    QSignalSpy ready(store.get(), &AppStore::classifierReadyChanged);
    held.letGo();
    QVERIFY(ready.wait(20000));
    QVERIFY(store->classifierReady());
    QVERIFY(!header->modelLine()->isVisible());
    QCoreApplication::sendPostedEvents();  // the layouts the change asked for
    QCOMPARE(header->height(), headerHeight);
    QCOMPARE(folders->mapTo(&window, QPoint()), foldersAt);  // nothing moved as the line went
    QCOMPARE(main->footer()->primaryButton()->text(), QStringLiteral("Sort Photos"));
    QVERIFY(main->footer()->primaryButton()->isEnabled());
    QSignalSpy finished(store.get(), &AppStore::runFinished);
    QTest::mouseClick(main->footer()->primaryButton(), Qt::LeftButton);
    QVERIFY(finished.wait(20000));
    QCOMPARE(store->sortResult()->sorted, std::int64_t(2));
}

// At every size of the desktop's font, and at the window's narrowest and default widths, the
// header is as high while the line says the classifier is loading as it is without the line.
void MainThreadTest::theHeaderKeepsItsHeightWhileTheClassifierLoads() {
    InMemoryUserDefaults defaults;
    HeldLoader held;
    auto store = std::make_unique<AppStore>(held.loader(), defaults);
    struct LetGoAtEnd {
        HeldLoader& held;
        ~LetGoAtEnd() { held.letGo(); }
    } letGoAtEnd{held};
    const QFont desktop = QApplication::font();
    struct DesktopFontBack {
        QFont font;
        ~DesktopFontBack() { QApplication::setFont(font); }
    } back{desktop};
    for (const double points : {8.0, 9.0, 10.0, 11.0, 12.0, 14.0}) {
        QFont font = desktop;
        font.setPointSizeF(points);
        QApplication::setFont(font);
        AppHeader header(store.get());
        QVERIFY(header.modelLine()->isVisibleTo(&header));
        for (const int width : {720, 760}) {
            header.resize(width, 100);
            header.layout()->activate();
            const int loading = header.hasHeightForWidth() ? header.heightForWidth(width) : header.sizeHint().height();
            header.modelLine()->hide();
            header.layout()->activate();
            const int ready = header.hasHeightForWidth() ? header.heightForWidth(width) : header.sizeHint().height();
            header.modelLine()->show();
            QVERIFY2(loading == ready, qPrintable(QStringLiteral("%1 pt, %2 wide: %3 loading, %4 ready")
                                                      .arg(points).arg(width).arg(loading).arg(ready)));
        }
    }
}

// Closing the window while a run goes or is paused: the window stays until the run has ended, and
// the run is left as quitting leaves it, its paused-run record kept for the next launch.
void MainThreadTest::closingDuringARunStopsItFirst_data() {
    QTest::addColumn<bool>("paused");
    QTest::newRow("running") << false;
    QTest::newRow("paused") << true;
}

void MainThreadTest::closingDuringARunStopsItFirst() {
    QFETCH(bool, paused);
    Folder source, sink;
    // Photographs told apart by their widths; the identification of the third and later ones waits.
    QVERIFY(CyclingIdentifier::writePhotosByWidth(source.path(), 4));
    auto held = std::make_shared<CyclingIdentifier>(CyclingIdentifier::labels(3), 0, CyclingIdentifier::byWidth);
    held->holdFrom(2);
    StoreFixture f(held);
    ReleaseHeldAtEnd releaseAtEnd{held};
    UpdaterController updater{QUrl()};
    MainWindow window(f.store.get(), &updater);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    f.store->setSource(source.path());
    f.store->setSink(sink.path());
    QTRY_VERIFY(f.store->foldersReady());
    f.store->tapPrimaryCTA();
    // Two photographs filed; the third is being identified.
    QTRY_VERIFY(f.store->progress() && f.store->progress()->current == 2);
    if (paused) {
        f.store->pause();
        QCOMPARE(f.store->jobState(), JobState::paused);
    }

    // The window stays while the run ends, its paused-run record kept for the next launch.
    QVERIFY(!window.close());
    QVERIFY(window.isVisible());
    QVERIFY(f.store->stopRequested());
    QSignalSpy finished(f.store.get(), &AppStore::runFinished);
    held->release();
    QVERIFY(finished.wait(20000));
    QTRY_VERIFY(!window.isVisible());
    QCOMPARE(f.store->jobState(), JobState::idle);
    QVERIFY(f.store->sortResult());
    QCOMPARE(f.store->sortResult()->stopReason, StopReason::userCancelled());
    const auto record = PausedRun::read(sink.path());
    QVERIFY(record);
    // Stopped while the third photograph was identified (or just after, as its identification
    // was let go at the moment of the stop).
    QCOMPARE(record->stoppedAtIndex, f.store->sortResult()->processed);
    QVERIFY(record->stoppedAtIndex == 2 || record->stoppedAtIndex == 3);
    // Nothing of the run's account is left beside its record.
    QCOMPARE(std::distance(fs::directory_iterator(sink / std::string(PausedRun::folderName)), fs::directory_iterator()),
             1);
}

QTEST_MAIN(MainThreadTest)
#include "tst_main_thread.moc"

