/*
 * Draws a one-pixel line in the border colour across a fixed-height strip, leaving the padding
 * given at construction empty above and below the line.
 */
#include "components/CardDivider.h"

#include <QPainter>

#include "components/CardStyle.h"

namespace talonby::app {

CardDivider::CardDivider(int padding, QWidget* parent) : QWidget(parent), padding_(padding) {
    setObjectName(QStringLiteral("divider"));
    // Padding 4 gives a 9 px strip: 4 px empty, the 1 px line, then 4 px empty.
    setFixedHeight(1 + 2 * padding);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CardDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRect(0, padding_, width(), 1), qcolor(palette::tbBorder));
}

}  // namespace talonby::app
