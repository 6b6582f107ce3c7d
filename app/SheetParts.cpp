/*
 * Builds the small widgets the sheets are made of: text labels, section cards, icon rows, text and
 * row buttons, radio rows, elided text, a header bar, a divider and a scrolling column. Text
 * colour travels through the widget palette: setColour writes it and colourOf reads it back, while
 * the painted widgets also keep their own copy for paintEvent. Object names such as "row",
 * "rowText" and "closeButton" are set on the parts so other code can find them with findChild, as
 * rowText does. RowButton is a click target laid out by its own horizontal layout, and RadioRow
 * fills it with a mark, a title and an optional ElidedText hint.
 */
#include "SheetParts.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "Style.h"
#include "SymbolView.h"
#include "components/PaintedAccessibility.h"

namespace talonby::app::sheet {

using namespace talonby::palette;

// Monospace starts from the system fixed font, otherwise from the default font. The size is
// rounded half up to whole pixels with a floor of 1: 12.5 gives 13, 0.3 gives 1.
QFont font(double size, QFont::Weight weight, bool mono) {
    QFont f = mono ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    f.setPixelSize(std::max(1, static_cast<int>(size + 0.5)));
    f.setWeight(weight);
    return f;
}

// Alpha always comes from PaletteColour::opacity, which is shared by every palette colour, not
// from the colour passed in.
QColor colour(const PaletteColour& c) { return QColor::fromRgbF(c.red, c.green, c.blue, PaletteColour::opacity); }
QColor headerGrey() { return QColor::fromRgbF(0.12, 0.12, 0.12, 1.0); }
QColor white() { return QColor(Qt::white); }

// Setting WindowText, Text and ButtonText together lets the same call colour labels, text widgets
// and buttons; colourOf reads back WindowText only.
void setColour(QWidget* widget, const QColor& c) {
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    p.setColor(QPalette::ButtonText, c);
    widget->setPalette(p);
}

QColor colourOf(const QWidget* widget) { return widget->palette().color(QPalette::WindowText); }

// Plain text format makes markup-like strings show literally instead of as rich text.
QLabel* text(const QString& s, double size, const QColor& c, QFont::Weight weight, bool wrap, QWidget* parent) {
    auto* label = new QLabel(s, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font(size, weight));
    label->setWordWrap(wrap);
    setColour(label, c);
    return label;
}

// ---- SectionCard ------------------------------------------------------------------------------

SectionCard::SectionCard(const QString& title, const QList<QWidget*>& content, QWidget* parent)
    : QWidget(parent), title_(title) {
    // The card paints its own rounded box, so its parts go straight into the column with 14-pixel
    // margins.
    setObjectName("section");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);
    // The title is shown upper-cased, while title_ keeps the text as it was given.
    titleLabel_ = text(title.toUpper(), 11, colour(tbSubtext), QFont::DemiBold, true, this);
    titleLabel_->setObjectName("sectionTitle");
    column->addWidget(titleLabel_);
    for (QWidget* child : content) column->addWidget(child);
    // Takes all the width offered; its height can grow but never shrinks below the hint.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
}

void SectionCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Insetting by half a pixel puts the 1-pixel border on pixel centres, so with antialiasing it
    // is crisp and not clipped at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(colour(tbBorder), 1));
    p.setBrush(colour(tbCard));
    p.drawRoundedRect(box, 8, 8);
}

// ---- row --------------------------------------------------------------------------------------

QWidget* row(const QString& icon, const QString& s, QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setObjectName("row");
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // The symbol keeps its fixed size; the label gets stretch 1, so it takes the rest of the width
    // and wraps within it.
    layout->addWidget(new SymbolView(icon, 13, colour(tbAccent), line), 0, Qt::AlignVCenter);
    auto* label = text(s, 12, colour(tbSubtext), QFont::Normal, true, line);
    label->setObjectName("rowText");
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(label, 1);
    return line;
}

QString rowText(const QWidget* row) {
    // The label is found by its object name, so only widgets built by row() give text; any other
    // widget gives an empty string.
    auto* label = row->findChild<QLabel*>("rowText");
    return label ? label->text() : QString();
}

// ---- TextButton -------------------------------------------------------------------------------

TextButton::TextButton(const QString& s, const QFont& f, const QColor& c, QWidget* parent)
    : QAbstractButton(parent), colour_(c) {
    setText(s);
    setFont(f);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setColour(this, c);
}

void TextButton::setFill(const QColor& fill, int radius, QMargins padding) {
    // updateGeometry is needed because the padding feeds sizeHint; update repaints with the new
    // fill.
    fill_ = fill;
    radius_ = radius;
    padding_ = padding;
    updateGeometry();
    update();
}

QSize TextButton::sizeHint() const {
    QFontMetrics m(font());
    // Width is the text's advance plus left and right padding plus one pixel. For example, an
    // advance of 40 with padding 20, 9, 20, 9 and a font height of 16 gives 81 by 34.
    return QSize(m.horizontalAdvance(text()) + padding_.left() + padding_.right() + 1,
                 m.height() + padding_.top() + padding_.bottom());
}

void TextButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // An invalid fill (a default QColor) draws no background at all.
    if (fill_.isValid()) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), radius_, radius_);
        p.fillPath(shape, isDown() ? fill_.darker(115) : fill_);
    }
    // Pressed feedback darkens the fill when there is one (factor 115) and otherwise the text
    // (factor 130), never both.
    p.setPen(isDown() && !fill_.isValid() ? colour_.darker(130) : colour_);
    p.setFont(font());
    p.drawText(rect().marginsRemoved(padding_), Qt::AlignLeft | Qt::AlignVCenter, text());
    // The focus ring's radius is at least 3, even when the fill has square corners.
    if (showsFocusRing(*this)) drawFocusRing(p, rect(), std::max(radius_, 3));
}

