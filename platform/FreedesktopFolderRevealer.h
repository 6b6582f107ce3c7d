#pragma once
// Reveals a folder through the freedesktop FileManager1 D-Bus interface (ShowItems, the folder
// selected in its parent). When no session bus is reachable or the call fails, the folder itself
// is opened with the desktop's default handler instead: xdg-open, given the folder's address as
// its one argument (no command line is ever built), or, where xdg-open is missing, the handler Qt
// finds. The folder counts as unshown when that cannot start or xdg-open reports a failure.
#include <QObject>

#include "platform/FolderRevealer.h"

namespace talonby {

class FreedesktopFolderRevealer : public QObject, public FolderRevealer {
    Q_OBJECT
public:
    explicit FreedesktopFolderRevealer(QObject* parent = nullptr);
    QString buttonTitle() const override { return title(); }
    static QString title() { return QStringLiteral("Reveal in File Manager"); }
    void reveal(const std::filesystem::path& folder, std::function<void()> unshown) override;

    // The file:// address of a local path, every byte of it percent-encoded as needed.
    static QString fileUri(const std::filesystem::path& path);
};

}  // namespace talonby
