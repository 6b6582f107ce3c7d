/*
 * Builds the Paused card from the store's paused-run summary and keeps it current. The constructor
 * lays out a summary line with a pause sign, the reason text, a details panel of four captioned
 * values, the options-differ warning, a refusal line and the Resume and Discard buttons. It then
 * connects eight store signals to refresh. refresh decides whether Resume is enabled from the
 * store's flags and, when a summary exists, fills every text through the static text makers. The
 * buttons only call the store, and the card reads everything it shows back from the store on each
 * refresh.
 */
#include "cards/PausedRunCard.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include <cerrno>
#include <cmath>

#include "Models/DomainTypes.h"
#include "store/AppStore.h"
#include "store/FolderPaths.h"
#include "kit/Icons.h"
#include "kit/RunText.h"
#include "kit/PaintedAccessibility.h"
#include "kit/Kit.h"

namespace talonby::app {

namespace {

// Builds the QString from a pointer and a length, so the view needs no terminating null; the size
// is narrowed to int for the Qt call.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), int(s.size())); }

// The details panel: tbBackground at half opacity, the panel's corners, as wide as its rows need.
class DetailsPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Fills a rounded rectangle over the widget's whole rect with antialiasing, using panelRadius
    // for both corner radii; the grid's caption and value widgets paint on top of it.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), metrics::panelRadius, metrics::panelRadius);
        p.fillPath(path, qcolor(palette::tbBackground, 0.5));
    }
};

// The width of the details' captions (From, To, Calls, Done so far), the values in line beside them.
constexpr int detailCaptionWidth = 76;

// A text of the card that wraps onto as many lines as it needs, inside a long name too.
RunText* wrappingText(double size, QFont::Weight weight, QWidget* parent) {
    auto* text = new RunText(parent);
    text->setType({.size = size, .weight = weight});
    return text;
}

// Full-opacity palette colours, passed with each setText in refresh because RunText takes its
// colour with the text.
QColor subtext() { return qcolor(palette::tbSubtext); }
QColor warn() { return qcolor(palette::tbWarn); }

}  // namespace

// The order of the checks sets precedence: an interrupted run wins over a missing source, which
// wins over a user cancel, and any other reason falls through to the out-of-space text. The copy
// mode only chooses which closing sentence about untouched photos is appended, and the
// missing-source text appends none.
QString PausedRunCard::whyItPaused(const PausedRun& run) {
    // A run that moved its originals to the Trash as it filed them leaves only those it had not
    // reached where they were.
    const QString nothingMoved = run.copyMode == storedText(CopyMode::del)
                                     ? QStringLiteral("The photos not yet sorted are still where you left them.")
                                     : QStringLiteral("Nothing was moved — these photos are still where you left them.");
    if (run.interrupted) {
        return QStringLiteral("This run ended unexpectedly partway through. Resume to finish it — nothing already "
                              "filed is filed again. ") +
               nothingMoved;
    }
    if (run.sourceMissing) {
        return QStringLiteral("This run stopped partway through because the folder of its photos went away (moved, "
                              "renamed or unplugged). Resume once it is back \u2014 nothing already filed is filed "
                              "again.");
    }
    if (run.reason == PausedRun::Reason::userCancelled) {
        return QStringLiteral("You stopped this run partway through. ") + nothingMoved;
    }
    // The out-of-space text names the destination by its lastComponent, so a destination whose
    // last component is "Birds" reads "Birds ran out of space partway through. …".
    return QString::fromStdString(lastComponent(run.destination)) +
           QStringLiteral(" ran out of space partway through. Free some room and resume. ") + nothingMoved;
}

QString PausedRunCard::fromText(const PausedRunSummary& run) {
    QStringList names;
    // Taking the smallest of the stored path count, the photo count and pausedNamesShown keeps the
    // index inside sourcePaths. For example, with 10 paths, photoCount 7 and a limit of 3, three
    // names are joined and " and 4 more" is appended. When photoCount is no larger than the number
    // shown, no suffix is added.
    const std::size_t shown =
        std::min({run.record.sourcePaths.size(), run.photoCount, AppStore::pausedNamesShown});
    for (std::size_t i = 0; i < shown; ++i) names << QString::fromStdString(lastComponent(run.record.sourcePaths[i]));
    QString text = names.join(QStringLiteral(", "));
    if (run.photoCount > shown) {
        text += QStringLiteral(" and ") + QString::number(qulonglong(run.photoCount - shown)) + QStringLiteral(" more");
    }
    return text;
}

