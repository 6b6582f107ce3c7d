#include "views/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include "store/AppStore.h"
#include "views/FrameEvents.h"
#include "views/RootView.h"
#include "Settings/UserDefaults.h"
#include "platform/UpdaterController.h"
#include "views/WindowPlacement.h"

namespace talonby::app {

namespace {

// Whether the window is a Wayland client: the platform then tells neither the screen's work area
// nor the window's place, and Qt draws the window's decorations, which it measures only once the
// window is shown.
bool onWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

// The area the window, frame included, is fitted to on `screen`.
QRect availableArea(const QScreen* screen) {
    return onWayland() ? windowPlacement::withoutPanels(screen->geometry()) : screen->availableGeometry();
}

}  // namespace

MainWindow::MainWindow(AppStore* store, UpdaterController* updater, FolderChooser chooser, QWidget* parent)
    : QMainWindow(parent), store_(store), updater_(updater) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Talonby"));
    setMinimumSize(windowPlacement::minimumSize);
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
    connect(quit_, &QAction::triggered, this, [this] {
        quitting_ = true;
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
    // The run stops as the Stop button stops it; the window closes when it has ended.
    event->ignore();
    closing_ = true;
    store_->stop();
}

void MainWindow::refreshMenu() { checkForUpdates_->setEnabled(updater_ && updater_->canCheckForUpdates()); }

void MainWindow::restorePlacement(const UserDefaults& defaults) {
    const QRect available = availableArea(screen());
    create();  // the native window, so that the platform can tell the size of its frame
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    // An X11 window has no frame until the window manager has taken it, after it is shown, and a
    // Wayland window no decorations until it is shown: the window fits itself again when they
    // come (without a window manager it never does, and the window stays where it is put here).
    frame_ = frame;
    followFrame();
    setMinimumSize(windowPlacement::minimumOn(available, frame));
    if (const auto kept = defaults.string(windowPlacement::defaultsKey)) {
        // Qt puts a kept geometry back on a screen that still exists; the frame is then fitted
        // to that screen's available area.
        if (restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(*kept)))) {
            if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
                const QScreen* on = QGuiApplication::screenAt(geometry().center());
                setGeometry(windowPlacement::fitted(geometry(), availableArea(on ? on : screen()), frame));
            }
            return;
        }
    }
    setGeometry(windowPlacement::openingGeometry(available, frame));
}

void MainWindow::setVisible(bool visible) {
    QMainWindow::setVisible(visible);
    // Shown, a Wayland window has its decorations, and the compositor has not yet asked for its
    // size: fitted now, it asks for one that lies on the screen, decorations included.
    if (visible && onWayland()) fitToFrame();
}

void MainWindow::followFrame() {
    if (frameEvents_) return;
    frameEvents_ = new FrameEvents(this);
    connect(frameEvents_, &FrameEvents::mayHaveChanged, this, &MainWindow::fitToFrame, Qt::QueuedConnection);
}

void MainWindow::fitToFrame() {
    // Queued: the platform has taken the event in and tells the frame it announced.
    if (!windowHandle()) return;
    const QMargins frame = windowHandle()->frameMargins();
    // While the window manager is still taking the window in, the platform may measure a frame
    // the window does not yet stand in (the window at the frame's corner, or larger than it).
    const bool framed = frame.left() >= 0 && frame.top() >= 0 && frame.right() >= 0 && frame.bottom() >= 0 &&
                        (frame.left() > 0 || frame.top() > 0);
    if (!framed) return;
    if (frame != frame_) {
        frame_ = frame;
        refits_ = 0;
    }
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) return;
    const QRect available = availableArea(screen());
    setMinimumSize(windowPlacement::minimumOn(available, frame));
    // The window manager may still apply a size or place it had taken in before the frame was
    // told: the window fits itself again, a few times at most for one frame (a window manager
    // that keeps its own placement wins), and never once it has fitted and the user moves it.
    const QRect fitted = windowPlacement::fitted(geometry(), available, frame);
    if (fitted == geometry()) {
        refits_ = maxRefits;
        return;
    }
    if (refits_ >= maxRefits) return;
    ++refits_;
    setGeometry(fitted);
}

void MainWindow::savePlacement(UserDefaults& defaults) const {
    defaults.setString(windowPlacement::defaultsKey, saveGeometry().toBase64().toStdString());
}

}  // namespace talonby::app
