#pragma once
// The "Paused" card: a run that stopped before its end left a record in the destination. It says
// how many photographs are left and why the run stopped, shows where it came from and went to,
// its call level and how far it got, warns when the current options differ from the run's, and
// offers "Resume sorting" (while the folder of its photographs is there) and "Discard". Its texts wrap, inside a name too, so the card is never
// wider than the column.
#include "kit/TBCard.h"

#include "store/PausedRunSummary.h"
#include "Run/PausedRun.h"
#include "kit/RunText.h"

class QLabel;
class QPushButton;

namespace talonby::app {

class AppStore;

class PausedRunCard : public TBCard {
    Q_OBJECT
public:
    explicit PausedRunCard(AppStore* store, QWidget* parent = nullptr);

    // The explanation for the record's reason, true to its copy mode: a run that moved its
    // originals to the Trash says only that those not yet sorted are where they were.
    static QString whyItPaused(const PausedRun& run);
    // The file names of the record's photographs: the first few, then how many more there are.
    static QString fromText(const PausedRunSummary& run);
    // The call level the run filed with ("Confirmed", "Most likely", "Probable", "Custom · files at N%").
    static QString callsText(const PausedRun& run);
    // "N sorted · M to review".
    static QString doneText(const PausedRun& run);
    static QString differWarning();
    // Why Resume is not offered while the folder of the run's photographs is not there, by what
    // was found at its path (AppStore::pausedRunSourceGoneError).
    static QString goneText(int error);

    // The button the main view hands the keyboard's focus to.
    QPushButton* resumeButton() const { return resume_; }

private:
    void refresh();

    AppStore* store_;
    RunText* summary_;
    RunText* why_;
    RunText* values_[4];
    QLabel* warning_;
    RunText* refusal_;
    QPushButton* resume_;
    QPushButton* discard_;
};

}  // namespace talonby::app
