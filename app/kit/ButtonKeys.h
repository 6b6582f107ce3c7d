#pragma once
// The keys the window's buttons answer, as the desktop's own buttons do: a push button is pressed
// by Space and also by Return and Enter.

class QAbstractButton;

namespace talonby::app {

// Return and Enter press `button` (without a modifier, the keypad's Enter included) while it has
// the focus and can be used; a key held down presses it once. styleButton does this for every
// push button it styles.
void pressOnReturn(QAbstractButton& button);

}  // namespace talonby::app
