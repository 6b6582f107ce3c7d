/*
 * The target species card: a list of the chosen species above a SpeciesSearchField. rebuildList()
 * runs at construction and on each selectedSpeciesListChanged signal, and it replaces every row.
 * Each row marks whether the store reports its species as unrecognised and has a remove button.
 * The button writes a filtered list back to the store, whose signal then rebuilds the list. When
 * any chosen species is unrecognised, a warning naming them follows the rows, and a divider
 * separates the list from the search field.
 */
#include "cards/TargetSpeciesCard.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>
#include <set>

#include "store/AppStore.h"
#include "kit/Kit.h"
#include "cards/CardNumbers.h"
#include "kit/RunText.h"
#include "cards/SpeciesSearchField.h"
#include "kit/StatusSymbol.h"

namespace talonby::app {

TargetSpeciesCard::TargetSpeciesCard(AppStore* store, QWidget* parent)
    : TBCard(QStringLiteral("Target Species"), parent), store_(*store) {
    setObjectName(QStringLiteral("TargetSpeciesCard"));
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(metrics::rowSpacing);
    list_ = new QWidget;
    list_->setObjectName(QStringLiteral("chosenList"));
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(metrics::rowSpacing);
    searchField_ = new SpeciesSearchField(store_);
    layout->addWidget(list_);
    layout->addWidget(searchField_);
    addContent(column);
    connect(&store_, &AppStore::selectedSpeciesListChanged, this, &TargetSpeciesCard::rebuildList);
    rebuildList();
}

// An empty list gives an empty string. One species gets the singular sentence; more get a
// comma-joined list, e.g. "A, B are not among the 10,000 species this build can recognise…".
QString TargetSpeciesCard::unrecognisedMessage(const std::vector<BirdSpecies>& unrecognised, std::int64_t speciesCount) {
    if (unrecognised.empty()) return {};
    QStringList names;
    for (const BirdSpecies& s : unrecognised) names << uiText(s.displayName());
    const QString n = QLocale().toString(static_cast<qlonglong>(speciesCount));
    if (unrecognised.size() == 1)
        return names.front() + QStringLiteral(" is not one of the ") + n +
               QStringLiteral(" species this build can recognise — a search for it will find nothing.");
    return names.join(QStringLiteral(", ")) + QStringLiteral(" are not among the ") + n +
           QStringLiteral(" species this build can recognise — a search for them will find nothing.");
}

// Every entry with this id is dropped and the order of the rest is kept. The store's change signal
// then rebuilds the list.
void TargetSpeciesCard::remove(const std::string& id) {
    std::vector<BirdSpecies> kept;
    for (const BirdSpecies& s : store_.selectedSpeciesList())
        if (s.id() != id) kept.push_back(s);
    store_.setSelectedSpeciesList(kept);
}

QWidget* TargetSpeciesCard::chosenRow(const BirdSpecies& species, bool recognised) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("chosenRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(metrics::rowSpacing);
    auto* mark = recognised ? new StatusSymbol(StatusSymbol::Symbol::checkmarkCircle, qcolor(palette::tbAccent), 12)
                            : new StatusSymbol(StatusSymbol::Symbol::exclamationmarkTriangle, qcolor(palette::tbWarn), 12);
    mark->setAccessibleName(recognised ? QStringLiteral("Recognised") : QStringLiteral("Not recognised"));
    layout->addWidget(mark, 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(metrics::nameSpacing);
    auto* title = new RunText(uiText(species.displayName()), qcolor(palette::tbText));
    title->setObjectName(QStringLiteral("chosenName"));
    title->setType({.size = 13, .weight = QFont::DemiBold});
    names->addWidget(title);
    // The scientific line is left out when the species has no scientific name.
    if (!species.scientificName.empty()) {
        auto* scientific = new RunText(uiText(species.scientificName), qcolor(palette::tbSubtext));
        scientific->setObjectName(QStringLiteral("chosenScientificName"));
        scientific->setType({.size = 11, .italic = true});
        names->addWidget(scientific);
    }
    layout->addLayout(names, 1);
    auto* removeButton = new QPushButton(QStringLiteral("✕"));
    removeButton->setObjectName(QStringLiteral("removeButton"));
    removeButton->setAccessibleName(QStringLiteral("Remove ") + uiText(species.displayName()));
    styleButton(*removeButton,
                {.text = qcolor(palette::tbSubtext),
                 .outline = qcolor(palette::tbBorder),
                 .padding = metrics::chipPadding});
    // The id is copied into the lambda so the button does not depend on the species reference
    // passed in.
    const std::string id = species.id();
    connect(removeButton, &QPushButton::clicked, this, [this, id] { remove(id); });
    layout->addWidget(removeButton, 0, Qt::AlignVCenter);
    return row;
}

void TargetSpeciesCard::rebuildList() {
    // Rows are hidden, detached and deleted later rather than at once, because a remove button's
    // click can be what started this rebuild.
    while (QLayoutItem* item = listLayout_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    const auto& chosen = store_.selectedSpeciesList();
    // With nothing chosen the whole list is hidden, so no warning or divider is shown.
    list_->setVisible(!chosen.empty());
    if (chosen.empty()) return;

    const auto unrecognised = store_.unrecognisedTargets();
    std::set<std::string> unknownIds;
    for (const BirdSpecies& s : unrecognised) unknownIds.insert(s.id());
    // A species is marked recognised unless its id is among the unrecognised ones.
    for (const BirdSpecies& s : chosen) listLayout_->addWidget(chosenRow(s, !unknownIds.count(s.id())));

    if (!unrecognised.empty()) {
        auto* warning = new QWidget;
        warning->setObjectName(QStringLiteral("unrecognisedWarning"));
        auto* layout = new QHBoxLayout(warning);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(metrics::itemSpacing);
        layout->addWidget(new StatusSymbol(StatusSymbol::Symbol::exclamationmarkTriangle, qcolor(palette::tbWarn), 11), 0,
                          Qt::AlignTop);
        auto* message = new RunText(unrecognisedMessage(unrecognised, store_.speciesCount()), qcolor(palette::tbWarn));
        message->setObjectName(QStringLiteral("unrecognisedMessage"));
        message->setType({.size = 11});
        layout->addWidget(message, 1);
        listLayout_->addWidget(warning);
    }
    listLayout_->addWidget(makeDivider(0));

    // Made now, the remove buttons would come last in the window's tab order: they go just before
    // the search field, in the list's order.
    QWidget* field = searchField_->field();
    // The loop walks back through the focus chain from the field to the nearest widget that takes
    // Tab and lies outside this card. Each remove button is then chained after it in turn, so the
    // buttons come just before the field in the tab order.
    QWidget* previous = field->previousInFocusChain();
    while (previous != field && (!(previous->focusPolicy() & Qt::TabFocus) || isAncestorOf(previous)))
        previous = previous->previousInFocusChain();
    if (previous == field) return;  // nothing before the card takes the focus
    for (QPushButton* button : list_->findChildren<QPushButton*>(QStringLiteral("removeButton"))) {
        QWidget::setTabOrder(previous, button);
        previous = button;
    }
}

}  // namespace talonby::app
