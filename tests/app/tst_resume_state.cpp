// What the window shows after resuming a paused run: the resumed run's own result, in its own
// mode, whatever an earlier run of the other mode left on screen.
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
#include "platform/UpdaterController.h"

using namespace talonby;
using namespace talonby::app;
using namespace talonby::apptest;
namespace fs = std::filesystem;

class ResumeStateTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aResumedSearchShowsItsOwnResult();
};

void ResumeStateTest::aResumedSearchShowsItsOwnResult() {
    Folder source, sink;
    std::vector<std::string> photos;
    for (int i = 0; i < 3; ++i) {
        const fs::path photo = source / ("IMG_" + std::to_string(i) + ".jpg");
        QVERIFY(writeJpeg(photo));
        photos.push_back(photo.string());
    }
    // A search that the full destination stopped at its second photograph.
    PausedRun record = pausedRecord(sink.path(), photos, 1, "find");
    record.reason = PausedRun::Reason::diskFull;
    QVERIFY(record.write(sink.path()));

    auto gated = std::make_shared<GatedIdentifier>();
    StoreFixture f(gated);
    ReleaseAtEnd release{gated};
    UpdaterController updater{QUrl()};
    MainWindow window(f.store.get(), &updater);
    window.resize(760, 900);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    MainView* main = window.rootView()->mainView();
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

QTEST_MAIN(ResumeStateTest)
#include "tst_resume_state.moc"
