#pragma once
// A plain-style button whose label is a row of child widgets (a symbol, a title, a hint): the
// whole row is the hit area and there is no bezel; keyboard focus shows as the kit's focus ring
// around the row.
// The option card's radio and check rows, the sheets' radio rows and the credits' links are made
// of it.
#include <QAbstractButton>

class QHBoxLayout;
class QLabel;

namespace talonby::app {

class RowButton : public QAbstractButton {
    Q_OBJECT
public:
    // An empty row whose parts the owner adds to rowLayout(), 6 pixels apart.
    explicit RowButton(QWidget* parent = nullptr);
    // A row of a symbol `symbolPixels` square (drawn by setSymbol), `title` (12, tbText) and, when
    // not empty, `hint` (11, tbSubtext), `spacing` apart. Its text and accessible name are `title`.
    RowButton(const QString& title, const QString& hint, int symbolPixels, int spacing, QWidget* parent = nullptr);

    QHBoxLayout* rowLayout() const { return row_; }
    // Draws the symbol `name` in `colour` (a row made with a title only).
    void setSymbol(const QString& name, const QColor& colour);
    const QString& symbolName() const { return symbol_; }
    QLabel* titleLabel() const { return title_; }  // null in an empty row
    QLabel* hintLabel() const { return hint_; }    // null without a hint
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    // Nothing: the row's widgets draw themselves, and the focus ring is drawn around the row.
    void paintEvent(QPaintEvent* event) override;

private:
    int symbolPixels_ = 0;
    QString symbol_;
    QLabel* icon_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* hint_ = nullptr;
    QHBoxLayout* row_;
};

}  // namespace talonby::app
