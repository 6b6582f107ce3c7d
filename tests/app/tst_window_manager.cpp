// The window under a real window manager: an X server (Xvfb) of a laptop's or a small screen's
// size with openbox, which frames each window with a title bar and borders. The program's window
// (window_placement_probe) opens the first time, and comes back from a larger screen, with its
// whole frame in the screen's work area; the frame is read from the X server (xwininfo, xprop),
// not from the window. Without a window manager the window opens where it always has. Skips only
// where Xvfb or openbox cannot be started.
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

// The waits below poll the X server for up to 30 s each (a busy machine starts an X server and a
// window slowly) and then check once, so that a window that never fits fails with its frame.

namespace {

const QString probePath = QStringLiteral(TALONBY_PLACEMENT_PROBE);

// The output of a short X client, or nothing when it failed.
std::optional<QString> run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// The numbers after "=" in xprop's line for a CARDINAL property.
QList<int> cardinals(const QString& xpropLine) {
    QList<int> numbers;
    const qsizetype equals = xpropLine.indexOf('=');
    if (equals < 0) return numbers;
    for (const QString& part : xpropLine.mid(equals + 1).split(',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = part.trimmed().toInt(&ok);
        if (ok) numbers.push_back(n);
    }
    return numbers;
}

// Empty when `frame` lies in `area`; else where it lies.
QString outside(const std::optional<QRect>& frame, const QRect& area) {
    if (!frame) return QStringLiteral("no frame");
    if (area.contains(*frame)) return QString();
    return QStringLiteral("frame %1x%2 at %3,%4 outside %5x%6 at %7,%8")
        .arg(frame->width()).arg(frame->height()).arg(frame->x()).arg(frame->y())
        .arg(area.width()).arg(area.height()).arg(area.x()).arg(area.y());
}

// An X server of one screen of `size`, with openbox when asked, for one test; everything it
// started is ended with it.
class XSession {
public:
    // With `scale`, the probe's windows are drawn at that scale (QT_SCALE_FACTOR).
    explicit XSession(QSize size, bool windowManager, int scale = 1) {
        for (const char* tool : {"Xvfb", "openbox", "xprop", "xwininfo"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                why_ = QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool));
                return;
            }
        }
        // Xvfb picks a free display and writes its number on its standard output when ready.
        server_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                               QStringLiteral("0"),
                                               QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height()),
                                               QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QString display;
        while (display.isEmpty() || !display.endsWith('\n')) {
            if (!server_.waitForReadyRead(20000)) {
                why_ = QStringLiteral("Xvfb could not be started: ") + QString::fromLocal8Bit(server_.readAllStandardError());
                return;
            }
            display += QString::fromLatin1(server_.readAllStandardOutput());
        }
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + display.trimmed());
        // The window manager and the probe keep their files here, not in the user's home.
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
            env_.insert(QString::fromLatin1(name), home_.path());
        env_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        if (scale != 1) env_.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
        if (windowManager) {
            manager_.setProcessEnvironment(env_);
            manager_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
            if (!manager_.waitForStarted(20000) ||
                !QTest::qWaitFor([&] { return managing() || manager_.state() == QProcess::NotRunning; }, 30000) ||
                !managing()) {
                why_ = QStringLiteral("openbox could not be started: ") + QString::fromLocal8Bit(manager_.readAllStandardError());
                return;
            }
        }
        ready_ = true;
    }

    ~XSession() {
        for (QProcess* p : {&probe_, &manager_, &server_}) {
            if (p->state() == QProcess::NotRunning) continue;
            p->terminate();
            if (!p->waitForFinished(10000)) {
                p->kill();
                p->waitForFinished(10000);
            }
        }
    }

    bool ready() const { return ready_; }
    const QString& why() const { return why_; }

    // Starts the probe with `settings` (and a geometry to put the window in, or the windows to
    // open over it: --open NAME...); the X window of the last window it showed.
    std::optional<QString> showWindow(const QString& settings, const QStringList& geometry = {},
                                      const QStringList& opening = {}) {
        probe_.setProcessEnvironment(env_);
        probe_.start(probePath, opening + QStringList{settings} + geometry);
        QString out;
        while (!out.endsWith('\n')) {
            if (!probe_.waitForReadyRead(30000)) return std::nullopt;
            out += QString::fromLatin1(probe_.readAllStandardOutput());
        }
        return out.trimmed();
    }

    // Ends the probe, which keeps the window's placement in its settings file.
    bool closeWindow() {
        probe_.write("quit\n");
        probe_.closeWriteChannel();
        return probe_.waitForFinished(30000) && probe_.exitStatus() == QProcess::NormalExit && probe_.exitCode() == 0;
    }

    // The window's frame on the screen (its own rectangle where nothing frames it), from the X
    // server; nothing when it cannot be read.
    std::optional<QRect> frame(const QString& window) const {
        const auto info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window}, env_);
        if (!info) return std::nullopt;
        auto number = [&](const char* label) {
            const QRegularExpression line(QStringLiteral("%1:\\s*(-?\\d+)").arg(QString::fromLatin1(label)));
            const auto match = line.match(*info);
            return match.hasMatch() ? std::optional<int>(match.captured(1).toInt()) : std::nullopt;
        };
        const auto x = number("Absolute upper-left X"), y = number("Absolute upper-left Y");
        const auto width = number("Width"), height = number("Height");
        if (!x || !y || !width || !height) return std::nullopt;
        QRect rect(*x, *y, *width, *height);
        const auto extents = run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("_NET_FRAME_EXTENTS")}, env_);
        const QList<int> lrtb = extents ? cardinals(*extents) : QList<int>();
        if (lrtb.size() == 4) rect = rect.marginsAdded(QMargins(lrtb[0], lrtb[2], lrtb[1], lrtb[3]));
        return rect;
    }

    // The size of the frame's title bar (0 without a frame).
    int titleBar(const QString& window) const {
        const auto extents = run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("_NET_FRAME_EXTENTS")}, env_);
        const QList<int> lrtb = extents ? cardinals(*extents) : QList<int>();
        return lrtb.size() == 4 ? lrtb[2] : 0;
    }

    // The screen's work area as the window manager publishes it; the whole screen without one.
    QRect workArea(QSize screen) const {
        const auto area = run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_WORKAREA")}, env_);
        const QList<int> xywh = area ? cardinals(*area) : QList<int>();
        return xywh.size() >= 4 ? QRect(xywh[0], xywh[1], xywh[2], xywh[3]) : QRect(QPoint(0, 0), screen);
    }

