// The window as a Wayland client: a headless Wayland compositor (weston, with its desktop shell
// and its panel) of a laptop's or a small screen's size, and the program's window
// (window_placement_probe) on it through Qt's Wayland plugin. A Wayland client learns neither the
// work area nor its place, and Qt draws its decorations: the window geometry it asks the
// compositor for (xdg_surface.set_window_geometry, decorations included), read from the client's
// own protocol log (WAYLAND_DEBUG), must leave 44 lines of the screen's height and width to a
// desktop's panels, the first time and when the window comes back from a larger screen. Skips
// only where weston or Qt's Wayland plugin cannot be had, or weston cannot be started.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QLibraryInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QSize>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <optional>

#include "EndProcesses.h"

// The waits below poll for up to 30 s each (a busy machine starts a compositor and a window
// slowly) and then check once, so that a window that never fits fails with what it asked for.

namespace {

const QString probePath = QStringLiteral(TALONBY_PLACEMENT_PROBE);

// The room a desktop's panels may take at the edge of the screen.
constexpr int panelRoom = 44;

// Empty when every size in `asked` leaves `panelRoom` of `screen`; else the first that does not.
QString tooLarge(const QList<QSize>& asked, QSize screen) {
    if (asked.isEmpty()) return QStringLiteral("the window asked for no geometry");
    for (const QSize& size : asked) {
        if (size.width() > screen.width() - panelRoom || size.height() > screen.height() - panelRoom)
            return QStringLiteral("the window asked for %1x%2 on a %3x%4 screen")
                .arg(size.width()).arg(size.height()).arg(screen.width()).arg(screen.height());
    }
    return QString();
}

// A weston of one headless screen of `size`, with a runtime folder and socket of its own, for one
// test; everything it started is ended with it.
class WaylandSession {
public:
    // With `scale`, the probe's windows are drawn at that scale (QT_SCALE_FACTOR).
    explicit WaylandSession(QSize size, int scale = 1) {
        if (QStandardPaths::findExecutable(QStringLiteral("weston")).isEmpty()) {
            why_ = QStringLiteral("weston is not installed");
            return;
        }
        const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
        if (platforms.entryList({QStringLiteral("libqwayland*")}, QDir::Files).isEmpty()) {
            why_ = QStringLiteral("Qt's Wayland plugin (qt6-wayland) is not installed");
            return;
        }
        env_ = QProcessEnvironment::systemEnvironment();
        env_.remove(QStringLiteral("DISPLAY"));
        env_.remove(QStringLiteral("WAYLAND_SOCKET"));
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());  // made private (0700)
        env_.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("talonby-test"));
        // The compositor and the probe keep their files here, not in the user's home.
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
            env_.insert(QString::fromLatin1(name), home_.path());
        compositor_.setProcessEnvironment(env_);
        compositor_.setProcessChannelMode(QProcess::MergedChannels);
        compositor_.setStandardOutputFile(home_.filePath(QStringLiteral("weston.log")));
        compositor_.start(QStringLiteral("weston"),
                          {QStringLiteral("--backend=headless-backend.so"),
                           QStringLiteral("--width=%1").arg(size.width()),
                           QStringLiteral("--height=%1").arg(size.height()),
                           QStringLiteral("--socket=talonby-test")});
        // Ready once its socket takes connections.
        const QString socket = QDir(runtime_.path()).filePath(QStringLiteral("talonby-test"));
        auto listening = [&] {
            QLocalSocket probe;
            probe.connectToServer(socket);
            return probe.waitForConnected(1000);
        };
        if (!compositor_.waitForStarted(20000) ||
            !QTest::qWaitFor([&] { return listening() || compositor_.state() == QProcess::NotRunning; }, 30000) ||
            compositor_.state() == QProcess::NotRunning) {
            QFile log(home_.filePath(QStringLiteral("weston.log")));
            why_ = QStringLiteral("weston could not be started: ") +
                   (log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll().right(2000)) : QString());
            return;
        }
        env_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        env_.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
        if (scale != 1) env_.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
        // A headless weston has no seat, and Qt's Wayland input method then fails as soon as a
        // field draws its cursor (the chooser's name field): the probe uses Qt's own compose one.
        env_.insert(QStringLiteral("QT_IM_MODULE"), QStringLiteral("compose"));
        ready_ = true;
    }

    ~WaylandSession() { talonby::apptest::endProcesses({&probe_, &compositor_}); }

    bool ready() const { return ready_; }
    const QString& why() const { return why_; }

    // Starts the probe with `settings` (and a geometry to put the window in, or the windows to
    // open over it: --open NAME...); whether its windows came on screen.
    bool showWindow(const QString& settings, const QStringList& geometry = {}, const QStringList& opening = {}) {
        probe_.setProcessEnvironment(env_);
        probe_.setStandardErrorFile(home_.filePath(QStringLiteral("probe.log")));
        probe_.start(probePath, opening + QStringList{settings} + geometry);
        QString out;
        while (!out.endsWith('\n')) {
            if (!probe_.waitForReadyRead(30000)) return false;
            out += QString::fromLatin1(probe_.readAllStandardOutput());
        }
        return true;
    }

    // Ends the probe, which keeps the window's placement in its settings file. When it does not
    // end well, says how it ended and what it wrote beside the protocol log.
    bool closeWindow() {
        probe_.write("quit\n");
        probe_.closeWriteChannel();
        const bool finished = probe_.waitForFinished(30000);
        if (finished && probe_.exitStatus() == QProcess::NormalExit && probe_.exitCode() == 0) return true;
        QString said;
        QFile log(home_.filePath(QStringLiteral("probe.log")));
        if (log.open(QIODevice::ReadOnly)) said = QString::fromUtf8(log.readAll().right(3000));
        if (!finished) {
            QProcess gdb;
            gdb.start(QStringLiteral("gdb"), {QStringLiteral("-p"), QString::number(probe_.processId()),
                                              QStringLiteral("-batch"), QStringLiteral("-ex"),
                                              QStringLiteral("thread apply all bt 25")});
            if (gdb.waitForFinished(60000)) said += QString::fromLocal8Bit(gdb.readAllStandardOutput());
        }
        std::fprintf(stderr, "the probe %s; it wrote:\n%s",
                     !finished ? "did not end within 30 s"
                     : probe_.exitStatus() != QProcess::NormalExit
                         ? "crashed"
                         : qPrintable(QStringLiteral("exited with %1").arg(probe_.exitCode())),
                     qPrintable(said));
        return false;
    }

    // Every size of window geometry the probe has asked the compositor for, in order: for the
    // window titled `title`, or for every window.
    QList<QSize> askedSizes(const QString& title = QString()) const {
        QFile log(home_.filePath(QStringLiteral("probe.log")));
        if (!log.open(QIODevice::ReadOnly)) return {};
        const QString protocol = QString::fromUtf8(log.readAll());
        // The xdg_surface of each xdg_toplevel, and the surfaces of the toplevels titled `title`.
        static const QRegularExpression toplevel(
            QStringLiteral(R"(-> xdg_surface@(\d+)\.get_toplevel\(new id xdg_toplevel@(\d+)\))"));
        static const QRegularExpression titled(QStringLiteral(R"re(-> xdg_toplevel@(\d+)\.set_title\("(.*)"\))re"));
        QHash<QString, QString> surfaceOf;
        for (auto it = toplevel.globalMatch(protocol); it.hasNext();) {
            const auto match = it.next();
            surfaceOf.insert(match.captured(2), match.captured(1));
        }
        QSet<QString> surfaces;
        for (auto it = titled.globalMatch(protocol); it.hasNext();) {
            const auto match = it.next();
            if (match.captured(2) == title) surfaces.insert(surfaceOf.value(match.captured(1)));
        }
        static const QRegularExpression request(
            QStringLiteral(R"(-> xdg_surface@(\d+)\.set_window_geometry\(-?\d+, -?\d+, (\d+), (\d+)\))"));
        QList<QSize> sizes;
        for (auto it = request.globalMatch(protocol); it.hasNext();) {
            const auto match = it.next();
            if (title.isNull() || surfaces.contains(match.captured(1)))
                sizes.push_back(QSize(match.captured(2).toInt(), match.captured(3).toInt()));
        }
        return sizes;
    }

