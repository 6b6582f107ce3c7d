#pragma once
// A wheel turned over a control that lies in a scrolling page scrolls the page, unless the
// keyboard focus is in that control: a page scrolled past a slider or an inner list leaves them
// as they were.
class QWidget;

namespace talonby::app {

// Passes the wheel events over `control` (for a scroll area: over its viewport and scroll bars)
// on to the widgets that hold it while the focus is neither on `control` nor inside it. The
// control takes focus from clicks and the keyboard only, never from the wheel.
void letWheelScrollPage(QWidget* control);

}  // namespace talonby::app
