#pragma once
// Control styles that the run cards share (colours and fonts come from Style.h).
#include <QColor>
#include <QString>

#include "Style.h"

class QPushButton;

namespace talonby::app {

// A plain button: label in `text` colour at `size` px and `weight`, padded, with an optional
// rounded (radius 5) outline or fill.
struct ButtonLook {
    int size = 11;
    QFont::Weight weight = QFont::Normal;
    QColor text;
    QColor fill;     // invalid: no fill
    QColor outline;  // invalid: no outline
    int padX = 10;
    int padY = 5;
};
void applyLook(QPushButton& button, const ButtonLook& look);
// A button title shown literally (ampersands doubled so that none becomes a mnemonic).
QString literalTitle(const QString& title);

}  // namespace talonby::app
