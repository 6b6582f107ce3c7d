/*
 * Draws a fixed-size rounded badge reading "<tier> confidence". The tier word comes from the
 * prediction's confidenceLabel at the given gate, and the same word picks the fill colour. The
 * text and fill are worked out once in the constructor, so a badge never changes afterwards.
 * sizeHint fits the text, and paintEvent draws the filled pill with black text centred on it.
 */
#include "components/ConfidenceBadge.h"

#include <QFontMetrics>
#include <QPainter>

#include "components/CardStyle.h"
#include "components/PaintedAccessibility.h"

namespace talonby::app {

ConfidenceBadge::ConfidenceBadge(const IdentifiedSpecies& prediction, double gate, QWidget* parent)
    : QWidget(parent) {
    // Registers the accessibility factory, so the text this widget paints is presented to screen
    // readers.
    installPaintedAccessibility();
    setObjectName(QStringLiteral("confidenceBadge"));
    const QString t = tier(prediction, gate);
    text_ = t + QStringLiteral(" confidence");
    fill_ = colour(t);
    QFont f = font();
    f.setPixelSize(10);
    f.setWeight(QFont::Bold);
    setFont(f);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString ConfidenceBadge::tier(const IdentifiedSpecies& prediction, double gate) {
    return QString::fromStdString(prediction.confidenceLabel(gate));
}

// Any other label, including an empty one, falls through to the warning colour.
QColor ConfidenceBadge::colour(const QString& tier) {
    if (tier == QLatin1String("High")) return app::qcolor(palette::tbAccent);
    if (tier == QLatin1String("Good")) return app::qcolor(palette::tbAccent, 0.75);
    return app::qcolor(palette::tbWarn);
}

QSize ConfidenceBadge::sizeHint() const {
    const QFontMetrics metrics(font());
    // The text width plus 8 px on each side, and the line height plus 4 px above and below.
    // Because of the fixed size policy, this hint becomes the badge's size.
    return {metrics.horizontalAdvance(text_) + 16, metrics.height() + 8};
}

void ConfidenceBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill_);
    painter.drawRoundedRect(QRectF(rect()), 5, 5);
    painter.setPen(app::qcolor(palette::tbBlack));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text_);
}

}  // namespace talonby::app
