// One launch of the program's window on the display it is given (an X server with a window
// manager: tst_quit_resume runs it under Xvfb and openbox), driven with real input through the X
// server (xdotool), as a user drives it:
//
//   window_quit_probe --source DIR --destination DIR sort     "Sort Photos" clicked; the
//       identifier holds the run at photograph 20 (the photographs told apart by their widths,
//       CyclingIdentifier::writePhotosByWidth); once 15 are filed, "Pause" clicked, and once the
//       run is paused the identifier lets it go and Ctrl+Q is typed into the window. Ends when the
//       program quits.
//   window_quit_probe --source DIR --destination DIR settings   Ctrl+, typed, then Ctrl+Q typed
//       into the settings sheet. Ends when the program quits.
//   window_quit_probe --source DIR --destination DIR credits    As settings, with "Who made this
//       possible" clicked in the sheet and Ctrl+Q typed into the credits.
//   window_quit_probe --source DIR --destination DIR sort-settings   "Sort Photos" clicked; the
//       identifier holds the run at photograph 20 (the photographs told apart by their widths,
//       CyclingIdentifier::writePhotosByWidth); once 15 are filed, Ctrl+, typed, then Ctrl+Q typed
//       into the settings sheet while the run is going. The identifier lets the run go when Quit is
//       asked, as a classifier ends the identifications it has begun. Ends when the program quits.
//   window_quit_probe --source DIR --destination DIR resume   "Resume sorting" clicked on the
//       paused-run card once it offers it; ends when the run has ended.
//
// The folders are chosen as a user chooses them; the run is identified by the tests' cycling
// identifier at a photographer's pace. Prints what happened and exits 0 when it happened as said
// (the program quit, with status 0, from the window the keys were typed into, the run quit while
// paused or going; the resumed run completed), 1 when it did not, 2 when it could not be tried.
#include <QAbstractButton>
#include <QApplication>
#include <QAction>
#include <QDialog>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "AppTestSupport.h"
#include "CyclingIdentifier.h"
#include "XInput.h"
#include "cards/AppFooter.h"
#include "cards/PausedRunCard.h"
#include "platform/UpdaterController.h"
#include "store/AppStore.h"
#include "views/CreditsView.h"
#include "views/MainView.h"
#include "views/MainWindow.h"
#include "views/RootView.h"

using namespace talonby;
using namespace talonby::app;
using namespace talonby::apptest;
namespace fs = std::filesystem;

namespace {

// A click on the middle of `button`, through the X server, once it is scrolled into view as a
// user scrolls to it; true once the button has taken it. A hand aims at what is drawn: the layouts
// asked for so far run first. Where the window was still being placed by the window manager and
// the click fell beside the button, it is clicked again, as a user does; a click is judged once
// the program has handled it (or after 30 s), so one that a busy machine delivers late is never
// taken for a miss and clicked twice.
bool click(QAbstractButton* button) {
    bool clicked = false;
    const auto connection = QObject::connect(button, &QAbstractButton::clicked, [&] { clicked = true; });
    const ReleasesSeen releases;
    for (int attempt = 0; attempt < 3 && !clicked; ++attempt) {
        for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        for (QWidget* w = button->parentWidget(); w; w = w->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(w)) area->ensureWidgetVisible(button);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const int before = releases.count();
        if (!xdotool(at(button->mapToGlobal(button->rect().center())) << QStringLiteral("click") << QStringLiteral("1")))
            break;
        waitFor([&] { return clicked || releases.count() > before; }, 30);
    }
    QObject::disconnect(connection);
    return clicked;
}

// Ctrl+, typed through the X server; the settings sheet once it is the active window, or nothing
// after 30 s.
QDialog* openSettings(MainWindow& window) {
    if (!xdotool({QStringLiteral("key"), QStringLiteral("ctrl+comma")})) return nullptr;
    QDialog* sheet = nullptr;
    const bool active =
        waitFor([&] { return (sheet = window.rootView()->settingsSheet()) && QApplication::activeWindow() == sheet; }, 30);
    return active ? sheet : nullptr;
}

// Sees the shortcut come to an action, before the action is triggered by it: which window was
// the active one, and does `atShortcut` then.
class ShortcutWatch : public QObject {
public:
    ShortcutWatch(QAction* action, std::function<void()> atShortcut) : atShortcut_(std::move(atShortcut)) {
        action->installEventFilter(this);
    }
    QString from;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Shortcut) {
            if (QWidget* active = QApplication::activeWindow()) from = active->objectName();
            if (atShortcut_) atShortcut_();
        }
        return false;
    }

