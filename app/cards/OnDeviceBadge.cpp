/*
 * Lays out the shield symbol and the badge text in a padded row, then paints a faint accent pill
 * with a stronger accent outline behind them. It keeps no state and never changes after
 * construction.
 */
#include "cards/OnDeviceBadge.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "kit/Icons.h"
#include "kit/PaintedAccessibility.h"
#include "kit/Kit.h"

namespace talonby::app {

OnDeviceBadge::OnDeviceBadge(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("OnDeviceBadge"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(metrics::chipPadding);
    row->setSpacing(metrics::badgeSpacing);
    auto* icon = new QLabel(this);
    showSymbol(icon, QStringLiteral("lock.shield.fill"), 10, qcolor(palette::tbAccent));
    // The filled symbol is shown, but screen readers get the meaning of its plain "lock.shield"
    // form.
    icon->setAccessibleName(symbolMeaning(QStringLiteral("lock.shield")));
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addWidget(makeLabel(text(), 10, QFont::DemiBold, qcolor(palette::tbAccent), false, this), 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void OnDeviceBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset keeps the 1 px outline on whole pixels.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), metrics::controlRadius, metrics::controlRadius);
    p.fillPath(path, qcolor(palette::tbAccent, 0.1));
    p.setPen(QPen(qcolor(palette::tbAccent, 0.25), 1));
    p.drawPath(path);
}

}  // namespace talonby::app
