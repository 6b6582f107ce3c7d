#pragma once
// A small drawn symbol named like the system symbols the screens use ("cpu", "lock.shield",
// "heart", "circle", "circle.fill", "magnifyingglass", "list.bullet.rectangle",
// "photo.on.rectangle.angled", "shippingbox", "exclamationmark.triangle"). An unknown name draws
// a plain dot. The symbol ignores the mouse, so a click on it reaches the widget under it.
#include <QColor>
#include <QString>
#include <QWidget>

namespace talonby::app {

class SymbolView : public QWidget {
    Q_OBJECT
public:
    // `size` is the symbol's height in pixels (its font size in the screens' terms).
    SymbolView(const QString& name, double size, const QColor& colour, QWidget* parent = nullptr);

    const QString& name() const { return name_; }
    const QColor& colour() const { return colour_; }
    void setSymbol(const QString& name, const QColor& colour);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString name_;
    double size_;
    QColor colour_;
};

}  // namespace talonby::app
