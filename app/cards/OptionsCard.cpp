/*
 * Builds the options card in three sections: how originals are handled, the sort-only renaming and
 * date-subfolder checks, and the call threshold with its preset levels and a 0–100 slider. Every
 * control edits a copy of the store's SortOptions through one helper and writes it back. No
 * control marks itself: refresh() runs on optionsChanged or appModeChanged and redraws radios,
 * checks, caution note, header and slider from the store. The slider holds the stored confidence,
 * while the match numbers shown are derived from a gate.
 */
#include "cards/OptionsCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

#include "store/AppStore.h"
#include "kit/ButtonKeys.h"
#include "kit/Kit.h"
#include "Identification/CallLevel.h"
#include "Identification/IdentifiedSpecies.h"
#include "kit/PaintedAccessibility.h"
#include "kit/RowButton.h"
#include "kit/WheelToPage.h"

namespace talonby::app {

namespace {

// Makes a margin-less vertical container and hands its layout back through the reference
// parameter.
QWidget* column(QWidget* parent, QVBoxLayout*& layout) {
    auto* w = new QWidget(parent);
    layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(metrics::itemSpacing);
    return w;
}

// Marks a row as one radio choice: a filled accent circle when selected, a hollow subtext one
// otherwise, with the "selected" property and setChosen kept in step.
void markRadio(RowButton* row, bool selected) {
    row->setSymbol(selected ? QStringLiteral("circle.fill") : QStringLiteral("circle"),
                   selected ? qcolor(palette::tbAccent) : qcolor(palette::tbSubtext));
    row->setProperty("selected", selected);
    setChosen(row, selected);
}

// A check row: its box the item spacing before the title, and the title the text spacing before
// the hint.
RowButton* checkRow(const QString& title, const QString& hint, QWidget* parent) {
    auto* row = new RowButton(title, hint, 13, metrics::textSpacing, parent);
    // The row is built with text spacing between all its items; inserting the difference after the
    // first item widens only the gap before the title. If the item spacing were 8 and the text
    // spacing 4, 4 px would be added.
    row->rowLayout()->insertSpacing(1, metrics::itemSpacing - metrics::textSpacing);
    return row;
}

void markCheck(RowButton* row, bool on) {
    // The row is made checkable on every mark, so its checked state always mirrors the option.
    row->setCheckable(true);
    row->setChecked(on);
    row->setSymbol(on ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square"),
                   on ? qcolor(palette::tbAccent) : qcolor(palette::tbSubtext));
}

}  // namespace

// Rounds the gate to a whole number out of 100, e.g. 0.874 → 87 and 0.875 → 88, since llround
// rounds halves away from zero.
long long OptionsCard::matchNumber(double gate) { return std::llround(gate * 100.0); }

OptionsCard::OptionsCard(AppStore* store, QWidget* parent) : TBCard(QStringLiteral("Options"), parent), store_(store) {
    setObjectName(QStringLiteral("OptionsCard"));
    // edit copies the current options, lets the given lambda change the copy, then writes it back,
    // so each click makes exactly one setOptions call.
    auto edit = [this](auto change) {
        SortOptions options = store_->options();
        change(options);
        store_->setOptions(options);
    };

    // What happens to the originals.
    QVBoxLayout* copyLayout = nullptr;
    QWidget* copySection = column(this, copyLayout);
    keep_ = new RowButton(QStringLiteral("Keep originals"), QStringLiteral("— copies files, source untouched"), 12,
                          metrics::itemSpacing, copySection);
    keep_->setObjectName(QStringLiteral("keepOriginals"));
    delete_ = new RowButton(QStringLiteral("Move originals to the Trash after sorting"), QString(), 12,
                            metrics::itemSpacing, copySection);
    delete_->setObjectName(QStringLiteral("trashOriginals"));
    trashNote_ = makeLabel(QStringLiteral("Originals go to your Trash once each copy is written — recoverable from there."),
                           11, QFont::DemiBold, qcolor(palette::tbWarn), true, copySection);
    trashNote_->setObjectName(QStringLiteral("trashNote"));
    presentAsChoice(keep_);
    presentAsChoice(delete_);
    copyLayout->addWidget(keep_);
    copyLayout->addWidget(delete_);
    copyLayout->addWidget(trashNote_);
    keyAsOneChoice({keep_, delete_});
    // Each radio only writes its mode; its look follows when refresh() runs on optionsChanged.
    connect(keep_, &QAbstractButton::clicked, this, [edit] { edit([](SortOptions& o) { o.mode = CopyMode::keep; }); });
    connect(delete_, &QAbstractButton::clicked, this, [edit] { edit([](SortOptions& o) { o.mode = CopyMode::del; }); });
    addContent(copySection);

    // Renaming and date subfolders: sort mode only.
    sortOnly_ = new QWidget(this);
    {
        auto* layout = new QVBoxLayout(sortOnly_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(metrics::sectionSpacing);
        layout->addWidget(makeDivider(0, sortOnly_));
        QVBoxLayout* checksLayout = nullptr;
        QWidget* checks = column(sortOnly_, checksLayout);
        rename_ = checkRow(QStringLiteral("Rename files by species"), QStringLiteral("— CommonName_001.jpg"), checks);
        rename_->setObjectName(QStringLiteral("renameFiles"));
        dateSubfolders_ = checkRow(QStringLiteral("Create date subfolders"), QStringLiteral("— /Species/YYYY-MM-DD/"), checks);
        dateSubfolders_->setObjectName(QStringLiteral("dateSubfolders"));
        checksLayout->addWidget(rename_);
        checksLayout->addWidget(dateSubfolders_);
        layout->addWidget(checks);
        connect(rename_, &QAbstractButton::clicked, this,
                [this, edit] { edit([this](SortOptions& o) { o.rename = !store_->options().rename; }); });
        connect(dateSubfolders_, &QAbstractButton::clicked, this,
                [this, edit] { edit([this](SortOptions& o) { o.dateSubfolders = !store_->options().dateSubfolders; }); });
    }
    addContent(sortOnly_);
    addContent(makeDivider(0, this));

    // The call threshold.
    QVBoxLayout* callLayout = nullptr;
    QWidget* callSection = column(this, callLayout);
    callLayout->addWidget(makeLabel(QStringLiteral("File a bird when the call is"), 12, QFont::Normal,
                                    qcolor(palette::tbText), false, callSection));
    int index = 0;
    for (const CallLevel& level : CallLevel::ladder()) {
        auto* row = new RowButton(QString::fromUtf8(level.title().data(), int(level.title().size())),
                                  QStringLiteral("— ") + QString::fromUtf8(level.blurb().data(), int(level.blurb().size())),
                                  12, metrics::itemSpacing, callSection);
        row->setObjectName(QStringLiteral("callLevel_") +
                           QString::fromUtf8(level.rawValue().data(), int(level.rawValue().size())));
        presentAsChoice(row);
        // The level's slider position is captured, so a preset stores the same confidence the
        // slider would at that position.
        const std::int64_t position = level.slider();
        connect(row, &QAbstractButton::clicked, this,
                [edit, position] { edit([position](SortOptions& o) { o.confidence = position; }); });
        callLayout->addWidget(row);
        levels_[index++] = row;
    }
    keyAsOneChoice({levels_.begin(), levels_.end()});
    caution_ = makeLabel(QString(), 11, QFont::Normal, qcolor(palette::tbSubtext), true, callSection);
    caution_->setObjectName(QStringLiteral("cautionNote"));
    callLayout->addWidget(caution_);
    callLayout->addWidget(makeDivider(metrics::dividerPadding, callSection));
    auto* header = new QHBoxLayout;
    header->setSpacing(metrics::rowSpacing);
    tuneHeader_ = makeLabel(QString(), 12, QFont::Normal, qcolor(palette::tbSubtext), false, callSection);
    tuneHeader_->setObjectName(QStringLiteral("tuneHeader"));
    match_ = makeLabel(QString(), 12, QFont::DemiBold, qcolor(palette::tbAccent), false, callSection);
    match_->setObjectName(QStringLiteral("matchNumber"));
    header->addWidget(tuneHeader_);
    header->addStretch(1);
    header->addWidget(match_);
    callLayout->addLayout(header);
    slider_ = new QSlider(Qt::Horizontal, callSection);
    slider_->setObjectName(QStringLiteral("thresholdSlider"));
    // Both the single and the page step are 1, so keyboard paging also moves one position.
    slider_->setRange(0, 100);
    slider_->setSingleStep(1);
    slider_->setPageStep(1);
    slider_->setAccessibleName(QStringLiteral("Fine tune the call threshold"));
    // Read as the match number the header shows for its position, not as the position.
    readSliderAs(
        slider_, [](int position) { return double(matchNumber(ConfidencePolicy::threshold(position))); },
        [](int position) {
            return QStringLiteral("needs a match of ") + QString::number(matchNumber(ConfidencePolicy::threshold(position))) +
                   QStringLiteral(" out of 100");
        });
    letWheelScrollPage(slider_);
    callLayout->addWidget(slider_);
    connect(slider_, &QSlider::valueChanged, this, [this, edit](int value) {
        // Skips the write when the value already equals the stored confidence, so no store update
        // is made for no change.
        if (value == store_->options().confidence) return;
        edit([value](SortOptions& o) { o.confidence = value; });
    });
    callLayout->addWidget(makeLabel(QStringLiteral("Stricter = fewer birds named, more sent to ") +
                                        QString::fromUtf8(AppStore::uncertainFolderName.data(),
                                                          int(AppStore::uncertainFolderName.size())) +
                                        QStringLiteral("/ for you to review. Looser = more named, more of them wrong."),
                                    11, QFont::Normal, qcolor(palette::tbSubtext), true, callSection));
    addContent(callSection);

    connect(store_, &AppStore::optionsChanged, this, &OptionsCard::refresh);
    connect(store_, &AppStore::appModeChanged, this, &OptionsCard::refresh);
    refresh();
}

void OptionsCard::refresh() {
    const SortOptions& options = store_->options();
    markRadio(keep_, options.mode == CopyMode::keep);
    markRadio(delete_, options.mode == CopyMode::del);
    // The trash warning shows only while originals are set to be moved to the Trash.
    trashNote_->setVisible(options.mode == CopyMode::del);
    // Renaming and date subfolders are hidden in find mode; their stored values stay as they are.
    sortOnly_->setVisible(store_->appMode() == AppMode::sort);
    markCheck(rename_, options.rename);
    markCheck(dateSubfolders_, options.dateSubfolders);

    const double gate = store_->gate();
    // When CallLevel::matching finds no level for the gate, no preset radio is marked, the caution
    // note hides and the header reads "Custom" in the warning colour.
    const auto matched = CallLevel::matching(gate);
    // Compares against the first three ladder entries only, in the same order the rows were added
    // to levels_.
    for (int i = 0; i < 3; ++i) markRadio(levels_[i], matched && *matched == CallLevel::ladder()[i]);
    if (matched && matched->caution()) {
        const auto text = *matched->caution();
        caution_->setText(QString::fromUtf8(text.data(), int(text.size())));
        setTextColour(caution_, matched->cautionIsWarning() ? qcolor(palette::tbWarn) : qcolor(palette::tbSubtext));
        caution_->setVisible(true);
    } else {
        caution_->clear();
        caution_->setVisible(false);
    }
    tuneHeader_->setText(matched ? QStringLiteral("Fine tune") : QStringLiteral("Custom"));
    setTextColour(tuneHeader_, matched ? qcolor(palette::tbSubtext) : qcolor(palette::tbWarn));
    const QString n = QString::number(matchNumber(gate));
    match_->setText(QStringLiteral("needs a ") + n + QStringLiteral("/100 match"));
    // The clamp keeps a stored confidence outside 0–100 from reaching the slider, e.g. 130 shows
    // at position 100.
    const int position = int(std::clamp<std::int64_t>(options.confidence, 0, 100));
    if (slider_->value() != position) {
        // The blocker keeps this programmatic move from reaching the valueChanged handler and
        // writing back to the store.
        const QSignalBlocker block(slider_);
        slider_->setValue(position);
    }
}

}  // namespace talonby::app
