#pragma once
// The keys the window's buttons answer, as the desktop's own buttons do. A push button is pressed
// by Space and also by Return and Enter. The options of one single choice (presented with
// presentAsChoice) are one stop of the Tab key, and the arrow keys move the choice among them.
#include <QList>

class QAbstractButton;

namespace talonby::app {

// Return and Enter press `button` (without a modifier, the keypad's Enter included) while it has
// the focus and can be used; a key held down presses it once. styleButton does this for every
// push button it styles.
void pressOnReturn(QAbstractButton& button);

// Makes `options`, the buttons of one single choice in their order on screen, one stop of the Tab
// key: Tab and Shift+Tab reach the chosen option, or the first one while none is chosen; a click
// still focuses the option it chooses. Up and Left choose the option before the focused one, Down
// and Right the one after it (skipping options that are hidden or cannot be used), and move the
// focus there; at either end they do nothing. The stop follows every change of the choice made
// through setChosen. The options are watched for as long as they live.
void keyAsOneChoice(const QList<QAbstractButton*>& options);

}  // namespace talonby::app
