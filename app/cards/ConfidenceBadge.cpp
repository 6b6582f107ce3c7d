/*
 * Draws a fixed-size pill whose text is an identification's tier plus " confidence" and whose fill
 * colour comes from that tier. The constructor and rate() both go through tier() and colour(), so
 * the text and the fill always change together. rate() recomputes geometry and repaints only when
 * the text changes. sizeHint() measures the current text in the widget's font, and paintEvent()
 * fills the rounded rect before centring the text on it.
 */
#include "cards/ConfidenceBadge.h"

#include <QFontMetrics>
#include <QPainter>

#include "kit/Kit.h"
#include "kit/PaintedAccessibility.h"

namespace talonby::app {

ConfidenceBadge::ConfidenceBadge(const IdentifiedSpecies& prediction, double gate, QWidget* parent)
    : QWidget(parent) {
    installPaintedAccessibility();
    setObjectName(QStringLiteral("confidenceBadge"));
    // rate() runs while text_ is still empty and its text always ends in " confidence", so this
    // first call never returns early.
    rate(prediction, gate);
    setFont(uiFont(10, QFont::Bold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ConfidenceBadge::rate(const IdentifiedSpecies& prediction, double gate) {
    const QString t = tier(prediction, gate);
    const QString text = t + QStringLiteral(" confidence");
    // The fill depends only on the tier inside the text, so equal text means nothing needs
    // redrawing.
    if (text == text_) return;
    text_ = text;
    fill_ = colour(t);
    updateGeometry();
    update();
}

QString ConfidenceBadge::tier(const IdentifiedSpecies& prediction, double gate) {
    return QString::fromStdString(prediction.confidenceLabel(gate));
}

QColor ConfidenceBadge::colour(const QString& tier) {
    if (tier == QLatin1String("High")) return app::qcolor(palette::tbAccent);
    if (tier == QLatin1String("Good")) return app::qcolor(palette::tbAccent, 0.75);
    // Any label other than "High" or "Good", including an empty one, gets the warning colour.
    return app::qcolor(palette::tbWarn);
}

QSize ConfidenceBadge::sizeHint() const {
    const QFontMetrics metrics(font());
    // Adds 16 px across and 8 px down around the text, e.g. text 100 px wide in a 14 px-high font
    // gives 116×22.
    return {metrics.horizontalAdvance(text_) + 16, metrics.height() + 8};
}

void ConfidenceBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill_);
    painter.drawRoundedRect(QRectF(rect()), metrics::controlRadius, metrics::controlRadius);
    painter.setPen(app::qcolor(palette::tbBlack));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text_);
}

}  // namespace talonby::app
