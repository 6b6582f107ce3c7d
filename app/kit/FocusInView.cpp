/*
 * Scrolls a focused control into view through any nesting of scroll areas. keepFocusInView puts an
 * application-wide filter on focus events; for each keyboard or program FocusIn inside the area's
 * content, it calls scrollIntoView. revealAsLaidOut attaches a short-lived watcher to one control
 * that scrolls again each time layout moves it or changes the range. The watcher lasts until the
 * user scrolls, the focus moves, the control hides or the area is destroyed. scrollIntoView climbs
 * the control's parents, asking each scroll area that holds it to show it, and stops at the given
 * area.
 */
#include "kit/FocusInView.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

namespace talonby::app {

namespace {

class FocusFollower : public QObject {
public:
    FocusFollower(QScrollArea* area, int margin) : QObject(area), area_(area), margin_(margin) {
        // FocusIn is delivered to the control itself, so only an application-wide filter sees it;
        // the follower is the area's child and is deleted with it.
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::FocusIn || !watched->isWidgetType()) return false;
        switch (static_cast<QFocusEvent*>(event)->reason()) {
            case Qt::MouseFocusReason:
            case Qt::ActiveWindowFocusReason:
            case Qt::PopupFocusReason:
                return false;
            default:
                break;
        }
        auto* control = static_cast<QWidget*>(watched);
        // Focus landing outside this area's content is ignored.
        if (area_->widget() && area_->widget()->isAncestorOf(control)) scrollIntoView(control, area_, margin_);
        return false;
    }

private:
    QScrollArea* area_;
    int margin_;
};

// Keeps one control in view for revealAsLaidOut; it lives as long as the control or the reveal.
class LaidOutRevealer : public QObject {
public:
    LaidOutRevealer(QWidget* control, QScrollArea* area, int margin)
        : QObject(control), control_(control), area_(area), margin_(margin) {
        control->installEventFilter(this);
        // The content widget is watched too: its resizes and moves, as the column is laid out,
        // also bring the control back into view.
        area->widget()->installEventFilter(this);
        QScrollBar* bar = area->verticalScrollBar();
        connect(bar, &QScrollBar::rangeChanged, this, &LaidOutRevealer::reveal);
        // A scroll-bar action, any focus change or the area's destruction ends the reveal;
        // deleteLater defers that to the event loop.
        connect(bar, &QScrollBar::actionTriggered, this, &QObject::deleteLater);
        connect(qApp, &QApplication::focusChanged, this, &QObject::deleteLater);
        connect(area, &QObject::destroyed, this, &QObject::deleteLater);
        reveal();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Hide:
            // Only the control's own Hide ends it; the content's Hide is ignored.
            if (watched == control_) deleteLater();
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
            reveal();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void reveal() {
        // The QPointer check covers the time between the area's destruction and the deferred
        // delete. The control needs no check, since the revealer is its child.
        if (area_ && control_->isVisible()) scrollIntoView(control_, area_, margin_);
    }

    QWidget* control_;
    QPointer<QScrollArea> area_;
    int margin_;
};

}  // namespace

void revealAsLaidOut(QWidget* control, int margin) {
    QScrollArea* outermost = nullptr;
    // The last match on the way up is the outermost area holding the control: a list inside a
    // scrolling column picks the column's area.
    for (QWidget* p = control->parentWidget(); p; p = p->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(p);
        if (area && area->widget() && area->widget()->isAncestorOf(control)) outermost = area;
    }
    // Each call makes a new revealer beside any earlier one.
    if (outermost) new LaidOutRevealer(control, outermost, margin);
}

void keepFocusInView(QScrollArea* area, int margin) { new FocusFollower(area, margin); }

void scrollIntoView(QWidget* control, QScrollArea* area, int margin) {
    for (QWidget* p = control->parentWidget(); p; p = p->parentWidget()) {
        auto* inner = qobject_cast<QScrollArea*>(p);
        if (inner && inner->widget() && inner->widget()->isAncestorOf(control))
            inner->ensureWidgetVisible(control, 0, margin);
        // If `area` is not among the parents, the walk goes on to the top-level window, scrolling
        // every holding area on the way.
        if (p == area) return;
    }
}

}  // namespace talonby::app
