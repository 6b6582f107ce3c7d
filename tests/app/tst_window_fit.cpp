// The window on the screen it is given: where it opens and comes back, a column of cards that is
// never wider than the window, and a wheel that scrolls the page over its sliders and lists.
#include <QApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

#include <filesystem>

#include "store/AppStore.h"
#include "AppTestSupport.h"
#include "views/MainView.h"
#include "views/MainWindow.h"
#include "cards/PausedRunCard.h"
#include "kit/RunText.h"
#include "store/QSettingsUserDefaults.h"
#include "views/RootView.h"
#include "views/SettingsView.h"
#include "views/SheetParts.h"
#include "platform/UpdaterController.h"
#include "platform/WindowPlacement.h"

using namespace talonby;
using namespace talonby::app;
using namespace talonby::apptest;
namespace fs = std::filesystem;

namespace {

// One notch of the wheel (up for a positive delta) over the middle of `over`, delivered to the
// widget the window finds there, as the window system delivers it.
void turnWheel(QWidget* over, int delta) {
    QWidget* window = over->window();
    const QPoint inWindow = over->mapTo(window, over->rect().center());
    QWidget* target = window->childAt(inWindow);
    if (!target) target = window;

    const QPointF local = target->mapFrom(window, inWindow);
    QWheelEvent event(local, target->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // Spontaneous, as from the window system, so that the application propagates it to the
    // parents when the target ignores it (sendEvent would clear the mark).
    QSpontaneKeyEvent::setSpontaneous(&event);
    qApp->notify(target, &event);
}

// Whether `widget` lies wholly inside the visible part of `area` (its viewport), side to side.
bool withinViewportWidth(const QWidget* widget, const QScrollArea* area) {
    const QRect r(widget->mapTo(area->viewport(), QPoint(0, 0)), widget->size());
    return r.left() >= 0 && r.right() < area->viewport()->width();
}

// Whether `widget` lies in the viewport of a scroll area inside `outer`'s content.
bool insideInnerScrollArea(const QWidget* widget, const QScrollArea* outer) {
    for (const QWidget* p = widget->parentWidget(); p && p != outer->widget(); p = p->parentWidget())
        if (qobject_cast<const QAbstractScrollArea*>(p)) return true;
    return false;
}

PausedRun recordWithLongNames(const fs::path& destination) {
    return apptest::pausedRecord(destination, {"/photos/" + std::string(240, 'x') + ".JPG", "/photos/IMG_0002.JPG"}, 1);
}

}  // namespace

class WindowFitTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void openingGeometryFitsTheScreen_data();
    void openingGeometryFitsTheScreen();
    void windowOpensOnTheScreenAndComesBackWhereItWasLeft();
    void wheelOverTheSliderScrollsThePage();
    void wheelOverTheRegionListScrollsTheSheet();
    void pausedRunWithLongNamesFitsTheColumn();
};

void WindowFitTest::openingGeometryFitsTheScreen_data() {
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QRect>("opening");
    QTest::addColumn<QSize>("minimum");
    const QMargins none;
    const QMargins titleBar(1, 30, 1, 1);
    QTest::newRow("large screen") << QRect(0, 0, 1920, 1080) << none << QRect(580, 130, 760, 820) << QSize(720, 560);
    QTest::newRow("800 x 600") << QRect(0, 0, 800, 600) << none << QRect(20, 0, 760, 600) << QSize(720, 560);
    QTest::newRow("800 x 600, title bar") << QRect(0, 0, 800, 600) << titleBar << QRect(20, 30, 760, 569)
                                          << QSize(720, 560);
    QTest::newRow("1080 lines at scale 2") << QRect(0, 0, 960, 540) << none << QRect(100, 0, 760, 540) << QSize(720, 540);
    QTest::newRow("panel at the top") << QRect(0, 27, 1366, 741) << none << QRect(303, 27, 760, 741) << QSize(720, 560);
    QTest::newRow("second screen") << QRect(1920, 0, 1280, 1024) << none << QRect(2180, 102, 760, 820) << QSize(720, 560);
    QTest::newRow("smaller than the minimum") << QRect(0, 0, 640, 480) << titleBar << QRect(1, 30, 638, 449)
                                              << QSize(638, 449);
}

void WindowFitTest::openingGeometryFitsTheScreen() {
    QFETCH(QRect, available);
    QFETCH(QMargins, frame);
    QFETCH(QRect, opening);
    QFETCH(QSize, minimum);
    const QRect geometry = windowPlacement::openingGeometry(MainWindow::defaultSize, available, frame);
    QCOMPARE(geometry, opening);
    QVERIFY(available.contains(geometry.marginsAdded(frame)));
    QCOMPARE(windowPlacement::minimumOn(MainWindow::defaultMinimum, available, frame), minimum);
    // A kept place of the default size, off the bottom right of this screen, comes back as the
    // opening geometry would be, moved in from the bottom right.
    const QRect kept = windowPlacement::fitted(QRect(available.bottomRight(), QSize(760, 820)), available, frame);
    QVERIFY(available.contains(kept.marginsAdded(frame)));
    QCOMPARE(kept.size(), opening.size());
    QCOMPARE(kept.bottomRight() + QPoint(frame.right(), frame.bottom()), available.bottomRight());
}

