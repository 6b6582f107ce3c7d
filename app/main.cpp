// The program: one store and one update controller for the life of the process, and the window.
#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdlib>
#include <memory>

#include "store/AppStore.h"
#include "kit/Kit.h"
#include "Identification/BirdIdentifierProvider.h"
#include "Identification/SeasonTable.h"
#include "views/MainWindow.h"
#include "store/QSettingsUserDefaults.h"
#include "platform/TeardownBound.h"
#include "platform/UpdaterController.h"

namespace {

// An installed copy keeps its resources in ../share/talonby beside its bin/ folder; it uses
// them wherever it was installed, unless TALONBY_RESOURCES names another bundle.
void findInstalledResources() {
    if (const char* env = std::getenv("TALONBY_RESOURCES"); env && *env) return;
    const QString installed = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../share/talonby"));
    if (QFileInfo(installed).isDir()) {
        qputenv("TALONBY_RESOURCES", QDir::cleanPath(installed).toLocal8Bit());
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Talonby"));
    QApplication::setOrganizationName(QStringLiteral("Talonby"));
    QApplication::setApplicationVersion(QStringLiteral(TALONBY_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("talonby"));
    application.setWindowIcon(QIcon(QStringLiteral(":/talonby.svg")));
    findInstalledResources();
    talonby::app::applyDarkAppearance(application);

    // The identifier is built off the main thread while the window shows; a classifier that
    // cannot be loaded gives one that fails every identification with the reason.
    auto loadIdentifier = [] {
        auto prior = talonby::SeasonTable::bundledCombinedPrior(std::nullopt);
        return talonby::BirdIdentifierProvider::make(talonby::ConfidencePolicy::defaultPolicy(), std::move(prior));
    };

    int status = 0;
    {
        talonby::app::QSettingsUserDefaults defaults;
        talonby::app::AppStore store(talonby::app::AppStore::IdentifierLoader(loadIdentifier), defaults);
        talonby::app::UpdaterController updater;
        talonby::app::MainWindow window(&store, &updater);
        window.restorePlacement(defaults);
        window.show();
        status = application.exec();
        window.savePlacement(defaults);
    }  // the store keeps a run still going for its resume, and the settings are written
    talonby::app::boundTeardown(status);
    return status;
}
