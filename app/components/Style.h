#pragma once
// The palette and type as widgets use them. Sizes are in device-independent pixels (the
// layout's points), so a font of "11 points" is 11 pixels high.
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

class QPainter;
class QRectF;

#include "Util/Palette.h"

namespace talonby::app {

inline QColor qcolor(const PaletteColour& c, double opacity = 1.0) {
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(opacity));
}
// A fixed opaque sRGB grey outside the palette (0.07 fields, 0.12 sheet bars, 0.18 tracks).
inline QColor grey(double level, double opacity = 1.0) {
    return QColor::fromRgbF(float(level), float(level), float(level), float(opacity));
}

inline QFont uiFont(int pixels, QFont::Weight weight = QFont::Normal, bool monospaced = false) {
    QFont f = monospaced ? QFont("Monospace") : QFont();
    if (monospaced) f.setStyleHint(QFont::Monospace);
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

// "rgba(r,g,b,a)" for style sheets.
inline QString css(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

// The colour `c` as a disabled control shows it: the same hue, fainter.
inline QColor disabledColour(const QColor& c) {
    QColor d = c;
    d.setAlphaF(c.alphaF() * 0.45f);
    return d;
}

// Whether `widget` shows the keyboard-focus ring: it has the focus, and focus has moved by the
// keyboard in its window (a click alone shows no ring, as the desktop's own controls do).
bool showsFocusRing(const QWidget& widget);
// Draws the focus ring just inside `rect`: a 2-pixel accent outline with corners of `radius`, and
// inside it a 1-pixel line in the background colour that sets it off an accent fill.
void drawFocusRing(QPainter& painter, const QRectF& rect, qreal radius);

// Gives a style-sheet button (whose style draws no ring of its own) the focus ring, with corners of
// `radius`, over its own drawing.
void addFocusRing(QWidget* button, qreal radius);

// A label in the given font and colour; `wrap` lets it take as many lines as it needs.
QLabel* makeLabel(const QString& text, int pixels, QFont::Weight weight, const QColor& colour,
                  bool wrap = false, QWidget* parent = nullptr);
void setLabelColour(QLabel* label, const QColor& colour);

}  // namespace talonby::app
