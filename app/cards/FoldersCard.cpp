/*
 * Builds the folders card from three reusable widgets. PathField paints a path or a hint inside a
 * rounded field. FolderRow pairs a PathField with a caption and a Browse button that both run one
 * action. RecentFoldersRow keeps a strip of chips that hand their folder to a callback.
 * FoldersCard wires these to AppStore: a click only asks the store for something (start picking,
 * set a folder, show settings), and every listened-to store signal calls refresh(), which reads
 * the whole state back into rows, status, region offer and advice.
 */
#include "cards/FoldersCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cerrno>

#include "store/AppStore.h"
#include "kit/ButtonKeys.h"
#include "kit/Kit.h"
#include "store/FolderPaths.h"
#include "kit/Icons.h"
#include "kit/PaintedAccessibility.h"

namespace talonby::app {

namespace fs = std::filesystem;

namespace {

// The width of a folder row's caption (SOURCE, SINK); the recent folders stand under the field
// beside it.
constexpr int captionWidth = 50;

// The accent-tinted box of the region offer, with its accent bar down the left side.
class RegionOfferBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Paints a faint accent wash over the whole box, then a solid 2 px accent strip at the left
    // edge on top of it.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), qcolor(palette::tbAccent, 0.07));
        p.fillRect(QRect(0, 0, 2, height()), qcolor(palette::tbAccent));
    }
};

// The return after the switch covers a verdict value outside the four handled cases.
QColor adviceColour(SpaceEstimate::Verdict verdict) {
    switch (verdict) {
    case SpaceEstimate::Verdict::clones:
        return qcolor(palette::tbAccent);
    case SpaceEstimate::Verdict::fits:
        return qcolor(palette::tbSubtext);
    case SpaceEstimate::Verdict::tight:
        return qcolor(palette::tbWarn);
    case SpaceEstimate::Verdict::doesNotFit:
        return qcolor(palette::tbErr);
    }
    return qcolor(palette::tbSubtext);
}

}  // namespace

// ---- PathField ---------------------------------------------------------------------------------

