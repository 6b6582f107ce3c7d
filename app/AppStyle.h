#pragma once
// The application's look: the Fusion style with a dark palette, whatever the desktop's theme.
class QApplication;

namespace talonby::app {

void applyDarkAppearance(QApplication& app);

}  // namespace talonby::app
