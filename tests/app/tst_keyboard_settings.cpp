// The settings sheet driven by the keyboard alone: opened from the main window, each of its
// controls reached with Tab and worked with Space, Return or the arrows, closed with Escape; each effect is
// read from the store, the sheet or the disk.
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "store/AppStore.h"
#include "AppTestSupport.h"
#include "views/CreditsView.h"
#include "FocusInViewCheck.h"
#include "views/MainWindow.h"
#include "views/SettingsView.h"
#include "platform/UpdaterController.h"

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
    void everyControlTheKeyboardReachesIsScrolledIntoView_data();
    void everyControlTheKeyboardReachesIsScrolledIntoView();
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

    // The burst rows: one stop of Tab, at the chosen row; the arrows choose.
    QVERIFY(tabTo("burstRow_off"));
    press(Qt::Key_Down);
    QCOMPARE(f.store->burstInheritance(), BurstInheritance::confirmedOnly);
    press(Qt::Key_Down);
    QCOMPARE(f.store->burstInheritance(), BurstInheritance::confirmedAndCorrected);
    press(Qt::Key_Tab);
    QVERIFY(!QApplication::focusWidget()->objectName().startsWith("burstRow_"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget()->objectName(), QString("burstRow_confirmedAndCorrected"));
    press(Qt::Key_Up);
    press(Qt::Key_Up);
    QCOMPARE(f.store->burstInheritance(), BurstInheritance::off);

    // The region rows, one stop of Tab: Down goes through every region to the last, each shown in
    // the list as it is chosen, and Up all the way back to the photos' own locations.
    const auto& table = AppStore::rangeTable();
    QVERIFY(table && !table->regions.empty());
    QVERIFY(tabTo("regionRow_default"));
    for (const auto& region : table->regions) {
        press(Qt::Key_Down);
        QCOMPARE(f.store->assumedRegionID(), std::optional<std::string>(region.id));
        QCOMPARE(QApplication::focusWidget()->objectName(), "regionRow_" + QString::fromStdString(region.id));
        QCOMPARE(focusOutOfView(), QString());
    }
    press(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QString("placeEdit"));  // the regions were one stop
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget()->objectName(), "regionRow_" + QString::fromStdString(table->regions.back().id));
    for (std::size_t i = 0; i < table->regions.size(); ++i) press(Qt::Key_Up);
    QCOMPARE(f.store->assumedRegionID(), std::nullopt);
    QCOMPARE(QApplication::focusWidget()->objectName(), QString("regionRow_default"));
    QCOMPARE(focusOutOfView(), QString());

    // The place field, answered with Enter, and again with its "Use" button.
    QVERIFY(tabTo("placeEdit"));
    QTest::keyClicks(QApplication::focusWidget(), "Kerala");
    press(Qt::Key_Return);
    QCOMPARE(f.store->assumedRegionID(), std::optional<std::string>("indian-subcontinent"));
    f.store->setAssumedRegionID(std::nullopt);
    QVERIFY(tabTo("useButton"));
    press(Qt::Key_Return);
    QCOMPARE(f.store->assumedRegionID(), std::optional<std::string>("indian-subcontinent"));

    // Paste, which files the clipboard's decisions.
    QGuiApplication::clipboard()->setText("filename,species\nIMG_1.jpg,Blue Jay\n", QClipboard::Clipboard);
    QVERIFY(tabTo("pasteButton"));
    QSignalSpy noted(view, &SettingsView::applyNoteChanged);
    press(Qt::Key_Return);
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

void KeyboardSettingsTest::everyControlTheKeyboardReachesIsScrolledIntoView_data() {
    QTest::addColumn<bool>("backwards");
    QTest::newRow("Tab") << false;
    QTest::newRow("Shift+Tab") << true;
}

namespace {

// Goes round `sheet` with Tab (or Shift+Tab) from its close button back to it; empty when each
// control that took the focus was shown whole and was a control, else what went wrong.
QString goRound(QWidget& sheet, bool backwards) {
    QWidget* start = sheet.findChild<QWidget*>("closeButton");
    if (!start) return "no close button";
    start->setFocus(Qt::OtherFocusReason);
    QStringList round;
    for (int i = 0; i < 150; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
        QWidget* focus = QApplication::focusWidget();
        if (!focus || !sheet.isAncestorOf(focus)) return "the focus left the sheet after " + round.join(", ");
        if (const QString wrong = focusOutOfView(); !wrong.isEmpty()) return wrong + " after " + round.join(", ");
        if (focus == start) return round.size() > 3 ? QString() : "too few controls: " + round.join(", ");
        round << focus->objectName();
    }
    return "the focus did not come back to the close button: " + round.join(", ");
}

}  // namespace

// The sheet and the credits screen on a small screen, their columns taller than they are: going
// round each with the keyboard, in either direction, every control that takes the focus is
// shown whole (in the region list as well as in the column), and no scroll area takes it.
void KeyboardSettingsTest::everyControlTheKeyboardReachesIsScrolledIntoView() {
    QFETCH(bool, backwards);
    StoreFixture f;
    UpdaterController updater{QUrl()};
    MainWindow window(f.store.get(), &updater, [](QWidget*, FolderCompletion done) { done(std::nullopt); });
    window.resize(760, 560);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    f.store->setShowingSettings(true);
    auto* sheet = window.findChild<QDialog*>("settingsSheet");
    QVERIFY(sheet);
    sheet->resize(480, 360);
    QTRY_COMPARE(QApplication::activeWindow(), sheet);
    QTRY_VERIFY(sheet->findChild<QScrollArea*>("settingsScroll")->verticalScrollBar()->maximum() > 200);
    QCOMPARE(goRound(*sheet, backwards), QString());

    auto* view = sheet->findChild<SettingsView*>();
    sheet->findChild<QWidget*>("creditsButton")->setFocus(Qt::OtherFocusReason);
    press(Qt::Key_Space);
    QVERIFY(view->showingCredits());
    CreditsView* credits = view->creditsView();
    QTRY_COMPARE(QApplication::activeWindow(), credits);
    credits->resize(credits->minimumSize());
    QTRY_VERIFY(credits->findChild<QScrollArea*>("creditsScroll")->verticalScrollBar()->maximum() > 200);
    QCOMPARE(goRound(*credits, backwards), QString());
    press(Qt::Key_Escape);
    QTRY_VERIFY(!view->showingCredits());
    f.store->setShowingSettings(false);
}

QTEST_MAIN(KeyboardSettingsTest)
#include "tst_keyboard_settings.moc"
