// The settings sheet driven by the keyboard alone: opened from the main window, each of its
// controls reached with Tab and worked with Space or Enter, closed with Escape; each effect is
// read from the store, the sheet or the disk.
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include "AppStore.h"
#include "AppTestSupport.h"
#include "CreditsView.h"
#include "MainWindow.h"
#include "SettingsView.h"
#include "UpdaterController.h"

using namespace talonby;
using namespace talonby::app;
using namespace talonby::apptest;
namespace fs = std::filesystem;

namespace {

// Presses Tab until the focus is on the widget named `name` (at most `limit` presses).
bool tabTo(const QString& name, int limit = 80) {
    for (int i = 0; i < limit; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        if (focus && focus->objectName() == name) return true;
    }
    return false;
}

void press(Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); }

}  // namespace

class KeyboardSettingsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theSettingsSheetIsWorkedFromTheKeyboard();
};

void KeyboardSettingsTest::theSettingsSheetIsWorkedFromTheKeyboard() {
    Folder dest;
    QVERIFY(fs::create_directories(dest / "_Uncertain"));
    QVERIFY(writeJpeg(dest / "_Uncertain/IMG_1.jpg"));
    StoreFixture f;
    f.store->setSink(dest.path());
    QTRY_VERIFY(f.store->sink().has_value());
    UpdaterController updater{QUrl()};
    MainWindow window(f.store.get(), &updater, [](QWidget*, FolderCompletion done) { done(std::nullopt); });
    window.resize(760, 1100);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    // Opened from the main window's gear.
    QVERIFY(tabTo("settingsButton"));
    press(Qt::Key_Space);
    QVERIFY(f.store->showingSettings());
    auto* sheet = window.findChild<QDialog*>("settingsSheet");
    QVERIFY(sheet);
    QTRY_COMPARE(QApplication::activeWindow(), sheet);
    auto* view = sheet->findChild<SettingsView*>();
    QVERIFY(view);
    QTRY_VERIFY(QApplication::focusWidget() && sheet->isAncestorOf(QApplication::focusWidget()));

    // The burst rows.
    QVERIFY(tabTo("burstRow_confirmedOnly"));
    press(Qt::Key_Space);
    QCOMPARE(f.store->burstInheritance(), BurstInheritance::confirmedOnly);
    QVERIFY(tabTo("burstRow_confirmedAndCorrected"));
    press(Qt::Key_Space);
    QCOMPARE(f.store->burstInheritance(), BurstInheritance::confirmedAndCorrected);
    QVERIFY(tabTo("burstRow_off"));
    press(Qt::Key_Space);
    QCOMPARE(f.store->burstInheritance(), BurstInheritance::off);

    // The region rows, the last of them scrolled into view.
    const auto& table = AppStore::rangeTable();
    QVERIFY(table && !table->regions.empty());
    const std::string last = table->regions.back().id;
    QVERIFY(tabTo("regionRow_" + QString::fromStdString(last)));
    press(Qt::Key_Space);
    QCOMPARE(f.store->assumedRegionID(), std::optional<std::string>(last));
    QVERIFY(tabTo("regionRow_default"));
    press(Qt::Key_Space);
    QCOMPARE(f.store->assumedRegionID(), std::nullopt);

    // The place field, answered with Enter.
    QVERIFY(tabTo("placeEdit"));
    QTest::keyClicks(QApplication::focusWidget(), "Kerala");
    press(Qt::Key_Return);
    QCOMPARE(f.store->assumedRegionID(), std::optional<std::string>("indian-subcontinent"));

    // Paste, which files the clipboard's decisions.
    QGuiApplication::clipboard()->setText("filename,species\nIMG_1.jpg,Blue Jay\n", QClipboard::Clipboard);
    QVERIFY(tabTo("pasteButton"));
    QSignalSpy noted(view, &SettingsView::applyNoteChanged);
    press(Qt::Key_Space);
    QTRY_COMPARE(noted.size(), 1);
    QCOMPARE(*view->applyNote(), QString("Filed 1 photo into 1 folder."));
    QVERIFY(fs::exists(dest / "Blue Jay/IMG_1.jpg"));

    // The credits, opened with Space and closed with Escape.
    QVERIFY(tabTo("creditsButton"));
    press(Qt::Key_Space);
    QVERIFY(view->showingCredits());
    QTRY_COMPARE(QApplication::activeWindow(), view->creditsView());
    press(Qt::Key_Escape);
    QTRY_VERIFY(!view->showingCredits());
    sheet->activateWindow();  // a window manager gives the sheet back its activation; offscreen has none
    QTRY_COMPARE(QApplication::activeWindow(), sheet);

    // Escape closes the sheet.
    QPointer<QDialog> closing = sheet;
    press(Qt::Key_Escape);
    QTRY_VERIFY(!f.store->showingSettings());
    QTRY_VERIFY(!closing);
}

QTEST_MAIN(KeyboardSettingsTest)
#include "tst_keyboard_settings.moc"
