#include "platform/WindowFit.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

#include "platform/FrameEvents.h"
#include "platform/WindowPlacement.h"

namespace talonby::app {

namespace {

// A window maximised, full screen or minimised keeps the geometry the window system gives it.
bool leftAsItIs(const QWidget* window) {
    return window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized);
}

}  // namespace

WindowFit::WindowFit(QWidget* window, QSize minimum)
    : QObject(window), window_(window), minimum_(minimum), frameEvents_(new FrameEvents(this)) {
    frame_ = frame();
    window_->setMinimumSize(windowPlacement::minimumOn(minimum_, available(), frame_));
    window_->installEventFilter(this);
    connect(frameEvents_, &FrameEvents::mayHaveChanged, this, &WindowFit::fitToFrame, Qt::QueuedConnection);
}

QRect WindowFit::available() const { return windowPlacement::availableArea(window_->screen()); }

QMargins WindowFit::frame() const {
    return window_->windowHandle() ? window_->windowHandle()->frameMargins() : QMargins();
}

void WindowFit::shown() { fitToFrame(); }

bool WindowFit::eventFilter(QObject* watched, QEvent* event) {
    // Seen before the window's own show event, where a dialog centres itself over its parent at
    // the size it has then: the size is cut here, with the frame the platform tells so far, and
    // the place is left to the dialog.
    if (watched == window_ && event->type() == QEvent::Show && !event->spontaneous()) {
        refits_ = 0;
        const QRect area = available();
        const QMargins told = frame();
        window_->setMinimumSize(windowPlacement::minimumOn(minimum_, area, told));
        if (!leftAsItIs(window_))
            window_->resize(window_->size().boundedTo(area.marginsRemoved(told).size()));
    }
    return false;
}

void WindowFit::fitToFrame() {
    // Queued after a frame event: the platform has taken the event in and tells the frame it
    // announced.
    if (!window_->windowHandle() || !window_->isVisible()) return;
    const QMargins told = frame();
    // While the window manager is still taking the window in, the platform may measure a frame
    // the window does not yet stand in (the window at the frame's corner, or larger than it).
    const bool framed = told.left() >= 0 && told.top() >= 0 && told.right() >= 0 && told.bottom() >= 0 &&
                        (told.left() > 0 || told.top() > 0);
    if (!framed) return;
    if (told != frame_) {
        frame_ = told;
        refits_ = 0;
    }
    if (leftAsItIs(window_)) return;
    const QRect area = available();
    window_->setMinimumSize(windowPlacement::minimumOn(minimum_, area, told));
    // The window manager may still apply a size or place it had taken in before the frame was
    // told: the window fits itself again, a few times at most for one frame (a window manager
    // that keeps its own placement wins), and never once it has fitted and the user moves it.
    const QRect fitted = windowPlacement::fitted(window_->geometry(), area, told);
    if (fitted == window_->geometry()) {
        refits_ = maxRefits;
        return;
    }
    if (refits_ >= maxRefits) return;
    ++refits_;
    window_->setGeometry(fitted);
}

}  // namespace talonby::app
