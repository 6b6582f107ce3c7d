// The settings sheet's "Reviewed decisions" section: files the decisions copied from the review
// page, read from the clipboard, out of the destination's _Uncertain folder.
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "store/AppStore.h"
#include "views/SettingsView.h"
#include "views/SheetParts.h"

namespace talonby::app {

using namespace talonby::app::palette;

// The fixed notes of this section. noDestinationText sits in its own label; the others are chosen
// by showPasteResult.
const QString SettingsView::noDestinationText =
    QStringLiteral("Choose a sorted folder first \u2014 that is where the photos will be filed.");
const QString SettingsView::nothingToFileText = QStringLiteral(
    "Nothing to file \u2014 the clipboard holds no decisions. Press Copy decisions in review.html first.");
const QString SettingsView::runInProgressText = QStringLiteral(
    "A sort is still in progress \u2014 finish or stop it first, then paste again. Nothing was moved.");
const QString SettingsView::quoteLeftOpenText =
    QStringLiteral("A quote in the text is never closed \u2014 nothing after it was read.");

QWidget* SettingsView::reviewApply() {
    auto* box = new QWidget(this);
    box->setObjectName("reviewApply");
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(metrics::rowSpacing);
    stack->addWidget(sheet::row("list.bullet.rectangle",
                                "Open _Uncertain/review.html, decide what the photos are, then press Copy decisions "
                                "there and Paste here.",
                                box));

    // Shown only while the store has no sink; refreshReviewApply toggles it against the path and
    // the button.
    noDestination_ = makeLabel(noDestinationText, 11, QFont::Normal, qcolor(tbSubtext), true, box);
    noDestination_->setObjectName("noDestination");
    stack->addWidget(noDestination_);

    destinationPath_ = new sheet::ElidedText(uiFont(10, QFont::Normal, true), qcolor(tbSubtext), box);
    destinationPath_->setObjectName("destinationPath");
    stack->addWidget(destinationPath_);

    pasteButton_ = new sheet::TextButton("Paste decisions and file them", uiFont(12, QFont::DemiBold),
                                         qcolor(tbBlack), box);
    pasteButton_->setObjectName("pasteButton");
    pasteButton_->setFill(qcolor(tbAccent), metrics::controlRadius, QMargins(12, 6, 12, 6));
    stack->addWidget(pasteButton_, 0, Qt::AlignLeft);
    // The sink is read when the button is clicked, not when the section is built. Without a sink
    // the button is hidden and the click does nothing.
    connect(pasteButton_, &QAbstractButton::clicked, this, [this] {
        // The folder whose path is shown above the button.
        if (const auto& sink = store_.sink()) applyPastedDecisions(*sink);
    });

    applyNoteLabel_ = makeLabel(QString(), 11, QFont::Normal, qcolor(tbWarn), true, box);
    applyNoteLabel_->setObjectName("applyNote");
    applyNoteLabel_->hide();
    stack->addWidget(applyNoteLabel_);
    return box;
}

void SettingsView::refreshReviewApply() {
    const auto& sink = store_.sink();
    // Either the notice alone, or the path and the paste button, depending on whether a sink is
    // set.
    noDestination_->setVisible(!sink);
    destinationPath_->setVisible(sink.has_value());
    pasteButton_->setVisible(sink.has_value());
    if (sink) destinationPath_->setText(QString::fromStdString(sink->string()));
}

QString SettingsView::filedNote(const ReviewDecisions::Outcome& outcome) {
    // For example, moved 3 into 2 folders with 1 not found gives "Filed 3 photos into 2 folders. 1
    // were not in _Uncertain — already filed, or renamed.". Each non-empty list after that adds
    // one sentence, up to five in all.
    const std::size_t folders = outcome.folders.size();
    QString note = QString("Filed %1 photo%2 into %3 folder%4.")
                       .arg(outcome.moved)
                       .arg(outcome.moved == 1 ? "" : "s")
                       .arg(folders)
                       .arg(folders == 1 ? "" : "s");
    if (!outcome.notFound.empty())
        note += QString(" %1 were not in _Uncertain \u2014 already filed, or renamed.").arg(outcome.notFound.size());
    if (!outcome.controlInSpecies.empty())
        note += QString(" %1 stayed in _Uncertain \u2014 their species held a control character, such as a tab or a "
                        "line break.")
                    .arg(outcome.controlInSpecies.size());
    if (!outcome.refused.empty())
        note += QString(" %1 stayed in _Uncertain \u2014 their species named _Uncertain, _Paused or a hidden folder.")
                    .arg(outcome.refused.size());
    if (!outcome.failed.empty()) note += QString(" %1 could not be moved.").arg(outcome.failed.size());
    return note;
}

void SettingsView::applyPastedDecisions(const std::filesystem::path& destination) {
    // The note comes when the moves have ended, to this sheet only if it is still open.
    store_.pasteReviewDecisions(destination, [view = QPointer<SettingsView>(this)](const AppStore::PasteResult& result) {
        if (view) view->showPasteResult(result);
    });
}

void SettingsView::showPasteResult(const AppStore::PasteResult& result) {
    switch (result.kind) {
        case AppStore::PasteResult::Kind::runInProgress:
            applyOK_ = false;
            applyNote_ = runInProgressText;
            break;
        case AppStore::PasteResult::Kind::noDecisions:
            applyOK_ = false;
            applyNote_ = nothingToFileText;
            break;
        case AppStore::PasteResult::Kind::filed:
            // A filed result with zero photos moved still shows its note, but in the warning
            // colour.
            applyOK_ = result.outcome.moved > 0;
            applyNote_ = filedNote(result.outcome);
            break;
    }
    // The open-quote sentence is appended whatever the result kind, after the kind's own note.
    if (result.quoteLeftOpen) applyNote_ = *applyNote_ + " " + quoteLeftOpenText;
    showApplyNote();
    // Emitted after the label shows the new note.
    Q_EMIT applyNoteChanged();
}

void SettingsView::showApplyNote() {
    applyNoteLabel_->setVisible(applyNote_.has_value());
    applyNoteLabel_->setText(applyNote_.value_or(QString()));
    setTextColour(applyNoteLabel_, qcolor(applyOK_ ? tbAccent : tbWarn));
}

}  // namespace talonby::app
