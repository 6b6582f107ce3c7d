#pragma once
// The screenshot program's states of the settings sheet and the credits screen.
#include <QString>

class QWidget;

namespace talonby::app {
class AppStore;
}

namespace talonby::apptest {

// Opens the settings sheet over `window` through the store, renders it and the credits screen in
// their states to PNG files in `folder` (names starting with `prefix`), and closes them again,
// leaving the store's settings as they were. False when a state cannot be reached or a file
// cannot be written.
bool shootSettingsScreens(app::AppStore& store, QWidget& window, const QString& folder, const QString& prefix);

}  // namespace talonby::apptest
