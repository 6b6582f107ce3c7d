#include "FreedesktopFolderRevealer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QUrl>

namespace talonby {

FreedesktopFolderRevealer::FreedesktopFolderRevealer(QObject* parent) : QObject(parent) {}

QString FreedesktopFolderRevealer::fileUri(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    return QUrl::fromEncoded(QByteArray("file://") +
                                 QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toPercentEncoding("/"),
                             QUrl::StrictMode)
        .toString(QUrl::FullyEncoded);
}

void FreedesktopFolderRevealer::reveal(const std::filesystem::path& folder) {
    const QString uri = fileUri(folder);
    const auto openFolder = [uri] { QDesktopServices::openUrl(QUrl(uri, QUrl::StrictMode)); };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("ShowItems"));
    call << QStringList{uri} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [openFolder](QDBusPendingCallWatcher* w) {
        if (QDBusPendingReply<> reply = *w; reply.isError()) openFolder();
        w->deleteLater();
    });
}

}  // namespace talonby
