#pragma once
// The palette and type as widgets use them. Sizes are in device-independent pixels (the
// layout's points), so a font of "11 points" is 11 pixels high.
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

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

// A label in the given font and colour; `wrap` lets it take as many lines as it needs.
QLabel* makeLabel(const QString& text, int pixels, QFont::Weight weight, const QColor& colour,
                  bool wrap = false, QWidget* parent = nullptr);
void setLabelColour(QLabel* label, const QColor& colour);

}  // namespace talonby::app
