#include "cards/ProgressCard.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "store/AppStore.h"
#include "kit/Kit.h"
#include "cards/CardNumbers.h"
#include "kit/ProgressBar.h"
#include "kit/RunText.h"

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
    styleButton(*pauseButton_, {.text = qcolor(palette::tbSubtext), .outline = qcolor(palette::tbBorder)});
    connect(pauseButton_, &QPushButton::clicked, this, &ProgressCard::pressPauseOrResume);
    auto* stopButton = new QPushButton(QStringLiteral("Stop"));
    stopButton->setObjectName(QStringLiteral("stopButton"));
    styleButton(*stopButton, {.text = qcolor(palette::tbErr), .outline = qcolor(palette::tbErr, 0.5)});
    connect(stopButton, &QPushButton::clicked, &store_, &AppStore::stop);
    controlRow->addWidget(pauseButton_);
    controlRow->addWidget(stopButton);
    addContent(controls);

    // 2. The bar.
    bar_ = new ProgressBar;
    bar_->setObjectName(QStringLiteral("progressBar"));
    addContent(bar_);

    // 3. Counts line.
    countsRow_ = new QWidget;
    auto* countsLayout = new QHBoxLayout(countsRow_);
    countsLayout->setContentsMargins(0, 0, 0, 0);
    counts_ = new RunText;
    counts_->setObjectName(QStringLiteral("countsText"));
    counts_->setType({.size = 11});
    percent_ = new RunText(QString(), qcolor(palette::tbAccent));
    percent_->setObjectName(QStringLiteral("percentText"));
    percent_->setType({.size = 11});
    countsLayout->addWidget(counts_, 1);
    countsLayout->addWidget(percent_, 0, Qt::AlignRight | Qt::AlignVCenter);
    addContent(countsRow_);

    // 4. File name, one line, elided in the middle; hidden while there is none.
    fileName_ = new RunText;
    fileName_->setObjectName(QStringLiteral("fileNameText"));
    fileName_->setType({.size = 11, .mono = true});
    fileName_->setFlow(RunText::Flow::elideMiddle);
    fileName_->hide();
    addContent(fileName_);

    // 5. Species section, hidden while there is nothing filed.
    divider_ = makeDivider(metrics::dividerPadding);
    divider_->hide();
    addContent(divider_);
    rowsBox_ = new QWidget;
    auto* rowsLayout = new QVBoxLayout(rowsBox_);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(metrics::lineSpacing);
    uncertainRow_ = new RunText(rowsBox_);
    uncertainRow_->setObjectName(QStringLiteral("speciesRow"));
    uncertainRow_->setType({.size = 11});
    uncertainRow_->hide();
    rowsLayout->addWidget(uncertainRow_);
    rowsBox_->hide();
    addContent(rowsBox_);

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

QWidget* ProgressCard::controlRow() const { return pauseButton_->parentWidget(); }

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
    pauseButton_->setText(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    bar_->setFraction(progressFraction(p.current, p.total));
    counts_->setRuns({{paused ? QStringLiteral("Paused — ") : QString(), qcolor(palette::tbSubtext)},
                      {count(p.current) + QStringLiteral(" of ") + count(p.total) +
                           QStringLiteral(" photos processed"),
                       qcolor(palette::tbText)}});
    percent_->setText(QString::number(roundedPercent(p.current, p.total)) + QLatin1Char('%'), qcolor(palette::tbAccent));
    // The counts line takes its new widths at once, so that a longer percentage is never drawn
    // in the room of the shorter one before it ("23" without its "%").
    countsRow_->layout()->activate();

    if (!p.fileName.empty()) fileName_->setText(uiText(p.fileName), qcolor(palette::tbSubtext));
    fileName_->setVisible(!p.fileName.empty());

    showRows(p);
    const bool rows = !p.perSpecies.empty() || p.unidentified > 0;
    divider_->setVisible(rows);
    rowsBox_->setVisible(rows);
}

void ProgressCard::showRows(const ProgressUpdate& p) {
    for (auto it = speciesRows_.begin(); it != speciesRows_.end();) {
        if (p.perSpecies.count(it->first)) {
            ++it;
        } else {
            delete it->second;
            it = speciesRows_.erase(it);
        }
    }
    auto* layout = static_cast<QVBoxLayout*>(rowsBox_->layout());
    int at = 0;
    for (const auto& [name, n] : speciesRows(p.perSpecies)) {
        RunText*& row = speciesRows_[name];
        if (!row) {
            row = new RunText(rowsBox_);
            row->setObjectName(QStringLiteral("speciesRow"));
            row->setType({.size = 11});
            layout->insertWidget(at, row);
            row->show();  // at once: a row waiting to be shown would leave its room empty
        } else if (layout->itemAt(at)->widget() != row) {
            layout->removeWidget(row);
            layout->insertWidget(at, row);
        }
        const QString words = uiText(name) + QStringLiteral(": ") + count(n);
        row->setText(QStringLiteral("• ") + words, qcolor(palette::tbAccent));
        row->setAccessibleName(words);  // the bullet is drawn, not read
        ++at;
    }
    if (p.unidentified > 0) {
        const QString words =
            uiText(std::string(AppStore::uncertainFolderName)) + QStringLiteral(": ") + count(p.unidentified);
        uncertainRow_->setText(QStringLiteral("• ") + words, qcolor(palette::tbSubtext));
        uncertainRow_->setAccessibleName(words);
    }
    uncertainRow_->setVisible(p.unidentified > 0);
}

}  // namespace talonby::app
