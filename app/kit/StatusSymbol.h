#pragma once
// A small status symbol of the application's set (Icons.h) drawn in one colour: a check mark in a
// circle ("checkmark.circle") or an exclamation mark in a triangle ("exclamationmark.triangle"),
// drawn for the pixel ratio of the screen it is on.
#include <QColor>
#include <QWidget>

#include "kit/Icons.h"
#include "kit/PaintedAccessibility.h"

namespace talonby::app {

class StatusSymbol : public QWidget, public PaintedAccessible {
    Q_OBJECT
public:
    QAccessible::Role paintedRole() const override { return QAccessible::Graphic; }
    QString paintedName() const override { return symbolMeaning(symbolName()); }

    enum class Symbol { checkmarkCircle, exclamationmarkTriangle };
    // `size` is the symbol's height in pixels; the widget leaves one pixel around it.
    StatusSymbol(Symbol symbol, QColor colour, int size, QWidget* parent = nullptr);
    Symbol symbol() const { return symbol_; }
    QColor colour() const { return colour_; }
    // The symbol's name as the other cards call it ("checkmark.circle" ...).
    QString symbolName() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Symbol symbol_;
    QColor colour_;
    SymbolImage image_;
};

}  // namespace talonby::app
