#pragma once
// The progress card's bar: a 6-pixel rounded track in tbTrack with the accent fill drawn from
// the leading edge over the given fraction (clamped to 0...1).
#include <QWidget>

#include "kit/PaintedAccessibility.h"

namespace talonby::app {

class ProgressBar : public QWidget, public PaintedAccessible {
    Q_OBJECT
public:
    // Read as "Progress", its value the fraction in per cent.
    QAccessible::Role paintedRole() const override { return QAccessible::ProgressBar; }
    QString paintedName() const override { return QStringLiteral("Progress"); }
    std::optional<double> paintedPercent() const override { return fraction_ * 100.0; }

    explicit ProgressBar(QWidget* parent = nullptr);
    void setFraction(double fraction);
    double fraction() const { return fraction_; }
    QSize sizeHint() const override { return {100, 6}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double fraction_ = 0;
};

}  // namespace talonby::app
