/*
 * Widget pieces the sheets are built from. SectionCard paints a card and stacks a title above the
 * given widgets. row pairs an icon with a wrapping label, and rowText reads that label back by its
 * object name. TextButton paints its text, optionally on a rounded fill. RadioRow is a checkable
 * row whose circle mark setSelected keeps in step with its checked state. ElidedText paints one
 * line cut to its width. headerBar and scrollingColumn build a sheet's top bar and scrolling
 * column, handing inner widgets back through out-parameters.
 */
#include "views/SheetParts.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "kit/ButtonKeys.h"
#include "kit/FocusInView.h"
#include "kit/Kit.h"
#include "kit/SymbolView.h"
#include "kit/PaintedAccessibility.h"

namespace talonby::app::sheet {

using namespace talonby::app::palette;

// ---- SectionCard ------------------------------------------------------------------------------

SectionCard::SectionCard(const QString& title, const QList<QWidget*>& content, QWidget* parent)
    : QWidget(parent), title_(title) {
    setObjectName("section");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(metrics::cardPadding, metrics::cardPadding, metrics::cardPadding, metrics::cardPadding);
    column->setSpacing(metrics::rowSpacing);
    titleLabel_ = makeCardTitle(title, true, this);
    titleLabel_->setObjectName("sectionTitle");
    column->addWidget(titleLabel_);
    for (QWidget* child : content) column->addWidget(child);
    // Takes the column's full width, and its height never drops below its layout's hint.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
}

void SectionCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The whole card background, including behind the title and content, is painted by paintCard.
    paintCard(p, QRectF(rect()));
}

// ---- row --------------------------------------------------------------------------------------

QWidget* row(const QString& icon, const QString& s, QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setObjectName("row");
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(metrics::rowSpacing);
    layout->addWidget(new SymbolView(icon, 13, qcolor(tbAccent), line), 0, Qt::AlignVCenter);
    auto* label = makeLabel(s, 12, QFont::Normal, qcolor(tbSubtext), true, line);
    label->setObjectName("rowText");
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(label, 1);
    return line;
}

QString rowText(const QWidget* row) {
    // Finds the label by the "rowText" object name that row() gives it; any other widget gives an
    // empty string.
    auto* label = row->findChild<QLabel*>("rowText");
    return label ? label->text() : QString();
}

// ---- TextButton -------------------------------------------------------------------------------

TextButton::TextButton(const QString& s, const QFont& f, const QColor& c, QWidget* parent)
    : QAbstractButton(parent), colour_(c) {
    setText(s);
    setFont(f);
    setCursor(Qt::PointingHandCursor);
    // Fixed in both directions, so the button is exactly the size its sizeHint computes from the
    // text.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setTextColour(this, c);
    pressOnReturn(*this);
    // Without a fill, a separate ring widget outlines the bare text; setFill removes it when a
    // fill is set.
    ringAround_ = addFocusRingAround(this, 3);  // a text alone: the ring goes around it
}

void TextButton::setFill(const QColor& fill, int radius, QMargins padding) {
    fill_ = fill;
    radius_ = radius;
    padding_ = padding;
    // With a valid fill, paintEvent draws the focus ring inside the fill's edge instead of the
    // separate ring.
    if (fill_.isValid()) delete ringAround_;  // on a fill, the ring is drawn inside its edge
    updateGeometry();
    update();
}

QSize TextButton::sizeHint() const {
    QFontMetrics m(font());
    // Text advance plus horizontal padding plus 1. For example, a 100-pixel text with 12 on each
    // side gives 125 wide, and its height is the font height plus 6 + 6.
    return QSize(m.horizontalAdvance(text()) + padding_.left() + padding_.right() + 1,
                 m.height() + padding_.top() + padding_.bottom());
}

void TextButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (fill_.isValid()) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), radius_, radius_);
        // Pressing darkens the fill by 115%. The text keeps its colour on a fill and darkens by
        // 130% without one.
        p.fillPath(shape, isDown() ? fill_.darker(115) : fill_);
    }
    p.setPen(isDown() && !fill_.isValid() ? colour_.darker(130) : colour_);
    p.setFont(font());
    p.drawText(rect().marginsRemoved(padding_), Qt::AlignLeft | Qt::AlignVCenter, text());
    // The ring's radius is at least 3, even on a fill with a smaller corner radius.
    if (fill_.isValid() && showsFocusRing(*this)) drawFocusRing(p, rect(), std::max(radius_, 3));
}

// ---- RadioRow -------------------------------------------------------------------

