#include "kit/WheelToPage.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QScrollBar>
#include <QWidget>

namespace talonby::app {

namespace {

class WheelToPage : public QObject {
public:
    explicit WheelToPage(QWidget* control) : QObject(control), control_(control) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Wheel) return false;
        // The window's focus widget, whether or not the window is active now.
        const QWidget* focus = control_->window()->focusWidget();
        if (focus && (focus == control_ || control_->isAncestorOf(focus))) return false;
        // Ignored and filtered out: the application hands the event on to the parent widgets.
        event->ignore();
        return true;
    }

private:
    QWidget* control_;
};

}  // namespace

void letWheelScrollPage(QWidget* control) {
    auto* filter = new WheelToPage(control);
    if (control->focusPolicy() == Qt::WheelFocus) control->setFocusPolicy(Qt::StrongFocus);
    if (auto* area = qobject_cast<QAbstractScrollArea*>(control)) {
        area->viewport()->installEventFilter(filter);
        area->verticalScrollBar()->installEventFilter(filter);
        area->horizontalScrollBar()->installEventFilter(filter);
    } else {
        control->installEventFilter(filter);
    }
}

}  // namespace talonby::app