// ---- RowButton and RadioRow -------------------------------------------------------------------

RowButton::RowButton(QWidget* parent) : QAbstractButton(parent) {
    // The layout carries the children; the button itself paints nothing but a focus ring.
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(6);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void RowButton::paintEvent(QPaintEvent*) {
    if (!showsFocusRing(*this)) return;
    QPainter p(this);
    drawFocusRing(p, rect(), 4);
}

// Both hints come from the layout, so the button is sized to the widgets inside it.
QSize RowButton::sizeHint() const { return layout_->sizeHint(); }
QSize RowButton::minimumSizeHint() const { return layout_->minimumSize(); }

RadioRow::RadioRow(const QString& title, const QString& hint, QWidget* parent) : RowButton(parent) {
    setCheckable(true);
    setAccessibleName(title);
    setText(title);
    mark_ = new SymbolView("circle", 12, sheet::colour(tbSubtext), this);
    rowLayout()->addWidget(mark_, 0, Qt::AlignVCenter);
    title_ = sheet::text(title, 12, white(), QFont::Normal, false, this);
    rowLayout()->addWidget(title_, 0, Qt::AlignVCenter);
    // Without a hint, a stretch pushes the mark and title to the left; with one, the hint takes
    // the stretch and is elided on the right when the row is narrow.
    if (hint.isEmpty()) {
        rowLayout()->addStretch(1);
    } else {
        hint_ = new ElidedText(sheet::font(11), sheet::colour(tbSubtext), this, Qt::ElideRight);
        hint_->setText(hint);
        rowLayout()->addWidget(hint_, 1, Qt::AlignVCenter);
    }
}

// Sets the checked state and the mark together: a filled accent circle when selected, an outlined
// subtext circle otherwise.
void RadioRow::setSelected(bool selected) {
    setChecked(selected);
    mark_->setSymbol(selected ? "circle.fill" : "circle", sheet::colour(selected ? tbAccent : tbSubtext));
}

// Reads the title label, not QAbstractButton::text, although the constructor sets both from the
// same string.
QString RadioRow::title() const { return title_->text(); }

// ---- ElidedText -------------------------------------------------------------------------------

ElidedText::ElidedText(const QFont& f, const QColor& c, QWidget* parent, Qt::TextElideMode mode)
    : QWidget(parent), colour_(c), mode_(mode) {
    installPaintedAccessibility();
    setFont(f);
    setColour(this, c);
    // The Ignored width lets layouts give the widget any width, however narrow; paintEvent then
    // elides the text to fit.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedText::setText(const QString& s) {
    // Equal text returns early, so there is no repaint, no geometry update and no
    // announceNameChange call.
    if (s == text_) return;
    text_ = s;
    // The tooltip always holds the full, unelided text.
    setToolTip(s);
    updateGeometry();
    update();
    announceNameChange(this);
}

QString ElidedText::shownText() const {
    // Elides to the current width, clamped at 0. With right eliding, a long name in a narrow
    // widget keeps its start and ends in an ellipsis.
    return QFontMetrics(font()).elidedText(text_, mode_, std::max(0, width()));
}

QSize ElidedText::sizeHint() const {
    QFontMetrics m(font());
    // The full text width is the preferred size, while minimumSizeHint allows a width of 0.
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
    // Without auto-fill, the palette's Window colour would not be painted behind the bar.
    bar->setAutoFillBackground(true);
    QPalette pal = bar->palette();
    pal.setColor(QPalette::Window, headerGrey());
    bar->setPalette(pal);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(16, 16, 16, 16);
    auto* label = text(title, 14, white(), QFont::DemiBold, false, bar);
    label->setObjectName("headerTitle");
    layout->addWidget(label, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    auto* close = new TextButton(QStringLiteral("\u2715"), font(13), colour(tbSubtext), bar);
    close->setObjectName("closeButton");
    close->setAccessibleName("Close");
    layout->addWidget(close, 0, Qt::AlignVCenter);
    // closeButton may be null when the caller has no use for the button; the button is still
    // created and owned by the bar.
    if (closeButton) *closeButton = close;
    return bar;
}

QWidget* divider(QWidget* parent) {
    auto* rule = new QWidget(parent);
    // A 1-pixel-high strip painted in the border colour through its palette's Window role.
    rule->setFixedHeight(1);
    rule->setAutoFillBackground(true);
    QPalette pal = rule->palette();
    pal.setColor(QPalette::Window, colour(tbBorder));
    rule->setPalette(pal);
    return rule;
}

// column must be non-null, because it is written unconditionally; it receives the content widget's
// layout, into which the caller adds the sheet's parts.
QScrollArea* scrollingColumn(const QString& objectName, const QPalette& palette, QVBoxLayout** column,
                             QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(objectName);
    // The resizable content is held to the viewport's width, and with the horizontal bar off, the
    // area scrolls only vertically.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    // The content widget fills itself with the given palette's Window colour.
    content->setAutoFillBackground(true);
    content->setPalette(palette);
    *column = new QVBoxLayout(content);
    (*column)->setContentsMargins(16, 16, 16, 16);
    (*column)->setSpacing(16);
    scroll->setWidget(content);
    return scroll;
}

}  // namespace talonby::app::sheet