RadioRow::RadioRow(const QString& title, const QString& hint, QWidget* parent) : RowButton(parent) {
    setCheckable(true);
    setAccessibleName(title);
    setText(title);
    // Set up before the mark and title are added, so the row presents as one choice among others.
    presentAsChoice(this);
    mark_ = new SymbolView("circle", 12, qcolor(tbSubtext), this);
    rowLayout()->addWidget(mark_, 0, Qt::AlignVCenter);
    title_ = makeLabel(title, 12, QFont::Normal, qcolor(tbText), false, this);
    rowLayout()->addWidget(title_, 0, Qt::AlignVCenter);
    // With no hint, the stretch keeps the mark and title at the left. Otherwise the hint takes the
    // spare width and elides on the right.
    if (hint.isEmpty()) {
        rowLayout()->addStretch(1);
    } else {
        hint_ = new ElidedText(uiFont(11), qcolor(tbSubtext), this, Qt::ElideRight);
        hint_->setText(hint);
        rowLayout()->addWidget(hint_, 1, Qt::AlignVCenter);
    }
}

void RadioRow::setSelected(bool selected) {
    setChecked(selected);
    // Checked state, chosen state and mark are set together, so the three never disagree after a
    // refresh.
    setChosen(this, selected);
    mark_->setSymbol(selected ? "circle.fill" : "circle", qcolor(selected ? tbAccent : tbSubtext));
}

QString RadioRow::title() const { return title_->text(); }

// ---- ElidedText -------------------------------------------------------------------------------

ElidedText::ElidedText(const QFont& f, const QColor& c, QWidget* parent, Qt::TextElideMode mode)
    : QWidget(parent), colour_(c), mode_(mode) {
    installPaintedAccessibility();
    setFont(f);
    setTextColour(this, c);
    // Width is Ignored and minimumSizeHint is 0 wide, so the layout can narrow the text to nothing
    // and the painting elides it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedText::setText(const QString& s) {
    // An unchanged text causes no relayout, repaint or accessibility announcement.
    if (s == text_) return;
    text_ = s;
    // The tooltip carries the full text, since the painted line may be cut.
    setToolTip(s);
    updateGeometry();
    update();
    announceNameChange(this);
}

QString ElidedText::shownText() const {
    // max(0, width()) keeps the elide width from going negative.
    return QFontMetrics(font()).elidedText(text_, mode_, std::max(0, width()));
}

QSize ElidedText::sizeHint() const {
    QFontMetrics m(font());
    return QSize(m.horizontalAdvance(text_), m.height());
}

QSize ElidedText::minimumSizeHint() const { return QSize(0, QFontMetrics(font()).height()); }

void ElidedText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(colour_);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

// ---- Header bar and divider -------------------------------------------------------------------

QWidget* headerBar(const QString& title, TextButton** closeButton, QWidget* parent) {
    auto* bar = new QWidget(parent);
    bar->setObjectName("headerBar");
    bar->setAutoFillBackground(true);
    QPalette pal = bar->palette();
    pal.setColor(QPalette::Window, qcolor(tbBar));
    bar->setPalette(pal);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(metrics::sheetPadding, metrics::sheetPadding, metrics::sheetPadding, metrics::sheetPadding);
    auto* label = makeLabel(title, 14, QFont::DemiBold, qcolor(tbText), false, bar);
    label->setObjectName("headerTitle");
    layout->addWidget(label, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    auto* close = new TextButton(QStringLiteral("\u2715"), uiFont(13), qcolor(tbSubtext), bar);
    close->setObjectName("closeButton");
    close->setAccessibleName("Close");
    layout->addWidget(close, 0, Qt::AlignVCenter);
    // The close button is handed back only when the caller passes somewhere to put it; a null
    // closeButton is allowed.
    if (closeButton) *closeButton = close;
    return bar;
}

QScrollArea* scrollingColumn(const QString& objectName, const QPalette& palette, QVBoxLayout** column,
                             QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(objectName);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);  // Tab goes to the sections' controls; the column scrolls to them
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(true);
    // The caller's palette, such as the sheet's tbBackground, so the column matches the sheet
    // behind it.
    content->setPalette(palette);
    // As high as its wrapped texts need at the column's width (their height for that width),
    // not as high as they would be at their narrowest: no blank space after the last section.
    content->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    *column = new QVBoxLayout(content);
    (*column)->setContentsMargins(metrics::sheetPadding, metrics::sheetPadding, metrics::sheetPadding, metrics::sheetPadding);
    (*column)->setSpacing(metrics::sheetPadding);
    scroll->setWidget(content);
    // Uses the same padding as the column's margins.
    keepFocusInView(scroll, metrics::sheetPadding);
    return scroll;
}

}  // namespace talonby::app::sheet
