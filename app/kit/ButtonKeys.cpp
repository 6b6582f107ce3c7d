#include "kit/ButtonKeys.h"

#include <QAbstractButton>
#include <QKeyEvent>

namespace talonby::app {

namespace {

bool withoutModifier(const QKeyEvent& key) { return (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier; }

// A child of its button that presses it on Return and Enter.
class ReturnPress : public QObject {
public:
    explicit ReturnPress(QAbstractButton* button) : QObject(button) {
        setObjectName(QStringLiteral("returnPress"));
        button->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != parent() || event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || !withoutModifier(*key)) return false;
        auto* button = static_cast<QAbstractButton*>(parent());
        if (!key->isAutoRepeat() && button->isEnabled()) button->click();
        return true;
    }
};

}  // namespace

void pressOnReturn(QAbstractButton& button) {
    if (!button.findChild<ReturnPress*>(QStringLiteral("returnPress"), Qt::FindDirectChildrenOnly)) new ReturnPress(&button);
}

}  // namespace talonby::app
