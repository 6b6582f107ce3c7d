/*
 * Draws one of a fixed set of line symbols, chosen by name, inside a square centred in the widget.
 * Every shape is written in a 24-by-24 unit grid that paintEvent scales to the widget's shorter
 * side, so one set of coordinates serves every size. setSymbol changes the name and colour
 * together and repaints. The size given at construction only sets the size hint.
 */
#include "SymbolView.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "components/PaintedAccessibility.h"

namespace talonby::app {

SymbolView::SymbolView(const QString& name, double size, const QColor& colour, QWidget* parent)
    : QWidget(parent), name_(name), size_(size), colour_(colour) {
    installPaintedAccessibility();
    // Mouse events pass through to the widget underneath, so a symbol inside a RowButton does not
    // swallow its clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolView::setSymbol(const QString& name, const QColor& colour) {
    // The same name and colour return early, which skips the repaint and announceNameChange.
    if (name == name_ && colour == colour_) return;
    name_ = name;
    colour_ = colour;
    update();
    announceNameChange(this);
}

QSize SymbolView::sizeHint() const {
    // The side is 1.15 times size, rounded up: size 13 gives 14.95, so 15; size 12 gives 13.8, so
    // 14.
    const int side = static_cast<int>(std::ceil(size_ * 1.15));
    return {side, side};
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn in a 24 x 24 box scaled to the widget.
    const double side = std::min(width(), height());
    // A 20-by-15 widget gives a side of 15, a shift of 2.5 to the right and a scale of 0.625, so
    // the 24-unit grid fills 15 pixels.
    p.translate((width() - side) / 2.0, (height() - side) / 2.0);
    p.scale(side / 24.0, side / 24.0);
    // The pen width is in grid units, so strokes thicken with the widget: 1.8 units is 1.125
    // pixels at a side of 15.
    QPen pen(colour_, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);

    if (name_ == "circle") {
        p.drawEllipse(QRectF(3, 3, 18, 18));
    } else if (name_ == "circle.fill") {
        p.setPen(Qt::NoPen);
        p.setBrush(colour_);
        p.drawEllipse(QRectF(2.5, 2.5, 19, 19));
    } else if (name_ == "cpu") {
        p.drawRoundedRect(QRectF(5, 5, 14, 14), 2, 2);
        p.drawRect(QRectF(9, 9, 6, 6));
        // Three pins stand out of each of the four sides, at 9, 12 and 15; each loop step draws
        // one pin on every side.
        for (double x : {9.0, 12.0, 15.0}) {
            p.drawLine(QPointF(x, 1.5), QPointF(x, 5));
            p.drawLine(QPointF(x, 19), QPointF(x, 22.5));
            p.drawLine(QPointF(1.5, x), QPointF(5, x));
            p.drawLine(QPointF(19, x), QPointF(22.5, x));
        }
    } else if (name_ == "lock.shield") {
        QPainterPath shield;
        shield.moveTo(12, 2);
        shield.lineTo(20.5, 5.5);
        shield.cubicTo(20.5, 13, 17, 19, 12, 22);
        shield.cubicTo(7, 19, 3.5, 13, 3.5, 5.5);
        shield.closeSubpath();
        p.drawPath(shield);
        p.setPen(QPen(colour_, 1.5));
        // Qt arc angles are in sixteenths of a degree, so 0 to 180*16 draws the upper half circle
        // above the filled body.
        p.drawArc(QRectF(9.5, 7.5, 5, 5), 0, 180 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(colour_);
        p.drawRoundedRect(QRectF(8.5, 10.5, 7, 5.5), 1, 1);
    } else if (name_ == "heart") {
        QPainterPath heart;
        heart.moveTo(12, 20.5);
        heart.cubicTo(4, 15, 2, 11, 2.5, 8);
        heart.cubicTo(3, 4.5, 6, 3, 8, 3);
        heart.cubicTo(10, 3, 11.2, 4.2, 12, 5.8);
        heart.cubicTo(12.8, 4.2, 14, 3, 16, 3);
        heart.cubicTo(18, 3, 21, 4.5, 21.5, 8);
        heart.cubicTo(22, 11, 20, 15, 12, 20.5);
        p.drawPath(heart);
    } else if (name_ == "magnifyingglass") {
        p.setPen(QPen(colour_, 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawEllipse(QRectF(3, 3, 13, 13));
        p.drawLine(QPointF(14.5, 14.5), QPointF(21, 21));
    } else if (name_ == "list.bullet.rectangle") {
        p.drawRoundedRect(QRectF(2, 4, 20, 16), 2.5, 2.5);
        for (double y : {8.5, 12.0, 15.5}) {
            p.drawPoint(QPointF(6.5, y));
            p.drawLine(QPointF(9.5, y), QPointF(18, y));
        }
    } else if (name_ == "photo.on.rectangle.angled") {
        // save and restore keep the 10-degree tilt, turned about the grid's centre, on the back
        // frame only.
        p.save();
        p.translate(12, 12);
        p.rotate(-10);
        p.drawRoundedRect(QRectF(-9, -8, 16, 12), 1.5, 1.5);
        p.restore();
        p.drawRoundedRect(QRectF(5, 8, 16, 12), 1.5, 1.5);
        QPainterPath hill;
        hill.moveTo(6.5, 18.5);
        hill.lineTo(11, 13.5);
        hill.lineTo(14, 16.5);
        hill.lineTo(16, 14.5);
        hill.lineTo(19.5, 18.5);
        p.drawPath(hill);
    } else if (name_ == "shippingbox") {
        QPainterPath box;
        box.moveTo(12, 2.5);
        box.lineTo(21, 7);
        box.lineTo(21, 17);
        box.lineTo(12, 21.5);
        box.lineTo(3, 17);
        box.lineTo(3, 7);
        box.closeSubpath();
        p.drawPath(box);
        p.drawLine(QPointF(3, 7), QPointF(12, 11.5));
        p.drawLine(QPointF(21, 7), QPointF(12, 11.5));
        p.drawLine(QPointF(12, 11.5), QPointF(12, 21.5));
        p.drawLine(QPointF(7.5, 4.8), QPointF(16.5, 9.3));
    } else if (name_ == "exclamationmark.triangle") {
        QPainterPath tri;
        tri.moveTo(12, 3);
        tri.lineTo(22, 20.5);
        tri.lineTo(2, 20.5);
        tri.closeSubpath();
        p.drawPath(tri);
        p.drawLine(QPointF(12, 9), QPointF(12, 14.5));
        p.setPen(Qt::NoPen);
        p.setBrush(colour_);
        p.drawEllipse(QPointF(12, 17.5), 1.2, 1.2);
    } else {
        // Any name not matched above draws a filled dot of radius 4 units.
        p.setPen(Qt::NoPen);
        p.setBrush(colour_);
        p.drawEllipse(QPointF(12, 12), 4, 4);
    }
}

}  // namespace talonby::app
