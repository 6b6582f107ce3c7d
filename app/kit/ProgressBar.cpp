/*
 * Draws the progress bar as a rounded track with an accent fill over the stored fraction, and
 * tells assistive technology its value. setFraction clamps and stores the fraction, repaints and
 * announces it in per cent, and paintEvent draws from the same stored value.
 */
#include "kit/ProgressBar.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "kit/Kit.h"
#include "kit/PaintedAccessibility.h"

namespace talonby::app {

ProgressBar::ProgressBar(QWidget* parent) : QWidget(parent) {
    installPaintedAccessibility();
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ProgressBar::setFraction(double fraction) {
    // NaN, both infinities and negatives become 0, so -0.2 is stored as 0.
    if (!std::isfinite(fraction) || fraction < 0) fraction = 0;
    if (fraction > 1) fraction = 1;
    // The comparison uses the clamped value, so 1.2 and then 1.5 both store 1 and the second call
    // neither repaints nor announces.
    if (fraction == fraction_) return;
    fraction_ = fraction;
    update();
    announceValueChange(this, fraction_ * 100.0);
}

void ProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(qcolor(palette::tbTrack));
    painter.drawRoundedRect(QRectF(rect()), 3, 3);
    const qreal fill = width() * fraction_;
    if (fill <= 0) return;
    painter.setBrush(qcolor(palette::tbAccent));
    // The fill's x radius is at most half its width, so a fill 4 pixels wide uses radius 2 instead
    // of 3.
    painter.drawRoundedRect(QRectF(0, 0, fill, height()), std::min<qreal>(3, fill / 2), 3);
}

}  // namespace talonby::app
