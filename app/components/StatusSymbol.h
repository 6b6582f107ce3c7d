#pragma once
// A small status symbol drawn in one colour: a check mark in a circle ("checkmark.circle") or an
// exclamation mark in a triangle ("exclamationmark.triangle").
#include <QColor>
#include <QWidget>

namespace talonby::app {

class StatusSymbol : public QWidget {
    Q_OBJECT
public:
    enum class Symbol { checkmarkCircle, exclamationmarkTriangle };
    StatusSymbol(Symbol symbol, QColor colour, int size, QWidget* parent = nullptr);
    Symbol symbol() const { return symbol_; }
    QColor colour() const { return colour_; }
    // The symbol's name as the other cards call it ("checkmark.circle" ...).
    QString symbolName() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Symbol symbol_;
    QColor colour_;
};

}  // namespace talonby::app
