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
// The focus follows the run. A run started from the footer's button, or from a card that
// stands in the column only while no run goes (the paused run's "Resume sorting"), hands the
// focus straight to its Pause, where it stays through pause and resume. When the run ends, the
// focus on its controls goes to the result card's button, or to the footer's button where there
// is none, and is shown. When a run ends with the pointer on the row of its controls, the first
// press there, before the pointer has left the place where the row stood, is taken by nothing:
// it was aimed at Pause or Stop, not at the card that has taken their place.
//
// The main view also serves the store's folder-chooser requests (pickingSource, pickingSink):
// it resets the request, opens a chooser and hands the folder to setSource or setSink. When the
// window is activated (the user may come back from unplugging a card) it has the store look
// whether the source folder is still there.
#include <QWidget>

#include <QPointer>
#include <QRect>

#include <array>
#include <optional>

#include "platform/FolderChooser.h"

class QScrollArea;
class QVBoxLayout;
class QWindow;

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
    bool focusNextPrevChild(bool next) override;

private:
    void refresh();
    void revealProgress();
    // The control that takes the focus from the controls of a run that has ended, or null.
    QWidget* focusAfterRun() const;
    // Whether `widget` lies in a card that stands in the column only while no run goes.
    bool inIdleCard(const QWidget* widget) const;
    // Notes where the run's row of controls is seen (drawn, or moved by a scroll).
    void noteRunControlsDrawn();
    // Holds back the next press on the run's row of controls, which are going, when the pointer
    // is on it where it was last seen.
    void holdBackPressOnRunControls();
    void watchPointer();
    bool pointerEvent(QEvent* event);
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
    bool focusToPause_ = false;       // a run has taken the focus's control; Pause takes it once shown
    QPointer<QWindow> pointerWindow_;  // the window whose pointer is watched
    std::optional<QPoint> pointer_;    // where the pointer is in the window, while over it
    std::optional<QRect> runControlsDrawnAt_;  // where the run's controls were last seen in the window
    std::optional<QRect> heldBackAt_;  // where the ended run's controls stood, while a press there is held back
    bool pressHeldBack_ = false;       // a press was held back: its release is too
};

}  // namespace talonby::app
