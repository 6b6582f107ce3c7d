#pragma once
// A plain-style button whose label is a row of child widgets (a symbol, a title, a hint): the
// whole row is the hit area and there is no bezel. Radio rows and check rows are made of it.
#include <QAbstractButton>

class QHBoxLayout;
class QLabel;

namespace talonby::app {

class RowButton : public QAbstractButton {
    Q_OBJECT
public:
    // `symbolPixels` is the size of the symbol at the row's start; `spacing` the gap between parts.
    RowButton(const QString& title, const QString& hint, int symbolPixels, int spacing, QWidget* parent = nullptr);

    // Draws the symbol `name` in `colour`.
    void setSymbol(const QString& name, const QColor& colour);
    const QString& symbolName() const { return symbol_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* hintLabel() const { return hint_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int symbolPixels_;
    QString symbol_;
    QLabel* icon_;
    QLabel* title_;
    QLabel* hint_ = nullptr;
    QHBoxLayout* row_;
};

}  // namespace talonby::app
