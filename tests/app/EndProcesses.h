#pragma once
// Ending the programs a test started (a display server, a window manager, a probe), in the order
// given: each asked to end, and killed when it has not within ten seconds.
#include <QProcess>

#include <initializer_list>

namespace talonby::apptest {

inline void endProcesses(std::initializer_list<QProcess*> processes) {
    for (QProcess* p : processes) {
        if (p->state() == QProcess::NotRunning) continue;
        p->terminate();
        if (!p->waitForFinished(10000)) {
            p->kill();
            p->waitForFinished(10000);
        }
    }
}

}  // namespace talonby::apptest