private:
    // Whether a window manager has announced itself on the display.
    bool managing() const {
        const auto check = run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")}, env_);
        return check && check->contains(QStringLiteral("window id"));
    }

    QTemporaryDir home_;
    QProcess server_;
    QProcess manager_;
    QProcess probe_;
    QProcessEnvironment env_;
    bool ready_ = false;
    QString why_;
};

}  // namespace

class WindowManagerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theFrameOpensOnTheScreen_data();
    void theFrameOpensOnTheScreen();
    void everyWindowOpensOnTheScreen_data();
    void everyWindowOpensOnTheScreen();
    void withoutAWindowManagerTheWindowOpensAsItAlwaysHas();
};

void WindowManagerTest::theFrameOpensOnTheScreen_data() {
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<bool>("keptFromALargerScreen");
    QTest::newRow("1366 x 768, first launch") << QSize(1366, 768) << false;
    QTest::newRow("800 x 600, first launch") << QSize(800, 600) << false;
    QTest::newRow("1366 x 768, kept on a larger screen") << QSize(1366, 768) << true;
    QTest::newRow("800 x 600, kept on a larger screen") << QSize(800, 600) << true;
}

void WindowManagerTest::theFrameOpensOnTheScreen() {
    QFETCH(QSize, screen);
    QFETCH(bool, keptFromALargerScreen);
    QTemporaryDir folder;
    const QString settings = QDir(folder.path()).filePath(QStringLiteral("Talonby.conf"));

    if (keptFromALargerScreen) {
        // The user left the window tall and low on a 1920 x 1200 screen.
        XSession large(QSize(1920, 1200), true);
        if (!large.ready()) QSKIP(qPrintable(large.why()));
        const auto window = large.showWindow(settings, {"600", "150", "900", "1000"});
        QVERIFY(window);
        QVERIFY(QTest::qWaitFor([&] { return large.frame(*window).value_or(QRect()).height() >= 1000; }, 30000));
        QVERIFY(large.closeWindow());
    }

    XSession session(screen, true);
    if (!session.ready()) QSKIP(qPrintable(session.why()));
    const auto window = session.showWindow(settings);
    QVERIFY(window);
    const QRect area = session.workArea(screen);
    // The window manager frames the window (a title bar above it), and the whole frame comes to
    // lie in the work area.
    QVERIFY(QTest::qWaitFor([&] { return session.titleBar(*window) > 0; }, 30000));
    // The comparison below says what is left outside when the wait runs out.
    (void)QTest::qWaitFor([&] { return outside(session.frame(*window), area).isEmpty(); }, 30000);
    QCOMPARE(outside(session.frame(*window), area), QString());
    // As large as the default size or the area lets it be, never below the minimum the area allows.
    const QRect frame = *session.frame(*window);
    QVERIFY(frame.width() >= 720 && frame.height() >= 560);
    if (!keptFromALargerScreen) QVERIFY(frame.height() == area.height() || frame.height() >= 820);
    QVERIFY(session.closeWindow());
}

