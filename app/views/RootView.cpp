/*
 * Holds the main view as the window's whole content and opens or closes the settings sheet to
 * follow the store's showingSettings. The sheet is a window-modal dialog that deletes itself on
 * close. Its finished signal clears sheet_ and turns the flag off, so a sheet closed by the user
 * and one closed by the store end in the same state.
 */
#include "views/RootView.h"

#include <QDialog>
#include <QPainter>
#include <QVBoxLayout>

#include "store/AppStore.h"
#include "views/MainView.h"
#include "kit/Kit.h"

#include "platform/WindowFit.h"
#include "views/SettingsView.h"

namespace talonby::app {

namespace {

// The settings sheet's window, which keeps itself on its screen.
class SheetWindow : public QDialog {
public:
    explicit SheetWindow(QWidget* parent) : QDialog(parent), fit_(new WindowFit(this, SettingsView::windowMinimum)) {}

    void setVisible(bool visible) override {
        // The fit is told only after the dialog is shown, each time it is shown.
        QDialog::setVisible(visible);
        if (visible) fit_->shown();
    }

private:
    WindowFit* fit_;
};

}  // namespace

RootView::RootView(AppStore* store, FolderChooser chooser, QWidget* parent) : QWidget(parent), store_(store) {
    setObjectName(QStringLiteral("RootView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    mainView_ = new MainView(store_, std::move(chooser), this);
    layout->addWidget(mainView_);
    connect(store_, &AppStore::showingSettingsChanged, this, &RootView::followShowingSettings);
    // A store already showing settings at construction opens the sheet at once.
    followShowingSettings();
}

void RootView::followShowingSettings() {
    if (store_->showingSettings()) {
        // A repeated true opens no second sheet.
        if (sheet_) return;
        sheet_ = new SheetWindow(window());
        sheet_->setObjectName(QStringLiteral("settingsSheet"));
        sheet_->setAttribute(Qt::WA_DeleteOnClose);
        sheet_->setWindowModality(Qt::WindowModal);
        sheet_->setWindowTitle(QStringLiteral("Settings"));
        auto* layout = new QVBoxLayout(sheet_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new SettingsView(store_, sheet_));
        connect(sheet_, &QDialog::finished, this, [this] {
            sheet_ = nullptr;
            // Checked so that a close the store asked for does not set the flag again.
            if (store_->showingSettings()) store_->setShowingSettings(false);
        });
        sheet_->open();
    } else if (sheet_) {
        // sheet_ is cleared before close(), so the finished handler finds showingSettings already
        // false and leaves the store alone.
        QDialog* sheet = sheet_;
        sheet_ = nullptr;
        sheet->close();
    }
}

void RootView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), qcolor(palette::tbBackground));
}

}  // namespace talonby::app
