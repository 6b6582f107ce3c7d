/*
 * Turns a ButtonLook into a style sheet, styles text fields and inset panels, and draws the
 * keyboard focus ring. styleButton builds the sheet from the small rule helpers and adds a
 * FocusRingOverlay once per button, either covering the button or standing focusRingGap pixels
 * around it. setSelected changes the "selected" property and repolishes the button so the sheet's
 * property selectors are read again. The overlay watches its owner, and for an outside ring every
 * widget up to its host, through one event filter. It moves on geometry and visibility events,
 * repaints on focus events and paints through showsFocusRing and drawFocusRing.
 */
#include "kit/Kit.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyle>

#include "kit/ButtonKeys.h"

#include <algorithm>

namespace talonby::app {

namespace {

// An invalid colour gives an empty string, so the rule is left out and the style's default stays.
// Each rule starts with a space so rules can be joined directly.
QString colourRule(const char* property, const QColor& c) {
    return c.isValid() ? QStringLiteral(" %1: %2;").arg(QLatin1String(property), css(c)) : QString();
}

// Unlike colourRule, an invalid fill still writes a rule, "transparent", so the style paints no
// background of its own.
QString fillRule(const QColor& fill) {
    return QStringLiteral(" background: %1;").arg(fill.isValid() ? css(fill) : QStringLiteral("transparent"));
}

// Left or right round only two corners and leave the others square. Example: left with radius 5
// gives "border-top-left-radius: 5px; border-bottom-left-radius: 5px;".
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
    // The style's own focus frame (a tinted box behind the title) gives way to the kit's ring.
    QString sheet = QStringLiteral("QPushButton { outline: none;") + colourRule("color", look.text) + fillRule(look.fill) +
                    (look.outline.isValid() ? QStringLiteral(" border: 1px solid %1;").arg(css(look.outline))
                                            : QStringLiteral(" border: none;")) +
                    cornersRule(look) +
                    QStringLiteral(" padding: %1px %2px %3px %4px;")
                        .arg(pad.top())
                        .arg(pad.right())
                        .arg(pad.bottom())
                        .arg(pad.left()) +
                    (look.alignLeft ? QStringLiteral(" text-align: left;") : QString()) + QStringLiteral(" }");
    // A disabled block is added only when one disabled colour is valid. Inside it, a missing fill
    // writes nothing rather than transparent, so the enabled fill carries over.
    if (look.disabledText.isValid() || look.disabledFill.isValid() || look.disabledOutline.isValid()) {
        sheet += QStringLiteral(" QPushButton:disabled {") + colourRule("color", look.disabledText) +
                 (look.disabledFill.isValid() ? fillRule(look.disabledFill) : QString()) +
                 colourRule("border-color", look.disabledOutline) + QStringLiteral(" }");
    }
    // The selected rules use colourRule for the background, so an invalid selectedFill keeps the
    // normal fill. A selected button that is disabled shows the selected colours through
    // disabledColour: an opaque fill becomes alpha 0.45.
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

// The focus ring of its owner, drawn over it (a child the size of it) or, `gap` pixels outside it,
// around it. Around it, the ring is a child of the nearest of the owner's ancestors that holds it
// whole (short of a scroll area's viewport or the window, which clip it), raised over the children
// there, and follows the owner and every widget between them as they move, resize, show and hide.
// It lets the mouse through.
class FocusRingOverlay : public QWidget {
public:
    // The ring starts as a child of its owner. With a gap, place() reparents it away, so the
    // owner's destruction no longer deletes it, and the destroyed connection does that instead.
    FocusRingOverlay(QWidget* owner, qreal radius, int gap)
        : QWidget(owner), owner_(owner), radius_(radius), gap_(gap) {
        setObjectName(QStringLiteral("focusRing"));
        // Clicks pass through the ring to the control under it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        owner->installEventFilter(this);
        if (gap_ > 0) {
            connect(owner, &QObject::destroyed, this, &QObject::deleteLater);
            hide();  // until it has a place around the owner
        }
        place();
    }

protected:
    // This always returns false, so every watched widget still handles its events. Geometry and
    // visibility events from any watched widget re-place the ring; focus events repaint it only
    // when they come from the owner.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // owner_ is a QPointer, so after the owner is gone the ring does nothing.
        if (!owner_) return false;
        switch (event->type()) {
        case QEvent::ParentChange:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
        case QEvent::ZOrderChange:
            place();
            break;
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            if (watched == owner_) update();
            break;
        default:
            break;
        }
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        // The radius grows by the gap so the outer ring's corners stay concentric with the
        // control's. Example: radius 5 and gap 3 give 8.
        if (!owner_ || !showsFocusRing(*owner_)) return;
        QPainter p(this);
        drawFocusRing(p, rect(), radius_ + (gap_ > 0 ? gap_ : 0));
    }

private:
    // A window or a scroll area's viewport cuts off whatever lies outside its rectangle, so the
    // climb for a host stops there.
    static bool clips(const QWidget* w) {
        const auto* area = w->parentWidget() ? qobject_cast<const QAbstractScrollArea*>(w->parentWidget()) : nullptr;
        return w->isWindow() || (area && area->viewport() == w);
    }

    // The owner's rectangle mapped into the host, grown by the gap on every side. Example: 40×20
    // at (10,10) with gap 3 gives 46×26 at (7,7).
    QRect ringIn(const QWidget* host) const {
        return QRect(owner_->mapTo(host, QPoint(0, 0)), owner_->size()).adjusted(-gap_, -gap_, gap_, gap_);
    }

