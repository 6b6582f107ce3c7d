#pragma once
// The card of the photograph identified last: the species with its confidence and a badge that
// rates it against the current call threshold, or the notice that came with it (low confidence
// advice or a failure) in the warning colour. Drawn again, in place, whenever the identification,
// the notice or the options (the call threshold) change.
#include "Identification/IdentifiedSpecies.h"
#include "kit/TBCard.h"

namespace talonby::app {

class AppStore;
class ConfidenceBadge;
class RunText;

class PredictionStatusCard : public TBCard {
    Q_OBJECT
public:
    explicit PredictionStatusCard(AppStore* store, QWidget* parent = nullptr);

    // A prediction is shown by name when its top confidence is finite and at least 0.4.
    static bool isConfident(const std::optional<IdentifiedSpecies>& prediction);

    // Draws the card for these values (what rebuild() does with the store's).
    void draw(const std::optional<IdentifiedSpecies>& prediction, const std::optional<std::string>& notice, double gate);

private:
    void rebuild();

    AppStore& store_;
    ConfidenceBadge* badge_ = nullptr;
    QWidget* lines_ = nullptr;  // the name and the confidence
    RunText* name_ = nullptr;
    RunText* confidence_ = nullptr;
    RunText* notice_ = nullptr;
};

}  // namespace talonby::app
