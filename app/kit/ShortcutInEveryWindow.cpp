/*
 * Adds an action to each top-level window as it becomes the focus window, and to the one focused
 * now, so the action's shortcut reaches that window.
 */
#include "kit/ShortcutInEveryWindow.h"

#include <QAction>
#include <QApplication>
#include <QWidget>
#include <QWindow>

namespace talonby::app {

void honourInEveryWindow(QAction& action) {
    auto takeAction = [&action](QWindow* active) {
        if (!active) return;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->windowHandle() != active) continue;
            if (window->windowType() != Qt::Popup && !window->actions().contains(&action)) window->addAction(&action);
            return;
        }
    };
    // The action is the connection's context, so the connection ends with it.
    QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, &action, takeAction);
    takeAction(QGuiApplication::focusWindow());
}

}  // namespace talonby::app
