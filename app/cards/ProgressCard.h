#pragma once
// The card of a running sort or search: how far it has got, the file in hand, the photographs
// filed per species folder and into the uncertain folder, and the pause-or-resume and stop
// buttons. Drawn from the store's progress, job state and mode whenever one of them changes, in
// place: its widgets stay and only their texts change; each species folder keeps its own row,
// which is moved when its count overtakes another's, made when the folder first appears and
// removed only when the folder is no longer listed.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Models/DomainTypes.h"
#include "kit/TBCard.h"

class QPushButton;

namespace talonby::app {

class AppStore;
class ProgressBar;
class RunText;

class ProgressCard : public TBCard {
    Q_OBJECT
public:
    explicit ProgressCard(AppStore* store, QWidget* parent = nullptr);

    // The species rows in the order shown: highest count first, equal counts in the order given.
    static std::vector<std::pair<std::string, std::int64_t>> speciesRows(
        const std::map<std::string, std::int64_t>& perSpecies);

    // Draws the card for these values (what rebuild() does with the store's).
    void draw(const ProgressUpdate& p, bool paused, AppMode mode);

    // The run's controls: the pause-or-resume button, and the row that holds it and Stop.
    QPushButton* pauseButton() const { return pauseButton_; }
    QWidget* controlRow() const;

private:
    void rebuild();
    void pressPauseOrResume();
    // Shows the rows of `p`: the species folders' in speciesRows() order, then the uncertain one.
    void showRows(const ProgressUpdate& p);

    AppStore& store_;
    QPushButton* pauseButton_ = nullptr;
    ProgressBar* bar_ = nullptr;
    QWidget* countsRow_ = nullptr;
    RunText* counts_ = nullptr;
    RunText* percent_ = nullptr;
    RunText* fileName_ = nullptr;
    QWidget* divider_ = nullptr;
    QWidget* rowsBox_ = nullptr;                  // the rows, in the order shown
    std::map<std::string, RunText*> speciesRows_;  // by species folder name
    RunText* uncertainRow_ = nullptr;             // always the last row; hidden when there is none
};

}  // namespace talonby::app
