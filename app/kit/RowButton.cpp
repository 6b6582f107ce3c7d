/*
 * Builds a button whose content is a horizontal layout of child widgets instead of painted text.
 * The titled constructor delegates to the plain one for the cursor, layout and focus ring. It then
 * adds a symbol label, a title and an optional hint, and lets the mouse pass through all of them
 * to the button. setSymbol later fills the symbol label and names it for assistive technology.
 * Both size hints come straight from the row layout.
 */
#include "kit/RowButton.h"

#include <QHBoxLayout>
#include <QLabel>

#include "kit/Icons.h"
#include "kit/Kit.h"
#include "kit/PaintedAccessibility.h"

namespace talonby::app {

RowButton::RowButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    addFocusRingAround(this, 4);  // the row draws no frame: the ring goes around its symbol and texts
}

RowButton::RowButton(const QString& title, const QString& hint, int symbolPixels, int spacing, QWidget* parent)
    : RowButton(parent) {
    symbolPixels_ = symbolPixels;
    setText(title);
    setAccessibleName(title);
    row_->setSpacing(spacing);
    icon_ = new QLabel(this);
    icon_->setFixedSize(symbolPixels, symbolPixels);
    row_->addWidget(icon_, 0, Qt::AlignVCenter);
    title_ = makeLabel(title, 12, QFont::Normal, qcolor(palette::tbText), false, this);
    row_->addWidget(title_, 0, Qt::AlignVCenter);
    if (!hint.isEmpty()) {
        hint_ = makeLabel(hint, 11, QFont::Normal, qcolor(palette::tbSubtext), false, this);
        row_->addWidget(hint_, 0, Qt::AlignVCenter);
    }
    row_->addStretch(1);
    // Mouse-transparent labels let a press anywhere in the row reach the button itself; hint_ is
    // null when there is no hint and is skipped.
    for (QLabel* l : {icon_, title_, hint_}) {
        if (l) l->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

void RowButton::setSymbol(const QString& name, const QColor& colour) {
    // Only the titled constructor creates icon_, so on an empty row this returns without storing
    // the name.
    if (!icon_) return;
    symbol_ = name;
    showSymbol(icon_, name, symbolPixels_, colour);
    icon_->setAccessibleName(symbolMeaning(name));
}

QSize RowButton::sizeHint() const { return row_->sizeHint(); }
QSize RowButton::minimumSizeHint() const { return row_->minimumSize(); }

void RowButton::paintEvent(QPaintEvent*) {}

}  // namespace talonby::app
