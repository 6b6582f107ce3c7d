#pragma once
// Where pasted text comes from: the desktop's clipboard proper (never the X11 primary selection),
// read as plain text. Tests put their own source in its place.
#include <QString>

namespace talonby::app {

class ClipboardText {
public:
    virtual ~ClipboardText() = default;
    // The clipboard's plain text; the empty text when it holds none.
    virtual QString plainText() const = 0;
};

// The application's clipboard (QClipboard::Clipboard mode).
class SystemClipboardText final : public ClipboardText {
public:
    QString plainText() const override;
};

}  // namespace talonby::app
