/*
 * Works out the footer's status line, button title and enabled state as static functions of the
 * store, and shows them in a wrapping label and a primary button. The constructor connects each
 * store signal these functions depend on to refresh. refresh recomputes all three at once, so the
 * line and the button always show the same state. A click goes only to the store's tapPrimaryCTA,
 * and its effects come back to the footer through those same signals.
 */
#include "cards/AppFooter.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QPushButton>

#include <cerrno>
#include <cmath>

#include "store/AppStore.h"
#include "kit/Kit.h"

namespace talonby::app {

namespace {

// How the last run ended, in the words of the current mode.
QString endedText(const StopReason& reason, bool find) {
    // Each message starts with "Search" or "Sort" by mode; a kind outside the four listed falls
    // through to the completed text.
    const QString run = find ? QStringLiteral("Search") : QStringLiteral("Sort");
    switch (reason.kind) {
    case StopReason::Kind::completed:
        return run + QStringLiteral(" complete!");
    case StopReason::Kind::userCancelled:
        return run + QStringLiteral(" stopped before the end");
    case StopReason::Kind::diskFull:
        return run + QStringLiteral(" paused — the destination is full");
    case StopReason::Kind::fatalError:
        return run + QStringLiteral(" stopped by an error — ") + QString::fromStdString(reason.message);
    }
    return run + QStringLiteral(" complete!");
}

}  // namespace

QString AppFooter::footerText(const AppStore& s) {
    // The checks run in priority order and the first match wins: a running job, a busy
    // destination, a missing source, a last result, the prompts for what is still missing, then
    // "Ready".
    const bool find = s.appMode() == AppMode::find;
    if (s.jobState() != JobState::idle) {
        long long percent = 0;
        // Without progress, or with a total of 0, the percent stays 0; otherwise 1 of 3 gives
        // 33.33, which is shown as "33%".
        if (s.progress() && s.progress()->total > 0) {
            percent = std::llround(double(s.progress()->current) / double(s.progress()->total) * 100.0);
        }
        return (find ? QStringLiteral("Searching") : QStringLiteral("Sorting")) + QStringLiteral("\u2026 ") +
               QString::number(percent) + QStringLiteral("%");
    }
    if (s.destinationBusy())
        return QStringLiteral("Another run is filing into this destination \u2014 ") +
               (find ? QStringLiteral("Find Species") : QStringLiteral("Sort")) +
               QStringLiteral(" is available again once it has ended");
    // Reported only while a source is still chosen. EACCES or EPERM reads as unreadable, an error
    // of 0 as a folder that opens without the photos found in it, and any other value as a folder
    // that is gone.
    if (s.sourceGone() && s.source()) {
        const bool denied = s.sourceGoneError() == EACCES || s.sourceGoneError() == EPERM;
        const bool standIn = s.sourceGoneError() == 0;  // it opens, but its photographs are not in it
        return (denied    ? QStringLiteral("The source folder can't be opened \u2014 ")
                : standIn ? QStringLiteral("The source folder holds none of the photos found in it \u2014 ")
                          : QStringLiteral("The source folder is no longer there \u2014 ")) +
               (find ? QStringLiteral("Find Species") : QStringLiteral("Sort")) +
               (denied    ? QStringLiteral(" is available once it can be read")
                : standIn ? QStringLiteral(" is available again once they are back")
                          : QStringLiteral(" is available again once it is back"));
    }
    // A sort result is checked before a find result, so when both exist the sort's ending is
    // shown, worded for the current mode.
    if (s.sortResult()) return endedText(s.sortResult()->stopReason, find);
    if (s.findResult()) return endedText(s.findResult()->stopReason, find);
    if (find && s.source() && s.sink() && s.selectedSpeciesList().empty()) {
        return QStringLiteral("Choose one or more species to search for");
    }
    if (find) {
        const auto unknown = s.unrecognisedTargets();
        // A single unknown target is named; two or more are only counted.
        if (unknown.size() == 1) {
            return QStringLiteral("This build cannot recognise ") + QString::fromStdString(unknown.front().displayName()) +
                   QStringLiteral(" — remove it to search");
        }
        if (unknown.size() > 1) {
            return QString::number(qulonglong(unknown.size())) + QStringLiteral(" chosen birds are not species this build knows");
        }
    }
    if (auto conflict = s.folderConflict()) return QString::fromStdString(*conflict);
    // "Ready" needs a scan with at least one photo and a destination. The count is grouped by the
    // default locale, so 12345 reads "12,345" in an English locale.
    if (s.scan() && s.scan()->total > 0 && s.sink()) {
        return QStringLiteral("Ready — ") + QLocale().toString(qlonglong(s.scan()->total)) + QStringLiteral(" photos");
    }
    return QStringLiteral("Choose both folders to continue");
}

QString AppFooter::buttonTitle(const AppStore& s) {
    const bool find = s.appMode() == AppMode::find;
    // A running job takes precedence over the classifier check; the store's CTA label is used only
    // in sort mode.
    if (s.jobState() != JobState::idle) return find ? QStringLiteral("Searching\u2026") : QStringLiteral("Sorting\u2026");
    if (!s.classifierReady()) return QStringLiteral("Loading Classifier\u2026");
    return find ? QStringLiteral("Find Species") : QString::fromStdString(s.ctaLabel());
}

// Only the idle state and folder readiness count here; the classifier's readiness is not part of
// this test.
bool AppFooter::buttonEnabled(const AppStore& s) { return s.jobState() == JobState::idle && s.foldersReady(); }

AppFooter::AppFooter(AppStore* store, QWidget* parent) : QWidget(parent), store_(store) {
    setObjectName(QStringLiteral("AppFooter"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(metrics::windowMargin, metrics::cardGap, metrics::windowMargin, metrics::cardGap);
    row->setSpacing(metrics::rowSpacing);
    // The line takes the room beside the button and wraps onto as many lines as it needs there.
    status_ = makeLabel(QString(), 12, QFont::Normal, qcolor(palette::tbSubtext), true, this);
    status_->setObjectName(QStringLiteral("footerText"));
    // Ignored width with height-for-width lets the label shrink to the room beside the button and
    // grow taller as it wraps, instead of widening the row.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    status_->setSizePolicy(policy);
    row->addWidget(status_, 1);
    button_ = new QPushButton(this);
    button_->setObjectName(QStringLiteral("primaryButton"));
    // Enabled: black on the accent; disabled: the secondary text on the track's grey.
    styleButton(*button_, {.size = 13,
                           .weight = QFont::Bold,
                           .text = qcolor(palette::tbBlack),
                           .fill = qcolor(palette::tbAccent),
                           .radius = metrics::toggleRadius,
                           .padding = {20, 9, 20, 9},
                           .disabledText = qcolor(palette::tbSubtext),
                           .disabledFill = qcolor(palette::tbTrack)});
    row->addWidget(button_, 0, Qt::AlignVCenter);
    connect(button_, &QPushButton::clicked, this, [this] { store_->tapPrimaryCTA(); });
    // What footerText, buttonTitle and buttonEnabled read.
    for (auto signal : {&AppStore::jobStateChanged, &AppStore::progressChanged, &AppStore::appModeChanged,
                        &AppStore::sortResultChanged, &AppStore::findResultChanged, &AppStore::sourceChanged,
                        &AppStore::sinkChanged, &AppStore::scanChanged, &AppStore::selectedSpeciesListChanged,
                        &AppStore::classifierReadyChanged, &AppStore::pausedRunBusyChanged,
                        &AppStore::filingDecisionsChanged, &AppStore::destinationBusyChanged,
                        &AppStore::sourceGoneChanged, &AppStore::scanningChanged})
        connect(store_, signal, this, &AppFooter::refresh);
    // One call at construction shows the store's current state before any signal arrives. After
    // that, a property read by the three functions but missing from the signal list stays stale
    // until another listed signal fires.
    refresh();
}

void AppFooter::refresh() {
    status_->setText(footerText(*store_));
    button_->setText(buttonTitle(*store_));
    button_->setEnabled(buttonEnabled(*store_));
}

void AppFooter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The field colour fills the whole bar, then a 1-pixel border line is drawn along its top
    // edge.
    p.fillRect(rect(), qcolor(palette::tbField));
    p.fillRect(QRect(0, 0, width(), 1), qcolor(palette::tbBorder));
}

}  // namespace talonby::app