    // Climbs from the owner's parent until a widget holds the whole ring, stopping at a clipping
    // widget or one without a parent. It is null only while the owner has no parent.
    QWidget* host() const {
        QWidget* host = owner_->parentWidget();
        while (host && !clips(host) && host->parentWidget() && !host->rect().contains(ringIn(host))) host = host->parentWidget();
        return host;
    }

    void place() {
        if (!owner_) return;
        // With no gap the ring stays the owner's child and covers it. An owner resize calls this
        // again.
        if (gap_ <= 0) {
            setGeometry(owner_->rect());
            return;
        }
        QWidget* to = host();
        if (!to) return;  // not yet in a window: placed once it is
        // setParent leaves the ring hidden, and setVisible below shows it again when the owner is
        // visible.
        if (to != parentWidget()) setParent(to);
        // Watch every widget between the owner and the ring's host.
        for (const QPointer<QWidget>& w : watched_)
            if (w) w->removeEventFilter(this);
        watched_.clear();
        for (QWidget* w = owner_->parentWidget(); w && w != to; w = w->parentWidget()) {
            w->installEventFilter(this);
            watched_.push_back(w);
        }
        to->installEventFilter(this);
        watched_.push_back(to);
        setGeometry(ringIn(to));
        // isVisibleTo is false when the owner or any widget between it and the host is hidden, so
        // the ring hides with them.
        const bool shown = owner_->isVisibleTo(to);
        setVisible(shown);
        if (shown) raise();
    }

    QPointer<QWidget> owner_;
    qreal radius_;
    int gap_;
    QList<QPointer<QWidget>> watched_;
};

}  // namespace

void styleButton(QPushButton& button, const ButtonLook& look) {
    button.setFont(uiFont(look.size, look.weight, look.mono));
    button.setCursor(Qt::PointingHandCursor);
    button.setFlat(true);
    // The property guards the overlay, so styling a button again does not add a second ring. The
    // sheet and the keys are applied on every call.
    if (!button.property("focusRingAdded").toBool()) {
        button.setProperty("focusRingAdded", true);
        // A text or symbol alone, with too little padding for the ring inside it, has it around it.
        const QMargins& pad = look.padding;
        // Example: no outline, no fill and padding {2, 0, 2, 0} give a smallest padding of 0,
        // below 3, so the ring goes around. A filled button with {10, 5, 10, 5} keeps its ring
        // inside.
        const bool bare = !look.outline.isValid() && !look.fill.isValid();
        if (bare && std::min({pad.left(), pad.top(), pad.right(), pad.bottom()}) < focusRingGap)
            addFocusRingAround(&button, std::max(look.radius, 3));
        else
            addFocusRing(&button, std::max(look.radius, 3));
    }
    button.setStyleSheet(buttonSheet(look));
    pressOnReturn(button);
}

void setSelected(QPushButton& button, bool selected) {
    // It returns early only when the property is already set to the same value. An unset property
    // reads false, so a first call with false still sets it.
    if (button.property("selected").toBool() == selected && button.property("selected").isValid()) return;
    button.setProperty("selected", selected);
    // A property selector is read when the button is polished.
    button.style()->unpolish(&button);
    button.style()->polish(&button);
    button.update();
}

QString literalTitle(const QString& title) {
    QString t = title;
    // Example: "Save & Exit" becomes "Save && Exit", which shows one literal ampersand.
    t.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return t;
}

void styleField(QLineEdit& field, int paddingY, int paddingX) {
    field.setFrame(false);
    // The padding is written as vertical then horizontal. The outline and corners use the same
    // colour and radius as the kit's other controls.
    field.setStyleSheet(QStringLiteral("QLineEdit { color: %1; background: %2; border: 1px solid %3; border-radius: %4px;"
                                       " padding: %5px %6px; }")
                            .arg(css(qcolor(palette::tbText)), css(qcolor(palette::tbField)),
                                 css(qcolor(palette::tbBorder)))
                            .arg(metrics::controlRadius)
                            .arg(paddingY)
                            .arg(paddingX));
}

QString insetPanelSheet(const QString& className, const QString& objectName, bool outlined) {
    // The #objectName selector fills only the named widget, so its children do not inherit the
    // background. Example: ("QWidget", "panel", false) gives "QWidget#panel { background: rgba(…);
    // }".
    return QStringLiteral("%1#%2 { background: %3;%4 }")
        .arg(className, objectName, css(qcolor(palette::tbField)),
             outlined ? QStringLiteral(" border: 1px solid %1; border-radius: %2px;")
                            .arg(css(qcolor(palette::tbBorder)))
                            .arg(metrics::controlRadius)
                      : QString());
}

bool showsFocusRing(const QWidget& widget) {
    // The window attribute is set once focus has moved by the keyboard, so a click alone shows no
    // ring.
    return widget.hasFocus() && widget.window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void drawFocusRing(QPainter& painter, const QRectF& rect, qreal radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(qcolor(palette::tbAccent), 2));
    // The 2-pixel pen is centred one pixel in, so it covers the outer two pixels of `rect`. The
    // 1-pixel line at 2.5 covers the third, and its radius shrinks by 2 (not below 0) to stay
    // concentric.
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
    painter.setPen(QPen(qcolor(palette::tbBackground), 1));
    painter.drawRoundedRect(rect.adjusted(2.5, 2.5, -2.5, -2.5), std::max<qreal>(radius - 2, 0), std::max<qreal>(radius - 2, 0));
    painter.restore();
}

// The overlay is the button's child and is deleted with it, so nothing is returned.
void addFocusRing(QWidget* button, qreal radius) { new FocusRingOverlay(button, radius, 0); }

QWidget* addFocusRingAround(QWidget* control, qreal radius) { return new FocusRingOverlay(control, radius, focusRingGap); }

}  // namespace talonby::app
