#pragma once
// A control that the keyboard (Tab, Shift+Tab, a shortcut) or the program puts the focus on,
// inside a scrolling column, is scrolled into view: the focus ring is never left off screen.
class QScrollArea;
class QWidget;

namespace talonby::app {

// From now on, whenever such a focus change lands on a control inside `area`'s content, every
// scroll area between the control and `area`, and `area` itself, innermost first, scrolls just
// enough to show the control whole with `margin` pixels above and below it (a control taller
// than the area is centred). A click, a window's activation and a closing popup scroll nothing:
// the focus they give is on a control the user is looking at, or was already shown.
void keepFocusInView(QScrollArea* area, int margin);

// Scrolls every scroll area between `control` and `area` (both included), innermost first, so
// that `control` is shown whole with `margin` pixels above and below it.
void scrollIntoView(QWidget* control, QScrollArea* area, int margin);

// Shows `control` whole, with `margin` pixels above and below it, in the outermost scroll area
// that holds it (and every scroll area between), now and each time that area's column is laid
// out again (a control shown a moment ago has no place in it yet), until the user scrolls that
// area or moves the focus, or `control` is hidden. Nothing is done for a control outside a
// scroll area.
void revealAsLaidOut(QWidget* control, int margin);

}  // namespace talonby::app