void WindowManagerTest::everyWindowOpensOnTheScreen_data() {
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<int>("scale");
    QTest::addColumn<QStringList>("opening");
    const QList<QPair<const char*, QStringList>> windows{
        {"main window", {}},
        {"settings", {"--open", "settings"}},
        {"credits", {"--open", "credits"}},
        {"folder chooser", {"--open", "chooser"}},
    };
    for (const auto& [name, opening] : windows) {
        QTest::addRow("1024 x 600, %s", name) << QSize(1024, 600) << 1 << opening;
        QTest::addRow("1600 x 900 at scale 2, %s", name) << QSize(1600, 900) << 2 << opening;
    }
}

// Each window of the program, opened over the main window as a user opens it, lies with its whole
// frame in the work area, on a small screen and on a screen of 800 x 450 of the windows' own
// pixels (1600 x 900 at a scale of 2), which every one of them is taller than at its size.
void WindowManagerTest::everyWindowOpensOnTheScreen() {
    QFETCH(QSize, screen);
    QFETCH(int, scale);
    QFETCH(QStringList, opening);
    QTemporaryDir folder;
    XSession session(screen, true, scale);
    if (!session.ready()) QSKIP(qPrintable(session.why()));
    const auto window = session.showWindow(QDir(folder.path()).filePath(QStringLiteral("Talonby.conf")), {}, opening);
    QVERIFY(window);
    const QRect area = session.workArea(screen);
    QVERIFY(QTest::qWaitFor([&] { return session.titleBar(*window) > 0; }, 30000));
    (void)QTest::qWaitFor([&] { return outside(session.frame(*window), area).isEmpty(); }, 30000);
    QCOMPARE(outside(session.frame(*window), area), QString());
    QVERIFY(session.closeWindow());
}

// No window manager: nothing frames the window, and it opens at its default size cut to the
// screen, centred, its top at the top of the screen.
void WindowManagerTest::withoutAWindowManagerTheWindowOpensAsItAlwaysHas() {
    XSession session(QSize(1366, 768), false);
    if (!session.ready()) QSKIP(qPrintable(session.why()));
    QTemporaryDir folder;
    const auto window = session.showWindow(QDir(folder.path()).filePath(QStringLiteral("Talonby.conf")));
    QVERIFY(window);
    (void)QTest::qWaitFor([&] { return session.frame(*window) == QRect(303, 0, 760, 768); }, 30000);
    QCOMPARE(session.frame(*window).value_or(QRect()), QRect(303, 0, 760, 768));
    QCOMPARE(session.titleBar(*window), 0);
    QVERIFY(session.closeWindow());
}

QTEST_GUILESS_MAIN(WindowManagerTest)
#include "tst_window_manager.moc"