QString PausedRunCard::callsText(const PausedRun& run) {
    // A gate that matches a named level takes its title from PausedRunSummary::callLevelTitle. Any
    // other gate is scaled to a percentage and rounded half away from zero by llround, so 0.625
    // gives 62.5, then 63, and the text reads "Custom · files at 63%".
    if (auto title = PausedRunSummary::callLevelTitle(run)) return qs(*title);
    return QStringLiteral("Custom \u00B7 files at ") + QString::number(std::llround(run.gate * 100.0)) +
           QStringLiteral("%");
}

// With 40 sorted and 3 uncertain, this reads "40 sorted · 3 to review".
QString PausedRunCard::doneText(const PausedRun& run) {
    return QString::number(run.sortedSoFar) + QStringLiteral(" sorted \u00B7 ") + QString::number(run.uncertainSoFar) +
           QStringLiteral(" to review");
}

// An error of 0 means the path opened but held none of the listed photos. EACCES or EPERM means
// reading was refused. Any other errno gets the "isn't there" text.
QString PausedRunCard::goneText(int error) {
    if (error == 0)
        return QStringLiteral("The folder of these photos opens, but holds none of the photos this run listed "
                              "\u2014 Resume is available again once they are back.");
    if (error == EACCES || error == EPERM)
        return QStringLiteral("The folder of these photos can't be opened \u2014 this account isn't allowed to read "
                              "it. Resume is available once it can be read.");
    return QStringLiteral("The folder of these photos isn't there \u2014 Resume is available again once it is back.");
}

QString PausedRunCard::differWarning() {
    return QStringLiteral("Your current options differ from the paused run. Resuming uses the paused settings, so the "
                          "folder stays consistent; the region and burst settings are the current ones from Settings.");
}