private:
    QTemporaryDir runtime_;
    QTemporaryDir home_;
    QProcess compositor_;
    QProcess probe_;
    QProcessEnvironment env_;
    bool ready_ = false;
    QString why_;
};

}  // namespace

class WaylandWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theWholeWindowOpensOnTheScreen_data();
    void theWholeWindowOpensOnTheScreen();
    void everyWindowOpensOnTheScreen_data();
    void everyWindowOpensOnTheScreen();
};

void WaylandWindowTest::theWholeWindowOpensOnTheScreen_data() {
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<bool>("keptFromALargerScreen");
    QTest::newRow("1366 x 768, first launch") << QSize(1366, 768) << false;
    QTest::newRow("800 x 600, first launch") << QSize(800, 600) << false;
    QTest::newRow("1366 x 768, kept on a larger screen") << QSize(1366, 768) << true;
    QTest::newRow("800 x 600, kept on a larger screen") << QSize(800, 600) << true;
}

void WaylandWindowTest::theWholeWindowOpensOnTheScreen() {
    QFETCH(QSize, screen);
    QFETCH(bool, keptFromALargerScreen);
    QTemporaryDir folder;
    const QString settings = QDir(folder.path()).filePath(QStringLiteral("Talonby.conf"));

    if (keptFromALargerScreen) {
        // The user left the window tall on a 1920 x 1200 screen.
        WaylandSession large(QSize(1920, 1200));
        if (!large.ready()) QSKIP(qPrintable(large.why()));
        QVERIFY(large.showWindow(settings, {"600", "150", "900", "1000"}));
        QVERIFY(QTest::qWaitFor([&] {
            const auto asked = large.askedSizes();
            return !asked.isEmpty() && asked.last().height() >= 1000;
        }, 30000));
        QVERIFY(large.closeWindow());
    }

    WaylandSession session(screen);
    if (!session.ready()) QSKIP(qPrintable(session.why()));
    QVERIFY(session.showWindow(settings));
    // Shown, the window has asked for its geometry; every geometry it asked for leaves the
    // panels their room, and the last takes the height there is (the default size is taller).
    const QList<QSize> asked = session.askedSizes();
    QCOMPARE(tooLarge(asked, screen), QString());
    QCOMPARE(asked.last().height(), screen.height() - panelRoom);
    QVERIFY(asked.last().width() >= 720);
    QVERIFY(session.closeWindow());
}

