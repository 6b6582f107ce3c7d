// The settings sheet's "Bursts" section: how far the frames of a burst may lend their
// identification to a neighbour. The choice is the store's burst inheritance.
#include <QLabel>
#include <QVBoxLayout>

#include "kit/ButtonKeys.h"
#include "store/AppStore.h"
#include "views/SettingsView.h"
#include "views/SheetParts.h"

namespace talonby::app {

using namespace talonby::app::palette;

namespace {

// The longer text under the three rows for the chosen mode; a value outside the three cases gives
// an empty text.
QString explanation(BurstInheritance value) {
    switch (value) {
        case BurstInheritance::off:
            return QStringLiteral(
                "Photographers shoot bursts, and the frames either side of an uncertain one often show the same bird. "
                "Switching this on lets that evidence be used.");
        case BurstInheritance::confirmedOnly:
            return QStringLiteral(
                "When a frame already picked the same species as its neighbours but fell just under the confidence "
                "gate, it is filed with them. Nothing is re-identified \u2014 the burst only supplies the missing "
                "confidence. Measured against known-correct labels: 97% right on a single-bird burst, and still 92% "
                "right where a burst contains two birds of the same genus.");
        case BurstInheritance::confirmedAndCorrected:
            return QStringLiteral(
                "Also changes a frame's identification to match its neighbours. Now measured against known-correct "
                "labels: when a burst contains two birds of the SAME GENUS \u2014 which is what happens when a second "
                "bird lands \u2014 this gets 47% of those changes wrong. Roughly half of what it alters becomes the "
                "wrong species, on photographs that look correctly filed. Useful when you know a session was one "
                "bird; not for a mixed shoot.");
    }
    return {};
}

}  // namespace

QWidget* SettingsView::burstPicker() {
    auto* box = new QWidget(this);
    box->setObjectName("burstPicker");
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(metrics::rowSpacing);
    // Each burstRow call appends to burstRows_, so the loop below gathers the rows in this
    // top-to-bottom order.
    stack->addWidget(burstRow(BurstInheritance::off, "Off", "\u2014 file every photo on its own"));
    stack->addWidget(burstRow(BurstInheritance::confirmedOnly, "Confirm near-misses", "\u2014 measured 92% right"));
    stack->addWidget(
        burstRow(BurstInheritance::confirmedAndCorrected, "Also correct identifications", "\u2014 measured 53% right"));
    QList<QAbstractButton*> rows;
    for (const auto& [value, row] : burstRows_) rows << row;
    // The three rows are passed to keyAsOneChoice together as one group.
    keyAsOneChoice(rows);
    // Empty until refreshBurstPicker fills it from the store's current value.
    burstExplanation_ = makeLabel(QString(), 11, QFont::Normal, qcolor(tbSubtext), true, box);
    burstExplanation_->setObjectName("burstExplanation");
    burstExplanation_->setContentsMargins(0, metrics::lineSpacing, 0, 0);
    stack->addWidget(burstExplanation_);
    return box;
}

sheet::RadioRow* SettingsView::burstRow(BurstInheritance value, const QString& title, const QString& hint) {
    auto* row = new sheet::RadioRow(title, hint, this);
    const std::string_view name = burst_inheritance::storedText(value);
    // The object name carries the value's stored text after "burstRow_", so each row's name
    // follows how the value is stored.
    row->setObjectName(QString("burstRow_") + QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    // A click only writes to the store; the row's selected look comes back through
    // burstInheritanceChanged and refreshBurstPicker.
    connect(row, &QAbstractButton::clicked, this, [this, value] { store_.setBurstInheritance(value); });
    burstRows_.push_back({value, row});
    return row;
}

bool SettingsView::burstInheritanceIsExperimental() const {
    // Only confirmedAndCorrected counts here; it switches the explanation to the warning colour.
    return store_.burstInheritance() == BurstInheritance::confirmedAndCorrected;
}

void SettingsView::refreshBurstPicker() {
    const BurstInheritance current = store_.burstInheritance();
    // Selects exactly the row whose value equals the store's and deselects the other two.
    for (auto& [value, row] : burstRows_) row->setSelected(value == current);
    burstExplanation_->setText(explanation(current));
    // The warning colour marks the mode whose explanation reports the 47% wrong changes.
    setTextColour(burstExplanation_, qcolor(burstInheritanceIsExperimental() ? tbWarn : tbSubtext));
}

}  // namespace talonby::app
