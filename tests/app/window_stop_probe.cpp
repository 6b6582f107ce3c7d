// One run in the real window with a Stop pressed by a hand at a random moment: the program's
// window (store, engine, main window) on the display it is given (an X server: run it under
// Xvfb), a run over synthetic photographs identified by the cycling identifier at a
// photographer's pace, and real clicks sent through the X server with xdotool: "Sort Photos",
// then, when the window shows a randomly chosen photograph, a press on a random point of Stop
// held for a moment as a hand holds it. The run streams on past that photograph while the press
// comes, but stands still 30 photographs after it until the press has been handled, so that a busy
// machine cannot let it end before the hand arrives. Prints what happened and exits 0 when the run
// stopped before its end, 1 when it went on to the end, 2 when it could not be tried.
//
//   window_stop_probe [--photos 690] [--rate 60] [--species N] [--seed S]
//
// scripts/stop-at-random.sh runs it twenty times under Xvfb.
#include <QApplication>
#include <QPushButton>
#include <QScopeGuard>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>

#include "cards/AppFooter.h"
#include "store/AppStore.h"
#include "AppTestSupport.h"
#include "CyclingIdentifier.h"
#include "XInput.h"
#include "views/MainView.h"
#include "views/MainWindow.h"
#include "platform/UpdaterController.h"

using namespace talonby;
using namespace talonby::app;
using namespace talonby::apptest;
namespace fs = std::filesystem;

namespace {

// A random point inside `button`, 3 px from its edges, on the screen.
QPoint randomPointOn(QPushButton* button, std::mt19937& random) {
    std::uniform_int_distribution<int> x(3, button->width() - 4), y(3, button->height() - 4);
    return button->mapToGlobal(QPoint(x(random), y(random)));
}

}  // namespace

int main(int argc, char** argv) {
    int photos = 690;
    double rate = 60;
    int species = -1;
    unsigned seed = std::random_device{}();
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--photos")) photos = std::max(100, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--rate")) rate = std::max(1.0, std::atof(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--species")) species = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--seed")) seed = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
    }
    QApplication application(argc, argv);
    std::mt19937 random(seed);
    // Few species keep the column about as tall as the window, many make it outgrow it.
    if (species < 0) species = std::uniform_int_distribution<int>(3, 40)(random);
    const int pressAt = std::uniform_int_distribution<int>(5, photos - 60)(random);

    Folder source, sink;
    if (!CyclingIdentifier::writePhotosByWidth(source.path(), photos)) return 2;
    auto identifier = std::make_shared<CyclingIdentifier>(CyclingIdentifier::labels(std::size_t(species)), rate,
                                                          CyclingIdentifier::byWidth);
    identifier->holdFrom(pressAt + 30);
    StoreFixture fixture(identifier);
    const auto letTheRunGo = qScopeGuard([&] { identifier->release(); });  // before the store ends
    AppStore& store = *fixture.store;
    UpdaterController updater;
    MainWindow window(&store, &updater);
    window.resize(760, 820);
    window.show();
    store.setSource(source.path());
    store.setSink(sink.path());
    if (!waitFor([&] { return window.isVisible() && store.foldersReady() && store.locationSurvey() && store.spaceEstimate(); }, 30)) {
        std::printf("could not try: the window did not become ready\n");
        return 2;
    }
    MainView* view = window.findChild<MainView*>();
    auto* stop = view->card(MainView::Slot::progress)->findChild<QPushButton*>(QStringLiteral("stopButton"));

    // "Sort Photos", clicked.
    if (!xdotool(at(randomPointOn(view->footer()->primaryButton(), random)) << QStringLiteral("click")
                                                                         << QStringLiteral("1"))) {
        std::printf("could not try: xdotool failed\n");
        return 2;
    }
    if (!waitFor([&] { return store.progress() && store.progress()->current >= pressAt; }, 120)) {
        std::printf("could not try: the run did not reach photograph %d\n", pressAt);
        return 2;
    }
    // Stop, pressed and held for a moment; what the button saw is told when the run went on.
    QStringList seen;
    const auto note = [&](const char* what) {
        const QRect r(stop->mapToGlobal(QPoint(0, 0)), stop->size());
        seen << QStringLiteral("%1 with Stop at %2,%3 %4x%5").arg(QLatin1String(what)).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    QObject::connect(stop, &QPushButton::pressed, [&] { note("pressed"); });
    QObject::connect(stop, &QPushButton::released, [&] { note("released"); });
    QObject::connect(stop, &QPushButton::clicked, [&] { note("clicked"); });
    // A hand aims at what is drawn: the layouts the last progress asked for run first.
    for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QPoint point = randomPointOn(stop, random);
    note("aimed");
    const long long shown = store.progress()->current;
    const ReleasesSeen releases;
    const bool sent = xdotool(at(point) << QStringLiteral("mousedown") << QStringLiteral("1") << QStringLiteral("sleep")
                                        << QStringLiteral("0.12") << QStringLiteral("mouseup") << QStringLiteral("1"));
    // The run goes on once the press has been handled (or after 30 s): to its end when it missed.
    waitFor([&] { return releases.count() > 0; }, 30);
    identifier->release();
    waitFor([&] { return store.sortResult().has_value(); }, 120);
    if (!store.sortResult()) {
        std::printf("could not try: the run did not end\n");
        return 2;
    }
    const SortResult& result = *store.sortResult();
    const bool stopped = result.stopReason.kind == StopReason::Kind::userCancelled;
    std::printf("%d species, Stop pressed at (%d, %d) as photograph %lld of %d was shown: %s after %lld photographs\n",
                species, point.x(), point.y(), shown, photos, stopped ? "stopped" : "NOT stopped, went on to the end",
                static_cast<long long>(result.processed));
    if (!stopped)
        std::printf("  (seed %u; xdotool %s; %s)\n", seed, sent ? "done" : "failed", qPrintable(seen.join(QStringLiteral("; "))));
    return stopped ? 0 : 1;
}
