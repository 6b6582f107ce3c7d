// Renders the main window in its states to PNG files, for a person to look at:
//   app_screenshots OUTPUT_FOLDER
// States: the header while the classifier loads and once it is ready, empty, folders chosen,
// find mode with targets, running (also in a window of a small screen's height, its column
// scrolled to its end when the run starts), paused, the paused-run card (also scrolled to its
// end, where the latest identification stays; of a run killed, of one whose card was pulled out
// and of one whose card was swapped for another), finished (its column at the top, and scrolled to
// its end, where the result card stands; and of Trash-mode runs, the folders card counting what
// they left on their cards), and the focus ring on each kind of control. Runs
// offscreen (or under Xvfb) with real folders and the real engine (identifier canned and held, so
// a running and a paused window can be caught); fails when a state cannot be reached or a file
// cannot be written.
#include <QApplication>
#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>

#include "cards/AppHeader.h"
#include "store/AppStore.h"
#include "kit/Kit.h"
#include "AppTestSupport.h"
#include "Files/ListedFolder.h"
#include "views/MainWindow.h"
#include "FocusRingShots.h"
#include "RunCardShots.h"
#include "SettingsScreenshots.h"
#include "ShotWindow.h"

using namespace talonby;
using namespace talonby::app;
using namespace talonby::apptest;
namespace fs = std::filesystem;

namespace {

bool shoot(QWidget& window, const QString& folder, const QString& name) {
    // Every layout the last changes asked for, and the layouts those ask for in turn (a card
    // shown inside a scrolled page lays out its page again), before the picture is taken.
    for (int pass = 0; pass < 4; ++pass) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
    }
    const QString file = QDir(folder).filePath(name + QStringLiteral(".png"));
    if (!window.grab().save(file)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s\n", qPrintable(file));
    return true;
}

// The header of a store whose classifier is still loading, and of one whose classifier is ready:
// both are as high.
bool shootHeaders(AppStore& ready, const QString& folder) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    InMemoryUserDefaults defaults;
    bool ok = true;
    {
        AppStore loading(
            [released] {
                released.wait();
                return mockIdentifier();
            },
            defaults);
        AppHeader header(&loading);
        header.resize(760, header.sizeHint().height());
        ok = shoot(header, folder, QStringLiteral("00-header-loading"));
        release.set_value();
    }
    AppHeader header(&ready);
    header.resize(760, header.sizeHint().height());
    return shoot(header, folder, QStringLiteral("00-header-ready")) && ok;
}
bool waitFor(const std::function<bool()>& condition, const char* what) {
    if (QTest::qWaitFor(condition, 30000)) return true;
    std::fprintf(stderr, "the window did not reach: %s\n", what);

    return false;
}

// A window of a small screen's height, its column scrolled to its end (what the run will do),
// when Sort starts a run: the progress card comes into view.
bool shootSmallScreenRun(const fs::path& source, const fs::path& sink, const QString& out) {
    fs::create_directories(sink);
    auto gated = std::make_shared<GatedIdentifier>();
    ShotWindow shown(gated, 560);
    AppStore& store = shown.store;
    MainWindow& window = shown.window;
    if (!QTest::qWaitForWindowExposed(&window)) return false;
    store.setSource(source);
    store.setSink(sink);
    if (!waitFor([&] { return store.foldersReady() && store.spaceEstimate(); }, "small screen's folders")) return false;
    QScrollBar* column = window.findChild<QScrollArea*>(QStringLiteral("cardScroll"))->verticalScrollBar();
    for (int pass = 0; pass < 4; ++pass) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
    }
    column->setValue(column->maximum());
    bool ok = shoot(window, out, QStringLiteral("04-running-small-screen-before"));
    QSignalSpy finished(&store, &AppStore::runFinished);
    store.tapPrimaryCTA();
    ok = ok && waitFor([&] { return store.jobState() == JobState::running && gated->started() > 0; }, "small screen's run") &&
         shoot(window, out, QStringLiteral("04-running-small-screen"));
    gated->allowAll();
    return waitFor([&] { return !finished.isEmpty(); }, "small screen's run finished") && ok;
}