PathField::PathField(QWidget* parent) : QPushButton(parent) {
    setCursor(Qt::PointingHandCursor);
    pressOnReturn(*this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PathField::setFolder(const std::optional<fs::path>& folder, const QString& hint) {
    // hint_ is true exactly when no folder is given; the hint then sits in full_, so painting,
    // tooltip and accessible name all read one string.
    hint_ = !folder;
    full_ = folder ? QString::fromStdString(folder->string()) : hint;
    setFont(hint_ ? uiFont(11) : uiFont(11, QFont::Normal, true));
    setAccessibleName(full_);
    // The tooltip is cleared for the hint, so only a real path shows in full on hover.
    setToolTip(hint_ ? QString() : full_);
    updateGeometry();
    update();
}

QString PathField::shownText() const {
    // Elides at paint time against the current width minus the padding on both sides. A path loses
    // its middle and keeps its start and last folder; a hint loses its end. qMax keeps the width
    // from going negative when the field is narrower than its padding.
    return fontMetrics().elidedText(full_, hint_ ? Qt::ElideRight : Qt::ElideMiddle,
                                    qMax(0, width() - 2 * metrics::insetPadding));
}

// The 40 px minimum lets the Expanding field shrink far below its preferred 200 px and leave the
// rest to elision; the height is one text line plus padding above and below.
QSize PathField::sizeHint() const { return {200, fontMetrics().height() + 2 * metrics::insetPadding}; }
QSize PathField::minimumSizeHint() const { return {40, fontMetrics().height() + 2 * metrics::insetPadding}; }

void PathField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset puts the 1 px border on whole pixels so it is not clipped at the
    // widget's edges.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), metrics::controlRadius, metrics::controlRadius);
    p.fillPath(path, qcolor(palette::tbField));
    p.setPen(QPen(qcolor(palette::tbBorder), 1));
    p.drawPath(path);
    const QColor text = hint_ ? qcolor(palette::tbSubtext) : qcolor(palette::tbText);
    // The hint or path colour is dimmed while the field is disabled during a run.
    p.setPen(isEnabled() ? text : disabledColour(text));
    p.setFont(font());
    const int inset = metrics::insetPadding;
    p.drawText(rect().adjusted(inset, inset, -inset, -inset), Qt::AlignLeft | Qt::AlignVCenter, shownText());
    // The focus ring is drawn last, on top of the border and the text.
    if (showsFocusRing(*this)) drawFocusRing(p, rect(), metrics::controlRadius);
}

// ---- FolderRow ---------------------------------------------------------------------------------

FolderRow::FolderRow(const QString& label, const QString& hint, std::function<void()> action, QWidget* parent)
    : QWidget(parent), hint_(hint) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(metrics::sectionSpacing);
    auto* caption = makeLabel(label, 10, QFont::Bold, qcolor(palette::tbSubtext), false, this);
    // The fixed caption width lines the fields up across rows, and RecentFoldersRow copies it to
    // indent its chips under the field.
    caption->setFixedWidth(captionWidth);
    row->addWidget(caption, 0, Qt::AlignVCenter);
    field_ = new PathField(this);
    row->addWidget(field_, 1);
    browse_ = new QPushButton(QStringLiteral("Browse"), this);
    styleButton(*browse_, {.weight = QFont::DemiBold,
                           .text = qcolor(palette::tbSubtext),
                           .outline = qcolor(palette::tbBorder),
                           .disabledText = disabledColour(qcolor(palette::tbSubtext)),
                           .disabledOutline = disabledColour(qcolor(palette::tbBorder))});
    row->addWidget(browse_, 0, Qt::AlignVCenter);
    // Each lambda holds its own copy of action, so the row keeps no member for it; the field and
    // Browse do the same thing.
    connect(field_, &QPushButton::clicked, this, [action] { action(); });
    connect(browse_, &QPushButton::clicked, this, [action] { action(); });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void FolderRow::update(const std::optional<fs::path>& url, bool disabled) {
    // The hint is passed again on every update, so clearing the folder brings the hint back.
    field_->setFolder(url, hint_);
    field_->setEnabled(!disabled);
    browse_->setEnabled(!disabled);
}

// ---- RecentFoldersRow ----------------------------------------------------------------------------

RecentFoldersRow::RecentFoldersRow(std::function<void(const fs::path&)> onSelect, QWidget* tabAfter, QWidget* parent)
    : QWidget(parent), onSelect_(std::move(onSelect)), tabAfter_(tabAfter) {
    auto* column = new QVBoxLayout(this);
    // Left margin equals caption width plus the row's spacing, so the chips start exactly where
    // the path field starts.
    column->setContentsMargins(captionWidth + metrics::sectionSpacing, 0, 0, 0);  // under the field
    column->setSpacing(metrics::textSpacing);
    column->addWidget(makeLabel(QStringLiteral("RECENT"), 9, QFont::Bold, qcolor(palette::tbSubtext), false, this));
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Both scroll bars stay hidden; chips beyond the right edge are clipped, never wrapped onto a
    // new line.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setFocusPolicy(Qt::NoFocus);  // the chips take the focus, not the strip
    scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* strip = new QWidget;
    // The strip sits on the card: both it and the viewport fill with the card's colour.
    QPalette cardPalette = strip->palette();
    cardPalette.setColor(QPalette::Window, qcolor(palette::tbCard));
    cardPalette.setColor(QPalette::Base, qcolor(palette::tbCard));
    strip->setPalette(cardPalette);
    // Auto-fill on the strip and on the viewport is what makes the card-coloured palette actually
    // painted.
    strip->setAutoFillBackground(true);
    scroll->viewport()->setPalette(cardPalette);
    scroll->viewport()->setAutoFillBackground(true);
    chipRow_ = new QHBoxLayout(strip);
    chipRow_->setContentsMargins(0, 0, 0, metrics::lineSpacing);
    chipRow_->setSpacing(metrics::itemSpacing);
    // The trailing stretch keeps the chips packed to the left; chips are inserted before it by
    // index.
    chipRow_->addStretch(1);
    scroll->setWidget(strip);
    column->addWidget(scroll);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

std::vector<QPushButton*> RecentFoldersRow::chips() const { return chips_; }

void RecentFoldersRow::update(const std::vector<fs::path>& urls, bool disabled) {
    // The whole row, RECENT caption included, is hidden when the list is empty.
    setVisible(!urls.empty());
    // Chips are rebuilt only when the list of paths differs from the last one. Otherwise only
    // their enabled state changes, so focus and the tab chain survive an ordinary refresh.
    if (urls != urls_) {
        for (QPushButton* chip : chips_) {
            chip->hide();  // it may be the chip being clicked: it goes once its click is over
            chip->deleteLater();
        }
        chips_.clear();
        urls_ = urls;
        int at = 0;
        for (const auto& url : urls_) {
            QString name = QString::fromStdString(lastComponent(url));
            // An empty last component is shown as "/" so the chip never has a blank title.
            if (name.isEmpty()) name = QStringLiteral("/");
            auto* chip = new QPushButton(literalTitle(name));
            // The accent while it can be used, the secondary text while a run goes.
            styleButton(*chip, {.size = 10,
                                .mono = true,
                                .text = qcolor(palette::tbAccent),
                                .outline = qcolor(palette::tbBorder),
                                .padding = metrics::chipPadding,
                                .disabledText = qcolor(palette::tbSubtext)});
            chip->setToolTip(QString::fromStdString(url.string()));
            // The path is captured by value, so each chip keeps its own folder after urls_ is
            // replaced.
            connect(chip, &QPushButton::clicked, this, [this, url] { onSelect_(url); });
            // at counts up from 0, so the chips stand in list order before the stretch: three
            // paths land at indexes 0, 1 and 2.
            chipRow_->insertWidget(at++, chip);
            // A chip made now would come last in the window's tab order.
            QWidget::setTabOrder(chips_.empty() ? tabAfter_ : chips_.back(), chip);
            chips_.push_back(chip);
        }
        if (auto* scroll = findChild<QScrollArea*>()) {
            // The strip is one chip tall plus 2 px, or collapses to 0 with no chips; findChild
            // reaches the scroll area made in the constructor.
            scroll->setFixedHeight(chips_.empty() ? 0 : chips_.front()->sizeHint().height() + 2);
        }
    }
    // Applied on every update, whether or not the chips were rebuilt.
    for (QPushButton* chip : chips_) chip->setEnabled(!disabled);
}

// ---- FoldersCard -------------------------------------------------------------------------------

FoldersCard::FoldersCard(AppStore* store, QWidget* parent) : TBCard(QStringLiteral("Folders"), parent), store_(store) {
    setObjectName(QStringLiteral("FoldersCard"));
    // The row's action only tells the store to start picking; the field changes when refresh()
    // later reads the store's source.
    sourceRow_ = new FolderRow(QStringLiteral("SOURCE"), QStringLiteral("Where your unsorted photos live"),
                               [this] { store_->setPickingSource(true); }, this);
    sourceRow_->setObjectName(QStringLiteral("sourceRow"));
    addContent(sourceRow_);
    // A chip sets the source directly, skipping the picker; the chips tab straight after the
    // source row's Browse button.
    recentSources_ = new RecentFoldersRow([this](const fs::path& url) { store_->setSource(url); },
                                          sourceRow_->browseButton(), this);
    recentSources_->setObjectName(QStringLiteral("recentSources"));
    addContent(recentSources_);

    status_ = makeLabel(QString(), 11, QFont::Normal, qcolor(palette::tbSubtext), true, this);
    status_->setObjectName(QStringLiteral("scanStatus"));
    addContent(status_);

    regionOffer_ = new RegionOfferBox(this);
    regionOffer_->setObjectName(QStringLiteral("regionOffer"));
    {
        auto* row = new QHBoxLayout(regionOffer_);
        row->setContentsMargins(metrics::sectionSpacing, metrics::sectionSpacing, metrics::sectionSpacing,
                                metrics::sectionSpacing);
        row->setSpacing(metrics::rowSpacing);
        auto* pin = new QLabel(regionOffer_);
        showSymbol(pin, QStringLiteral("mappin.slash"), 11, qcolor(palette::tbSubtext));
        pin->setAccessibleName(symbolMeaning(QStringLiteral("mappin.slash")));
        row->addWidget(pin, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(metrics::textSpacing);
        texts->addWidget(makeLabel(QStringLiteral("These photos carry no location."), 11, QFont::Medium,
                                   qcolor(palette::tbText), true, regionOffer_));
        texts->addWidget(makeLabel(QStringLiteral("Naming where you were shooting makes the classifier prefer birds "
                                                  "actually recorded there. Species from elsewhere are ranked lower, "
                                                  "never ruled out."),
                                   11, QFont::Normal, qcolor(palette::tbSubtext), true, regionOffer_));
        chooseRegion_ = new QPushButton(QStringLiteral("Choose a region\u2026"), regionOffer_);
        chooseRegion_->setObjectName(QStringLiteral("chooseRegionButton"));
        styleButton(*chooseRegion_, {.weight = QFont::Medium,
                                     .text = qcolor(palette::tbAccent),
                                     .radius = 0,
                                     .padding = {0, 1, 0, 0},
                                     .alignLeft = true});
        texts->addWidget(chooseRegion_, 0, Qt::AlignLeft);
        row->addLayout(texts, 1);
        // Choosing a region asks the store to show settings; the card itself opens nothing.
        connect(chooseRegion_, &QPushButton::clicked, this, [this] { store_->setShowingSettings(true); });
    }
    addContent(regionOffer_);

    addContent(makeDivider(metrics::dividerPadding, this));

    sinkRow_ = new FolderRow(QStringLiteral("SINK"), QStringLiteral("Where sorted bird folders will be created"),
                             [this] { store_->setPickingSink(true); }, this);
    sinkRow_->setObjectName(QStringLiteral("sinkRow"));
    addContent(sinkRow_);
    // Same wiring as the source side, but chips set the sink and tab after the sink row's Browse
    // button.
    recentDestinations_ = new RecentFoldersRow([this](const fs::path& url) { store_->setSink(url); },
                                               sinkRow_->browseButton(), this);
    recentDestinations_->setObjectName(QStringLiteral("recentDestinations"));
    addContent(recentDestinations_);

    advice_ = makeLabel(QString(), 11, QFont::Normal, qcolor(palette::tbSubtext), true, this);
    advice_->setObjectName(QStringLiteral("spaceAdvice"));
    addContent(advice_);

    // refresh() reads every one of these store values, so each has its signal here. A new value
    // shown on the card needs its signal added to this list, or the card goes stale.
    for (auto signal : {&AppStore::jobStateChanged, &AppStore::sourceChanged, &AppStore::sinkChanged,
                        &AppStore::recentFoldersChanged, &AppStore::scanningChanged, &AppStore::scanRefusalChanged,
                        &AppStore::scanChanged, &AppStore::locationSurveyChanged, &AppStore::assumedRegionIDChanged,
                        &AppStore::spaceEstimateChanged, &AppStore::sourceGoneChanged})
        connect(store_, signal, this, &FoldersCard::refresh);
    // A first refresh shows the store's current state before any signal fires.
    refresh();
}

void FoldersCard::refresh() {
    // Any job state other than idle disables both rows and every chip.
    const bool busy = store_->jobState() != JobState::idle;
    sourceRow_->update(store_->source(), busy);
    recentSources_->update(store_->recentFolders().sourceFolders(), busy);

    QString status;
    QColor colour = qcolor(palette::tbSubtext);
    // The status follows a fixed priority: scanning, then a scan refusal, then a missing source,
    // then an empty scan, then the photo count. With none of these the text stays empty and the
    // line is hidden.
    if (store_->scanning()) {
        status = QStringLiteral("Scanning\u2026");
    } else if (store_->scanRefusal()) {
        status = QString::fromStdString(*store_->scanRefusal());
        colour = qcolor(palette::tbWarn);
    } else if (store_->sourceGone()) {
        // The stored error chooses the wording: EACCES or EPERM is a permission refusal; 0 means
        // the folder opens but lacks the photos found before; anything else, e.g. ENOENT, is read
        // as a folder no longer there.
        const int error = store_->sourceGoneError();
        status = error == EACCES || error == EPERM
                     ? QStringLiteral("This folder can't be opened \u2014 this account isn't allowed to read it.")
                 : error == 0
                     ? QStringLiteral("This folder opens, but holds none of the photos found in it \u2014 another card "
                                      "or folder may be in its place.")
                     : QStringLiteral("This folder is no longer there \u2014 it may have been moved, renamed or unplugged.");
        colour = qcolor(palette::tbWarn);
    } else if (store_->scan() && store_->scan()->total == 0) {
        status = QStringLiteral("No photos found");
        colour = qcolor(palette::tbWarn);
    } else if (store_->scan()) {
        // QLocale groups the digits, e.g. 12345 shows as "12,345 photos found…" in an English
        // locale.
        status = QLocale().toString(qlonglong(store_->scan()->total)) + QStringLiteral(" photos found (including subfolders)");
        colour = qcolor(palette::tbAccent);
    }
    status_->setText(status);
    setTextColour(status_, colour);
    status_->setVisible(!status.isEmpty());

    // The offer speaks of the photographs found: none are while their folder is not there.
    regionOffer_->setVisible(store_->shouldOfferRegion() && !store_->sourceGone());

    sinkRow_->update(store_->sink(), busy);
    recentDestinations_->update(store_->recentFolders().destinationFolders(), busy);

    // The advice line is shown only while the store has an estimate; its colour follows the
    // estimate's verdict.
    if (const auto& estimate = store_->spaceEstimate()) {
        advice_->setText(QString::fromStdString(estimate->advice()));
        setTextColour(advice_, adviceColour(estimate->verdict));
        advice_->setVisible(true);
    } else {
        // Cleared as well as hidden, so stale advice can't reappear when the label is shown again.
        advice_->clear();
        advice_->setVisible(false);
    }
}

}  // namespace talonby::app
