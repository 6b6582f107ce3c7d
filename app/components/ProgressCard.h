#pragma once
// The card of a running sort or search: how far it has got, the file in hand, the photographs
// filed per species folder and into the uncertain folder, and the pause-or-resume and stop
// buttons. Drawn from the store's progress, job state and mode whenever one of them changes.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Models/DomainTypes.h"
#include "TBCard.h"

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

private:
    void rebuild();
    void pressPauseOrResume();

    AppStore& store_;
    QPushButton* pauseButton_ = nullptr;
    ProgressBar* bar_ = nullptr;
    RunText* counts_ = nullptr;
    RunText* percent_ = nullptr;
    QWidget* tail_ = nullptr;  // the file name and the species section
};

}  // namespace talonby::app
