#pragma once
// An X server (Xvfb) of one screen, with openbox when asked, for one test: the programs a test
// starts on it, and what the X server says of their windows (xwininfo, xprop). Everything it
// started is ended with it. Skipped tests say why it could not be started.
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QSize>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include "EndProcesses.h"

namespace talonby::apptest {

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

    ~XSession() { endProcesses({&probe_, &manager_, &server_}); }

    bool ready() const { return ready_; }
    const QString& why() const { return why_; }

    // Starts `program` with `arguments`, a program that shows a window and prints its X window's
    // id on a line of its own (window_placement_probe); that id.
    std::optional<QString> showWindow(const QString& program, const QStringList& arguments) {
        probe_.setProcessEnvironment(env_);
        probe_.start(program, arguments);
        QString out;
        while (!out.endsWith('\n')) {
            if (!probe_.waitForReadyRead(30000)) {
                qWarning("the window did not show: %s (exit %d) %s", qPrintable(probe_.errorString()),
                         probe_.exitCode(), probe_.readAllStandardError().constData());
                return std::nullopt;
            }
            out += QString::fromLatin1(probe_.readAllStandardOutput());
        }
        return out.trimmed();
    }

    // Runs `program` with `arguments` on the display to its end, at most `timeout` ms; its exit
    // status (-1 when it could not be run, crashed or was ended), with its output in `output`.
    int runClient(const QString& program, const QStringList& arguments, int timeout, QString* output = nullptr) {
        QProcess client;
        client.setProcessEnvironment(env_);
        client.setProcessChannelMode(QProcess::MergedChannels);
        client.start(program, arguments);
        const bool ended = client.waitForFinished(timeout);
        if (!ended) {
            client.kill();
            client.waitForFinished(10000);
        }
        if (output) *output = QString::fromLocal8Bit(client.readAll());
        return ended && client.exitStatus() == QProcess::NormalExit ? client.exitCode() : -1;
    }

    // Ends the program showWindow started, by a line on its standard input (the placement probe
    // then keeps the window's placement in its settings file).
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

}  // namespace talonby::apptest
