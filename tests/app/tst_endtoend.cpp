// The window as a user drives it: folders picked through the chooser, a run started from the
// footer, paused and resumed, files filed by the real classifier and the result shown; and a
// destination that fills up, the paused-run card, and its resume.
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>

#include "cards/AppFooter.h"
#include "store/AppStore.h"
#include "AppTestSupport.h"
#include "CardTestSupport.h"
#include "views/MainView.h"
#include "views/MainWindow.h"
#include "cards/PausedRunCard.h"
#include "views/RootView.h"
#include "platform/UpdaterController.h"
#include "support/ScopedEnv.h"

using namespace talonby;
using namespace talonby::app;
using namespace talonby::apptest;
namespace fs = std::filesystem;

namespace {

// Makes a chooser that answers each call with the next queued folder, removing it from the front.
// Once the queue is empty it answers with an empty optional. Because the queue is shared, the
// order of the answers must match the order in which the test opens choosers.
FolderChooser answering(std::shared_ptr<std::vector<fs::path>> answers) {
    return [answers](QWidget*, FolderCompletion done) {
        std::optional<fs::path> folder;
        if (!answers->empty()) {
            folder = answers->front();
            answers->erase(answers->begin());
        }
        done(folder);
    };
}

// Counts regular files under `folder`, at any depth, whose extension is exactly ".jpg". The
// comparison is case-sensitive, so ".JPG" is not counted. A non-empty `skip` drops every entry
// whose full path contains it. The iterator throws if `folder` does not exist.
int photosBelow(const fs::path& folder, const std::string& skip = "") {
    int n = 0;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (!skip.empty() && e.path().string().find(skip) != std::string::npos) continue;
        if (e.is_regular_file() && e.path().extension() == ".jpg") ++n;
    }
    return n;
}

// Bundles the main window with the updater it points to, shown at 760 × 900.
struct Window {
    explicit Window(AppStore* store, std::shared_ptr<std::vector<fs::path>> answers)
        : updater(QUrl()), window(store, &updater, answering(std::move(answers))) {
        window.resize(760, 900);
        window.show();
    }
    MainView* main() const { return window.rootView()->mainView(); }
    AppFooter* footer() const { return main()->footer(); }
    // Declared before `window`, so the updater is built before the window takes its address and
    // destroyed only after the window.
    UpdaterController updater;
    MainWindow window;
};

}  // namespace

class EndToEndTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sortsRealPhotographsFromTheWindow();
    void aFullDestinationOffersToResume_data();
    void aFullDestinationOffersToResume();
};

void EndToEndTest::sortsRealPhotographsFromTheWindow() {
    if (!haveClassifier()) QSKIP("the build was configured without a classifier (TALONBY_MODEL_DIR)");
    Folder source, sink;
    const int count = copyBirds(source.path(), 6);
    QCOMPARE(count, 6);
    // The real classifier, held at the run's first photograph until the run has been paused.
    auto gated = std::make_shared<GatedIdentifier>(realIdentifier());
    StoreFixture f(gated);
    ReleaseAtEnd release{gated};
    auto answers = std::make_shared<std::vector<fs::path>>(std::vector<fs::path>{source.path(), sink.path()});
    Window w(f.store.get(), answers);
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));

    auto* folders = w.main()->card(MainView::Slot::folders);
    auto browse = folders->findChildren<QPushButton*>();
    QPushButton* sourceBrowse = nullptr;
    QPushButton* sinkBrowse = nullptr;
    // Tells the two Browse buttons apart by the object name of the row that holds each one.
    for (QPushButton* b : browse) {
        if (b->text() != QStringLiteral("Browse")) continue;
        if (b->parentWidget()->objectName() == QStringLiteral("sourceRow")) sourceBrowse = b;
        if (b->parentWidget()->objectName() == QStringLiteral("sinkRow")) sinkBrowse = b;
    }
    QVERIFY(sourceBrowse && sinkBrowse);
    QTest::mouseClick(sourceBrowse, Qt::LeftButton);
    QTest::mouseClick(sinkBrowse, Qt::LeftButton);
    // QTRY because the photos are counted only after both folders are set, so the status can
    // change after the clicks return.
    QTRY_COMPARE(w.footer()->statusLabel()->text(), QStringLiteral("Ready — 6 photos"));

    QSignalSpy finished(f.store.get(), &AppStore::runFinished);
    QTest::mouseClick(w.footer()->primaryButton(), Qt::LeftButton);
    // Waits until the classifier has been entered, so the pause comes mid-run while the gate holds
    // the first photograph.
    QTRY_VERIFY(f.store->jobState() == JobState::running && gated->started() > 0);
    QCOMPARE(w.footer()->primaryButton()->text(), QStringLiteral("Sorting\u2026"));
    QVERIFY(!w.footer()->primaryButton()->isEnabled());
    QVERIFY(w.footer()->statusLabel()->text().startsWith(QStringLiteral("Sorting\u2026 ")));
    f.store->pause();
    QCOMPARE(f.store->jobState(), JobState::paused);
    QVERIFY(w.main()->card(MainView::Slot::options)->isHidden());
    // The gate is opened before resuming so that the remaining photographs can go through the real
    // classifier.
    gated->allowAll();
    f.store->resume();
    QCOMPARE(f.store->jobState(), JobState::running);
    QVERIFY(finished.wait(60000));

    QCOMPARE(f.store->jobState(), JobState::idle);
    QCOMPARE(w.footer()->statusLabel()->text(), QStringLiteral("Sort complete!"));
    QVERIFY(f.store->sortResult());
    QCOMPARE(f.store->sortResult()->processed, std::int64_t(6));
    QCOMPARE(photosBelow(sink.path()), 6);
    // Every processed photograph ends up either filed or unidentified, so together they account
    // for all six.
    QCOMPARE(f.store->sortResult()->sorted + f.store->sortResult()->unidentified, std::int64_t(6));
    // Confident calls are filed under their species' common names.
    if (f.store->sortResult()->sorted > 0) {
        bool speciesFolder = false;
        for (const auto& e : fs::directory_iterator(sink.path())) {
            if (e.is_directory() && e.path().filename() != "_Uncertain") speciesFolder = true;
        }
        QVERIFY(speciesFolder);
    }
    QVERIFY(f.store->latestPrediction() || f.store->identificationNotice());
    QVERIFY(!w.main()->card(MainView::Slot::options)->isHidden());
}

