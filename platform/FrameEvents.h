#pragma once
// The events of the window system after which a window manager's frame around a window may have
// come or changed: on X11, a window reparented into a frame, configured, or given a property (the
// frame's extents are one). Other platforms announce none; there a window's frame is known when
// the window is made, or on Wayland, where Qt draws the decorations, once it is shown.
#include <QAbstractNativeEventFilter>
#include <QObject>

namespace talonby::app {

class FrameEvents : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit FrameEvents(QObject* parent = nullptr);
    ~FrameEvents() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

Q_SIGNALS:
    // Emitted before the platform takes the event in: a queued connection sees what it says.
    void mayHaveChanged();
};

}  // namespace talonby::app
