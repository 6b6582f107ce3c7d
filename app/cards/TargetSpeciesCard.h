#pragma once
// The card in which the user assembles the target species of a search: the species chosen so
// far, each marked as known to the classifier or not, a warning sentence naming the unknown ones,
// a remove button per entry, and the species search field that adds them.
#include <QString>

#include "Models/DomainTypes.h"
#include "kit/TBCard.h"

class QVBoxLayout;

namespace talonby::app {

class AppStore;
class SpeciesSearchField;

class TargetSpeciesCard : public TBCard {
    Q_OBJECT
public:
    explicit TargetSpeciesCard(AppStore* store, QWidget* parent = nullptr);

    // The warning sentence about the unrecognised targets (empty when there are none).
    static QString unrecognisedMessage(const std::vector<BirdSpecies>& unrecognised, std::int64_t speciesCount);
    SpeciesSearchField* searchField() const { return searchField_; }

private:
    void rebuildList();
    QWidget* chosenRow(const BirdSpecies& species, bool recognised);
    void remove(const std::string& id);

    AppStore& store_;
    QWidget* list_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    SpeciesSearchField* searchField_ = nullptr;
};

}  // namespace talonby::app
