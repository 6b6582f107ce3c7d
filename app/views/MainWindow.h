#pragma once
// The application's one window: the root view as its content, at least 720 × 560 (or its
// screen's available area when that is smaller), with the window manager's decorations, and a
// "Talonby" menu holding "About Talonby", then "Check for Updates…" and "Settings…" (Ctrl+,),
// then "Quit" (Ctrl+Q). Ctrl+Q quits from every window of the program, the settings sheet and the
// credits over it included; Quit closes the sheet at once. Closing the window or quitting while a
// run is going or paused ends the run with its paused-run record kept (AppStore::quitRun), so that
// the next launch offers to resume it; the window closes (and Quit quits) once the run has ended.
#include <QMainWindow>
#include <QSize>

#include "platform/FolderChooser.h"

class QAction;

namespace talonby {
class UserDefaults;
}

namespace talonby::app {

class AppStore;
class RootView;
class UpdaterController;
class WindowFit;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // The window's size where the screen has room for it, and its minimum there.
    static constexpr QSize defaultSize{760, 820};
    static constexpr QSize defaultMinimum{720, 560};
    // The per-user defaults key of the window's size and place when the program last ended.
    static constexpr const char* defaultsKey = "windowGeometry";

    MainWindow(AppStore* store, UpdaterController* updater, FolderChooser chooser = pickFolder,
               QWidget* parent = nullptr);

    RootView* rootView() const { return root_; }
    QAction* checkForUpdatesAction() const { return checkForUpdates_; }
    QAction* settingsAction() const { return settings_; }
    QAction* quitAction() const { return quit_; }
    // Re-reads whether the updater can start a check (done each time the menu opens).
    void refreshMenu();

    // Puts the window where the user left it, as kept in `defaults` by savePlacement, moved and
    // cut to fit its screen's available area; else at its default size, centred there. On
    // Wayland, which tells no work area, the available area is the screen less the room of a
    // desktop's panels (windowPlacement::withoutPanels). The frame of a window manager, or the
    // decorations Qt draws on Wayland, count as part of the window: from then on the window keeps
    // itself on its screen as every window of the application does (WindowFit): where the
    // platform tells the frame's size only once the window is shown (X11, Wayland), and whenever
    // the frame changes size (X11), the window is moved and cut again to fit, frame included
    // (unless it is maximised or full screen).
    void restorePlacement(const UserDefaults& defaults);
    // Keeps the window's size and place (and whether it is maximised) in `defaults`.
    void savePlacement(UserDefaults& defaults) const;

    // Shown on Wayland, the window fits itself to its decorations before the compositor first
    // asks for its size.
    void setVisible(bool visible) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    AppStore* store_;
    UpdaterController* updater_;
    RootView* root_;
    QAction* checkForUpdates_;
    QAction* settings_;
    QAction* quit_;
    bool closing_ = false;   // a close waits for the run to end
    bool quitting_ = false;  // ... and was asked for by Quit
    WindowFit* fit_ = nullptr;  // made when the window is first placed
};

}  // namespace talonby::app