// Trash-mode runs to their end in a window of their own (the Trash in `root`): of a card whose
// photograph too small to identify stays on it, and of a card the run empties; the folders card
// counts what is left.
bool shootTrashRunEnds(const fs::path& root, const QString& out) {
    const fs::path dataHome = root / "Data home";
    fs::create_directories(dataHome);
    const QByteArray dataHomeBefore = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dataHome.string()));
    ShotWindow shown;
    AppStore& store = shown.store;
    bool ok = QTest::qWaitForWindowExposed(&shown.window);
    SortOptions options = store.options();
    options.mode = CopyMode::del;
    store.setOptions(options);
    store.setSink(root / "Trash run birds");
    QSignalSpy finished(&store, &AppStore::runFinished);
    struct Card {
        const char* shot;
        const char* folder;
        int small;
    };
    for (const auto& [name, folder, small] :
         {Card{"07-finished-trash-one-left", "Card with a small one", 1}, Card{"07-finished-trash-emptied", "Card", 0}}) {
        const fs::path card = root / "Trash runs" / folder;
        fs::create_directories(card);
        for (int i = 0; i < 3 + small; ++i) writeJpeg(card / ("IMG_" + std::to_string(100 + i) + ".jpg"), i < 3 ? 320 : 100);
        store.setSource(card);
        const qsizetype runs = finished.size();
        ok = ok && waitFor([&] { return store.foldersReady(); }, name);
        store.tapPrimaryCTA();
        ok = ok && waitFor([&] { return finished.size() > runs && !store.scanning(); }, name) &&
             shoot(shown.window, out, QString::fromLatin1(name));
    }
    qputenv("XDG_DATA_HOME", dataHomeBefore);
    return ok;
}

