#pragma once
// Opens a web address in the user's default handler for it (normally the browser). Tests put a
// recorder in its place.
#include <QUrl>

namespace talonby::app {

class LinkOpener {
public:
    virtual ~LinkOpener() = default;
    virtual void open(const QUrl& url) = 0;
};

// Hands the address to the desktop (QDesktopServices).
class DesktopLinkOpener final : public LinkOpener {
public:
    void open(const QUrl& url) override;
};

}  // namespace talonby::app
