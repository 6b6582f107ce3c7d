#include "views/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QGuiApplication>
#include <QScreen>

#include "kit/ShortcutInEveryWindow.h"
#include "store/AppStore.h"
#include "views/RootView.h"
#include "Settings/UserDefaults.h"
#include "platform/UpdaterController.h"
#include "platform/WindowFit.h"
#include "platform/WindowPlacement.h"

namespace talonby::app {

MainWindow::MainWindow(AppStore* store, UpdaterController* updater, FolderChooser chooser, QWidget* parent)
    : QMainWindow(parent), store_(store), updater_(updater) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Talonby"));
    setMinimumSize(defaultMinimum);
    root_ = new RootView(store_, std::move(chooser), this);
    setCentralWidget(root_);

    QMenu* menu = menuBar()->addMenu(QStringLiteral("Talonby"));
    menu->setObjectName(QStringLiteral("talonbyMenu"));
    QAction* about = menu->addAction(QStringLiteral("About Talonby"));
    about->setMenuRole(QAction::NoRole);
    connect(about, &QAction::triggered, this, [this] {
        QMessageBox::about(this, QStringLiteral("About Talonby"),
                           QStringLiteral("Talonby %1\nBird photo organiser. Identification runs on this computer; "
                                          "no photograph leaves it.")
                               .arg(QString::fromStdString(store_->version())));
    });
    menu->addSeparator();
    checkForUpdates_ = menu->addAction(QStringLiteral("Check for Updates\u2026"));
    checkForUpdates_->setMenuRole(QAction::NoRole);
    connect(checkForUpdates_, &QAction::triggered, this, [this] {
        if (updater_) updater_->checkForUpdates();
    });
    if (updater_) {
        connect(updater_, &UpdaterController::checkFinished, this, [this](const UpdaterController::Answer& answer) {
            auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Check for Updates"), answer.message,
                                        QMessageBox::Ok, this);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setTextInteractionFlags(Qt::TextBrowserInteraction);
            box->open();
            refreshMenu();
        });
    }
    settings_ = menu->addAction(QStringLiteral("Settings\u2026"));
    settings_->setMenuRole(QAction::NoRole);
    settings_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settings_->setShortcutContext(Qt::ApplicationShortcut);
    connect(settings_, &QAction::triggered, this, [this] { store_->setShowingSettings(true); });
    menu->addSeparator();
    quit_ = menu->addAction(QStringLiteral("Quit"));
    quit_->setMenuRole(QAction::NoRole);
    quit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit_->setShortcutContext(Qt::ApplicationShortcut);
    honourInEveryWindow(*quit_);
    connect(quit_, &QAction::triggered, this, [this] {
        quitting_ = true;
        store_->setShowingSettings(false);  // the sheet closes now, not when the run has ended
        if (close()) QApplication::quit();
    });
    connect(store_, &AppStore::runFinished, this, [this] {
        if (!closing_) return;
        closing_ = false;
        if (close() && quitting_) QApplication::quit();
    });
    connect(menu, &QMenu::aboutToShow, this, &MainWindow::refreshMenu);
    refreshMenu();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (store_->jobState() == JobState::idle) {
        QMainWindow::closeEvent(event);
        return;
    }
    // The run is left to be resumed at the next launch; the window closes when it has ended.
    event->ignore();
    closing_ = true;
    store_->quitRun();
}

void MainWindow::refreshMenu() { checkForUpdates_->setEnabled(updater_ && updater_->canCheckForUpdates()); }

void MainWindow::restorePlacement(const UserDefaults& defaults) {
    create();  // the native window, so that the platform can tell the size of its frame
    // An X11 window has no frame until the window manager has taken it, after it is shown, and a
    // Wayland window no decorations until it is shown: the window fits itself again when they
    // come (without a window manager it never does, and the window stays where it is put here).
    if (!fit_) fit_ = new WindowFit(this, defaultMinimum);
    const QMargins frame = fit_->frame();
    if (const auto kept = defaults.string(defaultsKey)) {
        // Qt puts a kept geometry back on a screen that still exists; the frame is then fitted
        // to that screen's available area.
        if (restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(*kept)))) {
            if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
                const QScreen* on = QGuiApplication::screenAt(geometry().center());
                setGeometry(windowPlacement::fitted(geometry(), windowPlacement::availableArea(on ? on : screen()),
                                                    frame));
            }
            return;
        }
    }
    setGeometry(windowPlacement::openingGeometry(defaultSize, fit_->available(), frame));
}

void MainWindow::setVisible(bool visible) {
    QMainWindow::setVisible(visible);
    if (visible && fit_) fit_->shown();
}

void MainWindow::savePlacement(UserDefaults& defaults) const {
    defaults.setString(defaultsKey, saveGeometry().toBase64().toStdString());
}

}  // namespace talonby::app