// The offscreen screen is shorter than the window's default size: the window opens inside it, and a size and place kept in the
// settings file come back in the next window; one kept from a larger screen is fitted to this one.
void WindowFitTest::windowOpensOnTheScreenAndComesBackWhereItWasLeft() {
    Folder folder;
    const QString file = QString::fromStdString((folder / "Talonby.conf").string());
    StoreFixture f;
    UpdaterController updater{QUrl()};
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY(available.height() < 820 + 4);  // shorter than the default size and the frame
    {
        QSettingsUserDefaults defaults(file);
        MainWindow window(f.store.get(), &updater);
        window.restorePlacement(defaults);
        QCOMPARE(window.geometry(), windowPlacement::openingGeometry(MainWindow::defaultSize, available,
                                                                    window.windowHandle()->frameMargins()));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(available.contains(window.frameGeometry()));
        window.setGeometry(QRect(40, 30, 730, 570));
        QTRY_COMPARE(window.geometry(), QRect(40, 30, 730, 570));
        window.savePlacement(defaults);
    }
    {
        QSettingsUserDefaults defaults(file);
        MainWindow window(f.store.get(), &updater);
        window.restorePlacement(defaults);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.geometry(), QRect(40, 30, 730, 570));
        window.setGeometry(QRect(300, 200, 1000, 900));  // as on a larger screen
        QTRY_COMPARE(window.geometry().size(), QSize(1000, 900));
        window.savePlacement(defaults);
    }
    QSettingsUserDefaults defaults(file);
    MainWindow window(f.store.get(), &updater);
    window.restorePlacement(defaults);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(available.contains(window.frameGeometry()));
    QVERIFY(window.width() >= 720 && window.height() >= 560);
}

void WindowFitTest::wheelOverTheSliderScrollsThePage() {
    StoreFixture f;
    MainView view(f.store.get(), [](QWidget*, FolderCompletion) {});
    view.resize(720, 460);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto* slider = view.findChild<QSlider*>(QStringLiteral("thresholdSlider"));
    QVERIFY(slider && slider->isVisible());
    QScrollBar* page = view.scrollArea()->verticalScrollBar();
    QTRY_VERIFY(page->maximum() > 0);
    view.scrollArea()->ensureWidgetVisible(slider);
    QTRY_VERIFY(page->value() > 0);
    const int threshold = slider->value();
    const auto confidence = f.store->options().confidence;

    int at = page->value();
    turnWheel(slider, 120);
    QCOMPARE(slider->value(), threshold);
    QCOMPARE(f.store->options().confidence, confidence);
    QVERIFY(page->value() < at);

    // Focused (by a click or the keyboard), the slider takes the wheel and the page stays.
    view.scrollArea()->ensureWidgetVisible(slider);
    slider->setFocus(Qt::TabFocusReason);
    at = page->value();
    turnWheel(slider, 120);
    QVERIFY(slider->value() > threshold);
    QCOMPARE(f.store->options().confidence, std::int64_t(slider->value()));
    QCOMPARE(page->value(), at);
}

void WindowFitTest::wheelOverTheRegionListScrollsTheSheet() {
    if (!AppStore::rangeTable() || AppStore::rangeTable()->regions.empty()) QSKIP("the range table has no regions");
    StoreFixture f;
    SettingsView view(f.store.get());
    view.resize(480, 420);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto* sheetArea = view.findChild<QScrollArea*>(QStringLiteral("settingsScroll"));
    auto* list = view.findChild<QScrollArea*>(QStringLiteral("regionList"));
    QVERIFY(sheetArea && list);
    QScrollBar* page = sheetArea->verticalScrollBar();
    QScrollBar* inner = list->verticalScrollBar();
    QTRY_VERIFY(page->maximum() > 0);
    QVERIFY(inner->maximum() > 0);
    sheetArea->ensureWidgetVisible(list);
    QVERIFY(page->value() < page->maximum());

    int at = page->value();
    turnWheel(list, -120);
    QCOMPARE(inner->value(), 0);
    QVERIFY(page->value() > at);

    // With the focus on one of its rows, the list scrolls and the sheet stays.
    sheetArea->ensureWidgetVisible(list);
    list->widget()->findChild<sheet::RadioRow*>()->setFocus(Qt::TabFocusReason);
    at = page->value();
    turnWheel(list, -120);
    QVERIFY(inner->value() > 0);
    QCOMPARE(page->value(), at);
}

// A paused run whose first photograph and destination have names far wider than the window: the
// card's texts wrap, so the column and every button in it stay within the window.
void WindowFitTest::pausedRunWithLongNamesFitsTheColumn() {
    Folder folder;
    const fs::path sink = folder / ("Sorted " + std::string(200, 'y'));
    fs::create_directory(sink);
    QVERIFY(recordWithLongNames(sink).write(sink));
    StoreFixture f;
    MainView view(f.store.get(), [](QWidget*, FolderCompletion) {});
    view.resize(720, 560);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    f.store->setSink(sink);
    QTRY_VERIFY(f.store->pausedRun().has_value());
    QWidget* card = view.card(MainView::Slot::pausedRun);
    QTRY_VERIFY(card->isVisible());
    // The "From" row shows the whole name, on several lines.
    auto* from = card->findChild<RunText*>(QStringLiteral("pausedFrom"));
    QVERIFY(from);
    QVERIFY(from->text().startsWith(QString(240, 'x')));
    QTRY_VERIFY(from->height() >= 3 * from->fontMetrics().height());
    QScrollArea* area = view.scrollArea();
    QVERIFY(area->widget()->width() <= area->viewport()->width());
    QCOMPARE(area->horizontalScrollBar()->maximum(), 0);
    for (QWidget* w : area->widget()->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(area->widget())) continue;
        if (insideInnerScrollArea(w, area)) continue;  // clipped by that area, which is checked itself
        QVERIFY2(withinViewportWidth(w, area), qPrintable(w->objectName() + " " + w->metaObject()->className()));
    }
}

QTEST_MAIN(WindowFitTest)
#include "tst_window_fit.moc"
