#pragma once
// The main window's layout: the header at the top, the scrolling column of cards in the middle
// and the footer at the bottom. Which cards stand in the column follows the store:
//
//   1 ModeToggle            always
//   2 FoldersCard           always
//   3 TargetSpeciesCard     find mode, idle
//   4 PausedRunCard         idle, a paused-run record loaded
//   5 OptionsCard           idle
//   6 ProgressCard          running or paused, progress set
//   7 PredictionStatusCard  a latest identification or notice set
//   8 SortResultCard        a sort result set
//   8 FindResultCard        no sort result, a find result set
//   9 PreviewCard           idle, neither result set
//
// Every card is a QWidget made as `Card(AppStore* store, QWidget* parent)` that draws itself
// from the store; the main view only shows and hides it. A card whose header is not in
// app/cards/ yet is left out of the column.
//
// When a run starts, the column scrolls to show its progress card (whole where the column is high
// enough, else its top, with Pause and Stop) and keeps it in view as the column is laid out
// again, until the user scrolls or moves the focus into the column;
// a control the keyboard reaches in the column is scrolled into view.
//
// The main view also serves the store's folder-chooser requests (pickingSource, pickingSink):
// it resets the request, opens a chooser and hands the folder to setSource or setSink. When the
// window is activated (the user may come back from unplugging a card) it has the store look
// whether the source folder is still there.
#include <QWidget>

#include <array>

#include "platform/FolderChooser.h"

class QScrollArea;
class QVBoxLayout;

namespace talonby::app {

class AppStore;
class AppHeader;
class AppFooter;

class MainView : public QWidget {
    Q_OBJECT
public:
    enum class Slot {
        modeToggle,
        folders,
        targetSpecies,
        pausedRun,
        options,
        progress,
        predictionStatus,
        sortResult,
        findResult,
        preview,
    };
    static constexpr int slotCount = 10;

    MainView(AppStore* store, FolderChooser chooser = pickFolder, QWidget* parent = nullptr);

    // Whether the slot's card belongs in the column for the store's state now.
    static bool shows(Slot slot, const AppStore& store);
    // The card of a slot.
    QWidget* card(Slot slot) const { return cards_[static_cast<int>(slot)]; }

    AppHeader* header() const { return header_; }
    AppFooter* footer() const { return footer_; }
    QScrollArea* scrollArea() const { return scroll_; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void revealProgress();
    void servePickingSource();
    void servePickingSink();

    AppStore* store_;
    FolderChooser chooser_;
    AppHeader* header_;
    AppFooter* footer_;
    QScrollArea* scroll_;
    QVBoxLayout* column_;
    std::array<QWidget*, slotCount> cards_{};
    bool revealingProgress_ = false;  // a run has started; its card is kept in view
};

}  // namespace talonby::app
