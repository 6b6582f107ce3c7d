#pragma once
// The size and place of the main window on a screen: at most its default size, never larger
// than the screen's available area, and never smaller than its minimum unless that area is.
// Where the platform does not tell the available area (Wayland), it is the screen less the room
// a desktop's panels may take.
#include <QMargins>
#include <QRect>
#include <QSize>

namespace talonby::app::windowPlacement {

inline constexpr QSize defaultSize{760, 820};
inline constexpr QSize minimumSize{720, 560};
// The per-user defaults key of the window's size and place when the program last ended.
inline constexpr const char* defaultsKey = "windowGeometry";

// A Wayland client learns neither the screen's work area nor where its window lies: it leaves
// this many lines of the screen's height and width to a desktop's panels and docks, at whichever
// edge they are (a KDE panel takes 44, GNOME's top bar 32).
inline constexpr int panelRoom = 44;

// The available area of a screen whose work area is not told, `screen` being its geometry: its
// width and height less `panelRoom`, from its top left corner (where the window lies in it means
// nothing there: the compositor places the window).
QRect withoutPanels(const QRect& screen);

// Sizes and places are those of the window's content; `frame` is the room the window manager's
// frame takes around it, which must fit in the available area too.

// The smallest size the window takes on a screen whose available area is `available`: the
// minimum, cut to the area where the area is smaller.
QSize minimumOn(const QRect& available, const QMargins& frame = {});

// Where the window opens when no size and place were kept: the default size cut to
// `available`, centred in it, its frame included.
QRect openingGeometry(const QRect& available, const QMargins& frame = {});

// `geometry` moved, and cut where it must be, so that it lies in `available` with its frame.
QRect fitted(const QRect& geometry, const QRect& available, const QMargins& frame = {});

}  // namespace talonby::app::windowPlacement
