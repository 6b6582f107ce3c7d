/*
 * Shared helpers for building widgets: labels in the app's font and colour, and the keyboard-focus
 * ring. makeLabel builds a plain-text label and colours it through setLabelColour. addFocusRing
 * hangs an overlay child on a widget. The overlay follows the owner's size and repaints when the
 * owner's focus changes, drawing the ring through drawFocusRing only while showsFocusRing holds.
 */
#include "Style.h"

#include <QPainter>
#include <QEvent>
#include <QPainterPath>

namespace talonby::app {

QLabel* makeLabel(const QString& text, int pixels, QFont::Weight weight, const QColor& colour, bool wrap,
                  QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(uiFont(pixels, weight));
    // Plain text, so text containing angle brackets or ampersands is shown as typed rather than
    // read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    setLabelColour(label, colour);
    return label;
}

bool showsFocusRing(const QWidget& widget) {
    // Having the focus is not enough: the window's keyboard-focus-change attribute is what tells a
    // keyboard move apart from a click.
    return widget.hasFocus() && widget.window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void drawFocusRing(QPainter& painter, const QRectF& rect, qreal radius) {
    // Saved and restored so that the caller's pen, brush and render hints come back unchanged.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(qcolor(palette::tbAccent), 2));
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
    painter.setPen(QPen(qcolor(palette::tbBackground), 1));
    // The inner line lies 1.5 pixels inside the outer one, with its radius 2 smaller but clamped
    // at 0: a radius of 1 gives it square corners.
    painter.drawRoundedRect(rect.adjusted(2.5, 2.5, -2.5, -2.5), std::max<qreal>(radius - 2, 0), std::max<qreal>(radius - 2, 0));
    painter.restore();
}

namespace {

// Drawn over its parent, the size of it, and lets the mouse through: the parent's focus ring.
class FocusRingOverlay : public QWidget {
public:
    FocusRingOverlay(QWidget* owner, qreal radius) : QWidget(owner), radius_(radius) {
        setObjectName(QStringLiteral("focusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(owner->rect());
        // Focus and resize events go to the owner, not the overlay, so the overlay watches the
        // owner to keep its size and to repaint.
        owner->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent()) {
            if (event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
            if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) update();
        }
        // Never consumes anything: the owner still receives every event it is sent.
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

// The overlay is the button's child and goes with it; each call adds another overlay.
void addFocusRing(QWidget* button, qreal radius) { new FocusRingOverlay(button, radius); }

void setLabelColour(QLabel* label, const QColor& colour) {
    QPalette p = label->palette();
    // Both text roles are set, so the colour holds whichever of them the label draws with.
    p.setColor(QPalette::WindowText, colour);
    p.setColor(QPalette::Text, colour);
    label->setPalette(p);
}

}  // namespace talonby::app
