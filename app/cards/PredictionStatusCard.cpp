/*
 * Shows the store's latest identification in one of two forms: the confidence badge with name and
 * confidence lines, or a single notice in the warning colour. The constructor builds both forms
 * once and connects three store signals to rebuild. rebuild reads the prediction, the notice and
 * the gate and hands them to draw. draw picks the form with isConfident and hides the other, so
 * the same widgets are reused on every redraw.
 */
#include "cards/PredictionStatusCard.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cmath>

#include "store/AppStore.h"
#include "cards/CardNumbers.h"
#include "kit/Kit.h"
#include "cards/ConfidenceBadge.h"
#include "cards/OnDeviceBadge.h"
#include "kit/RunText.h"

namespace talonby::app {

PredictionStatusCard::PredictionStatusCard(AppStore* store, QWidget* parent)
    : TBCard(QStringLiteral("Latest Identification"), parent), store_(*store) {
    setObjectName(QStringLiteral("PredictionStatusCard"));
    // The badges, then the name and confidence of a confident identification or else the notice;
    // the form that does not apply is hidden.
    auto* badges = new QWidget;
    auto* badgeRow = new QHBoxLayout(badges);
    badgeRow->setContentsMargins(0, 0, 0, 0);
    badgeRow->addWidget(new OnDeviceBadge, 0, Qt::AlignTop);
    badgeRow->addStretch(1);
    // The badge starts with an empty species and a gate of 0. draw hides it until a confident
    // prediction lets rate fill it.
    badge_ = new ConfidenceBadge(IdentifiedSpecies{}, 0);
    badgeRow->addWidget(badge_, 0, Qt::AlignTop);
    addContent(badges);

    lines_ = new QWidget;
    auto* column = new QVBoxLayout(lines_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(metrics::lineSpacing);
    name_ = new RunText;
    name_->setObjectName(QStringLiteral("speciesName"));
    name_->setType({.size = 13, .weight = QFont::DemiBold});
    confidence_ = new RunText;
    confidence_->setObjectName(QStringLiteral("confidenceText"));
    confidence_->setType({.size = 11});
    column->addWidget(name_);
    column->addWidget(confidence_);
    addContent(lines_);

    notice_ = new RunText;
    notice_->setObjectName(QStringLiteral("noticeText"));
    notice_->setType({.size = 12, .weight = QFont::DemiBold});
    addContent(notice_);

    connect(&store_, &AppStore::latestPredictionChanged, this, &PredictionStatusCard::rebuild);
    connect(&store_, &AppStore::identificationNoticeChanged, this, &PredictionStatusCard::rebuild);
    connect(&store_, &AppStore::optionsChanged, this, &PredictionStatusCard::rebuild);
    rebuild();
}

bool PredictionStatusCard::isConfident(const std::optional<IdentifiedSpecies>& prediction) {
    if (!prediction) return false;
    const double c = prediction->top.confidence;
    // isfinite sends a NaN or infinite confidence to the notice form. A confidence of exactly 0.4
    // is shown by name, and 0.39 is not.
    return std::isfinite(c) && c >= 0.4;
}

void PredictionStatusCard::rebuild() {
    draw(store_.latestPrediction(), store_.identificationNotice(), store_.gate());
}

void PredictionStatusCard::draw(const std::optional<IdentifiedSpecies>& prediction,
                                const std::optional<std::string>& notice, double gate) {
    const bool confident = isConfident(prediction);
    // Only the form in use gets new text. The hidden form keeps its old text until it is needed
    // again.
    if (confident) {
        badge_->rate(*prediction, gate);
        name_->setText(uiText(prediction->displayName()), qcolor(palette::tbText));
        confidence_->setText(QString::number(truncatedPercent(prediction->top.confidence)) +
                                 QStringLiteral("% confidence"),
                             qcolor(palette::tbSubtext));
    } else {
        // A missing notice falls back to a fixed sentence, so the notice form always shows some
        // text.
        notice_->setText(notice ? uiText(*notice) : QStringLiteral("No confirmed call on this one"),
                         qcolor(palette::tbWarn));
    }
    badge_->setVisible(confident);
    lines_->setVisible(confident);
    notice_->setVisible(!confident);
}

}  // namespace talonby::app
