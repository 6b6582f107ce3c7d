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

#include "XSession.h"

#include <memory>
#include <optional>

// The waits below poll the X server for up to 30 s each (a busy machine starts an X server and a
// window slowly) and then check once, so that a window that never fits fails with its frame.

using talonby::apptest::XSession;

namespace {

const QString probePath = QStringLiteral(TALONBY_PLACEMENT_PROBE);

// Empty when `frame` lies in `area`; else where it lies.
QString outside(const std::optional<QRect>& frame, const QRect& area) {
    if (!frame) return QStringLiteral("no frame");
    if (area.contains(*frame)) return QString();
    return QStringLiteral("frame %1x%2 at %3,%4 outside %5x%6 at %7,%8")
        .arg(frame->width()).arg(frame->height()).arg(frame->x()).arg(frame->y())
        .arg(area.width()).arg(area.height()).arg(area.x()).arg(area.y());
}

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
        const auto window = large.showWindow(probePath, {settings, "600", "150", "900", "1000"});
        QVERIFY(window);
        QVERIFY(QTest::qWaitFor([&] { return large.frame(*window).value_or(QRect()).height() >= 1000; }, 30000));
        QVERIFY(large.closeWindow());
    }

    XSession session(screen, true);
    if (!session.ready()) QSKIP(qPrintable(session.why()));
    const auto window = session.showWindow(probePath, {settings});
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
    const auto window = session.showWindow(probePath, opening + QStringList{QDir(folder.path()).filePath(QStringLiteral("Talonby.conf"))});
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
    const auto window = session.showWindow(probePath, {QDir(folder.path()).filePath(QStringLiteral("Talonby.conf"))});
    QVERIFY(window);
    (void)QTest::qWaitFor([&] { return session.frame(*window) == QRect(303, 0, 760, 768); }, 30000);
    QCOMPARE(session.frame(*window).value_or(QRect()), QRect(303, 0, 760, 768));
    QCOMPARE(session.titleBar(*window), 0);
    QVERIFY(session.closeWindow());
}

QTEST_GUILESS_MAIN(WindowManagerTest)
#include "tst_window_manager.moc"
