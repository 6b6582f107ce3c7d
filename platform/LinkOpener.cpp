/*
 * Opens links through QDesktopServices, ignoring whether the desktop opened them.
 */
#include "platform/LinkOpener.h"

#include <QDesktopServices>

namespace talonby::app {

void DesktopLinkOpener::open(const QUrl& url) { QDesktopServices::openUrl(url); }

}  // namespace talonby::app
