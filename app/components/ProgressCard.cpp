#include "components/ProgressCard.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <algorithm>

#include "AppStore.h"
#include "Engine/SortEngine.h"
#include "components/CardDivider.h"
#include "components/CardNumbers.h"
#include "components/CardStyle.h"
#include "components/ProgressBar.h"
#include "components/RunText.h"

namespace talonby::app {

ProgressCard::ProgressCard(AppStore* store, QWidget* parent)
    : TBCard(QString(), parent), store_(*store) {
    setObjectName(QStringLiteral("ProgressCard"));
    connect(&store_, &AppStore::progressChanged, this, &ProgressCard::rebuild);
    connect(&store_, &AppStore::jobStateChanged, this, &ProgressCard::rebuild);
    connect(&store_, &AppStore::stopRequestedChanged, this, &ProgressCard::rebuild);
    connect(&store_, &AppStore::appModeChanged, this, &ProgressCard::rebuild);
    rebuild();
}

std::vector<std::pair<std::string, std::int64_t>> ProgressCard::speciesRows(
    const std::map<std::string, std::int64_t>& perSpecies) {
    std::vector<std::pair<std::string, std::int64_t>> rows(perSpecies.begin(), perSpecies.end());
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return rows;
}

void ProgressCard::pressPauseOrResume() {
    if (store_.jobState() == JobState::paused)
        store_.resume();
    else
        store_.pause();
}

void ProgressCard::rebuild() {
    // A run that was told to stop is no longer shown as paused: it is ending.
    const bool paused = store_.jobState() == JobState::paused && !store_.stopRequested();
    draw(store_.progress().value_or(ProgressUpdate{}), paused, store_.appMode());
}

void ProgressCard::draw(const ProgressUpdate& p, bool paused, AppMode mode) {
    setTitle(mode == AppMode::find ? QStringLiteral("Searching in Progress") : QStringLiteral("Sorting in Progress"));
    clearContent();

    // 1. Control row: both buttons at the trailing edge.
    auto* controls = new QWidget;
    auto* controlRow = new QHBoxLayout(controls);
    controlRow->setContentsMargins(0, 0, 0, 0);
    controlRow->addStretch(1);
    auto* pauseButton = new QPushButton(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    pauseButton->setObjectName(QStringLiteral("pauseResumeButton"));
    applyLook(*pauseButton, {11, QFont::Normal, qcolor(palette::tbSubtext), {}, qcolor(palette::tbBorder), 10, 5});
    connect(pauseButton, &QPushButton::clicked, this, &ProgressCard::pressPauseOrResume);
    auto* stopButton = new QPushButton(QStringLiteral("Stop"));
    stopButton->setObjectName(QStringLiteral("stopButton"));
    applyLook(*stopButton, {11, QFont::Normal, qcolor(palette::tbErr), {}, qcolor(palette::tbErr, 0.5), 10, 5});
    connect(stopButton, &QPushButton::clicked, &store_, &AppStore::stop);
    controlRow->addWidget(pauseButton);
    controlRow->addWidget(stopButton);
    addContent(controls);

    // 2. The bar.
    auto* bar = new ProgressBar;
    bar->setObjectName(QStringLiteral("progressBar"));
    bar->setFraction(progressFraction(p.current, p.total));
    addContent(bar);

    // 3. Counts line.
    auto* countsRow = new QWidget;
    auto* countsLayout = new QHBoxLayout(countsRow);
    countsLayout->setContentsMargins(0, 0, 0, 0);
    auto* counts = new RunText;
    counts->setObjectName(QStringLiteral("countsText"));
    counts->setStyle(11);
    counts->setRuns({{paused ? QStringLiteral("Paused — ") : QString(), qcolor(palette::tbSubtext)},
                     {count(p.current) + QStringLiteral(" of ") + count(p.total) +
                          QStringLiteral(" photos processed"),
                      QColor(Qt::white)}});
    auto* percent = new RunText(QString::number(roundedPercent(p.current, p.total)) + QLatin1Char('%'),
                                qcolor(palette::tbAccent));
    percent->setObjectName(QStringLiteral("percentText"));
    percent->setStyle(11);
    countsLayout->addWidget(counts, 1);
    countsLayout->addWidget(percent, 0, Qt::AlignRight | Qt::AlignVCenter);
    addContent(countsRow);

    // 4. File name, one line, elided in the middle.
    if (!p.fileName.empty()) {
        auto* name = new RunText(uiText(p.fileName), qcolor(palette::tbSubtext));
        name->setObjectName(QStringLiteral("fileNameText"));
        name->setStyle(11, 400, false, true);
        name->setFlow(RunText::Flow::elideMiddle);
        addContent(name);
    }

    // 5. Species section.
    if (!p.perSpecies.empty() || p.unidentified > 0) {
        addContent(new CardDivider(2));
        auto* rows = new QWidget;
        auto* rowsLayout = new QVBoxLayout(rows);
        rowsLayout->setContentsMargins(0, 0, 0, 0);
        rowsLayout->setSpacing(2);
        const auto addRow = [&](const QString& line, QColor c) {
            auto* row = new RunText(line, c);
            row->setObjectName(QStringLiteral("speciesRow"));
            row->setStyle(11);
            rowsLayout->addWidget(row);
        };
        for (const auto& [name, n] : speciesRows(p.perSpecies))
            addRow(QStringLiteral("• ") + uiText(name) + QStringLiteral(": ") + count(n), qcolor(palette::tbAccent));
        if (p.unidentified > 0)
            addRow(QStringLiteral("• ") + uiText(std::string(SortEngine::uncertainFolderName)) + QStringLiteral(": ") +
                       count(p.unidentified),
                   qcolor(palette::tbSubtext));
        addContent(rows);
    }
}

}  // namespace talonby::app
