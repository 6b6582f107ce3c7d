/*
 * Lays out and paints a text made of coloured runs, either wrapped over lines or on one line
 * elided in the middle, and answers the size questions Qt layouts ask. setRuns, setFlow, setType
 * and font changes clear the cached size hint and the small ring of width-to-height answers, so
 * the next sizeHint or heightForWidth measures again. In wrap flow, measuring and painting share
 * layOut, so the heights reported match the lines drawn. A change of text is announced to
 * assistive technology as a name change.
 */
#include "kit/RunText.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "kit/Kit.h"
#include "kit/PaintedAccessibility.h"

namespace talonby::app {

RunText::RunText(QWidget* parent) : QWidget(parent) {
    installPaintedAccessibility();
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

RunText::RunText(const QString& text, QColor colour, QWidget* parent) : RunText(parent) { setText(text, colour); }

void RunText::setText(const QString& text, QColor colour) { setRuns({Run{text, colour}}); }

void RunText::setRuns(QList<Run> runs) {
    if (runs == runs_) return;
    // The old text's size is read first, while its cached hint still holds, so it can be compared
    // with the new one.
    const QSize before = sizeHint();
    runs_ = std::move(runs);
    hint_.reset();
    forgetHeights();
    const QSize after = sizeHint();
    // A new text that takes the same room (one line of the same height, or the same width on a
    // line that holds it) only needs painting: the layouts above are left alone.
    const bool sameRoom = flow_ == Flow::elideMiddle ? after.height() == before.height()
                                                     : after == before && after.width() <= width();
    if (!sameRoom) updateGeometry();
    update();
    announceNameChange(this);
}

void RunText::setFlow(Flow flow) {
    if (flow == flow_) return;
    flow_ = flow;
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(flow == Flow::wrap);
    // A wrapped text hands its width to height-for-width, while an elided one is Ignored
    // horizontally, so a layout may give it less than the whole text and the middle is elided.
    policy.setHorizontalPolicy(flow == Flow::wrap ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    setSizePolicy(policy);
    changed();
}

void RunText::setType(const Type& type) {
    QFont f = uiFont(type.size, type.weight, type.mono);
    f.setItalic(type.italic);
    setFont(f);
    changed();
}

QString RunText::text() const {
    QString all;
    for (const Run& run : runs_) all += run.text;
    return all;
}

QString RunText::shownText() const {
    if (flow_ == Flow::wrap) return text();
    // Elides to the widget's current width, keeping the text's start and end around an ellipsis.
    return QFontMetricsF(font()).elidedText(text(), Qt::ElideMiddle, width());
}

qreal RunText::layOut(QTextLayout& layout, qreal width) const {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setFont(font());
    const qreal leading = QFontMetricsF(font()).leading();
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A width below 1 is raised to 1, so a zero-width widget still gets lines laid out.
        line.setLineWidth(std::max<qreal>(width, 1));
        // The font's leading goes above every line, so the height returned is the sum of leading
        // plus line height over all lines. heightForWidth reports that same sum.
        y += leading;
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

QSize RunText::sizeHint() const {
    if (!hint_) hint_ = measure();
    return *hint_;
}

QSize RunText::measure() const {
    const QFontMetricsF metrics(font());
    if (flow_ == Flow::elideMiddle) return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))), static_cast<int>(std::ceil(metrics.height())));
    QTextLayout layout(text());
    // A width of a million pixels keeps ordinary texts from wrapping, so maximumWidth gives their
    // natural width.
    const qreal height = layOut(layout, 1e6);
    return QSize(static_cast<int>(std::ceil(layout.maximumWidth())), static_cast<int>(std::ceil(height)));
}

QSize RunText::minimumSizeHint() const {
    // Four characters, or the whole text when it is shorter: a short text is never given room
    // beyond its end, where a trailing alignment would leave a gap.
    const QFontMetricsF metrics(font());
    const int fourCharacters = static_cast<int>(std::ceil(metrics.averageCharWidth() * 4));
    return QSize(std::min(fourCharacters, sizeHint().width()), static_cast<int>(std::ceil(metrics.height())));
}

bool RunText::hasHeightForWidth() const { return flow_ == Flow::wrap; }

int RunText::heightForWidth(int width) const {
    if (flow_ != Flow::wrap) return -1;
    // A width asked before returns its stored height. Cleared slots hold width -1.
    for (const auto& [w, h] : heightsFor_)
        if (w == width) return h;
    QTextLayout layout(text());
    const int height = static_cast<int>(std::ceil(layOut(layout, width)));
    // A miss overwrites the four slots in turn. After widths 100, 200, 300 and 400, asking for 500
    // replaces the entry for 100 and nextHeight_ moves on to 1.
    heightsFor_[nextHeight_] = {width, height};
    nextHeight_ = (nextHeight_ + 1) % heightsFor_.size();
    return height;
}

void RunText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor fallback(qcolor(palette::tbText));
    if (flow_ == Flow::elideMiddle) {
        // One elided line shows a single colour: the first run's, or tbText when there are no runs
        // or that colour is invalid.
        const QColor colour = !runs_.isEmpty() && runs_.front().colour.isValid() ? runs_.front().colour : fallback;
        painter.setPen(colour);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
        return;
    }
    QTextLayout layout(text());
    QList<QTextLayout::FormatRange> formats;
    int start = 0;
    // The ranges lie end to end over the joined text, so runs "ab" and "cde" get start 0 length 2
    // and start 2 length 3.
    for (const Run& run : runs_) {
        QTextLayout::FormatRange range;
        range.start = start;
        range.length = static_cast<int>(run.text.size());
        range.format.setForeground(run.colour.isValid() ? run.colour : fallback);
        formats.push_back(range);
        start += range.length;
    }
    layout.setFormats(formats);
    // Laid out at the widget's own width, the way heightForWidth measures it, so the lines drawn
    // are the lines measured.
    layOut(layout, width());
    layout.draw(&painter, QPointF(0, 0));
}

void RunText::changeEvent(QEvent* event) {
    // A new font, set by setType or otherwise, changes every measurement, so the caches are
    // dropped.
    if (event->type() == QEvent::FontChange) changed();
    QWidget::changeEvent(event);
}

void RunText::forgetHeights() const {
    heightsFor_.fill({-1, 0});
    nextHeight_ = 0;
}

void RunText::changed() {
    // Both caches are cleared before updateGeometry, so the layout's next queries measure the new
    // state.
    hint_.reset();
    forgetHeights();
    updateGeometry();
    update();
}

}  // namespace talonby::app
