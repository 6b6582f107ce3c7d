/*
 * Builds the modal credits dialog: a header with a close button above a scrolling column of
 * section cards for the training photographs, the photographer roster, the components used and,
 * when credits exist, the citation. Content comes from a Credits::Payload, by default
 * AppStore::credits(), and each link row or DOI button hands its address to AppStore::openLink.
 * The roster's names stay in roster_, while a QStringListModel shows those matching the search
 * field, refreshed by setSearch.
 */
#include "views/CreditsView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QPainter>
#include <QScrollArea>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "store/AppStore.h"
#include "kit/ButtonKeys.h"
#include "platform/WindowFit.h"
#include "views/SheetParts.h"
#include "kit/SymbolView.h"

namespace talonby::app {

using namespace talonby::app::palette;

// The citation's DOI is appended to this prefix to form the address that is opened.
const QString CreditsView::doiResolver = QStringLiteral("https://doi.org/");

namespace {

// The height of a link's symbol; the text under the link stands in line with its name.
constexpr int linkSymbolSize = 13;
// The height of the roster's list, which scrolls.
constexpr int rosterHeight = 260;

QString q(const std::string& s) { return QString::fromStdString(s); }
// Uses the default QLocale, so digit grouping follows the user's locale.
QString grouped(qlonglong n) { return QLocale().toString(n); }

// The roster's search field: no frame of its own, on the background colour, outlined.
class SearchField : public QLineEdit {
public:
    // The text margins keep the text off the outline that paintEvent draws.
    explicit SearchField(QWidget* parent) : QLineEdit(parent) {
        setFrame(false);
        setTextMargins(8, 6, 8, 6);
        setFont(uiFont(12));
        QPalette pal = palette();
        // The field's own fill would cover the outline that paintEvent draws under it.
        pal.setColor(QPalette::Base, Qt::transparent);
        pal.setColor(QPalette::Text, qcolor(tbText));
        pal.setColor(QPalette::PlaceholderText, qcolor(tbSubtext));
        setPalette(pal);
    }

protected:
    // The painter's scope closes before the base class paints, so two painters are never active on
    // the field at once. The rectangle is inset by half a pixel so the 1-pixel pen lands on whole
    // pixels.
    void paintEvent(QPaintEvent* event) override {
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(qcolor(tbBorder), 1));
            // Fills the inside with the background colour, because the palette's Base was made
            // transparent.
            p.setBrush(qcolor(tbBackground));
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), metrics::controlRadius,
                              metrics::controlRadius);
        }
        QLineEdit::paintEvent(event);
    }
};

// A name that stands on one line when there is room, and wraps when there is not.
class NameLabel : public QLabel {
public:
    NameLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
    }
    QSize sizeHint() const override {
        // The preferred width is the whole text on one line plus 2 pixels. Where the layout gives
        // less, word wrap takes over, and the height comes from heightForWidth at that width.
        const int width = QFontMetrics(font()).horizontalAdvance(text()) + 2;
        return QSize(width, heightForWidth(width));
    }
};

// A name of the roster list: one line from the list's leading edge, `gap` pixels above the next,
// cut with an ellipsis at its end where the list is too narrow for it.
class NameDelegate : public QStyledItemDelegate {
public:
    static constexpr int gap = 3;
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        // A width of 0 leaves the width to the list. Each row is one line of text plus gap, the
        // same for every name.
        return QSize(0, option.fontMetrics.height() + gap);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QRect line = option.rect;
        // Text is drawn only in the top line height, which leaves the gap pixels below it blank.
        line.setHeight(option.fontMetrics.height());
        const QString name = index.data(Qt::DisplayRole).toString();
        // save and restore keep this font and pen from reaching the next item's painting.
        painter->save();
        painter->setFont(option.font);
        painter->setPen(option.palette.color(QPalette::Text));
        painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                          option.fontMetrics.elidedText(name, Qt::ElideRight, line.width()));
        painter->restore();
    }
};

}  // namespace

// Delegates to the main constructor with the store's own credits.
CreditsView::CreditsView(AppStore* store, QWidget* parent) : CreditsView(store, AppStore::credits(), parent) {}

CreditsView::CreditsView(AppStore* store, std::optional<Credits::Payload> credits, QWidget* parent)
    : QDialog(parent), store_(*store), credits_(std::move(credits)) {
    setObjectName("creditsView");
    setWindowTitle("Credits");
    setModal(true);
    fit_ = new WindowFit(this, QSize(460, 420));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, qcolor(tbBackground));
    setPalette(pal);
    // roster_ is filled before the sections are built, because rosterSection and setSearch read
    // it.
    if (credits_)
        for (const auto& name : credits_->photographers) roster_ << q(name);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    sheet::TextButton* close = nullptr;
    // headerBar sets close through its out-parameter, so the connection can only follow it.
    outer->addWidget(sheet::headerBar("Credits", &close, this));
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    outer->addWidget(makeDivider(0, this));

    // scrollingColumn sets column_ through its out-parameter; every section card is then added to
    // that layout.
    auto* scroll = sheet::scrollingColumn("creditsScroll", pal, &column_, this);
    column_->addWidget(photographsSection());
    column_->addWidget(rosterSection());
    column_->addWidget(componentsSection());
    // The citation card is added only with credits, because citationSection dereferences credits_.
    if (credits_) column_->addWidget(citationSection());
    column_->addStretch(1);
    outer->addWidget(scroll, 1);

    resize(520, 560);
}

