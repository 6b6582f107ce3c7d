#include "platform/FrameEvents.h"

#include <QCoreApplication>

namespace talonby::app {

namespace {

// The codes of the X protocol's events that can tell of a frame.
constexpr unsigned char reparentNotify = 21;
constexpr unsigned char configureNotify = 22;
constexpr unsigned char propertyNotify = 28;

}  // namespace

FrameEvents::FrameEvents(QObject* parent) : QObject(parent) {
    QCoreApplication::instance()->installNativeEventFilter(this);
}

FrameEvents::~FrameEvents() { QCoreApplication::instance()->removeNativeEventFilter(this); }

bool FrameEvents::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    // An X event starts with its code; the top bit marks an event another client sent.
    const unsigned char code = *static_cast<const unsigned char*>(message) & 0x7f;
    if (code == reparentNotify || code == configureNotify || code == propertyNotify) Q_EMIT mayHaveChanged();
    return false;
}

}  // namespace talonby::app