void EndToEndTest::aFullDestinationOffersToResume_data() {
    QTest::addColumn<CopyMode>("copyMode");
    QTest::newRow("originals kept") << CopyMode::keep;
    QTest::newRow("originals to the Trash") << CopyMode::del;
}

// The folders card counts what the source holds after each run: all ten with the originals kept;
// with them sent to the Trash, those not yet filed when the destination filled up, then none.
void EndToEndTest::aFullDestinationOffersToResume() {
    QFETCH(CopyMode, copyMode);
    // A small volume is mounted as the destination, and the test is skipped with the volume's own
    // reason when mounting is not possible.
    SmallVolume volume("700k");
    if (!volume.mounted()) QSKIP(volume.why().c_str());
    Folder source, dataHome;
    const test::ScopedEnv trash("XDG_DATA_HOME", dataHome.path().string());  // the Trash of this test
    for (int i = 0; i < 10; ++i) QVERIFY(writeJpeg(source / ("IMG_" + std::to_string(100 + i) + ".jpg"), 600, 400, true));
    // Builds the expected scan line from the files actually left in the source at call time, so it
    // also tracks the originals removed in the Trash mode.
    const auto foundLine = [&] {
        const int left = photosBelow(source.path());
        return left ? QString::number(left) + QStringLiteral(" photos found (including subfolders)")
                    : QStringLiteral("No photos found");
    };
    StoreFixture f;
    SortOptions options = f.store->options();
    options.mode = copyMode;
    f.store->setOptions(options);
    auto answers = std::make_shared<std::vector<fs::path>>(std::vector<fs::path>{source.path(), volume.path()});
    Window w(f.store.get(), answers);
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    // Each flag opens the chooser, which answers with the source and then the small volume.
    f.store->setPickingSource(true);
    f.store->setPickingSink(true);
    QTRY_COMPARE(w.footer()->statusLabel()->text(), QStringLiteral("Ready — 10 photos"));

    QSignalSpy finished(f.store.get(), &AppStore::runFinished);
    QTest::mouseClick(w.footer()->primaryButton(), Qt::LeftButton);
    QVERIFY(finished.wait(30000));
    // The first run fills the 700k volume and ends paused instead of failing.
    QCOMPARE(w.footer()->statusLabel()->text(), QStringLiteral("Sort paused — the destination is full"));
    auto* card = qobject_cast<PausedRunCard*>(w.main()->card(MainView::Slot::pausedRun));
    QVERIFY(card);
    QTRY_VERIFY(!card->isHidden());  // once the record is read
    QVERIFY(textOf(*card, QStringLiteral("pausedSummary"))
                .endsWith(QString::fromStdString(volume.path().filename().string())));
    QVERIFY(textOf(*card, QStringLiteral("whyItPaused")).contains(QStringLiteral("ran out of space partway through")));
    // The options have not changed since the run paused, so the note about differing options stays
    // hidden.
    QVERIFY(card->findChild<QLabel*>(QStringLiteral("optionsDiffer"))->isHidden());
    auto* found = w.main()->findChild<QLabel*>(QStringLiteral("scanStatus"));
    QVERIFY(found);
    QTRY_COMPARE(found->text(), foundLine());
    // In the Trash mode some originals were already moved away before the volume filled.
    if (copyMode == CopyMode::del) QVERIFY(photosBelow(source.path()) < 10);

    // Growing the volume gives enough room for the remaining files before resuming.
    QVERIFY(volume.grow("8m"));
    std::optional<bool> hiddenWhileRunning;
    // Records whether the card was hidden on the first change that reports a running job, which
    // shows that the card goes away as the resumed run starts.
    connect(f.store.get(), &AppStore::changed, &w.window, [&] {
        if (f.store->jobState() == JobState::running && !hiddenWhileRunning) hiddenWhileRunning = card->isHidden();
    });
    QTest::mouseClick(card->resumeButton(), Qt::LeftButton);
    QVERIFY(finished.wait(30000));  // the run starts once the record is read again
    QCOMPARE(hiddenWhileRunning, std::optional(true));
    QCOMPARE(w.footer()->statusLabel()->text(), QStringLiteral("Sort complete!"));
    QVERIFY(card->isHidden());
    QVERIFY(!f.store->pausedRun());
    QCOMPARE(photosBelow(volume.path()), 10);
    QCOMPARE(photosBelow(source.path()), copyMode == CopyMode::keep ? 10 : 0);
    QTRY_COMPARE(found->text(), foundLine());
    // After completion the primary button is expected to be enabled only when the originals were
    // kept. In the Trash mode the source is left with no photos to sort.
    QTRY_COMPARE(w.footer()->primaryButton()->isEnabled(), copyMode == CopyMode::keep);
}

QTEST_MAIN(EndToEndTest)
#include "tst_endtoend.moc"