void CreditsView::setVisible(bool visible) {
    QDialog::setVisible(visible);
    // fit_ is told only after the base class has shown the dialog, and not when it is hidden.
    if (visible) fit_->shown();
}

QList<sheet::SectionCard*> CreditsView::sections() const {
    QList<sheet::SectionCard*> out;
    // Only SectionCard widgets are collected. The stretch item has no widget, so the cast yields
    // null and it is skipped.
    for (int i = 0; i < column_->count(); ++i)
        if (auto* card = qobject_cast<sheet::SectionCard*>(column_->itemAt(i)->widget())) out.push_back(card);
    return out;
}

QWidget* CreditsView::linkEntry(const QString& icon, const QString& name, const QString& licence,
                                const QString& detail, const std::string& url) {
    auto* entry = new QWidget(this);
    auto* stack = new QVBoxLayout(entry);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(metrics::lineSpacing);
    auto* button = new RowButton(entry);
    button->setObjectName("link");
    button->setText(name);
    button->setAccessibleName(name);
    pressOnReturn(*button);
    button->rowLayout()->addWidget(new SymbolView(icon, linkSymbolSize, qcolor(tbAccent), button), 0, Qt::AlignVCenter);
    // A long name wraps rather than widening the screen.
    auto* title = new NameLabel(name, button);
    title->setFont(uiFont(12, QFont::DemiBold));
    setTextColour(title, qcolor(tbText));
    button->rowLayout()->addWidget(title);
    // Only a null licence omits the dotted licence label. photographsSection passes QString(), so
    // photograph sources never show one.
    if (!licence.isNull()) {
        auto* licenceLabel =
            makeLabel(QStringLiteral("\u00b7 ") + licence, 11, QFont::Normal, qcolor(tbSubtext), false, button);
        licenceLabel->setAccessibleName(licence);  // the dot is drawn, not read
        button->rowLayout()->addWidget(licenceLabel, 0, Qt::AlignVCenter);
    }
    button->rowLayout()->addStretch(1);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The address is copied into the slot. openLink's result is ignored, so clicking a link
    // openLink rejects does nothing.
    connect(button, &QAbstractButton::clicked, this, [this, url] { store_.openLink(url); });
    stack->addWidget(button);
    auto* below = makeLabel(detail, 11, QFont::Normal, qcolor(tbSubtext), true, entry);
    below->setObjectName("linkDetail");
    below->setContentsMargins(linkSymbolSize + metrics::itemSpacing, 0, 0, 0);  // in line with the name
    stack->addWidget(below);
    return entry;
}

QWidget* CreditsView::photographsSection() {
    QList<QWidget*> content;
    content << makeLabel("Talonby learned to recognise birds from photographs shared under open licences by naturalists around the "
        "world. It could not exist without them.", 12, QFont::Normal, qcolor(tbSubtext), true, this);
    if (credits_) {
        for (const auto& source : credits_->training.sources) {
            // The count in the screen's own number format, as the roster's counts are written.
            const auto summary = source.summary([](std::int64_t n) { return grouped(n).toStdString(); });
            // When the source gives no summary, its holder is shown under the link instead.
            content << linkEntry("photo.on.rectangle.angled", q(source.name), QString(), q(summary.value_or(source.holder)),
                                 source.url);
        }
        auto* note = makeLabel(q(credits_->training.note), 11, QFont::Normal, qcolor(tbSubtext), true, this);
        note->setObjectName("trainingNote");
        // The top margin sets the note apart from the link entries above it.
        note->setContentsMargins(0, metrics::lineSpacing, 0, 0);
        content << note;
    }
    return new sheet::SectionCard("The photographs", content, this);
}

