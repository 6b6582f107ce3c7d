/*
 * Reads the system clipboard's plain text, giving an empty string for a missing clipboard or null
 * text.
 */
#include "platform/ClipboardText.h"

#include <QClipboard>
#include <QGuiApplication>

namespace talonby::app {

QString SystemClipboardText::plainText() const {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return QString("");
    QString text = clipboard->text(QClipboard::Clipboard);
    return text.isNull() ? QString("") : text;
}

}  // namespace talonby::app
