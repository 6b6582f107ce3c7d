#pragma once
// "Check for Updates…": reads the release feed whose HTTPS address was set when the program was
// built, and tells the user the newest version with a link to its release page. Linux users
// update through their package manager, so nothing is ever downloaded, installed or run.
//
// The feed is a JSON object: {"version": "1.2.0", "url": "https://…/releases/1.2.0"}.
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace talonby::app {

class UpdaterController : public QObject {
    Q_OBJECT
public:
    struct Release {
        QString version;
        QUrl page;
        bool operator==(const Release&) const = default;
    };
    struct Answer {
        std::optional<Release> newer;  // a release newer than this program, if any
        QString message;               // the sentence shown to the user
    };

    // `feed` empty (or not an https address) means no check can start.
    explicit UpdaterController(QUrl feed = defaultFeed(), QObject* parent = nullptr);

    static QUrl defaultFeed();
    // Whether a check can start now: a feed is set and no check is under way.
    bool canCheckForUpdates() const;
    // Starts a check; `checkFinished` follows with its answer. Does nothing when none can start.
    void checkForUpdates();

    // The answer for a feed document, against the running version.
    static Answer answer(const QByteArray& document, const QString& currentVersion);
    // Dotted version comparison: negative, 0 or positive.
    static int compareVersions(const QString& a, const QString& b);

Q_SIGNALS:
    void checkFinished(const talonby::app::UpdaterController::Answer& answer);

private:
    QUrl feed_;
    QNetworkAccessManager* network_ = nullptr;
    bool checking_ = false;
};

}  // namespace talonby::app