QWidget* CreditsView::rosterSection() {
    // With an incomplete roster, only a notice card is made. peopleModel_ is not created, and
    // setSearch checks it before touching the list.
    if (!Credits::rosterIsComplete(credits_))
        return new sheet::SectionCard(
            "Photographers",
            {sheet::row("exclamationmark.triangle",
                        "The per-photographer roster has not been folded into this build yet. Sources and licences "
                        "above are accurate; individual names are pending.",
                        this)},
            this);

    auto* field = new SearchField(this);
    field->setObjectName("rosterSearch");
    field->setPlaceholderText("Search names");
    field->setAccessibleName("Search names");
    connect(field, &QLineEdit::textChanged, this, &CreditsView::setSearch);

    // The model starts with the whole roster; the setSearch call at the end of this method sets
    // what is first shown.
    peopleModel_ = new QStringListModel(roster_, this);
    peopleList_ = new QListView(this);
    peopleList_->setObjectName("rosterList");
    peopleList_->setAccessibleName("Photographers");
    peopleList_->setModel(peopleModel_);
    // Uniform sizes hold because NameDelegate gives every row the same height.
    peopleList_->setUniformItemSizes(true);
    peopleList_->setItemDelegate(new NameDelegate(peopleList_));
    peopleList_->setFrameShape(QFrame::NoFrame);
    peopleList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The list only displays names: no editing, selection or focus. It is scrolled with the wheel
    // or the scroll bar.
    peopleList_->setSelectionMode(QAbstractItemView::NoSelection);
    peopleList_->setFocusPolicy(Qt::NoFocus);
    // A permanent scroll bar keeps the width for names the same whether or not the filtered list
    // overflows.
    peopleList_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    peopleList_->setFont(uiFont(11));
    QPalette pal = peopleList_->palette();
    pal.setColor(QPalette::Base, qcolor(tbCard));
    pal.setColor(QPalette::Text, qcolor(tbSubtext));
    peopleList_->setPalette(pal);
    // A fixed height makes a long roster scroll inside the card instead of lengthening the sheet.
    peopleList_->setFixedHeight(rosterHeight);

    countLine_ = makeLabel(QString(), 10, QFont::Normal, qcolor(tbSubtext), true, this);
    countLine_->setObjectName("rosterCount");
    noMatch_ = makeLabel("No one by that name in the roster.", 11, QFont::Normal, qcolor(tbSubtext), true, this);
    noMatch_->setObjectName("rosterNoMatch");

    // The title counts the whole roster, whatever the search later hides.
    auto* card = new sheet::SectionCard(QString("Photographers (%1)").arg(grouped(roster_.size())),
                                        {field, peopleList_, countLine_, noMatch_}, this);
    // Runs the empty search once the list, count line and notice exist, so their first visibility
    // and count text are set.
    setSearch(QString());
    return card;
}

QWidget* CreditsView::componentsSection() {
    QList<QWidget*> content;
    if (credits_)
        for (const auto& component : credits_->components)
            content << linkEntry("shippingbox", q(component.name), q(component.license), q(component.role), component.url);
    return new sheet::SectionCard("Built with", content, this);
}

QWidget* CreditsView::citationSection() {
    // Called only when credits_ holds a value.
    const Credits::Citation& citation = credits_->gbifCitation;
    QList<QWidget*> content;
    auto* text = makeLabel(q(citation.text), 11, QFont::Normal, qcolor(tbSubtext), true, this);
    text->setObjectName("citationText");
    content << text;
    // Without a DOI the card holds only the citation text.
    if (citation.hasDOI()) {
        auto* doi = new sheet::TextButton(q(citation.doi), uiFont(11, QFont::DemiBold), qcolor(tbAccent), this);
        doi->setObjectName("doiButton");
        const std::string address = doiResolver.toStdString() + citation.doi;
        connect(doi, &QAbstractButton::clicked, this, [this, address] { store_.openLink(address); });
        content << doi;
    }
    return new sheet::SectionCard("Citation", content, this);
}

QStringList CreditsView::matching(const QStringList& roster, const QString& search) {
    const QString trimmed = search.trimmed();
    // Surrounding spaces are trimmed, and a blank search returns the whole roster unchanged.
    if (trimmed.isEmpty()) return roster;
    const QLocale locale;
    // Both sides are normalised to NFC and lowered with the locale, so an accent typed as a
    // separate mark matches the precomposed letter. Example: the search "  ol " becomes "ol" and
    // matches names containing "ol", "Ol" or "OL"; matches keep roster order.
    auto fold = [&](const QString& s) {
        return locale.toLower(s.normalized(QString::NormalizationForm_C)).normalized(QString::NormalizationForm_C);
    };
    const QString needle = fold(trimmed);
    QStringList out;
    for (const QString& name : roster)
        if (fold(name).contains(needle)) out << name;
    return out;
}

QStringList CreditsView::people() const { return matching(roster_, search_); }

void CreditsView::setSearch(const QString& text) {
    // The text is stored even when no list exists, so people() still reflects it.
    search_ = text;
    if (peopleModel_) {
        const QStringList shown = people();
        peopleModel_->setStringList(shown);
        // An empty result hides the list and the count line and shows the no-match line instead.
        peopleList_->setVisible(!shown.isEmpty());
        countLine_->setVisible(!shown.isEmpty());
        noMatch_->setVisible(shown.isEmpty());
        // The count text is updated even while hidden, so it is already correct when a later
        // search shows it.
        countLine_->setText(QString("%1 shown \u2014 scroll, or search to find someone.").arg(grouped(shown.size())));
    }
}

}  // namespace talonby::app
