/*
 * A species search input bound both ways to the store's query. Typing writes the query through
 * fieldChanged(). The store's speciesQueryChanged signal runs storeChanged(), which copies the
 * query back into the field, enables the button only for non-blank text and, when the query
 * differs from the one last shown, has rebuildSuggestions() replace the list. That method deletes
 * the old scroll area and builds a new one with a SuggestionRow for each match. Clicking a row
 * runs choose(), which adds the species and clears the query, and that change comes back through
 * storeChanged() to rebuild the list. One event filter, installed on the field and on every row,
 * moves the focus with Up and Down.
 */
#include "cards/SpeciesSearchField.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "store/AppStore.h"
#include "cards/CardNumbers.h"
#include "kit/ButtonKeys.h"
#include "kit/Kit.h"

namespace talonby::app {

namespace {
// sizeHint() and paintEvent() both use these paddings, so the measured size matches what is drawn.
constexpr int rowPadX = 8;
constexpr int rowPadY = 5;
constexpr int rowSpacing = 6;
}  // namespace

SuggestionRow::SuggestionRow(BirdClassifierLabels::SpeciesMatch match, QWidget* parent)
    : QAbstractButton(parent), match_(std::move(match)) {
    setObjectName(QStringLiteral("suggestionRow"));
    setCursor(Qt::PointingHandCursor);
    // Reached with Tab; a click picks the row and leaves the focus where it was, in the field.
    setFocusPolicy(Qt::TabFocus);
    pressOnReturn(*this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Screen readers get both names, read as "common name, scientific name".
    setAccessibleName(uiText(match_.commonName) + QStringLiteral(", ") + uiText(match_.scientificName));
}

QFont SuggestionRow::commonFont() const { return uiFont(12); }

QFont SuggestionRow::scientificFont() const {
    QFont f = uiFont(10);
    f.setItalic(true);
    return f;
}

QSize SuggestionRow::sizeHint() const {
    const QFontMetrics common(commonFont());
    const QFontMetrics scientific(scientificFont());
    // The width is the common name, the gap and the scientific name side by side, plus padding on
    // each side; e.g. 80 + 6 + 100 + 16 = 202. The height is the taller font plus 10.
    const int width = common.horizontalAdvance(uiText(match_.commonName)) + rowSpacing +
                      scientific.horizontalAdvance(uiText(match_.scientificName)) + 2 * rowPadX;
    return {width, std::max(common.height(), scientific.height()) + 2 * rowPadY};
}

void SuggestionRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The highlight marks a focused or pressed row; there is no separate hover state.
    if (hasFocus() || isDown()) painter.fillRect(rect(), qcolor(palette::tbBorder));
    const QRect inner = rect().adjusted(rowPadX, rowPadY, -rowPadX, -rowPadY);
    painter.setFont(commonFont());
    painter.setPen(qcolor(palette::tbText));
    const QString common = uiText(match_.commonName);
    const int commonWidth = QFontMetrics(commonFont()).horizontalAdvance(common);
    painter.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, common);
    painter.setFont(scientificFont());
    painter.setPen(qcolor(palette::tbSubtext));
    // The scientific name starts right after the measured common name plus the gap, inside the
    // same padded rectangle, so both names are centred vertically on one line.
    painter.drawText(inner.adjusted(commonWidth + rowSpacing, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     uiText(match_.scientificName));
}

SpeciesSearchField::SpeciesSearchField(AppStore& store, QWidget* parent) : QWidget(parent), store_(store) {
    setObjectName(QStringLiteral("speciesSearchField"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(metrics::itemSpacing);

    auto* row = new QHBoxLayout;
    row->setSpacing(metrics::rowSpacing);
    field_ = new QLineEdit;
    field_->setObjectName(QStringLiteral("speciesField"));
    field_->setAccessibleName(QStringLiteral("Species to search for"));
    // The label count is formatted for the current locale, e.g. 10000 shows as "10,000" in an
    // English locale.
    field_->setPlaceholderText(QStringLiteral("Name one of ") + QLocale().toString(static_cast<qlonglong>(store_.speciesCount())) +
                               QStringLiteral(" species…"));
    field_->setFont(uiFont(12));
    styleField(*field_, 7, 7);
    button_ = new QPushButton(QStringLiteral("Set Target"));
    button_->setObjectName(QStringLiteral("setTargetButton"));
    styleButton(*button_, {.weight = QFont::DemiBold,
                           .text = qcolor(palette::tbBlack),
                           .fill = qcolor(palette::tbAccent),
                           .padding = {10, 7, 10, 7},
                           .disabledFill = qcolor(palette::tbTrack)});
    row->addWidget(field_, 1);
    row->addWidget(button_);
    column_->addLayout(row);

    field_->installEventFilter(this);
    connect(field_, &QLineEdit::textChanged, this, &SpeciesSearchField::fieldChanged);
    connect(field_, &QLineEdit::returnPressed, this, &SpeciesSearchField::submit);
    connect(button_, &QPushButton::clicked, this, &SpeciesSearchField::submit);
    connect(&store_, &AppStore::speciesQueryChanged, this, &SpeciesSearchField::storeChanged);
    // Runs once now to set the field text, the button state and the first suggestion list from the
    // store's current query.
    storeChanged();
}

QList<SuggestionRow*> SpeciesSearchField::suggestionRows() const {
    if (!suggestions_) return {};
    return suggestions_->findChildren<SuggestionRow*>();
}

bool SpeciesSearchField::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Only Up and Down are handled, with no modifiers or with the keypad one alone, so keypad
    // arrows count too. Any other key or combination goes on to normal handling.
    if ((key->key() != Qt::Key_Down && key->key() != Qt::Key_Up) || key->modifiers() & ~Qt::KeypadModifier)
        return QWidget::eventFilter(watched, event);
    const QList<SuggestionRow*> rows = suggestionRows();
    const bool down = key->key() == Qt::Key_Down;
    QWidget* to = nullptr;
    if (watched == field_) {
        // From the field only Down moves the focus, and only when there are rows; Up falls
        // through.
        if (down && !rows.isEmpty()) to = rows.front();
    } else if (const auto at = rows.indexOf(static_cast<SuggestionRow*>(watched)); at >= 0) {
        // Up from the first suggestion goes back to the field; Down on the last stays there.
        to = down ? rows.value(at + 1, rows.back()) : (at == 0 ? static_cast<QWidget*>(field_) : rows[at - 1]);
    }
    // Arrow keys that move the focus nowhere are passed on unchanged.
    if (!to) return QWidget::eventFilter(watched, event);
    to->setFocus(Qt::OtherFocusReason);  // back in the field, the typing is not selected
    return true;
}

void SpeciesSearchField::fieldChanged(const QString& typed) {
    // The comparison avoids writing back a query the store already holds, such as when
    // storeChanged()'s setText() makes the field emit textChanged.
    if (typed.toStdString() != store_.speciesQuery()) store_.setSpeciesQuery(typed.toStdString());
}

void SpeciesSearchField::storeChanged() {
    const QString query = uiText(store_.speciesQuery());
    // setText() runs only when the texts differ, so while the user types the field is left alone
    // and its cursor stays where it is.
    if (field_->text() != query) field_->setText(query);
    // A query of only spaces counts as empty and leaves "Set Target" disabled.
    const bool enabled = !query.trimmed().isEmpty();
    button_->setEnabled(enabled);
    // shownQuery_ starts empty, so an empty first query would match it and skip the build. The
    // second test builds the list the first time for an empty query.
    if (query != shownQuery_ || (!suggestions_ && query.isEmpty())) {
        shownQuery_ = query;
        rebuildSuggestions();
    }
}

// The store handles the typed text, and its return value is discarded here.
void SpeciesSearchField::submit() { (void)store_.selectTypedSpecies(); }

void SpeciesSearchField::choose(const BirdClassifierLabels::SpeciesMatch& match) {
    store_.addSpecies(BirdSpecies{match.commonName, match.scientificName});
    // Clearing the query comes back through storeChanged(), which rebuilds the suggestions for an
    // empty query.
    store_.setSpeciesQuery(std::string());
}

void SpeciesSearchField::rebuildSuggestions() {
    const auto matches = store_.speciesSuggestions(store_.speciesQuery(), suggestionLimit);
    if (suggestions_) {
        // A row picked from the keyboard holds the focus: it goes back to the field, as from a
        // closing popup, before the list goes (else the window would pass it on to the next control
        // and scroll to it, and the next keys typed would land there).
        if (suggestions_->isAncestorOf(QApplication::focusWidget())) field_->setFocus(Qt::PopupFocusReason);
        suggestions_->hide();
        // The list is detached and deleted later rather than at once, because this can run inside
        // a row's own click, through choose() and the store's signal.
        suggestions_->setParent(nullptr);
        suggestions_->deleteLater();
        suggestions_ = nullptr;
    }
    // With no matches no list is built, and suggestions() returns nullptr.
    if (matches.empty()) return;

    suggestions_ = new QScrollArea;
    suggestions_->setObjectName(QStringLiteral("suggestionList"));
    suggestions_->setWidgetResizable(true);
    suggestions_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    suggestions_->setFrameShape(QFrame::NoFrame);
    suggestions_->setStyleSheet(insetPanelSheet(QStringLiteral("QScrollArea"), suggestions_->objectName(), true));
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("suggestionRows"));
    list->setStyleSheet(insetPanelSheet(QStringLiteral("QWidget"), list->objectName(), false));
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    int height = 0;
    for (const auto& match : matches) {
        auto* row = new SuggestionRow(match);
        connect(row, &QAbstractButton::clicked, this, [this, match] { choose(match); });
        row->installEventFilter(this);
        rows->addWidget(row);
        height += row->sizeHint().height();
    }
    rows->addStretch(1);
    suggestions_->setWidget(list);
    // The list is as tall as its rows plus 2 but no taller than 148; e.g. three rows of 26 give
    // 80, while 60 rows are capped at 148 and scroll.
    suggestions_->setFixedHeight(std::min(height + 2, suggestionsMaxHeight));
    column_->addWidget(suggestions_);
    // Made now, the rows would come last in the window's tab order: they follow "Set Target".
    QWidget* previous = button_;
    for (SuggestionRow* row : list->findChildren<SuggestionRow*>()) {
        QWidget::setTabOrder(previous, row);
        previous = row;
    }
}

}  // namespace talonby::app
