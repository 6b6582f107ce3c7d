/*
 * Paints one of two outline symbols in a single colour: a circle with a tick, or a triangle with
 * an upright bar and a dot. The constructor makes the widget two pixels larger than the requested
 * size, and paintEvent shrinks its rectangle by one pixel on each side to get back to that size.
 * Every coordinate is then a fraction of that box's width, so the shape scales with the size it
 * was built at.
 */
#include "components/StatusSymbol.h"

#include <QPainter>
#include <QPainterPath>

#include "components/PaintedAccessibility.h"

namespace talonby::app {

StatusSymbol::StatusSymbol(Symbol symbol, QColor colour, int size, QWidget* parent)
    : QWidget(parent), symbol_(symbol), colour_(colour) {
    installPaintedAccessibility();
    setObjectName(QStringLiteral("symbol"));
    // For example, a size of 14 gives a 16 by 16 widget whose drawing box is 14 wide.
    setFixedSize(size + 2, size + 2);
}

QString StatusSymbol::symbolName() const {
    // Every value other than checkmarkCircle names the triangle.
    return symbol_ == Symbol::checkmarkCircle ? QStringLiteral("checkmark.circle")
                                              : QStringLiteral("exclamationmark.triangle");
}

void StatusSymbol::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal s = box.width();
    // The pen is a tenth of the box's width but never thinner than 1.2: a 14-pixel box draws at
    // 1.4, a 10-pixel box at 1.2.
    QPen pen(colour_, std::max<qreal>(1.2, s / 10), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    if (symbol_ == Symbol::checkmarkCircle) {
        // The circle is pulled in half a pixel further than the box, moving its stroke, which
        // straddles the outline, in from the box's edge.
        painter.drawEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
        QPainterPath tick;
        // The tick runs from the left, down to its low point just left of centre, then up to the
        // right.
        tick.moveTo(box.left() + s * 0.28, box.top() + s * 0.52);
        tick.lineTo(box.left() + s * 0.44, box.top() + s * 0.68);
        tick.lineTo(box.left() + s * 0.72, box.top() + s * 0.34);
        painter.drawPath(tick);
        return;
    }
    QPainterPath triangle;
    // The apex sits 6% below the top and the base 6% above the bottom; the bar then spans 36% to
    // 62% of the height, with the dot at 78%.
    triangle.moveTo(box.center().x(), box.top() + s * 0.06);
    triangle.lineTo(box.right() - s * 0.02, box.bottom() - s * 0.06);
    triangle.lineTo(box.left() + s * 0.02, box.bottom() - s * 0.06);
    triangle.closeSubpath();
    painter.drawPath(triangle);
    painter.drawLine(QPointF(box.center().x(), box.top() + s * 0.36), QPointF(box.center().x(), box.top() + s * 0.62));
    // With the round-cap pen the point comes out as a dot as wide as the pen.
    painter.drawPoint(QPointF(box.center().x(), box.top() + s * 0.78));
}

}  // namespace talonby::app
