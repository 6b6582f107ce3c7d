#pragma once
// The main window of a store of its own, shown at the screenshots' width, with a folder chooser
// that chooses nothing: what a screenshot drives through its store.
#include <QUrl>

#include <memory>

#include "AppTestSupport.h"
#include "platform/UpdaterController.h"
#include "views/MainWindow.h"

namespace talonby::apptest {

struct ShotWindow {
    explicit ShotWindow(std::shared_ptr<BirdIdentifying> identifier = mockIdentifier(), int height = 980)
        : fixture(std::move(identifier)),
          window(fixture.store.get(), &updater, [](QWidget*, app::FolderCompletion done) { done(std::nullopt); }) {
        window.resize(760, height);
        window.show();
    }
    StoreFixture fixture;
    app::AppStore& store = *fixture.store;
    app::UpdaterController updater{QUrl()};
    app::MainWindow window;
};

}  // namespace talonby::apptest
