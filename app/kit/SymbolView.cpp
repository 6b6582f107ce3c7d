/*
 * Paints a named symbol centred in the widget at the screen's pixel ratio, using a pixmap from its
 * SymbolImage, and announces name changes to assistive technology. setSymbol repaints and
 * announces only when the name or the colour differs.
 */
#include "kit/SymbolView.h"

#include <QPainter>
#include <cmath>

#include "kit/PaintedAccessibility.h"

namespace talonby::app {

SymbolView::SymbolView(const QString& name, double size, const QColor& colour, QWidget* parent)
    : QWidget(parent), name_(name), size_(size), colour_(colour) {
    installPaintedAccessibility();
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolView::setSymbol(const QString& name, const QColor& colour) {
    if (name == name_ && colour == colour_) return;
    name_ = name;
    colour_ = colour;
    update();
    announceNameChange(this);
}

QSize SymbolView::sizeHint() const {
    // The hint is 15 per cent larger than the symbol's size, rounded up: size 10 gives 11.5, so 12
    // x 12.
    const int side = static_cast<int>(std::ceil(size_ * 1.15));
    return {side, side};
}

bool SymbolView::event(QEvent* event) {
    if (changesPixelRatio(*event)) update();  // the next paint renders for the new ratio
    return QWidget::event(event);
}

void SymbolView::paintEvent(QPaintEvent*) {
    // The symbol's 24 x 24 grid fills the largest centred square.
    const int side = std::min(width(), height());
    const QPixmap& symbol = image_.pixmap(name_, side, colour_, devicePixelRatioF());
    QPainter p(this);
    // The offsets centre the square: a 30 x 20 widget draws a 20-pixel symbol at (5, 0).
    p.drawPixmap(QPointF((width() - side) / 2.0, (height() - side) / 2.0), symbol);
}

}  // namespace talonby::app