private:
    std::function<void()> atShortcut_;
};

// Ctrl+Q typed through the X server into the active window `from` (doing `atShortcut` as the
// shortcut comes); the program runs until it quits, at most 60 s. 0 when it quit with status 0,
// Quit asked by the shortcut from `from`, and the main window and the sheet closed; else 1, with
// what happened printed.
int typeQuit(QApplication& application, MainWindow& window, QWidget* from, std::function<void()> atShortcut = {}) {
    const QString expected = from->objectName();  // the sheet is gone once the program has quit
    bool quit = false;
    QObject::connect(&application, &QCoreApplication::aboutToQuit, [&] { quit = true; });
    ShortcutWatch watch(window.quitAction(), std::move(atShortcut));
    QProcess keys;
    QTimer::singleShot(0, [&] { keys.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+q")}); });
    QTimer::singleShot(60000, [] { QCoreApplication::exit(3); });
    const int status = application.exec();
    keys.waitForFinished(10000);  // xdotool may still be ending as the program quits
    if (status == 3 || !quit) {
        std::printf("Ctrl+Q did not quit the program from %s\n", qPrintable(expected));
        return 1;
    }
    const bool sheet = window.rootView()->settingsSheet();
    if (status != 0 || watch.from != expected || window.isVisible() || sheet) {
        std::printf("the program quit with status %d, Quit asked from %s, the window %s, the sheet %s\n", status,
                    watch.from.isEmpty() ? "no window by Ctrl+Q" : qPrintable(watch.from),
                    window.isVisible() ? "shown" : "closed", sheet ? "shown" : "closed");
        return 1;
    }
    std::printf("quit with status 0 from %s\n", qPrintable(watch.from));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    fs::path source, destination;
    std::string phase;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--source") && i + 1 < argc) source = argv[++i];
        else if (!std::strcmp(argv[i], "--destination") && i + 1 < argc) destination = argv[++i];
        else phase = argv[i];
    }
    if (source.empty() || destination.empty() ||
        (phase != "sort" && phase != "settings" && phase != "credits" && phase != "sort-settings" &&
         phase != "resume")) {
        std::fprintf(stderr,
                     "usage: window_quit_probe --source DIR --destination DIR sort|settings|credits|sort-settings|resume\n");
        return 2;
    }

    auto identifier = std::make_shared<CyclingIdentifier>(CyclingIdentifier::labels(4), 30, CyclingIdentifier::byWidth);
    StoreFixture fixture(identifier);
    AppStore& store = *fixture.store;
    UpdaterController updater;
    MainWindow window(&store, &updater);
    window.restorePlacement(fixture.defaults);  // as the program opens it: on the screen, frame and all
    window.show();
    store.setSource(source);
    store.setSink(destination);
    if (!waitFor([&] { return window.isVisible() && store.foldersReady() && !store.pausedRunBusy(); }, 30)) {
        std::printf("could not try: the window did not become ready\n");
        return 2;
    }
    // Real input goes to the window the window manager has made active.
    if (!xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window.winId())})) {
        std::printf("could not try: xdotool failed\n");
        return 2;
    }
    auto* view = window.findChild<MainView*>();
    auto* card = static_cast<PausedRunCard*>(view->card(MainView::Slot::pausedRun));

    if (phase == "resume") {
        if (!waitFor([&] { return card->isVisible() && card->resumeButton()->isEnabled(); }, 30)) {
            std::printf("Resume was not offered\n");
            return 1;
        }
        std::printf("Resume offered for: %s\n", store.pausedRun()->record.summary().c_str());
        QStringList seen;
        QObject::connect(card->resumeButton(), &QPushButton::pressed, [&] { seen << QStringLiteral("pressed"); });
        QObject::connect(card->resumeButton(), &QPushButton::clicked, [&] { seen << QStringLiteral("clicked"); });
        if (!click(card->resumeButton()) || !waitFor([&] { return store.sortResult().has_value(); }, 120)) {
            const QRect r(card->resumeButton()->mapToGlobal(QPoint(0, 0)), card->resumeButton()->size());
            std::printf("the resumed run did not end (Resume at %d,%d %dx%d, %s; runs %llu, job %d, busy %d, gone %d, "
                        "refusal %s)\n",
                        r.x(), r.y(), r.width(), r.height(), qPrintable(seen.join(QLatin1Char(' '))),
                        static_cast<unsigned long long>(store.runNumber()), int(store.jobState()),
                        int(store.pausedRunBusy()), int(store.pausedRunSourceGone()),
                        store.resumeRefusal() ? store.resumeRefusal()->c_str() : "none");
            return 1;
        }
        const SortResult& result = *store.sortResult();
        std::printf("the resumed run ended %s after %lld of %lld photographs\n",
                    result.stopReason == StopReason::completed() ? "completed" : "NOT completed",
                    static_cast<long long>(result.processed), static_cast<long long>(result.total));
        return result.stopReason == StopReason::completed() ? 0 : 1;
    }

    if (phase == "settings" || phase == "credits") {
        QDialog* sheet = openSettings(window);
        if (!sheet) {
            std::printf("could not try: Ctrl+, did not show the settings sheet\n");
            return 2;
        }
        if (phase == "settings") return typeQuit(application, window, sheet);
        auto* button = sheet->findChild<QAbstractButton*>(QStringLiteral("creditsButton"));
        CreditsView* credits = nullptr;
        if (!button || !click(button) ||
            !waitFor([&] { return (credits = sheet->findChild<CreditsView*>()) && QApplication::activeWindow() == credits; },
                     30)) {
            std::printf("could not try: the credits did not show\n");
            return 2;
        }
        return typeQuit(application, window, credits);
    }

    // The run stands still at photograph 20 until it is paused, or until Quit is asked from the
    // sheet, however slowly the machine delivers the clicks and keys.
    identifier->holdFrom(20);
    const auto letTheRunGo = qScopeGuard([&] { identifier->release(); });  // before the store ends
    if (!click(view->footer()->primaryButton()) ||
        !waitFor([&] { return store.progress() && store.progress()->current >= 15; }, 60)) {
        std::printf("could not try: the run did not reach photograph 15\n");
        return 2;
    }
    if (phase == "sort-settings") {
        QDialog* sheet = openSettings(window);
        if (!sheet || store.jobState() != JobState::running) {
            std::printf("could not try: Ctrl+, did not show the settings sheet during the run\n");
            return 2;
        }
        std::printf("the settings sheet shown at photograph %lld of the run\n",
                    static_cast<long long>(store.progress()->current));
        bool going = false;
        const int quit = typeQuit(application, window, sheet, [&] {
            going = store.jobState() == JobState::running;
            identifier->release();
        });
        if (quit != 0) return quit;
        if (!going) {
            std::printf("the run was not going when Quit was asked\n");
            return 1;
        }
        std::printf("the run ended %s\n", store.sortResult() ? "with its result" : "without a result");
        return 0;
    }
    auto* pause = view->card(MainView::Slot::progress)->findChild<QPushButton*>(QStringLiteral("pauseResumeButton"));
    if (!pause || !click(pause) || !waitFor([&] { return store.jobState() == JobState::paused; }, 30)) {
        std::printf("could not try: Pause did not pause the run\n");
        return 2;
    }
    identifier->release();  // the photograph in hand is finished, then the run waits
    std::printf("paused at photograph %lld\n", static_cast<long long>(store.progress()->current));
    // Ctrl+Q typed; the program quits once the run has ended.
    const int quit = typeQuit(application, window, &window);
    if (quit != 0) return quit;
    std::printf("the run ended %s\n", store.sortResult() ? "with its result" : "without a result");
    return 0;
}
