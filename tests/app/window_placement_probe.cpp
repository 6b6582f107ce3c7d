// The program's windows placed on the display they are given (an X server or a Wayland
// compositor), as the program places them:
//
//   window_placement_probe [--open WINDOW]... SETTINGS_FILE [X Y WIDTH HEIGHT]
//
// Puts the main window where the settings file keeps it (or where it opens the first time), shows
// it and prints its window id (on X11, the X window's) on a line of its own once the window is on
// screen. With a geometry, it first puts the window there, as a user moving and resizing it would.
// Each --open then opens one more of the program's windows over it, in order: "settings" (the
// settings sheet), "credits" (the credits, opened from the sheet's button, the sheet opened first
// when it is not) or "chooser" (the folder chooser); the line then holds the id of the last one
// opened. A line on its standard input, or the input's end, keeps the main window's placement in
// the settings file, as the program does when it ends, and ends the probe. tst_window_manager
// runs it under Xvfb and a window manager and reads the window's frame from the X server;
// tst_wayland_window runs it under weston and reads the geometry it asks for from its Wayland
// protocol log.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QSocketNotifier>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "AppTestSupport.h"
#include "views/CreditsView.h"
#include "views/MainWindow.h"
#include "views/RootView.h"
#include "views/SettingsView.h"
#include "store/QSettingsUserDefaults.h"
#include "platform/FolderChooser.h"
#include "platform/TeardownBound.h"
#include "platform/UpdaterController.h"

using namespace talonby;
using namespace talonby::app;
using namespace talonby::apptest;

namespace {

constexpr int shownWithin = 20000;

// Opens `which` over `window`; the window opened, or null when it could not be.
QWidget* open(MainWindow& window, AppStore& store, const char* which) {
    auto sheet = [&]() -> QDialog* {
        store.setShowingSettings(true);
        return window.rootView()->settingsSheet();
    };
    if (std::strcmp(which, "settings") == 0) return sheet();
    if (std::strcmp(which, "credits") == 0) {
        QDialog* shown = sheet();
        auto* button = shown ? shown->findChild<QAbstractButton*>(QStringLiteral("creditsButton")) : nullptr;
        if (!button) return nullptr;
        button->click();
        return shown->findChild<SettingsView*>()->creditsView();
    }
    if (std::strcmp(which, "chooser") == 0) {
        pickFolder(&window, [](std::optional<std::filesystem::path>) {});
        return window.findChild<QFileDialog*>(QStringLiteral("folderChooser"));
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QList<const char*> toOpen;
    int first = 1;
    while (first + 1 < argc && std::strcmp(argv[first], "--open") == 0) {
        toOpen.push_back(argv[first + 1]);
        first += 2;
    }
    const int rest = argc - first;
    if (rest != 1 && rest != 5) {
        std::fprintf(stderr, "usage: window_placement_probe [--open settings|credits|chooser]... SETTINGS_FILE "
                             "[X Y WIDTH HEIGHT]\n");
        return 2;
    }
    QSettingsUserDefaults defaults(QString::fromLocal8Bit(argv[first]));
    StoreFixture fixture;
    UpdaterController updater{QUrl()};
    MainWindow window(fixture.store.get(), &updater);
    window.restorePlacement(defaults);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window, shownWithin)) {
        std::fprintf(stderr, "the window was not shown\n");
        return 2;
    }
    if (rest == 5) {
        window.setGeometry(QRect(std::atoi(argv[first + 1]), std::atoi(argv[first + 2]), std::atoi(argv[first + 3]),
                                 std::atoi(argv[first + 4])));
    }
    QWidget* last = &window;
    for (const char* which : toOpen) {
        last = open(window, *fixture.store, which);
        if (!last || !QTest::qWaitForWindowExposed(last, shownWithin)) {
            std::fprintf(stderr, "the %s window was not shown\n", which);
            return 2;
        }
    }
    std::printf("%llu\n", static_cast<unsigned long long>(last->winId()));
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &application, [&] {
        input.setEnabled(false);
        window.savePlacement(defaults);
        QApplication::quit();
    });
    const int status = application.exec();
    boundTeardown(status);  // as the program ends
    return status;
}
