#include "kit/StatusSymbol.h"

#include <QPainter>

#include "kit/PaintedAccessibility.h"

namespace talonby::app {

StatusSymbol::StatusSymbol(Symbol symbol, QColor colour, int size, QWidget* parent)
    : QWidget(parent), symbol_(symbol), colour_(colour) {
    installPaintedAccessibility();
    setObjectName(QStringLiteral("symbol"));
    setFixedSize(size + 2, size + 2);
}

QString StatusSymbol::symbolName() const {
    return symbol_ == Symbol::checkmarkCircle ? QStringLiteral("checkmark.circle")
                                              : QStringLiteral("exclamationmark.triangle");
}

bool StatusSymbol::event(QEvent* event) {
    if (changesPixelRatio(*event)) update();  // the next paint renders for the new ratio
    return QWidget::event(event);
}

void StatusSymbol::paintEvent(QPaintEvent*) {
    // The symbols' grid leaves the pixel of margin around the symbol itself.
    const int side = std::min(width(), height());
    QPainter painter(this);
    painter.drawPixmap(QPointF(0, 0), image_.pixmap(symbolName(), side, colour_, devicePixelRatioF()));
}

}  // namespace talonby::app
