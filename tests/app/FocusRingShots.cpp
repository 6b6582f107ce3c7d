/*
 * Brings a shown window to the state where the region offer and the paused-run card both show. It
 * then puts the focus on each control in turn and grabs the part of the window around it to a PNG,
 * starting with the main window's controls. After those it opens the settings sheet through the
 * store and does the same for the sheet's controls. A control that is missing or refuses the focus
 * is reported and makes the result false, but the remaining shots are still taken. Only a state
 * that cannot be reached returns early.
 */
#include "FocusRingShots.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <cstdio>

#include "AppTestSupport.h"
#include "ShotWindow.h"
#include "cards/FoldersCard.h"
#include "views/MainWindow.h"

namespace talonby::apptest {

namespace fs = std::filesystem;
using namespace talonby::app;

namespace {

// Nested layouts settle one level per round, so ten rounds of flushing posted layout requests and
// processing events let the deeper ones finish.
void settle() {
    for (int round = 0; round < 10; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
    }
}

// The focus on `control` as Tab puts it there, and the part of its window around it.
bool shootFocused(QWidget* control, const QString& folder, const QString& name) {
    if (!control) {
        std::fprintf(stderr, "no control for %s\n", qPrintable(name));
        return false;
    }
    QWidget* window = control->window();
    // Every scroll area that holds the control, inner and outer, scrolls it into view with a
    // 40-pixel margin, so the ring is not clipped at an edge.
    for (QWidget* p = control->parentWidget(); p; p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p)) area->ensureWidgetVisible(control, 40, 40);
    // Qt styles check this attribute when deciding whether to draw a focus frame, so without it
    // the focus could be set but show no ring.
    window->setAttribute(Qt::WA_KeyboardFocusChange);  // the keyboard has moved the focus in this window
    control->setFocus(Qt::TabFocusReason);
    settle();
    // A disabled control, or one with no focus policy, would give a picture without a ring, so it
    // counts as a failure instead.
    if (!control->hasFocus()) {
        std::fprintf(stderr, "%s did not take the focus\n", qPrintable(name));
        return false;
    }
    // 60 pixels at the sides and 24 above and below. A control at (10, 5) sized 100×30 gives (-50,
    // -19) sized 220×78, which the intersection clips to start at the window's edge.
    const QRect around = QRect(control->mapTo(window, QPoint(0, 0)), control->size()).adjusted(-60, -24, 60, 24);
    const QString file = QDir(folder).filePath(QStringLiteral("08-focus-") + name + QStringLiteral(".png"));
    if (!window->grab(around.intersected(window->rect())).save(file)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s\n", qPrintable(file));
    return true;
}

}  // namespace

bool shootFocusRings(const fs::path& source, const fs::path& pausedSink, const QString& folder) {
    ShotWindow shown;
    AppStore& store = shown.store;
    MainWindow& window = shown.window;
    if (!QTest::qWaitForWindowActive(&window)) return false;
    store.setSource(source);
    store.setSink(pausedSink);
    // Both the region offer and the paused run come from the store's own work after the folders
    // are set, so the wait allows up to 30 s.
    if (!QTest::qWaitFor([&] { return store.shouldOfferRegion() && store.pausedRun().has_value(); }, 30000)) {
        std::fprintf(stderr, "the window did not reach: the region offer and the paused-run card\n");
        return false;
    }
    settle();
    auto* card = window.findChild<FoldersCard*>();
    bool ok = shootFocused(card->chooseRegionButton(), folder, QStringLiteral("choose-region"));
    ok &= shootFocused(card->sinkRow()->browseButton(), folder, QStringLiteral("browse"));
    ok &= shootFocused(card->sourceRow()->pathField(), folder, QStringLiteral("path-field"));
    // With no recent-source chips this passes null, which shootFocused reports and counts as a
    // failure.
    ok &= shootFocused(card->recentSources()->chips().empty() ? nullptr : card->recentSources()->chips().front(), folder,
                       QStringLiteral("chip"));
    ok &= shootFocused(window.findChild<QWidget*>(QStringLiteral("settingsButton")), folder, QStringLiteral("gear"));
    ok &= shootFocused(window.findChild<QWidget*>(QStringLiteral("sortAllButton")), folder, QStringLiteral("mode"));
    ok &= shootFocused(window.findChild<QWidget*>(QStringLiteral("keepOriginals")), folder, QStringLiteral("copy-mode"));
    ok &= shootFocused(window.findChild<QWidget*>(QStringLiteral("discardPausedRun")), folder, QStringLiteral("discard"));
    ok &= shootFocused(window.findChild<QWidget*>(QStringLiteral("resumeSorting")), folder, QStringLiteral("resume"));

    store.setShowingSettings(true);
    // The sheet is found by its object name once the store has asked for it.
    auto* sheet = window.findChild<QDialog*>(QStringLiteral("settingsSheet"));
    if (!sheet || !QTest::qWaitForWindowActive(sheet)) return false;
    settle();
    auto* place = sheet->findChild<QWidget*>(QStringLiteral("placeEdit"));
    // The Use button appears only after a place has been typed, so it can be focused only after
    // this.
    if (place) QTest::keyClicks(place, QStringLiteral("Kerala"));  // shows "Use"
    ok &= shootFocused(sheet->findChild<QWidget*>(QStringLiteral("closeButton")), folder, QStringLiteral("sheet-close"));
    ok &= shootFocused(sheet->findChild<QWidget*>(QStringLiteral("useButton")), folder, QStringLiteral("sheet-use"));
    ok &= shootFocused(sheet->findChild<QWidget*>(QStringLiteral("burstRow_off")), folder, QStringLiteral("sheet-burst"));
    ok &= shootFocused(sheet->findChild<QWidget*>(QStringLiteral("regionRow_default")), folder, QStringLiteral("sheet-region-default"));
    QWidget* firstRegion = nullptr;
    // Takes the first region row in findChildren order other than the default row.
    for (QWidget* row : sheet->findChildren<QWidget*>())
        if (!firstRegion && row->objectName().startsWith(QStringLiteral("regionRow_")) && row->objectName() != QStringLiteral("regionRow_default"))
            firstRegion = row;
    ok &= shootFocused(firstRegion, folder, QStringLiteral("sheet-region"));
    ok &= shootFocused(sheet->findChild<QWidget*>(QStringLiteral("creditsButton")), folder, QStringLiteral("sheet-credits"));
    // Closes the sheet before the ShotWindow goes out of scope.
    store.setShowingSettings(false);
    return ok;
}

}  // namespace talonby::apptest
