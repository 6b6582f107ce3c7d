#pragma once
// The latest identification card's badge: "{tier} confidence" in the kit's 10 bold, black, on a rounded
// fill whose colour rates the top confidence against the call threshold.
#include <QColor>
#include <QWidget>

#include "Identification/IdentifiedSpecies.h"
#include "kit/PaintedAccessibility.h"

namespace talonby::app {

class ConfidenceBadge : public QWidget, public PaintedAccessible {
    Q_OBJECT
public:
    QAccessible::Role paintedRole() const override { return QAccessible::StaticText; }
    QString paintedName() const override { return text_; }

    ConfidenceBadge(const IdentifiedSpecies& prediction, double gate, QWidget* parent = nullptr);
    // Rates another identification (or the same against another threshold).
    void rate(const IdentifiedSpecies& prediction, double gate);

    // "High", "Good" or "Low".
    static QString tier(const IdentifiedSpecies& prediction, double gate);
    // The accent for "High", the accent at 0.75 opacity for "Good", the warning colour for "Low".
    static QColor colour(const QString& tier);

    QString text() const { return text_; }
    QColor fill() const { return fill_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QColor fill_;
};

}  // namespace talonby::app
