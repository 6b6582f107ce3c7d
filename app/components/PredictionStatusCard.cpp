/*
 * Shows the latest identification. An on-device badge comes first. A confident prediction then
 * shows its species name, a confidence percentage and a tier badge; anything else shows a single
 * warning line. Each prediction, notice or options change rebuilds the whole card content, reading
 * the gate from the store each time, so the tier follows the current options.
 */
#include "components/PredictionStatusCard.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cmath>

#include "AppStore.h"
#include "components/CardNumbers.h"
#include "components/CardStyle.h"
#include "components/ConfidenceBadge.h"
#include "components/OnDeviceBadge.h"
#include "components/RunText.h"

namespace talonby::app {

PredictionStatusCard::PredictionStatusCard(AppStore* store, QWidget* parent)
    : TBCard(QStringLiteral("Latest Identification"), parent), store_(*store) {
    setObjectName(QStringLiteral("PredictionStatusCard"));
    connect(&store_, &AppStore::latestPredictionChanged, this, &PredictionStatusCard::rebuild);
    connect(&store_, &AppStore::identificationNoticeChanged, this, &PredictionStatusCard::rebuild);
    connect(&store_, &AppStore::optionsChanged, this, &PredictionStatusCard::rebuild);
    rebuild();
}

// The fixed 0.4 floor does not depend on the gate. A missing prediction, NaN, an infinite value or
// anything below 0.4 counts as not confident; exactly 0.4 counts as confident.
bool PredictionStatusCard::isConfident(const std::optional<IdentifiedSpecies>& prediction) {
    if (!prediction) return false;
    const double c = prediction->top.confidence;
    return std::isfinite(c) && c >= 0.4;
}

void PredictionStatusCard::rebuild() {
    draw(store_.latestPrediction(), store_.identificationNotice(), store_.gate());
}

void PredictionStatusCard::draw(const std::optional<IdentifiedSpecies>& prediction,
                                const std::optional<std::string>& notice, double gate) {
    // Drops the previous content first, so repeated rebuilds do not stack rows.
    clearContent();
    const bool confident = isConfident(prediction);

    auto* badges = new QWidget;
    auto* badgeRow = new QHBoxLayout(badges);
    badgeRow->setContentsMargins(0, 0, 0, 0);
    badgeRow->addWidget(new OnDeviceBadge, 0, Qt::AlignTop);
    badgeRow->addStretch(1);
    // The tier badge appears only for a confident prediction, and its tier is judged against the
    // current gate.
    if (confident) badgeRow->addWidget(new ConfidenceBadge(*prediction, gate), 0, Qt::AlignTop);
    addContent(badges);

    if (confident) {
        auto* lines = new QWidget;
        auto* column = new QVBoxLayout(lines);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        auto* name = new RunText(uiText(prediction->displayName()), QColor(Qt::white));
        name->setObjectName(QStringLiteral("speciesName"));
        name->setStyle(13, 600);
        auto* percent = new RunText(QString::number(truncatedPercent(prediction->top.confidence)) +
                                        QStringLiteral("% confidence"),
                                    qcolor(palette::tbSubtext));
        percent->setObjectName(QStringLiteral("confidenceText"));
        percent->setStyle(11);
        column->addWidget(name);
        column->addWidget(percent);
        addContent(lines);
    } else {
        // A low-confidence prediction shows the store's notice when there is one, and otherwise
        // the fixed fallback sentence; the prediction's name is not shown.
        auto* line = new RunText(notice ? uiText(*notice) : QStringLiteral("No confirmed call on this one"),
                                 qcolor(palette::tbWarn));
        line->setObjectName(QStringLiteral("noticeText"));
        line->setStyle(12, 600);
        addContent(line);
    }
}

}  // namespace talonby::app
