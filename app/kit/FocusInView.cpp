#include "kit/FocusInView.h"

#include <QApplication>
#include <QFocusEvent>
#include <QScrollArea>

namespace talonby::app {

namespace {

class FocusFollower : public QObject {
public:
    FocusFollower(QScrollArea* area, int margin) : QObject(area), area_(area), margin_(margin) {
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
        if (area_->widget() && area_->widget()->isAncestorOf(control)) scrollIntoView(control, area_, margin_);
        return false;
    }

private:
    QScrollArea* area_;
    int margin_;
};

}  // namespace

void keepFocusInView(QScrollArea* area, int margin) { new FocusFollower(area, margin); }

void scrollIntoView(QWidget* control, QScrollArea* area, int margin) {
    for (QWidget* p = control->parentWidget(); p; p = p->parentWidget()) {
        auto* inner = qobject_cast<QScrollArea*>(p);
        if (inner && inner->widget() && inner->widget()->isAncestorOf(control))
            inner->ensureWidgetVisible(control, 0, margin);
        if (p == area) return;
    }
}

}  // namespace talonby::app
