#include "kit/Kit.h"

#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyle>

#include "kit/ButtonKeys.h"

#include <algorithm>

namespace talonby::app {

namespace {

QString colourRule(const char* property, const QColor& c) {
    return c.isValid() ? QStringLiteral(" %1: %2;").arg(QLatin1String(property), css(c)) : QString();
}

QString fillRule(const QColor& fill) {
    return QStringLiteral(" background: %1;").arg(fill.isValid() ? css(fill) : QStringLiteral("transparent"));
}

QString cornersRule(const ButtonLook& look) {
    switch (look.corners) {
    case ButtonLook::Corners::left:
        return QStringLiteral(" border-top-left-radius: %1px; border-bottom-left-radius: %1px;").arg(look.radius);
    case ButtonLook::Corners::right:
        return QStringLiteral(" border-top-right-radius: %1px; border-bottom-right-radius: %1px;").arg(look.radius);
    case ButtonLook::Corners::all:
        break;
    }
    return QStringLiteral(" border-radius: %1px;").arg(look.radius);
}

QString buttonSheet(const ButtonLook& look) {
    const QMargins& pad = look.padding;
    QString sheet = QStringLiteral("QPushButton {") + colourRule("color", look.text) + fillRule(look.fill) +
                    (look.outline.isValid() ? QStringLiteral(" border: 1px solid %1;").arg(css(look.outline))
                                            : QStringLiteral(" border: none;")) +
                    cornersRule(look) +
                    QStringLiteral(" padding: %1px %2px %3px %4px;")
                        .arg(pad.top())
                        .arg(pad.right())
                        .arg(pad.bottom())
                        .arg(pad.left()) +
                    (look.alignLeft ? QStringLiteral(" text-align: left;") : QString()) + QStringLiteral(" }");
    if (look.disabledText.isValid() || look.disabledFill.isValid() || look.disabledOutline.isValid()) {
        sheet += QStringLiteral(" QPushButton:disabled {") + colourRule("color", look.disabledText) +
                 (look.disabledFill.isValid() ? fillRule(look.disabledFill) : QString()) +
                 colourRule("border-color", look.disabledOutline) + QStringLiteral(" }");
    }
    if (look.selectedText.isValid() || look.selectedFill.isValid()) {
        sheet += QStringLiteral(" QPushButton[selected=\"true\"] {") + colourRule("color", look.selectedText) +
                 colourRule("background", look.selectedFill) + QStringLiteral(" }");
        sheet += QStringLiteral(" QPushButton[selected=\"true\"]:disabled {") +
                 colourRule("color", look.selectedText.isValid() ? disabledColour(look.selectedText) : QColor()) +
                 colourRule("background", look.selectedFill.isValid() ? disabledColour(look.selectedFill) : QColor()) +
                 QStringLiteral(" }");
    }
    return sheet;
}

// Drawn over its parent, the size of it, and lets the mouse through: the parent's focus ring.
class FocusRingOverlay : public QWidget {
public:
    FocusRingOverlay(QWidget* owner, qreal radius) : QWidget(owner), radius_(radius) {
        setObjectName(QStringLiteral("focusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(owner->rect());
        owner->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent()) {
            if (event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
            if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) update();
        }
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        if (!showsFocusRing(*parentWidget())) return;
        QPainter p(this);
        drawFocusRing(p, rect(), radius_);
    }

private:
    qreal radius_;
};

}  // namespace

void styleButton(QPushButton& button, const ButtonLook& look) {
    button.setFont(uiFont(look.size, look.weight, look.mono));
    button.setCursor(Qt::PointingHandCursor);
    button.setFlat(true);
    if (!button.findChild<QWidget*>(QStringLiteral("focusRing"), Qt::FindDirectChildrenOnly)) {
        addFocusRing(&button, std::max(look.radius, 3));
    }
    button.setStyleSheet(buttonSheet(look));
    pressOnReturn(button);
}

void setSelected(QPushButton& button, bool selected) {
    if (button.property("selected").toBool() == selected && button.property("selected").isValid()) return;
    button.setProperty("selected", selected);
    // A property selector is read when the button is polished.
    button.style()->unpolish(&button);
    button.style()->polish(&button);
    button.update();
}

QString literalTitle(const QString& title) {
    QString t = title;
    t.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return t;
}

void styleField(QLineEdit& field, int paddingY, int paddingX) {
    field.setFrame(false);
    field.setStyleSheet(QStringLiteral("QLineEdit { color: %1; background: %2; border: 1px solid %3; border-radius: %4px;"
                                       " padding: %5px %6px; }")
                            .arg(css(Qt::white), css(qcolor(palette::tbField)), css(qcolor(palette::tbBorder)))
                            .arg(metrics::controlRadius)
                            .arg(paddingY)
                            .arg(paddingX));
}

QString insetPanelSheet(const QString& className, const QString& objectName, bool outlined) {
    return QStringLiteral("%1#%2 { background: %3;%4 }")
        .arg(className, objectName, css(qcolor(palette::tbField)),
             outlined ? QStringLiteral(" border: 1px solid %1; border-radius: %2px;")
                            .arg(css(qcolor(palette::tbBorder)))
                            .arg(metrics::controlRadius)
                      : QString());
}

bool showsFocusRing(const QWidget& widget) {
    return widget.hasFocus() && widget.window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void drawFocusRing(QPainter& painter, const QRectF& rect, qreal radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(qcolor(palette::tbAccent), 2));
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
    painter.setPen(QPen(qcolor(palette::tbBackground), 1));
    painter.drawRoundedRect(rect.adjusted(2.5, 2.5, -2.5, -2.5), std::max<qreal>(radius - 2, 0), std::max<qreal>(radius - 2, 0));
    painter.restore();
}

void addFocusRing(QWidget* button, qreal radius) { new FocusRingOverlay(button, radius); }

}  // namespace talonby::app
