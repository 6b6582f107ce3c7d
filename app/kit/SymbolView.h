#pragma once
// A small symbol of the application's set (kit/Icons.h) named like the system symbols the
// screens use ("cpu", "lock.shield", "heart", "circle", "circle.fill", "magnifyingglass",
// "list.bullet.rectangle", "photo.on.rectangle.angled", "shippingbox", "exclamationmark.triangle"),
// drawn for the pixel ratio of the screen it is on. An unknown name draws nothing. The symbol
// ignores the mouse, so a click on it reaches the widget under it.
#include <QColor>
#include <QString>
#include <QWidget>

#include "kit/Icons.h"
#include "kit/PaintedAccessibility.h"

namespace talonby::app {

class SymbolView : public QWidget, public PaintedAccessible {
    Q_OBJECT
public:
    QAccessible::Role paintedRole() const override { return QAccessible::Graphic; }
    QString paintedName() const override { return symbolMeaning(name_); }

    // `size` is the symbol's height in pixels (its font size in the screens' terms).
    SymbolView(const QString& name, double size, const QColor& colour, QWidget* parent = nullptr);

    const QString& name() const { return name_; }
    const QColor& colour() const { return colour_; }
    void setSymbol(const QString& name, const QColor& colour);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    QString name_;
    double size_;
    QColor colour_;
    SymbolImage image_;
};

}  // namespace talonby::app
