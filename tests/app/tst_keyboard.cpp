// The main window driven by the keyboard alone: Tab reaches each control, Space (or an arrow key
// on the slider) works it; each action's effect is read from the store.
#include <QApplication>
#include <QTest>

#include "AppStore.h"
#include "AppTestSupport.h"
#include "FoldersCard.h"
#include "MainWindow.h"
#include "UpdaterController.h"

using namespace talonby;
using namespace talonby::app;
using namespace talonby::apptest;
namespace fs = std::filesystem;

namespace {

// Presses Tab until the focus is on the widget named `name` (at most `limit` presses).
bool tabTo(QWidget& window, const QString& name, int limit = 60) {
    for (int i = 0; i < limit; ++i) {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : &window, Qt::Key_Tab);
        focus = QApplication::focusWidget();
        if (focus && focus->objectName() == name) return true;
    }
    return false;
}

void press(Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); }

}  // namespace

class KeyboardTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theMainWindowIsWorkedFromTheKeyboard();
};

void KeyboardTest::theMainWindowIsWorkedFromTheKeyboard() {
    StoreFixture f;
    Folder source;
    writeJpeg(source / "IMG_1.jpg");
    UpdaterController updater{QUrl()};
    MainWindow window(f.store.get(), &updater, [&](QWidget*, FolderCompletion done) { done(source.path()); });
    window.resize(760, 1100);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.findChild<FolderRow*>("sourceRow")->pathField()->setObjectName("sourcePathField");

    QVERIFY(tabTo(window, "findSpeciesButton"));
    press(Qt::Key_Space);
    QCOMPARE(f.store->appMode(), AppMode::find);
    QVERIFY(tabTo(window, "sortAllButton"));
    press(Qt::Key_Space);
    QCOMPARE(f.store->appMode(), AppMode::sort);

    QVERIFY(tabTo(window, "sourcePathField"));
    press(Qt::Key_Space);
    QTRY_COMPARE(f.store->source(), std::optional<fs::path>(source.path()));

    QVERIFY(tabTo(window, "trashOriginals"));
    press(Qt::Key_Space);
    QCOMPARE(f.store->options().mode, CopyMode::del);
    QVERIFY(tabTo(window, "renameFiles"));
    const bool rename = f.store->options().rename;
    press(Qt::Key_Space);
    QCOMPARE(f.store->options().rename, !rename);
    QVERIFY(tabTo(window, "callLevel_possible"));
    press(Qt::Key_Space);
    const auto possible = f.store->options().confidence;
    QVERIFY(tabTo(window, "thresholdSlider"));
    press(Qt::Key_Right);
    QCOMPARE(f.store->options().confidence, possible + 1);

    QVERIFY(tabTo(window, "settingsButton"));
    press(Qt::Key_Space);
    QVERIFY(f.store->showingSettings());
    f.store->setShowingSettings(false);
}

QTEST_MAIN(KeyboardTest)
#include "tst_keyboard.moc"
