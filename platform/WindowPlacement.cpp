/*
 * Turns a window's wanted size and place into ones that fit a screen's available area less the
 * frame; each function shrinks the area by the frame first, then bounds the size, then places it.
 */
#include "platform/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace talonby::app::windowPlacement {

// Any platform name beginning with "wayland" counts.
bool onWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

QRect withoutPanels(const QRect& screen) {
    // A 1920 x 1080 screen at (0, 0) gives 1876 x 1036 from (0, 0).
    return QRect(screen.topLeft(), screen.size().shrunkBy(QMargins(0, 0, panelRoom, panelRoom)));
}

QRect availableArea(const QScreen* screen) {
    return onWayland() ? withoutPanels(screen->geometry()) : screen->availableGeometry();
}

QSize minimumOn(QSize minimum, const QRect& available, const QMargins& frame) {
    // Cut each dimension on its own: a minimum of 800 x 600 in an inside of 1024 x 500 gives 800 x
    // 500.
    return minimum.boundedTo(available.marginsRemoved(frame).size());
}

QRect openingGeometry(QSize size, const QRect& available, const QMargins& frame) {
    const QRect inside = available.marginsRemoved(frame);
    QRect geometry(QPoint(0, 0), size.boundedTo(inside.size()));
    geometry.moveCenter(inside.center());
    // Centring an odd difference may leave the rectangle a pixel outside: keep it inside.
    geometry.moveLeft(std::max(geometry.left(), inside.left()));
    geometry.moveTop(std::max(geometry.top(), inside.top()));
    return geometry;
}

QRect fitted(const QRect& geometry, const QRect& available, const QMargins& frame) {
    const QRect inside = available.marginsRemoved(frame);
    QRect r(geometry.topLeft(), geometry.size().boundedTo(inside.size()));
    // Since the size is already bounded to the inside, moving back from the right and bottom, then
    // from the left and top, always lands inside; e.g. left 900, width 300, inside right 999 gives
    // left 700.
    if (r.right() > inside.right()) r.moveRight(inside.right());
    if (r.bottom() > inside.bottom()) r.moveBottom(inside.bottom());
    if (r.left() < inside.left()) r.moveLeft(inside.left());
    if (r.top() < inside.top()) r.moveTop(inside.top());
    return r;
}

}  // namespace talonby::app::windowPlacement