PausedRun record(const fs::path& destination, const fs::path& source) {
    PausedRun run;
    run.pausedAt = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    run.destination = destination.string();
    run.mode = "sort";
    run.gate = 0.6;
    run.callLevel = "confirmed";
    run.burstInheritance = "off";
    run.copyMode = "keep";
    for (int i = 0; i < 240; ++i) run.sourcePaths.push_back((source / ("IMG_" + std::to_string(4000 + i) + ".JPG")).string());
    run.totalPhotos = 240;
    run.stoppedAtIndex = 118;
    run.sortedSoFar = 97;
    run.uncertainSoFar = 21;
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral("0.1.0"));
    applyDarkAppearance(application);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(out);

    Folder root;
    const fs::path source = root / "Trip to the coast";
    const fs::path sink = root / "Sorted birds";
    const fs::path pausedSink = root / "Card" / "Birds";
    fs::create_directories(sink);
    const fs::path crashedSink = root / "Card" / "Kept birds";
    fs::create_directories(pausedSink);
    fs::create_directories(crashedSink);
    for (int i = 0; i < 8; ++i) writeJpeg(source / ("IMG_" + std::to_string(4000 + i) + ".jpg"), 320, 240);
    // The paused runs' photographs, on a card that is plugged in (but for the run that lost it).
    const fs::path card = root / "Card" / "DCIM";
    fs::create_directories(card);
    for (int i = 0; i < 240; ++i) std::ofstream(card / ("IMG_" + std::to_string(4000 + i) + ".JPG")) << i;
    if (!record(pausedSink, card).write(pausedSink)) return 1;
    PausedRun crashed = record(crashedSink, card);
    crashed.reason = PausedRun::Reason::userCancelled;
    crashed.interrupted = true;
    if (!crashed.write(crashedSink)) return 1;
    // A run stopped because the folder of its photographs went away.
    const fs::path leftSink = root / "Card" / "Birds left";
    fs::create_directories(leftSink);
    PausedRun left = record(leftSink, root / "Pulled card" / "DCIM");
    left.reason = PausedRun::Reason::userCancelled;
    left.sourceMissing = true;
    if (!left.write(leftSink)) return 1;
    // A run whose card was put back as another card of photographs under the same names.
    const fs::path swappedSink = root / "Card" / "Birds swapped";
    const fs::path swapped = root / "Swapped card" / "DCIM";
    fs::create_directories(swappedSink);
    fs::create_directories(swapped);
    PausedRun other = record(swappedSink, swapped);
    other.reason = PausedRun::Reason::userCancelled;
    PathList swappedPhotos;
    for (const std::string& path : other.sourcePaths) {
        std::ofstream(path) << "listed " << path;
        swappedPhotos.push_back(path);
    }
    other.sourceSamples = ListedFolder::sample(swappedPhotos, 0);
    for (const std::string& path : other.sourcePaths) std::ofstream(path) << "another " << path;
    if (!other.write(swappedSink)) return 1;

    auto gated = std::make_shared<GatedIdentifier>();
    ShotWindow shown(gated);
    AppStore& store = shown.store;
    MainWindow& window = shown.window;
    if (!QTest::qWaitForWindowExposed(&window)) return 1;

    bool ok = shootHeaders(store, out);
    ok = shoot(window, out, QStringLiteral("01-empty")) && ok;

    store.setSource(source);
    store.setSink(sink);
    ok = ok && waitFor([&] { return store.scan() && store.locationSurvey() && store.spaceEstimate(); }, "scanned source") &&
         shoot(window, out, QStringLiteral("02-folders-chosen"));

    store.setAppMode(AppMode::find);
    store.addSpecies({"House Sparrow", "Passer domesticus"});
    store.addSpecies({"Snowy Owlet", ""});
    ok = ok && shoot(window, out, QStringLiteral("03-find-mode-targets"));
    store.setSelectedSpeciesList({});
    store.setAppMode(AppMode::sort);

    QSignalSpy finished(&store, &AppStore::runFinished);
    store.tapPrimaryCTA();
    // Identification is held, so the run stands at its first photograph, once the window has its name.
    ok = ok &&
         waitFor([&] {
             return store.jobState() == JobState::running && gated->started() > 0 && store.progress() &&
                    !store.progress()->fileName.empty();
         }, "running") &&
         shoot(window, out, QStringLiteral("04-running"));
    store.pause();
    ok = ok && shoot(window, out, QStringLiteral("05-paused"));
    store.resume();
    gated->allowAll();
    ok = ok && waitFor([&] { return !finished.isEmpty() && !store.scanning(); }, "finished") &&
         shoot(window, out, QStringLiteral("07-finished"));
    QScrollBar* column = window.findChild<QScrollArea*>(QStringLiteral("cardScroll"))->verticalScrollBar();
    column->setValue(column->maximum());
    ok = ok && shoot(window, out, QStringLiteral("07-finished-result"));
    column->setValue(0);

    store.setSink(pausedSink);
    ok = ok && waitFor([&] { return store.pausedRun().has_value(); }, "paused-run card") &&
         shoot(window, out, QStringLiteral("06-paused-run-card"));
    column->setValue(column->maximum());
    ok = ok && shoot(window, out, QStringLiteral("06-paused-run-card-end"));
    column->setValue(0);
    store.setSink(crashedSink);
    ok = ok && waitFor([&] { return store.pausedRun() && store.pausedRun()->record.interrupted; }, "interrupted-run card") &&
         shoot(window, out, QStringLiteral("06-paused-run-card-interrupted"));
    store.setSink(leftSink);
    ok = ok &&
         waitFor([&] { return store.pausedRun() && store.pausedRun()->record.sourceMissing && store.pausedRunSourceGone(); },
                 "source-gone card") &&
         shoot(window, out, QStringLiteral("06-paused-run-card-source-gone"));
    store.setSink(swappedSink);
    ok = ok &&
         waitFor([&] { return store.pausedRun() && store.pausedRunSourceGone(); }, "stand-in card") &&
         shoot(window, out, QStringLiteral("06-paused-run-card-stand-in"));

    // The source folder moved away after it was chosen: noticed when a destination is chosen.
    const fs::path aside = root / "Moved away";
    fs::rename(source, aside);
    store.setSink(sink);
    ok = ok && waitFor([&] { return store.sourceGone(); }, "source gone") &&
         shoot(window, out, QStringLiteral("02-source-gone"));
    fs::rename(aside, source);
    store.checkSource();
    ok = ok && waitFor([&] { return !store.sourceGone(); }, "source back");

    ok &= shootSmallScreenRun(source, root / "Small screen", out);
    ok &= shootTrashRunEnds(root.path(), out);
    ok &= shootSettingsScreens(store, window, out, QStringLiteral("20-"));
    ok &= shootRunCards(out);
    ok &= shootFocusRings(source, pausedSink, out);
    return ok ? 0 : 1;
}
