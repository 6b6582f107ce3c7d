/*
 * Builds the settings sheet's content: a header bar with a close button, a divider, and a
 * scrolling column of section cards. After building, it connects the store's change signals to
 * each section's refresher and calls every refresher once, so the rows start from the store's
 * current values. The region card is added only when the range table exists and has regions. The
 * credits screen is a child dialog that is created when asked for and deleted after it finishes.
 * credits_ is a QPointer, so creditsView reads null once that dialog is gone.
 */
#include "views/SettingsView.h"

#include <QDialog>
#include <QScrollArea>
#include <algorithm>
#include <QVBoxLayout>

#include "store/AppStore.h"
#include "views/CreditsView.h"
#include "views/SheetParts.h"

namespace talonby::app {

using namespace talonby::app::palette;

// The three model-status texts that onDeviceSection chooses between.
const QString SettingsView::modelLoadedText = QStringLiteral("Using BirdClassifier model from the app bundle.");
const QString SettingsView::modelMissingText =
    QStringLiteral("Bundled model missing \u2014 photos cannot be identified.");
const QString SettingsView::modelUnloadableText =
    QStringLiteral("Bundled model could not be loaded \u2014 photos cannot be identified.");

// store must not be null: it is dereferenced here and kept as a reference for the view's whole
// life.
SettingsView::SettingsView(AppStore* store, QWidget* parent) : QWidget(parent), store_(*store) {
    setObjectName("settingsView");
    setWindowTitle("Settings");
    setAutoFillBackground(true);
    // This palette is also handed to scrollingColumn below, so the scrolling content shares the
    // sheet's tbBackground.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, qcolor(tbBackground));
    setPalette(pal);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // headerBar fills this in through its out-parameter before the connect below uses it.
    sheet::TextButton* close = nullptr;
    header_ = sheet::headerBar("Settings", &close, this);
    outer->addWidget(header_);
    connect(close, &QAbstractButton::clicked, this, &SettingsView::dismiss);
    outer->addWidget(makeDivider(0, this));

    // scrollingColumn sets column_ through its out-parameter; scroll->widget() is the content
    // widget that the cards are laid into.
    auto* scroll = sheet::scrollingColumn("settingsScroll", pal, &column_, this);
    QWidget* content = scroll->widget();

    column_->addWidget(onDeviceSection());
    column_->addWidget(new sheet::SectionCard("Reviewed decisions", {reviewApply()}, content));
    column_->addWidget(new sheet::SectionCard("Bursts", {burstPicker()}, content));
    const auto& table = AppStore::rangeTable();
    // With no table or no regions there is no region card, so regionExplanation_ stays null and
    // refreshRegionPicker returns at its guard.
    if (table && !table->regions.empty())
        column_->addWidget(new sheet::SectionCard("Where you photograph", {regionPicker()}, content));
    column_->addWidget(creditsSection());
    column_->addStretch(1);
    outer->addWidget(scroll, 1);

    // Each store change re-runs only its own section's refresher; the three calls after these set
    // the initial state, since no signal has fired yet.
    connect(&store_, &AppStore::sinkChanged, this, &SettingsView::refreshReviewApply);
    connect(&store_, &AppStore::burstInheritanceChanged, this, &SettingsView::refreshBurstPicker);
    connect(&store_, &AppStore::assumedRegionIDChanged, this, &SettingsView::refreshRegionPicker);
    refreshReviewApply();
    refreshBurstPicker();
    refreshRegionPicker();
}

SettingsView::~SettingsView() = default;

QSize SettingsView::sizeHint() const {
    // Header height, plus 1 between header and column, plus the content's hint, clamped. For
    // example, 50 + 1 + 900 = 951 gives 720, and 50 + 1 + 200 = 251 gives 360.
    const int content = header_->sizeHint().height() + 1 + column_->parentWidget()->sizeHint().height();
    return QSize(480, std::clamp(content, 360, 720));
}

void SettingsView::dismiss() {
    // Inside a QDialog, reject() closes the dialog, and the dialog's closing clears the store
    // flag. Shown any other way, the view clears the flag and closes itself.
    if (auto* sheet = qobject_cast<QDialog*>(window())) {
        sheet->reject();
    } else {
        store_.setShowingSettings(false);
        close();
    }
}

// Null when no credits screen exists or after it has been deleted.
CreditsView* SettingsView::creditsView() const { return credits_.data(); }

QList<sheet::SectionCard*> SettingsView::sections() const {
    QList<sheet::SectionCard*> out;
    // Stretch items have no widget; qobject_cast of null gives null, so they are skipped.
    for (int i = 0; i < column_->count(); ++i)
        if (auto* card = qobject_cast<sheet::SectionCard*>(column_->itemAt(i)->widget())) out.push_back(card);
    return out;
}

QWidget* SettingsView::onDeviceSection() {
    QString model;
    switch (store_.modelStatus()) {
        case AppStore::ModelStatus::loaded: model = modelLoadedText; break;
        case AppStore::ModelStatus::missing: model = modelMissingText; break;
        case AppStore::ModelStatus::unloadable: model = modelUnloadableText; break;
    }
    return new sheet::SectionCard("On-device identification",
                                  {sheet::row("cpu", model, this),
                                   sheet::row("lock.shield", "Photos stay on this device during identification.", this)},
                                  this);
}

QWidget* SettingsView::creditsSection() {
    auto* button = new sheet::TextButton("Who made this possible", uiFont(12, QFont::DemiBold),
                                         qcolor(tbAccent), this);
    button->setObjectName("creditsButton");
    connect(button, &QAbstractButton::clicked, this, [this] { setShowingCredits(true); });
    return new sheet::SectionCard(
        "Credits",
        {sheet::row("heart", "Trained on openly licensed photographs contributed by naturalists worldwide.", this),
         button},
        this);
}

void SettingsView::setShowingCredits(bool showing) {
    // Ignores a repeat of the current state.
    if (showing == showingCredits_) return;
    showingCredits_ = showing;
    if (showing) {
        credits_ = new CreditsView(&store_, this);
        // When the dialog finishes, this deletes it and resets the flag through the same setter.
        connect(credits_, &QDialog::finished, this, [this] {
            if (credits_) credits_->deleteLater();
            credits_ = nullptr;
            setShowingCredits(false);
        });
        // open() returns at once; the credits screen shows modally over the sheet.
        credits_->open();
    } else if (CreditsView* shown = credits_) {
        // credits_ is cleared before close(). If closing finishes the dialog and the handler above
        // runs, that handler finds no screen to delete, and its setShowingCredits(false) stops at
        // the guard because the flag is already false.
        credits_ = nullptr;
        shown->close();
        shown->deleteLater();
    }
}

}  // namespace talonby::app
