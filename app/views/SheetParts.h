#pragma once
// The building blocks of the settings sheet and the credits screen, made of the kit (Kit.h): the
// header bar with its close button, the titled section card, the informational row, radio rows,
// plain text buttons and a one-line text shortened in the middle.
#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QString>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>

#include "kit/Kit.h"
#include "kit/PaintedAccessibility.h"
#include "kit/RowButton.h"


class QHBoxLayout;

namespace talonby::app {

class SymbolView;

namespace sheet {

// The filled, outlined, rounded card that holds one section: its title in capitals, then each of
// `content` as its own child, 8 pixels apart, padded 14.
class SectionCard : public QWidget {
    Q_OBJECT
public:
    SectionCard(const QString& title, const QList<QWidget*>& content, QWidget* parent = nullptr);
    const QString& title() const { return title_; }
    QLabel* titleLabel() const { return titleLabel_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString title_;
    QLabel* titleLabel_;
};

// A symbol in the accent colour beside a wrapping text of the kit's 12 in the secondary colour.
QWidget* row(const QString& icon, const QString& text, QWidget* parent = nullptr);
// The text of a row made by row().
QString rowText(const QWidget* row);

// A button drawn as its text alone, or on a rounded fill when `fill` is valid; its focus ring is
// around the text, or inside the fill's edge.
class TextButton : public QAbstractButton {
    Q_OBJECT
public:
    TextButton(const QString& text, const QFont& font, const QColor& colour, QWidget* parent = nullptr);
    void setFill(const QColor& fill, int radius, QMargins padding);
    const QColor& colour() const { return colour_; }
    const QColor& fill() const { return fill_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor colour_;
    QColor fill_;
    int radius_ = 0;
    QMargins padding_;
    QPointer<QWidget> ringAround_;
};

class ElidedText;

// One radio row: the mark ("circle.fill" in the accent colour when selected, else "circle" in
// the secondary colour), the title, an optional hint on one line, cut with an ellipsis at its end
// where the row is too narrow for it (the whole hint in its tool tip). Its accessible name is the
// title; it is presented as a radio button, checked while selected. A click does not change the mark: the owner
// sets it.
class RadioRow : public RowButton {
    Q_OBJECT
public:
    RadioRow(const QString& title, const QString& hint, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool selected() const { return isChecked(); }
    QString title() const;
    ElidedText* hintLabel() const { return hint_; }  // null without a hint
    SymbolView* mark() const { return mark_; }

protected:
    void nextCheckState() override {}

private:
    SymbolView* mark_;
    QLabel* title_;
    ElidedText* hint_ = nullptr;
};

// One line of text shortened with an ellipsis (in the middle, or where `mode` says) when it is
// wider than the widget.
class ElidedText : public QWidget, public PaintedAccessible {
    Q_OBJECT
public:
    QAccessible::Role paintedRole() const override { return QAccessible::StaticText; }
    QString paintedName() const override { return text_; }

    ElidedText(const QFont& font, const QColor& colour, QWidget* parent = nullptr,
               Qt::TextElideMode mode = Qt::ElideMiddle);
    void setText(const QString& text);
    const QString& text() const { return text_; }
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
    QColor colour_;
    Qt::TextElideMode mode_;
};

// The header bar of a sheet: the title, a flexible space and the close button "✕", on the fixed
// grey, padded 16. `closeButton` receives the button.
QWidget* headerBar(const QString& title, TextButton** closeButton, QWidget* parent = nullptr);
// The scrolling body of a sheet: a frameless, vertically scrolling area whose content is painted
// with `palette` and holds a column padded 16 with 16 between its sections. `column` receives it.
// The area itself takes no focus; a control the keyboard reaches in it is scrolled into view.
QScrollArea* scrollingColumn(const QString& objectName, const QPalette& palette, QVBoxLayout** column,
                             QWidget* parent);

}  // namespace sheet
}  // namespace talonby::app
