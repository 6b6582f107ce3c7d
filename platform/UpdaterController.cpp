/*
 * Checks a release feed over HTTPS. checkForUpdates runs one request at a time, guarded by
 * checking_; when it ends, answer parses the JSON and compares its version with the application's,
 * and checkFinished carries the resulting message.
 */
#include "platform/UpdaterController.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStringList>

namespace talonby::app {

#ifndef TALONBY_UPDATE_FEED_URL
// Without a configured feed the address is empty, so canCheckForUpdates stays false.
#define TALONBY_UPDATE_FEED_URL ""
#endif

QUrl UpdaterController::defaultFeed() { return QUrl(QStringLiteral(TALONBY_UPDATE_FEED_URL)); }

UpdaterController::UpdaterController(QUrl feed, QObject* parent) : QObject(parent), feed_(std::move(feed)) {}

bool UpdaterController::canCheckForUpdates() const {
    return feed_.isValid() && feed_.scheme() == QStringLiteral("https") && !feed_.host().isEmpty() && !checking_;
}

int UpdaterController::compareVersions(const QString& a, const QString& b) {
    const QStringList pa = a.split('.');
    const QStringList pb = b.split('.');
    // Missing parts count as 0, so 1.2 equals 1.2.0, and parts that are not numbers also read as
    // 0; for example, 1.10 against 1.9 compares 10 with 9 and gives 1.
    for (int i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        const int x = i < pa.size() ? pa[i].toInt() : 0;
        const int y = i < pb.size() ? pb[i].toInt() : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

UpdaterController::Answer UpdaterController::answer(const QByteArray& document, const QString& currentVersion) {
    const QJsonDocument json = QJsonDocument::fromJson(document);
    const QJsonObject object = json.object();
    const QString version = object.value(QStringLiteral("version")).toString().trimmed();
    const QUrl page(object.value(QStringLiteral("url")).toString());
    // Allows one to four numeric parts with no leading or trailing dot; a feed failing any of
    // these checks, including a page that is not https, is reported as unreadable.
    static const QRegularExpression dotted(QStringLiteral("^[0-9]+(\\.[0-9]+){0,3}$"));
    if (!json.isObject() || !dotted.match(version).hasMatch() || !page.isValid() ||
        page.scheme() != QStringLiteral("https")) {
        return {std::nullopt, QStringLiteral("The release feed could not be read. Try again later.")};
    }
    if (compareVersions(version, currentVersion) > 0) {
        return {Release{version, page}, QStringLiteral("Talonby %1 is available (you have %2). Install it with your "
                                                       "package manager; its release notes are at %3")
                                            .arg(version, currentVersion, page.toString())};
    }
    return {std::nullopt, QStringLiteral("Talonby %1 is the newest version.").arg(currentVersion)};
}

void UpdaterController::checkForUpdates() {
    if (!canCheckForUpdates()) return;
    checking_ = true;
    if (!network_) network_ = new QNetworkAccessManager(this);
    QNetworkRequest request(feed_);
    // Redirects are followed only where they do not drop from HTTPS to HTTP, and a transfer that
    // stalls for 15 seconds is cut.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(15000);
    QNetworkReply* reply = network_->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        // Cleared before the signal, so a handler can start a new check at once.
        checking_ = false;
        Answer result;
        if (reply->error() != QNetworkReply::NoError) {
            result.message = QStringLiteral("Could not reach the release feed: %1").arg(reply->errorString());
        } else {
            // At most 64 KiB of the body is parsed; anything past that is ignored.
            result = answer(reply->read(64 * 1024), QCoreApplication::applicationVersion());
        }
        Q_EMIT checkFinished(result);
    });
}

}  // namespace talonby::app
