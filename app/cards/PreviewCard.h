#pragma once
// Before a run: a small text drawing of the folders that the run will create in the destination.
// Sort mode draws two example species folders (one with a capture-day folder when date subfolders
// are on) and the uncertain folder; find mode draws the first target's folder, named as the run
// will name it, holding a matched photograph. Find mode without targets draws no card at all.
// Drawn again, in place, when the mode, the destination, the options or the targets change.
#include <QList>

#include "kit/TBCard.h"
#include "kit/RunText.h"

namespace talonby::app {

class AppStore;

class PreviewCard : public TBCard {
    Q_OBJECT
public:
    explicit PreviewCard(AppStore* store, QWidget* parent = nullptr);

    // The drawing's lines for the store's current values; empty when nothing is drawn.
    static QList<QList<RunText::Run>> lines(const AppStore& store);
    // Whether the card has anything to draw (find mode needs a target).
    static bool hasContent(const AppStore& store);

private:
    void rebuild();

    AppStore& store_;
    QWidget* column_ = nullptr;
    QList<RunText*> lines_;  // reused from one drawing to the next
};

}  // namespace talonby::app
