// The program's window placed on the display it is given (an X server or a Wayland compositor),
// as the program places it:
//
//   window_placement_probe SETTINGS_FILE [X Y WIDTH HEIGHT]
//
// Puts the window where the settings file keeps it (or where it opens the first time), shows it
// and prints its window id (on X11, the X window's) on a line of its own once the window is on
// screen. With a geometry, it then puts the window there, as a user moving and resizing it would.
// A line on its standard input, or the input's end, keeps the window's placement in the settings
// file, as the program does when it ends, and ends the probe. tst_window_manager runs it under
// Xvfb and a window manager and reads the window's frame from the X server; tst_wayland_window
// runs it under weston and reads the geometry it asks for from its Wayland protocol log.
#include <QApplication>
#include <QSocketNotifier>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "AppTestSupport.h"
#include "views/MainWindow.h"
#include "store/QSettingsUserDefaults.h"
#include "platform/UpdaterController.h"

using namespace talonby;
using namespace talonby::app;
using namespace talonby::apptest;

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 2 && argc != 6) {
        std::fprintf(stderr, "usage: window_placement_probe SETTINGS_FILE [X Y WIDTH HEIGHT]\n");
        return 2;
    }
    QSettingsUserDefaults defaults(QString::fromLocal8Bit(argv[1]));
    StoreFixture fixture;
    UpdaterController updater{QUrl()};
    MainWindow window(fixture.store.get(), &updater);
    window.restorePlacement(defaults);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window, 20000)) {
        std::fprintf(stderr, "the window was not shown\n");
        return 2;
    }
    if (argc == 6) {
        window.setGeometry(QRect(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5])));
    }
    std::printf("%llu\n", static_cast<unsigned long long>(window.winId()));
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &application, [&] {
        input.setEnabled(false);
        window.savePlacement(defaults);
        QApplication::quit();
    });
    return application.exec();
}