PausedRunCard::PausedRunCard(AppStore* store, QWidget* parent) : TBCard(QStringLiteral("Paused"), parent), store_(store) {
    setObjectName(QStringLiteral("PausedRunCard"));
    auto* summaryRow = new QHBoxLayout;
    summaryRow->setSpacing(metrics::itemSpacing);
    auto* sign = new QLabel(this);  // the pause sign, drawn as our own symbol
    showSymbol(sign, QStringLiteral("pause"), 13, qcolor(palette::tbText));
    sign->setAccessibleName(symbolMeaning(QStringLiteral("pause")));
    summaryRow->addWidget(sign);
    summary_ = wrappingText(13, QFont::DemiBold, this);
    summary_->setObjectName(QStringLiteral("pausedSummary"));
    // Stretch 1 gives the summary all the spare width of the row, so the pause sign keeps its own
    // size.
    summaryRow->addWidget(summary_, 1);
    addContent(summaryRow);

    why_ = wrappingText(11, QFont::Normal, this);
    why_->setObjectName(QStringLiteral("whyItPaused"));
    addContent(why_);

    auto* panel = new DetailsPanel(this);
    panel->setObjectName(QStringLiteral("pausedDetails"));
    auto* grid = new QGridLayout(panel);
    const int inset = metrics::insetPadding;
    grid->setContentsMargins(inset, inset, inset, inset);
    grid->setHorizontalSpacing(metrics::itemSpacing);
    grid->setVerticalSpacing(metrics::tableSpacing);
    const QString labels[4] = {QStringLiteral("From"), QStringLiteral("To"), QStringLiteral("Calls"),
                               QStringLiteral("Done so far")};
    const QString names[4] = {QStringLiteral("pausedFrom"), QStringLiteral("pausedTo"), QStringLiteral("pausedCalls"),
                              QStringLiteral("pausedDone")};
    // Each pass fills grid row i with a fixed-width caption in column 0 and a wrapping value in
    // column 1. The values_ indices 0 to 3 (From, To, Calls, Done) are the ones refresh writes to.
    for (int i = 0; i < 4; ++i) {
        auto* label = makeLabel(labels[i], 11, QFont::Normal, qcolor(palette::tbSubtext), false, panel);
        label->setFixedWidth(detailCaptionWidth);
        grid->addWidget(label, i, 0, Qt::AlignTop | Qt::AlignLeft);
        values_[i] = wrappingText(11, QFont::Medium, panel);
        values_[i]->setObjectName(names[i]);
        grid->addWidget(values_[i], i, 1, Qt::AlignTop);
    }
    grid->setColumnStretch(1, 1);
    // The Maximum horizontal policy keeps the panel no wider than its rows ask for, and the
    // AlignLeft on the next line keeps it at the leading edge instead of stretched across the
    // card.
    panel->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    contentLayout()->addWidget(panel, 0, Qt::AlignLeft);

    // The warning's text is set once here; refresh only shows or hides it.
    warning_ = makeLabel(differWarning(), 11, QFont::Normal, qcolor(palette::tbWarn), true, this);
    warning_->setObjectName(QStringLiteral("optionsDiffer"));
    addContent(warning_);
    refusal_ = wrappingText(11, QFont::Normal, this);
    refusal_->setObjectName(QStringLiteral("resumeRefusal"));
    addContent(refusal_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(metrics::rowSpacing);
    resume_ = new QPushButton(QStringLiteral("Resume sorting"), this);
    resume_->setObjectName(QStringLiteral("resumeSorting"));
    styleButton(*resume_, {.size = 13,
                           .text = qcolor(palette::tbBlack),
                           .fill = qcolor(palette::tbAccent),
                           .padding = {10, 4, 10, 4},
                           .disabledText = qcolor(palette::tbSubtext),
                           .disabledFill = qcolor(palette::tbTrack)});
    discard_ = new QPushButton(QStringLiteral("Discard"), this);
    discard_->setObjectName(QStringLiteral("discardPausedRun"));
    styleButton(*discard_, {.size = 12, .text = qcolor(palette::tbSubtext), .radius = 0, .padding = {}});
    buttons->addWidget(resume_);
    buttons->addWidget(discard_);
    buttons->addStretch(1);
    addContent(buttons);
    // The buttons only ask the store to act; the card's texts and the button's enabled state
    // change through the store's signals below.
    connect(resume_, &QPushButton::clicked, this, [this] { store_->resumePausedRun(); });
    connect(discard_, &QPushButton::clicked, this, [this] { store_->discardPausedRun(); });

    // Any of these signals redraws the whole card. A new store value read in refresh needs its
    // change signal in this list, or the card keeps showing the old value.
    for (auto signal : {&AppStore::pausedRunChanged, &AppStore::optionsChanged, &AppStore::resumeRefusalChanged,
                        &AppStore::jobStateChanged, &AppStore::classifierReadyChanged, &AppStore::pausedRunBusyChanged,
                        &AppStore::filingDecisionsChanged, &AppStore::pausedRunSourceGoneChanged})
        connect(store_, signal, this, &PausedRunCard::refresh);
    // The first refresh shows the store's current state before any signal arrives.
    refresh();
}

void PausedRunCard::refresh() {
    const auto& summary = store_->pausedRun();
    // A resume waits for the summary, the classifier and a reading of the record under way.
    resume_->setEnabled(summary && store_->jobState() != JobState::running && store_->classifierReady() &&
                        !store_->pausedRunBusy() && !store_->filingDecisions() && !store_->pausedRunSourceGone());
    // The enabled state is set before this return, so Resume is disabled when there is no summary.
    // The texts are not cleared, and keep their last values.
    if (!summary) return;
    const PausedRun* record = &summary->record;
    summary_->setText(QString::fromStdString(record->summary()));
    why_->setText(whyItPaused(*record), subtext());
    values_[0]->setText(fromText(*summary));
    values_[1]->setText(QString::fromStdString(lastComponent(record->destination)));
    values_[2]->setText(callsText(*record));
    values_[3]->setText(doneText(*record));
    // The warning shows whenever the store reports that the current options do not match the
    // record's.
    warning_->setVisible(!store_->optionsMatch(*record));
    // Why Resume is not offered or did not start: the refusal of the last press, else a folder of
    // photographs that is not there.
    QString refusal;
    // A refusal from the last press takes precedence over the missing-folder text. When neither
    // applies the string stays empty and the line is hidden.
    if (store_->resumeRefusal())
        refusal = QString::fromStdString(*store_->resumeRefusal());
    else if (store_->pausedRunSourceGone())
        refusal = goneText(store_->pausedRunSourceGoneError());
    refusal_->setText(refusal, warn());
    refusal_->setVisible(!refusal.isEmpty());
}

}  // namespace talonby::app
