#pragma once
// The window's content: tbBackground under everything, the main view on it, and the settings
// sheet, presented while the store's showingSettings is true. Dismissing the sheet (its own
// close button, Escape, the window manager) sets the flag back to false. The sheet's window keeps
// itself on its screen as every window of the program does (WindowFit).
//
// The sheet's content is `SettingsView(AppStore* store, QWidget* parent)` from app/ when it is
// built; until then no sheet opens.
#include <QWidget>

#include "platform/FolderChooser.h"

class QDialog;

namespace talonby::app {

class AppStore;
class MainView;

class RootView : public QWidget {
    Q_OBJECT
public:
    RootView(AppStore* store, FolderChooser chooser = pickFolder, QWidget* parent = nullptr);

    MainView* mainView() const { return mainView_; }
    // The settings sheet while it is shown, else nullptr.
    QDialog* settingsSheet() const { return sheet_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void followShowingSettings();

    AppStore* store_;
    MainView* mainView_;
    QDialog* sheet_ = nullptr;
};

}  // namespace talonby::app
