/*
 * Shows the paused run and offers Resume or Discard. Static helpers turn a PausedRun into text:
 * why it stopped, which sources it came from, its call level and its counts so far. Another helper
 * compares the run's settings with the store's current ones. The constructor builds every widget
 * once; refresh fills them from store_->pausedRun() on each store change. Resume and Discard
 * forward to the store, and any refusal message from the store appears under the settings warning.
 */
#include "PausedRunCard.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include <cmath>

#include "AppStore.h"
#include "FolderPaths.h"
#include "Icons.h"
#include "Identification/CallLevel.h"
#include "PaintedAccessibility.h"
#include "Style.h"

namespace talonby::app {

namespace {

// Uses the view's explicit length, so the text needs no terminating null.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), int(s.size())); }

// The details panel: tbBackground at half opacity, 6 px corners, as wide as its rows need.
class DetailsPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Paints only the rounded half-opacity background; the grid's labels draw themselves on top of
    // it.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 6, 6);
        p.fillPath(path, qcolor(palette::tbBackground, 0.5));
    }
};

QString levelTitle(const CallLevel& level) { return qs(level.title()); }

}  // namespace

// An interrupted run is checked first, so it gets the "resume to finish" text whatever its reason.
// Otherwise userCancelled gets the "you stopped" text, and every other reason is reported as the
// destination folder (its last path component) running out of space.
QString PausedRunCard::whyItPaused(const PausedRun& run) {
    const QString nothingMoved = QStringLiteral("Nothing was moved — these photos are still where you left them.");
    if (run.interrupted) {
        return QStringLiteral("This run ended unexpectedly partway through. Resume to finish it — nothing already "
                              "filed is filed again. ") +
               nothingMoved;
    }
    if (run.reason == PausedRun::Reason::userCancelled) {
        return QStringLiteral("You stopped this run partway through. ") + nothingMoved;
    }
    return QString::fromStdString(lastComponent(run.destination)) +
           QStringLiteral(" ran out of space partway through. Free some room and resume. ") + nothingMoved;
}

// Lists the sources by their last path component, up to AppStore::pausedNamesShown, and counts the
// rest. With a limit of 3 and five sources this gives "a, b, c and 2 more".
QString PausedRunCard::fromText(const PausedRun& run) {
    QStringList names;
    // min stops the loop at the vector's end when there are fewer sources than the limit.
    const std::size_t shown = std::min(run.sourcePaths.size(), AppStore::pausedNamesShown);
    for (std::size_t i = 0; i < shown; ++i) names << QString::fromStdString(lastComponent(run.sourcePaths[i]));
    QString text = names.join(QStringLiteral(", "));
    if (run.sourcePaths.size() > shown) {
        text += QStringLiteral(" and ") + QString::number(qulonglong(run.sourcePaths.size() - shown)) +
                QStringLiteral(" more");
    }
    return text;
}

// Prefers the stored call level when its raw value decodes to a known level. Next comes a level
// matching the run's gate. Otherwise the percentage is rounded to the nearest whole number: a gate
// of 0.83 reads "Custom · files at 83%".
QString PausedRunCard::callsText(const PausedRun& run) {
    if (run.callLevel) {
        if (auto level = CallLevel::fromRawValue(*run.callLevel)) return levelTitle(*level);
    }
    if (auto level = CallLevel::matching(run.gate)) return levelTitle(*level);
    return QStringLiteral("Custom \u00B7 files at ") + QString::number(std::llround(run.gate * 100.0)) +
           QStringLiteral("%");
}

// 40 sorted and 3 uncertain read "40 sorted · 3 to review".
QString PausedRunCard::doneText(const PausedRun& run) {
    return QString::number(run.sortedSoFar) + QStringLiteral(" sorted \u00B7 ") + QString::number(run.uncertainSoFar) +
           QStringLiteral(" to review");
}

// Builds the current location text only when an assumed location is set, and leaves it empty
// otherwise. The run then compares its own gate, location and mode text with these current values.
bool PausedRunCard::settingsMatchNow(const AppStore& store, const PausedRun& run) {
    std::optional<std::string> location;
    if (store.options().assumedLocation) location = PausedRun::locationText(*store.options().assumedLocation);
    return run.settingsMatch(store.gate(), location, storedText(store.options().mode));
}

QString PausedRunCard::differWarning() {
    return QStringLiteral("Your current options differ from the paused run. Resuming uses the paused settings, so the "
                          "folder stays consistent; the region and burst settings are the current ones from Settings.");
}

