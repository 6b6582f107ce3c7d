#pragma once
// The application's own symbol icons (SVG in its resources, :/icons/NAME.svg), drawn in one
// colour at a given size. Names follow the symbols the screens ask for: "gearshape",
// "lock.shield", "mappin.slash", "circle", "circle.fill", "square", "checkmark.square.fill".
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace talonby::app {

// The icon `name` as a square pixmap of `pixels` (device-independent), filled with `colour`.
// An unknown name gives an empty (transparent) pixmap.
QPixmap symbolPixmap(const QString& name, int pixels, const QColor& colour, qreal devicePixelRatio = 2.0);
QIcon symbolIcon(const QString& name, int pixels, const QColor& colour);
bool hasSymbol(const QString& name);

}  // namespace talonby::app
