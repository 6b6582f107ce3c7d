/*
 * Shows a running sort or search. It has Pause/Resume and Stop buttons, a progress bar, and a
 * counts line with a percentage, followed by the current file name and per-species tallies. The
 * top rows are built once and only updated. The tail under them is emptied and refilled on every
 * rebuild, which runs on progress, job-state, stop-request and mode changes. Pause toggles through
 * pressPauseOrResume, and Stop calls AppStore::stop directly.
 */
#include "components/ProgressCard.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "AppStore.h"
#include "Engine/SortEngine.h"
#include "components/Divider.h"
#include "components/CardNumbers.h"
#include "components/CardStyle.h"
#include "components/ProgressBar.h"
#include "components/RunText.h"

namespace talonby::app {

ProgressCard::ProgressCard(AppStore* store, QWidget* parent)
    : TBCard(QString(), parent), store_(*store) {
    setObjectName(QStringLiteral("ProgressCard"));
    // The controls, the bar and the counts line stay for the card's life, so a press on Pause or
    // Stop is never lost to a redraw between the press and its release.
    // 1. Control row: both buttons at the trailing edge.
    auto* controls = new QWidget;
    auto* controlRow = new QHBoxLayout(controls);
    controlRow->setContentsMargins(0, 0, 0, 0);
    controlRow->addStretch(1);
    pauseButton_ = new QPushButton(QStringLiteral("Pause"));
    pauseButton_->setObjectName(QStringLiteral("pauseResumeButton"));
    // Subtext label with a border-coloured outline and no fill.
    applyLook(*pauseButton_, {11, QFont::Normal, qcolor(palette::tbSubtext), {}, qcolor(palette::tbBorder), 10, 5});
    connect(pauseButton_, &QPushButton::clicked, this, &ProgressCard::pressPauseOrResume);
    auto* stopButton = new QPushButton(QStringLiteral("Stop"));
    stopButton->setObjectName(QStringLiteral("stopButton"));
    // Error-coloured label inside a half-opacity error-coloured outline.
    applyLook(*stopButton, {11, QFont::Normal, qcolor(palette::tbErr), {}, qcolor(palette::tbErr, 0.5), 10, 5});
    connect(stopButton, &QPushButton::clicked, &store_, &AppStore::stop);
    controlRow->addWidget(pauseButton_);
    controlRow->addWidget(stopButton);
    addContent(controls);

    // 2. The bar.
    bar_ = new ProgressBar;
    bar_->setObjectName(QStringLiteral("progressBar"));
    addContent(bar_);

    // 3. Counts line.
    auto* countsRow = new QWidget;
    auto* countsLayout = new QHBoxLayout(countsRow);
    countsLayout->setContentsMargins(0, 0, 0, 0);
    counts_ = new RunText;
    counts_->setObjectName(QStringLiteral("countsText"));
    counts_->setStyle(11);
    percent_ = new RunText(QString(), qcolor(palette::tbAccent));
    percent_->setObjectName(QStringLiteral("percentText"));
    percent_->setStyle(11);
    countsLayout->addWidget(counts_, 1);
    countsLayout->addWidget(percent_, 0, Qt::AlignRight | Qt::AlignVCenter);
    addContent(countsRow);

    tail_ = new QWidget;
    auto* tailLayout = new QVBoxLayout(tail_);
    tailLayout->setContentsMargins(0, 0, 0, 0);
    tailLayout->setSpacing(contentSpacing);
    addContent(tail_);

    connect(&store_, &AppStore::progressChanged, this, &ProgressCard::rebuild);
    connect(&store_, &AppStore::jobStateChanged, this, &ProgressCard::rebuild);
    connect(&store_, &AppStore::stopRequestedChanged, this, &ProgressCard::rebuild);
    connect(&store_, &AppStore::appModeChanged, this, &ProgressCard::rebuild);
    rebuild();
}

// Sorts by count, highest first. stable_sort keeps equal counts in the map's key order, so {Robin
// 2, Jay 5, Crow 2} gives Jay 5, Crow 2, Robin 2.
std::vector<std::pair<std::string, std::int64_t>> ProgressCard::speciesRows(
    const std::map<std::string, std::int64_t>& perSpecies) {
    std::vector<std::pair<std::string, std::int64_t>> rows(perSpecies.begin(), perSpecies.end());
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return rows;
}

void ProgressCard::pressPauseOrResume() {
    // The store's job state decides whether to pause or resume; the button's label does not.
    if (store_.jobState() == JobState::paused)
        store_.resume();
    else
        store_.pause();
}

void ProgressCard::rebuild() {
    // A run that was told to stop is no longer shown as paused: it is ending.
    const bool paused = store_.jobState() == JobState::paused && !store_.stopRequested();
    // Before any progress has arrived, a default-constructed update is drawn.
    draw(store_.progress().value_or(ProgressUpdate{}), paused, store_.appMode());
}

void ProgressCard::draw(const ProgressUpdate& p, bool paused, AppMode mode) {
    setTitle(mode == AppMode::find ? QStringLiteral("Searching in Progress") : QStringLiteral("Sorting in Progress"));
    pauseButton_->setText(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    bar_->setFraction(progressFraction(p.current, p.total));
    // Two coloured runs: a grey "Paused — " prefix, empty while running, then white text. The line
    // reads, for example, "Paused — 12 of 40 photos processed".
    counts_->setRuns({{paused ? QStringLiteral("Paused — ") : QString(), qcolor(palette::tbSubtext)},
                      {count(p.current) + QStringLiteral(" of ") + count(p.total) +
                           QStringLiteral(" photos processed"),
                       QColor(Qt::white)}});
    percent_->setText(QString::number(roundedPercent(p.current, p.total)) + QLatin1Char('%'), qcolor(palette::tbAccent));

    // The file name and the species section change with every photograph; they are drawn anew.
    QLayout* tail = tail_->layout();
    // takeAt(0) empties the layout one item at a time. Each widget is hidden and unparented at
    // once, so it leaves the card immediately, while deleteLater defers its deletion to the event
    // loop.
    while (QLayoutItem* item = tail->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }

    // 4. File name, one line, elided in the middle.
    if (!p.fileName.empty()) {
        auto* name = new RunText(uiText(p.fileName), qcolor(palette::tbSubtext));
        name->setObjectName(QStringLiteral("fileNameText"));
        name->setStyle(11, 400, false, true);
        name->setFlow(RunText::Flow::elideMiddle);
        tail->addWidget(name);
    }

    // 5. Species section.
    if (!p.perSpecies.empty() || p.unidentified > 0) {
        tail->addWidget(makeDivider(2));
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
        // The unidentified photos come last, in subtext colour, under the engine's uncertain
        // folder name.
        if (p.unidentified > 0)
            addRow(QStringLiteral("• ") + uiText(std::string(SortEngine::uncertainFolderName)) + QStringLiteral(": ") +
                       count(p.unidentified),
                   qcolor(palette::tbSubtext));
        tail->addWidget(rows);
    }
    // Hiding an empty tail means it takes no room and adds no layout spacing below the counts
    // line.
    tail_->setVisible(tail->count() > 0);
}

}  // namespace talonby::app
