// Every window of the program on a small screen: a 1600 x 900 screen at a scale of 2, 800 x 450 in
// the windows' own pixels, shorter than the settings sheet, the credits and the main window ask
// to be. The main window, the sheet, the credits and the folder chooser each open with their
// frame inside the screen, no minimum larger than it, and the sheet's and the credits' columns
// scroll; a window whose minimum is larger than the screen takes the screen.
#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include "AppTestSupport.h"
#include "platform/UpdaterController.h"
#include "platform/WindowFit.h"
#include "store/QSettingsUserDefaults.h"
#include "views/CreditsView.h"
#include "views/MainWindow.h"
#include "views/RootView.h"
#include "views/SettingsView.h"

using namespace talonby;
using namespace talonby::app;
using namespace talonby::apptest;

namespace {

const QSize logicalScreen(800, 450);

// Empty when `window`, frame included, lies on its screen with a minimum that fits there; else
// what does not.
QString offScreen(const QWidget* window) {
    const QRect screen = window->screen()->availableGeometry();
    const QRect frame = window->frameGeometry();
    const QMargins margins = window->windowHandle()->frameMargins();
    QString faults;
    if (!screen.contains(frame))
        faults += QStringLiteral("%1: frame %2x%3 at %4,%5 off the %6x%7 screen. ")
                      .arg(window->objectName()).arg(frame.width()).arg(frame.height()).arg(frame.x()).arg(frame.y())
                      .arg(screen.width()).arg(screen.height());
    const QSize room = screen.marginsRemoved(margins).size();
    if (window->minimumWidth() > room.width() || window->minimumHeight() > room.height())
        faults += QStringLiteral("%1: minimum %2x%3 larger than the screen's %4x%5. ")
                      .arg(window->objectName()).arg(window->minimumWidth()).arg(window->minimumHeight())
                      .arg(room.width()).arg(room.height());
    return faults;
}

// Whether `widget` is shown whole inside its window.
bool wholeInWindow(const QWidget* widget) {
    const QRect r(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
    return widget->isVisible() && widget->window()->rect().contains(r);
}

}  // namespace

class DialogFitTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theScreenIsSmall();
    void everyWindowOpensOnTheScreen();
    void aMinimumLargerThanTheScreenIsCutToIt();
};

void DialogFitTest::theScreenIsSmall() {
    QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry(), QRect(QPoint(0, 0), logicalScreen));
    QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
}

// The main window, then the folder chooser, the sheet and the credits over it, as a user opens
// them: each lies on the screen whole, its frame included; the sheet and the credits are cut to
// the screen's height, their close button on screen and their columns scrolling, and the
// chooser's Select and Cancel are on screen.
void DialogFitTest::everyWindowOpensOnTheScreen() {
    Folder folder;
    StoreFixture f;
    UpdaterController updater{QUrl()};
    QSettingsUserDefaults defaults(QString::fromStdString((folder / "Talonby.conf").string()));
    MainWindow window(f.store.get(), &updater);
    window.restorePlacement(defaults);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(offScreen(&window), QString());

    pickFolder(&window, [](std::optional<std::filesystem::path>) {});
    auto* chooser = window.findChild<QFileDialog*>(QStringLiteral("folderChooser"));
    QVERIFY(chooser);
    QVERIFY(QTest::qWaitForWindowExposed(chooser));
    QCOMPARE(offScreen(chooser), QString());
    auto* buttons = chooser->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QVERIFY(buttons);
    QVERIFY(wholeInWindow(buttons->button(QDialogButtonBox::Open)));
    QVERIFY(wholeInWindow(buttons->button(QDialogButtonBox::Cancel)));
    chooser->reject();

    f.store->setShowingSettings(true);
    QDialog* sheet = window.rootView()->settingsSheet();
    QVERIFY(sheet);
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    QCOMPARE(offScreen(sheet), QString());
    QVERIFY(wholeInWindow(sheet->findChild<QWidget*>(QStringLiteral("closeButton"))));
    QTRY_VERIFY(sheet->findChild<QScrollArea*>(QStringLiteral("settingsScroll"))->verticalScrollBar()->maximum() > 0);

    sheet->findChild<QAbstractButton*>(QStringLiteral("creditsButton"))->click();
    CreditsView* credits = sheet->findChild<SettingsView*>()->creditsView();
    QVERIFY(credits);
    QVERIFY(QTest::qWaitForWindowExposed(credits));
    QCOMPARE(offScreen(credits), QString());
    QCOMPARE(credits->frameGeometry().height(), logicalScreen.height());  // it opens 560 high
    QCOMPARE(credits->width(), 520);
    QVERIFY(wholeInWindow(credits->findChild<QWidget*>(QStringLiteral("closeButton"))));
    QTRY_VERIFY(credits->findChild<QScrollArea*>(QStringLiteral("creditsScroll"))->verticalScrollBar()->maximum() > 0);
    credits->reject();
    f.store->setShowingSettings(false);
}

// A window whose minimum and size are larger than the screen opens the screen's size, frame
// included, and can be made no larger than that room.
void DialogFitTest::aMinimumLargerThanTheScreenIsCutToIt() {
    QWidget window;
    new WindowFit(&window, QSize(1000, 600));
    window.resize(1200, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(offScreen(&window), QString());
    QCOMPARE(window.frameGeometry().size(), logicalScreen);
    QCOMPARE(window.minimumSize(), window.size());
}

int main(int argc, char** argv) {
    // The offscreen platform's one screen, 1600 x 900, at a scale of 2.
    QTemporaryDir config;
    QFile screens(config.filePath(QStringLiteral("screens.json")));
    if (!config.isValid() || !screens.open(QIODevice::WriteOnly) ||
        screens.write(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 1600, "height": 900}]})") < 0)
        return 2;
    screens.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(screens.fileName()));
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication application(argc, argv);
    DialogFitTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dialog_fit.moc"
