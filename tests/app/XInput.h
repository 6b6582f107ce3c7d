#pragma once
// Real input for the probes that drive the program's window through an X server (xdotool), and
// the waits they make meanwhile with the event loop running.
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QPoint>
#include <QProcess>
#include <QStringList>
#include <QTimer>

namespace talonby::apptest {

// Sends `steps` to xdotool and waits for it (the event loop runs meanwhile).
inline bool xdotool(const QStringList& steps) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), steps);
    if (!process.waitForStarted(30000)) return false;
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    if (process.state() != QProcess::NotRunning) loop.exec();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The xdotool steps that move the pointer to `p` on the screen.
inline QStringList at(const QPoint& p) {
    return {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(p.x()), QString::number(p.y())};
}

// Runs the event loop until `done` holds or `seconds` have passed.
template <class Done>
bool waitFor(Done done, int seconds) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    if (!done()) loop.exec();
    return done();
}

// Counts the mouse-button releases that reach the program's widgets, wherever they fall: a click
// sent through the X server has been handled, on its target or beside it, once the count has
// grown.
class ReleasesSeen : public QObject {
public:
    ReleasesSeen() { QCoreApplication::instance()->installEventFilter(this); }
    int count() const { return count_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease && watched->isWidgetType()) ++count_;
        return false;
    }

private:
    int count_ = 0;
};

}  // namespace talonby::apptest
