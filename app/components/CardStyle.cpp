/*
 * Turns a ButtonLook into a flat button with a pointing-hand cursor, styled by a single style
 * sheet, and doubles the ampersands in a title so the title shows them as plain characters.
 */
#include "components/CardStyle.h"

#include <QPushButton>

namespace talonby::app {

void applyLook(QPushButton& button, const ButtonLook& look) {
    button.setFont(uiFont(look.size, look.weight));
    button.setCursor(Qt::PointingHandCursor);
    button.setFlat(true);
    // A focus ring is added only when the button has no direct child named focusRing yet, so
    // applying a look again to the same button does not stack a second ring.
    if (!button.findChild<QWidget*>(QStringLiteral("focusRing"), Qt::FindDirectChildrenOnly)) {
        addFocusRing(&button, 5);
    }
    // An invalid outline colour becomes border none and an invalid fill becomes a transparent
    // background, as the struct's field comments describe.
    const QString border = look.outline.isValid() ? QStringLiteral("1px solid %1").arg(css(look.outline))
                                                  : QStringLiteral("none");
    const QString fill = look.fill.isValid() ? css(look.fill) : QStringLiteral("transparent");
    button.setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: %3; border-radius: 5px;"
                                        " padding: %4px %5px; }")
                             .arg(css(look.text), fill, border)
                             .arg(look.padY)
                             .arg(look.padX));
}

QString literalTitle(const QString& title) {
    QString t = title;
    // "Birds & Bees" becomes "Birds && Bees", which the button shows as a single ampersand.
    t.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return t;
}

}  // namespace talonby::app