PausedRunCard::PausedRunCard(AppStore* store, QWidget* parent) : TBCard(QStringLiteral("Paused"), parent), store_(store) {
    setObjectName(QStringLiteral("PausedRunCard"));
    auto* summaryRow = new QHBoxLayout;
    summaryRow->setSpacing(6);
    auto* sign = new QLabel(this);  // the pause sign, drawn as our own symbol
    sign->setPixmap(symbolPixmap(QStringLiteral("pause"), 13, Qt::white));
    // Gives the painted pause sign a spoken name taken from the symbol's meaning rather than the
    // glyph.
    sign->setAccessibleName(symbolMeaning(QStringLiteral("pause")));
    summaryRow->addWidget(sign);
    summary_ = makeLabel(QString(), 13, QFont::DemiBold, Qt::white, true, this);
    summary_->setObjectName(QStringLiteral("pausedSummary"));
    summaryRow->addWidget(summary_, 1);
    addContent(summaryRow);

    why_ = makeLabel(QString(), 11, QFont::Normal, qcolor(palette::tbSubtext), true, this);
    why_->setObjectName(QStringLiteral("whyItPaused"));
    addContent(why_);

    // A grid with one row per detail: a subtext label in a 76 px column beside a white value.
    // refresh fills values_ in the order of the labels.
    auto* panel = new DetailsPanel(this);
    panel->setObjectName(QStringLiteral("pausedDetails"));
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(3);
    const QString labels[4] = {QStringLiteral("From"), QStringLiteral("To"), QStringLiteral("Calls"),
                               QStringLiteral("Done so far")};
    for (int i = 0; i < 4; ++i) {
        auto* label = makeLabel(labels[i], 11, QFont::Normal, qcolor(palette::tbSubtext), false, panel);
        label->setFixedWidth(76);
        grid->addWidget(label, i, 0, Qt::AlignTop | Qt::AlignLeft);
        values_[i] = makeLabel(QString(), 11, QFont::Medium, Qt::white, false, panel);
        grid->addWidget(values_[i], i, 1, Qt::AlignTop | Qt::AlignLeft);
    }
    // The Maximum horizontal policy keeps the panel no wider than its rows need; it is
    // left-aligned in the card.
    panel->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    contentLayout()->addWidget(panel, 0, Qt::AlignLeft);

    // The warning text is fixed here; refresh only shows or hides it.
    warning_ = makeLabel(differWarning(), 11, QFont::Normal, qcolor(palette::tbWarn), true, this);
    warning_->setObjectName(QStringLiteral("optionsDiffer"));
    addContent(warning_);
    refusal_ = makeLabel(QString(), 11, QFont::Normal, qcolor(palette::tbWarn), true, this);
    refusal_->setObjectName(QStringLiteral("resumeRefusal"));
    addContent(refusal_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    resume_ = new QPushButton(QStringLiteral("Resume sorting"), this);
    resume_->setObjectName(QStringLiteral("resumeSorting"));
    resume_->setFont(uiFont(13, QFont::Normal));
    resume_->setCursor(Qt::PointingHandCursor);
    addFocusRing(resume_, 5);
    resume_->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 5px;"
                                          " padding: 4px 10px; } QPushButton:disabled { color: %3; background: %4; }")
                               .arg(css(qcolor(palette::tbBlack)), css(qcolor(palette::tbAccent)),
                                    css(qcolor(palette::tbSubtext)), css(grey(0.18))));
    discard_ = new QPushButton(QStringLiteral("Discard"), this);
    discard_->setObjectName(QStringLiteral("discardPausedRun"));
    discard_->setFont(uiFont(12));
    discard_->setCursor(Qt::PointingHandCursor);
    addFocusRing(discard_, 3);
    discard_->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 0; }")
                                .arg(css(qcolor(palette::tbSubtext))));
    buttons->addWidget(resume_);
    buttons->addWidget(discard_);
    buttons->addStretch(1);
    addContent(buttons);
    // Both buttons only forward to the store; the card changes when the store's changed signal
    // drives refresh.
    connect(resume_, &QPushButton::clicked, this, [this] { store_->resumePausedRun(); });
    connect(discard_, &QPushButton::clicked, this, [this] { store_->discardPausedRun(); });

    // Every store change refreshes all fields, including the settings comparison against the
    // current options.
    connect(store_, &AppStore::changed, this, &PausedRunCard::refresh);
    refresh();
}

void PausedRunCard::refresh() {
    const auto& record = store_->pausedRun();
    // With no paused run, refresh returns early and the widgets keep their previous contents.
    if (!record) return;
    summary_->setText(QString::fromStdString(record->summary()));
    why_->setText(whyItPaused(*record));
    values_[0]->setText(fromText(*record));
    values_[1]->setText(QString::fromStdString(lastComponent(record->destination)));
    values_[2]->setText(callsText(*record));
    values_[3]->setText(doneText(*record));
    // The warning shows only when the paused settings differ from the current ones.
    warning_->setVisible(!settingsMatchNow(*store_, *record));
    refusal_->setText(store_->resumeRefusal() ? QString::fromStdString(*store_->resumeRefusal()) : QString());
    // The refusal label is hidden unless the store holds a refusal message.
    refusal_->setVisible(store_->resumeRefusal().has_value());
    // Resume is disabled only while a job is running; in any other job state it can be pressed.
    resume_->setEnabled(store_->jobState() != JobState::running);
}

}  // namespace talonby::app
