#pragma once
// The size and place of a top-level window on a screen: at most the size it asks for, never larger
// than the screen's available area, and never smaller than its minimum unless that area is.
// Where the platform does not tell the available area (Wayland), it is the screen less the room
// a desktop's panels may take.
#include <QMargins>
#include <QRect>
#include <QSize>

class QScreen;

namespace talonby::app::windowPlacement {

// A Wayland client learns neither the screen's work area nor where its window lies: it leaves
// this many lines of the screen's height and width to a desktop's panels and docks, at whichever
// edge they are (a KDE panel takes 44, GNOME's top bar 32).
inline constexpr int panelRoom = 44;

// Whether the application is a Wayland client: the platform then tells neither the screen's work
// area nor a window's place, and Qt draws the windows' decorations, which it measures only once
// a window is shown.
bool onWayland();

// The available area of a screen whose work area is not told, `screen` being its geometry: its
// width and height less `panelRoom`, from its top left corner (where the window lies in it means
// nothing there: the compositor places the window).
QRect withoutPanels(const QRect& screen);

// The area a window, frame included, is fitted to on `screen`: the work area the window system
// tells, or on Wayland withoutPanels of the screen's geometry.
QRect availableArea(const QScreen* screen);

// Sizes and places are those of the window's content; `frame` is the room the window manager's
// frame (or the decorations Qt draws) takes around it, which must fit in the available area too.

// The smallest size a window whose minimum is `minimum` takes on a screen whose available area
// is `available`: the minimum, cut to the area where the area is smaller.
QSize minimumOn(QSize minimum, const QRect& available, const QMargins& frame = {});

// Where a window of `size` opens when no size and place were kept: that size cut to
// `available`, centred in it, its frame included.
QRect openingGeometry(QSize size, const QRect& available, const QMargins& frame = {});

// `geometry` moved, and cut where it must be, so that it lies in `available` with its frame.
QRect fitted(const QRect& geometry, const QRect& available, const QMargins& frame = {});

}  // namespace talonby::app::windowPlacement
