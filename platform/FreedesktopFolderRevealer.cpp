/*
 * Reveals a folder by asking the file manager over D-Bus to show it, falling back to xdg-open and
 * then to QDesktopServices. The failure callback is shared through a shared_ptr, so each of the
 * asynchronous handlers can reach it after reveal has returned.
 */
#include "platform/FreedesktopFolderRevealer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

namespace talonby {

FreedesktopFolderRevealer::FreedesktopFolderRevealer(QObject* parent) : QObject(parent) {}

QString FreedesktopFolderRevealer::fileUri(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    // The path's raw bytes are percent-encoded with slashes kept, so names that are not UTF-8
    // survive; StrictMode then parses the already-encoded text.
    return QUrl::fromEncoded(QByteArray("file://") +
                                 QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toPercentEncoding("/"),
                             QUrl::StrictMode)
        .toString(QUrl::FullyEncoded);
}

void FreedesktopFolderRevealer::reveal(const std::filesystem::path& folder, std::function<void()> unshown) {
    const QString uri = fileUri(folder);
    // Kept in a shared_ptr so that the copies of openFolder captured by the D-Bus handler and by
    // the process handlers all call the same function.
    auto failed = std::make_shared<std::function<void()>>(std::move(unshown));
    const auto openFolder = [this, uri, failed] {
        auto* opener = new QProcess(this);
        opener->setProgram(QStringLiteral("xdg-open"));
        opener->setArguments({uri});
        // A nonzero exit or a crash of xdg-open counts as unshown, and the process is deleted once
        // it is done.
        connect(opener, &QProcess::finished, this, [opener, failed](int code, QProcess::ExitStatus status) {
            if ((status != QProcess::NormalExit || code != 0) && *failed) (*failed)();
            opener->deleteLater();
        });
        connect(opener, &QProcess::errorOccurred, this, [opener, uri, failed](QProcess::ProcessError error) {
            // Only a failed start falls back to Qt's handler; other errors are left to the
            // finished handler.
            if (error != QProcess::FailedToStart) return;
            if (!QDesktopServices::openUrl(QUrl(uri, QUrl::StrictMode)) && *failed) (*failed)();
            opener->deleteLater();
        });
        opener->start();
    };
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
    // The call gives up after 5000 ms; a timeout or a bus without a file manager gives an error
    // reply, which opens the folder instead.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [openFolder](QDBusPendingCallWatcher* w) {
        if (QDBusPendingReply<> reply = *w; reply.isError()) openFolder();
        w->deleteLater();
    });
}

}  // namespace talonby
