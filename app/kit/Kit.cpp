/*
 * Builds the kit's shared pieces from the palette and metrics: fonts scaled against bodySize,
 * plain-text labels, divider rows, card titles, the painted card and the application's dark
 * palette. Labels and card titles take their font from uiFont and their colour from setTextColour,
 * so one size scale and one colour call serve every label, field and button.
 */
#include "kit/Kit.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QStyleFactory>
#include <QVBoxLayout>

#include <cmath>

namespace talonby::app {

QFont uiFont(double size, QFont::Weight weight, bool mono) {
    const QFont base = QApplication::font();
    // The fixed-pitch font keeps only its family here, because its size is replaced below, so mono
    // text follows the application font's size rather than its own.
    QFont f = mono ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : base;
    // The point size is -1 for a font given in pixels. Example: a 9-point base and size 11 give 9
    // × 11 / 12 = 8.25 points.
    if (base.pointSizeF() > 0) {
        f.setPointSizeF(base.pointSizeF() * size / bodySize);
    } else {
        // An application font given in pixels: scale those.
        f.setPixelSize(std::max(1, int(std::lround(base.pixelSize() * size / bodySize))));
    }
    f.setWeight(weight);
    return f;
}

QLabel* makeLabel(const QString& text, double size, QFont::Weight weight, const QColor& colour, bool wrap,
                  QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(uiFont(size, weight));
    // Plain text keeps a title containing markup characters from being taken as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    setTextColour(label, colour);
    return label;
}

void setTextColour(QWidget* widget, const QColor& colour) {
    // Writing all three text roles lets the same call colour a label (WindowText), a text field
    // (Text) and a button (ButtonText).
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, colour);
    p.setColor(QPalette::Text, colour);
    p.setColor(QPalette::ButtonText, colour);
    widget->setPalette(p);
}

// Reads WindowText alone, which matches setTextColour because that writes the same colour to all
// three roles.
QColor textColour(const QWidget* widget) { return widget->palette().color(QPalette::WindowText); }

QWidget* makeDivider(int padding, QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    // Only vertical margins are set, so the line spans the holder's full width. The holder is 1 +
    // 2 × padding pixels tall.
    layout->setContentsMargins(0, padding, 0, padding);
    auto* line = new QFrame(holder);
    line->setObjectName(QStringLiteral("divider"));
    line->setFixedHeight(1);
    // The frame is one pixel tall and painted with its Window role, which is set to tbBorder
    // below.
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, qcolor(palette::tbBorder));
    line->setPalette(pal);
    layout->addWidget(line);
    holder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return holder;
}

QLabel* makeCardTitle(const QString& title, bool wrap, QWidget* parent) {
    return makeLabel(title.toUpper(), 11, QFont::DemiBold, qcolor(palette::tbSubtext), wrap, parent);
}

void paintCard(QPainter& painter, const QRectF& rect) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Moving half a pixel in centres the 1-pixel outline on a pixel row inside `rect`, so no half
    // of it falls outside.
    path.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), metrics::cardRadius, metrics::cardRadius);
    painter.fillPath(path, qcolor(palette::tbCard));
    painter.setPen(QPen(qcolor(palette::tbBorder), 1));
    painter.drawPath(path);
    painter.restore();
}

void applyDarkAppearance(QApplication& app) {
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette p;
    const QColor background = qcolor(palette::tbBackground);
    const QColor card = qcolor(palette::tbCard);
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::WindowText, qcolor(palette::tbText));
    p.setColor(QPalette::Base, qcolor(palette::tbField));
    p.setColor(QPalette::AlternateBase, card);
    p.setColor(QPalette::Text, qcolor(palette::tbText));
    p.setColor(QPalette::Button, card);
    p.setColor(QPalette::ButtonText, qcolor(palette::tbText));
    p.setColor(QPalette::ToolTipBase, card);
    p.setColor(QPalette::ToolTipText, qcolor(palette::tbText));
    p.setColor(QPalette::Highlight, qcolor(palette::tbAccent));
    p.setColor(QPalette::HighlightedText, qcolor(palette::tbBlack));
    p.setColor(QPalette::Link, qcolor(palette::tbAccent));
    p.setColor(QPalette::PlaceholderText, qcolor(palette::tbSubtext));
    // setColor without a group above wrote every group. These calls, made after those, replace the
    // disabled text colours only, so their order matters.
    p.setColor(QPalette::Disabled, QPalette::Text, qcolor(palette::tbSubtext));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, qcolor(palette::tbSubtext));
    p.setColor(QPalette::Disabled, QPalette::WindowText, qcolor(palette::tbSubtext));
    app.setPalette(p);
}

}  // namespace talonby::app
