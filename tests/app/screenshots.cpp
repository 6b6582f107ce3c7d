// Renders the main window in its states to PNG files, for a person to look at:
//   app_screenshots OUTPUT_FOLDER
// Runs offscreen (or under Xvfb); fails when a state cannot be reached or a file not written.
#include <QApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "AppStore.h"
#include "AppStyle.h"
#include "AppTestSupport.h"
#include "MainWindow.h"
#include "SettingsScreenshots.h"
#include "UpdaterController.h"

using namespace talonby;
using namespace talonby::app;
using namespace talonby::apptest;
namespace fs = std::filesystem;

namespace {

bool shoot(MainWindow& window, const QString& folder, const QString& name) {
    QApplication::processEvents();
    window.repaint();
    const QString file = QDir(folder).filePath(name + QStringLiteral(".png"));
    if (!window.grab().save(file)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s\n", qPrintable(file));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral("0.1.0"));
    applyDarkAppearance(application);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(out);

    StoreFixture fixture;
    UpdaterController updater{QUrl()};
    MainWindow window(fixture.store.get(), &updater, [](QWidget*, FolderCompletion done) { done(std::nullopt); });
    window.resize(760, 900);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return 1;

    bool ok = shoot(window, out, QStringLiteral("01-empty"));
    ok &= shootSettingsScreens(*fixture.store, window, out, QStringLiteral("20-"));
    return ok ? 0 : 1;
}