void WaylandWindowTest::everyWindowOpensOnTheScreen_data() {
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<int>("scale");
    QTest::addColumn<QString>("opening");
    QTest::addColumn<QString>("title");
    const QList<QPair<QString, QString>> windows{
        {"settings", "Settings"}, {"credits", "Credits"}, {"chooser", "Choose a folder"}};
    for (const auto& [opening, title] : windows) {
        QTest::addRow("800 x 600, %s", qPrintable(opening)) << QSize(800, 600) << 1 << opening << title;
        QTest::addRow("1600 x 900 at scale 2, %s", qPrintable(opening)) << QSize(1600, 900) << 2 << opening << title;
    }
}

// The settings sheet, the credits (opened from the sheet) and the folder chooser, opened over the
// main window: every geometry each asks for, decorations included, leaves the panels their room,
// on a small screen and on one of 800 x 450 of the windows' own pixels (1600 x 900 at a scale of
// 2, where the compositor's pixels are twice the windows').
void WaylandWindowTest::everyWindowOpensOnTheScreen() {
    QFETCH(QSize, screen);
    QFETCH(int, scale);
    QFETCH(QString, opening);
    QFETCH(QString, title);
    QTemporaryDir folder;
    WaylandSession session(screen, scale);
    if (!session.ready()) QSKIP(qPrintable(session.why()));
    QVERIFY(session.showWindow(QDir(folder.path()).filePath(QStringLiteral("Talonby.conf")), {},
                               {QStringLiteral("--open"), opening}));
    QCOMPARE(tooLarge(session.askedSizes(title), screen), QString());
    QCOMPARE(tooLarge(session.askedSizes(), screen), QString());
    QVERIFY(session.closeWindow());
}

QTEST_GUILESS_MAIN(WaylandWindowTest)
#include "tst_wayland_window.moc"
