// The window's main thread through a long run: the store and the main view (offscreen unless
// QT_QPA_PLATFORM names another platform) take a real run's events at a set pace, 100
// photographs a second over 200 species by default, the identifications coming from an
// identifier that names the species in turn (half of them confidently). Prints how busy the
// main thread was while the run went (its processor time over the run's time), how far the
// window fell behind the run (photographs the engine had identified that the window did not
// show yet, the most at any moment: the queue between them counted in photographs, with the
// few the engine identifies ahead of filing) and how long after the run's last identification
// the window showed its end. The goal: the main thread busy under 25 % of the
// time, the window a few photographs behind at most and at the end within a frame or two.
//
//   build/bench/bench_window_events [--photos N] [--rate PER_SECOND] [--species N]
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <time.h>

#include "store/AppStore.h"
#include "CyclingIdentifier.h"
#include "views/MainView.h"
#include "Settings/UserDefaults.h"

using namespace talonby;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The processor time the calling thread has used.
double threadProcessorSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Runs the event loop until `done` holds.
template <class Done>
void spinUntil(Done done) {
    while (!done()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

}  // namespace

int main(int argc, char** argv) {
    int photos = 1000;
    double rate = 100;
    int species = 200;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--photos")) photos = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--rate")) rate = std::max(1.0, std::atof(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--species")) species = std::max(1, std::atoi(argv[i + 1]));
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    QTemporaryDir sourceDir, sinkDir;
    const fs::path source(sourceDir.path().toStdString()), sink(sinkDir.path().toStdString());
    QImage image(64, 64, QImage::Format_RGB32);
    for (int i = 0; i < photos; ++i) {
        image.fill(QColor::fromHsv(i % 360, 160, 200));
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%05d.jpg", i + 1);
        if (!image.save(QString::fromStdString((source / name).string()), "JPG", 80)) {
            std::fprintf(stderr, "could not write the photographs into %s\n", source.c_str());
            return 1;
        }
    }

    auto identifier = std::make_shared<apptest::CyclingIdentifier>(apptest::CyclingIdentifier::labels(species), rate);
    InMemoryUserDefaults defaults;
    app::AppStore store(identifier, defaults);
    app::MainView view(&store);
    view.resize(760, 780);
    view.show();
    store.setSource(source);
    spinUntil([&] { return store.scan().has_value() && !store.scanning(); });
    store.setSink(sink);

    // How far the window is behind the run, sampled whenever the main thread wakes or sleeps
    // and whenever the store publishes a progress.
    auto* dispatcher = QAbstractEventDispatcher::instance();
    bool measuring = false;
    std::int64_t mostBehind = 0;
    const auto sampleLag = [&] {
        if (!measuring || !store.progress()) return;
        mostBehind = std::max(mostBehind, identifier->ended() - store.progress()->current);
    };
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, sampleLag);
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, sampleLag);
    QObject::connect(&store, &app::AppStore::progressChanged, sampleLag);
    bool finished = false;
    Clock::time_point end{};
    double endProcessor = 0;
    QObject::connect(&store, &app::AppStore::runFinished, [&] {
        end = Clock::now();
        endProcessor = threadProcessorSeconds();
        measuring = false;
        finished = true;
    });

    const Clock::time_point start = Clock::now();
    const double startProcessor = threadProcessorSeconds();
    measuring = true;
    store.tapPrimaryCTA();
    spinUntil([&] { return finished; });

    const double wall = seconds(end - start);
    const double busy = wall > 0 ? (endProcessor - startProcessor) / wall : 0;
    const bool completed = store.sortResult() && store.sortResult()->stopReason.kind == StopReason::Kind::completed;
    std::printf("run: %d photographs at %.0f a second over %d species, %s in %.2f s\n", photos, rate, species,
                completed ? "completed" : "NOT completed", wall);
    std::printf("main thread busy (its processor time over the run's time): %.1f %% (goal: under 25 %%)\n", busy * 100);
    std::printf("window behind the run: at most %lld photographs (queued, or identified ahead of filing)\n",
                static_cast<long long>(mostBehind));
    std::printf("end shown %.3f s after the last identification\n", seconds(end - identifier->lastEnded()));
    return completed ? 0 : 1;
}
