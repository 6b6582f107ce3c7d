#pragma once
// The application's symbols: one SVG each in its resources (:/icons/NAME.svg), drawn in one colour
// on a 24 x 24 grid. Names follow the system symbols the screens ask for ("gearshape",
// "lock.shield", "lock.shield.fill", "mappin.slash", "pause", "circle", "circle.fill", "square",
// "checkmark.square.fill", "checkmark.circle", "exclamationmark.triangle", "cpu", "heart",
// "magnifyingglass", "list.bullet.rectangle", "photo.on.rectangle.angled", "shippingbox").
// Every symbol is rendered for the pixel ratio of the screen it is shown on.
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QEvent;
class QLabel;

namespace talonby::app {

// The symbol `name` as a square pixmap of `pixels` device-independent pixels filled with `colour`,
// rendered for `devicePixelRatio`: it is round(pixels * ratio) device pixels wide and carries that
// ratio. An unknown name gives a transparent pixmap.
QPixmap symbolPixmap(const QString& name, int pixels, const QColor& colour, qreal devicePixelRatio);

// The symbol as an icon of `pixels` that renders the SVG afresh for the size and pixel ratio it is
// drawn at; disabled and selected modes take the style's usual tint.
QIcon symbolIcon(const QString& name, int pixels, const QColor& colour);

// Shows the symbol on `label`, rendered for the label's pixel ratio and again whenever that ratio
// changes (another screen, another scale). A later call replaces the symbol.
void showSymbol(QLabel* label, const QString& name, int pixels, const QColor& colour);

bool hasSymbol(const QString& name);

// True for the events that tell a widget its pixel ratio may have changed (another screen, another
// scale): a widget that paints a symbol updates on them.
bool changesPixelRatio(const QEvent& event);

// A symbol that a widget paints itself: rendered on first use and again only when the symbol, its
// size or the pixel ratio it is painted at changes.
class SymbolImage {
public:
    const QPixmap& pixmap(const QString& name, int pixels, const QColor& colour, qreal devicePixelRatio);

private:
    QPixmap pixmap_;
    QString name_;
    int pixels_ = 0;
    QColor colour_;
};

}  // namespace talonby::app
