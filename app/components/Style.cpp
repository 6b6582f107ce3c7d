#include "Style.h"

namespace talonby::app {

QLabel* makeLabel(const QString& text, int pixels, QFont::Weight weight, const QColor& colour, bool wrap,
                  QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(uiFont(pixels, weight));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    setLabelColour(label, colour);
    return label;
}

void setLabelColour(QLabel* label, const QColor& colour) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    p.setColor(QPalette::Text, colour);
    label->setPalette(p);
}

}  // namespace talonby::app
