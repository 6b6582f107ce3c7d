#include "kit/ButtonKeys.h"

#include <QAbstractButton>
#include <QDynamicPropertyChangeEvent>
#include <QKeyEvent>
#include <QPointer>

#include "kit/PaintedAccessibility.h"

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

// The options of one choice: which of them Tab stops at, and the arrow keys between them.
class ChoiceKeys : public QObject {
public:
    explicit ChoiceKeys(const QList<QAbstractButton*>& options) : QObject(options.front()) {
        for (QAbstractButton* option : options) {
            options_.push_back(option);
            option->installEventFilter(this);
        }
        placeTabStop();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::DynamicPropertyChange:
            if (isChosenProperty(static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName())) placeTabStop();
            return false;
        case QEvent::EnabledChange:
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
            placeTabStop();
            return false;
        case QEvent::KeyPress:
            return arrow(static_cast<QAbstractButton*>(watched), *static_cast<QKeyEvent*>(event));
        default:
            return false;
        }
    }

private:
    static bool usable(const QAbstractButton* option) { return option && option->isEnabled() && !option->isHidden(); }

    // The chosen option takes Tab's stop; while none is, the first usable one does. The rest take
    // the focus only from a click.
    void placeTabStop() {
        QAbstractButton* stop = nullptr;
        for (const auto& option : options_)
            if (usable(option) && isChosen(option)) stop = option;
        for (const auto& option : options_)
            if (!stop && usable(option)) stop = option;
        for (const auto& option : options_)
            if (option) option->setFocusPolicy(option == stop ? Qt::StrongFocus : Qt::ClickFocus);
    }

    bool arrow(QAbstractButton* from, const QKeyEvent& key) {
        int step = 0;
        switch (key.key()) {
        case Qt::Key_Up:
        case Qt::Key_Left:
            step = -1;
            break;
        case Qt::Key_Down:
        case Qt::Key_Right:
            step = 1;
            break;
        default:
            return false;
        }
        if (!withoutModifier(key)) return false;
        const int at = int(options_.indexOf(from));
        for (int i = at + step; at >= 0 && i >= 0 && i < int(options_.size()); i += step) {
            QPointer<QAbstractButton> next = options_[i];
            if (!usable(next)) continue;
            next->window()->setAttribute(Qt::WA_KeyboardFocusChange);  // the keyboard moved it: the ring shows
            next->setFocus(step < 0 ? Qt::BacktabFocusReason : Qt::TabFocusReason);
            if (next) next->click();
            break;
        }
        return true;  // at either end the arrow does nothing, rather than scroll what holds the options
    }

    QList<QPointer<QAbstractButton>> options_;
};

}  // namespace

void pressOnReturn(QAbstractButton& button) {
    if (!button.findChild<ReturnPress*>(QStringLiteral("returnPress"), Qt::FindDirectChildrenOnly)) new ReturnPress(&button);
}

void keyAsOneChoice(const QList<QAbstractButton*>& options) {
    if (!options.isEmpty()) new ChoiceKeys(options);
}

}  // namespace talonby::app
