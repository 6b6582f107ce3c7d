// What the window shows after resuming a paused run: the resumed run's own result, in its own
// mode, whatever an earlier run of the other mode left on screen; and, for a run whose process
// died after its last photograph, which settling finishes, that run's result with settling's
// warnings.
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>

#include "cards/AppFooter.h"
#include "store/AppStore.h"
#include "AppTestSupport.h"
#include "views/MainView.h"
#include "views/MainWindow.h"
#include "cards/PausedRunCard.h"
#include "views/RootView.h"
#include "Run/PausedRun.h"
#include "Run/RunJournal.h"
#include "platform/UpdaterController.h"

using namespace talonby;
using namespace talonby::app;
using namespace talonby::apptest;
namespace fs = std::filesystem;

namespace {

// `count` photographs IMG_0.jpg ... in `folder`, by their paths; fewer when one cannot be written.
std::vector<std::string> photographsIn(const Folder& folder, int count) {
    std::vector<std::string> photos;
    for (int i = 0; i < count; ++i) {
        const fs::path photo = folder / ("IMG_" + std::to_string(i) + ".jpg");
        if (writeJpeg(photo)) photos.push_back(photo.string());
    }
    return photos;
}

// The window over a store whose identifier the test lets through.
struct Shown {
    std::shared_ptr<GatedIdentifier> gated = std::make_shared<GatedIdentifier>();
    StoreFixture f{gated};
    ReleaseAtEnd release{gated};
    UpdaterController updater{QUrl()};
    MainWindow window{f.store.get(), &updater};
    Shown() {
        window.resize(760, 900);
        window.show();
    }
};

}  // namespace

class ResumeStateTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aResumedSearchShowsItsOwnResult();
    void aRunThatSettlingFinishedShowsItsResult();
};

void ResumeStateTest::aResumedSearchShowsItsOwnResult() {
    Folder source, sink;
    const std::vector<std::string> photos = photographsIn(source, 3);
    QCOMPARE(photos.size(), std::size_t(3));
    // A search that the full destination stopped at its second photograph.
    PausedRun record = pausedRecord(sink.path(), photos, 1, "find");
    record.reason = PausedRun::Reason::diskFull;
    QVERIFY(record.write(sink.path()));

    Shown shown;
    QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
    auto& f = shown.f;
    auto& gated = shown.gated;
    MainView* main = shown.window.rootView()->mainView();
    f.store->addSpecies({"No Such Bird", "Nonexistens avis"});
    f.store->setSource(source.path());
    f.store->setSink(sink.path());
    QTRY_VERIFY(f.store->foldersReady() && f.store->pausedRun().has_value());

    // A sort in the same destination, stopped by the user.
    QSignalSpy finished(f.store.get(), &AppStore::runFinished);
    f.store->tapPrimaryCTA();
    QTRY_VERIFY(f.store->jobState() == JobState::running && gated->started() > 0);
    f.store->stop();
    gated->allowAll();
    QVERIFY(finished.wait(20000));
    QCOMPARE(main->footer()->statusLabel()->text(), QStringLiteral("Sort stopped before the end"));
    QTRY_VERIFY(f.store->pausedRun().has_value());

    // Resuming the search shows the search's result alone.
    auto* card = qobject_cast<PausedRunCard*>(main->card(MainView::Slot::pausedRun));
    QVERIFY(card);
    QTRY_VERIFY(card->isVisible() && card->resumeButton()->isEnabled());
    QTest::mouseClick(card->resumeButton(), Qt::LeftButton);
    QVERIFY(finished.wait(20000));
    QCOMPARE(f.store->appMode(), AppMode::find);
    QVERIFY(f.store->findResult());
    QCOMPARE(f.store->findResult()->stopReason, StopReason::completed());
    QVERIFY(!f.store->sortResult());
    QVERIFY(main->card(MainView::Slot::findResult)->isVisible());
    QVERIFY(!main->card(MainView::Slot::sortResult)->isVisible());
    QCOMPARE(main->footer()->statusLabel()->text(), QStringLiteral("Search complete!"));
}

void ResumeStateTest::aRunThatSettlingFinishedShowsItsResult() {
    Folder source, sink;
    const std::vector<std::string> photos = photographsIn(source, 2);
    QCOMPARE(photos.size(), std::size_t(2));
    // A sort whose process died once its journal had recorded both photographs as filed, the
    // second with its original due for the Trash but no copy announced that vouches for it.
    PausedRun record = pausedRecord(sink.path(), photos, 0, "sort");
    record.copyMode = "delete";
    {
        auto journal = RunJournal::begin(sink.path(), record);
        QVERIFY(journal.hasValue());
        CarriedState step;
        step.sort.sorted = step.sort.processed = step.find.processed = 1;
        step.perSpecies["Northern Cardinal"] = 1;
        QVERIFY(journal->finished(0, step, 1.0).hasValue());
        QVERIFY(journal->finished(1, step, 2.0, {RunJournal::Disposal{photos[1], {}}}).hasValue());
    }  // the process dies: its record and journal stay
    const std::string left = "Left IMG_1.jpg in \u201C" + source.path().filename().string() +
                             "\u201D: no copy of it is known in the destination, so it was not moved to the Trash.";

    Shown shown;
    QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
    auto& f = shown.f;
    MainView* main = shown.window.rootView()->mainView();
    f.store->setSource(source.path());
    f.store->setSink(sink.path());
    QTRY_VERIFY(f.store->sortResult().has_value());
    QVERIFY(!f.store->pausedRun());
    QCOMPARE(f.store->sortResult()->stopReason, StopReason::completed());
    QCOMPARE(f.store->sortResult()->sorted, 2);
    QCOMPARE(f.store->sortResult()->total, 2);
    QCOMPARE(f.store->sortResult()->warnings, std::vector<std::string>{left});
    QVERIFY(f.store->resultSink() && *f.store->resultSink() == sink.path());
    QTRY_VERIFY(main->card(MainView::Slot::sortResult)->isVisible());
    QCOMPARE(main->footer()->statusLabel()->text(), QStringLiteral("Sort complete!"));
    QVERIFY(fs::exists(photos[1]));
    QVERIFY(!fs::exists(sink / "_Paused"));
}

QTEST_MAIN(ResumeStateTest)
#include "tst_resume_state.moc"
