// The target species card and its search field, driven by key events: suggestions, Return and
// "Set Target", the typed forms the store parses, names with diacritics and non-Latin scripts
// (typed as whole-text key events and through an input method), removal, and the warning about
// species the classifier does not know.
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include "AppTestSupport.h"
#include "CardTestSupport.h"
#include "cards/SpeciesSearchField.h"
#include "kit/StatusSymbol.h"
#include "cards/TargetSpeciesCard.h"

using namespace talonby;
using namespace talonby::app;
using namespace talonby::apptest;

namespace {

// Types `text` one character at a time, each as a key event carrying that character.
void type(QWidget* w, const QString& text) {
    // Key_unknown with the character as text makes each event carry text only, so characters with
    // no key code, as in Cyrillic, still reach the field; each QChar is one UTF-16 unit.
    for (const QChar c : text) QTest::sendKeyEvent(QTest::KeyAction::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Commits `text` as an input method does (a preedit first, then the commit).
void commitThroughInputMethod(QWidget* w, const QString& text) {
    // The preedit event shows the text without committing it; the second event, with no preedit
    // and the commit string, is what puts the text into the line edit.
    QInputMethodEvent preedit(text, {});
    QCoreApplication::sendEvent(w, &preedit);
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QCoreApplication::sendEvent(w, &commit);
}

// The texts of the card's live RunText children named chosenName, in the order liveChildren
// returns them.
QStringList chosenNames(const TargetSpeciesCard& card) { return texts(liveChildren<RunText>(card, "chosenName")); }

}  // namespace

class TargetSpeciesCardTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // init runs before every test; the United States English locale makes QLocale group thousands
    // with commas, which the placeholder and warning texts are compared against.
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void emptyListShowsOnlyTheField();
    void suggestionsFromTyping();
    void submitTypedForms_data();
    void submitTypedForms();
    void blankAndEmptyQueries();
    void keysLeaveTheQueryAlone();
    void diacriticsAndOtherScripts();
    void rowsWarningAndRemoval();
    void messageWording();
};

// With no species chosen the card shows only the field: no rows, warning or divider, a disabled
// Set Target button and no suggestion list.
void TargetSpeciesCardTest::emptyListShowsOnlyTheField() {
    StoreFixture fixture;
    TargetSpeciesCard card(fixture.store.get());
    QCOMPARE(card.title(), QStringLiteral("Target Species"));
    QVERIFY(liveChildren<QWidget>(card, "chosenRow").isEmpty());
    QVERIFY(liveChildren<QWidget>(card, "unrecognisedWarning").isEmpty());
    QVERIFY(liveChildren<QWidget>(card, "divider").isEmpty());
    auto* field = card.searchField();
    // The placeholder holds the species count formatted by the default locale, so 12345 would read
    // 12,345.
    QCOMPARE(field->field()->placeholderText(),
             QStringLiteral("Name one of ") + QLocale().toString(qlonglong(AppStore::speciesCount())) +
                 QStringLiteral(" species…"));
    QVERIFY(!field->setTargetButton()->isEnabled());
    QVERIFY(!field->suggestions());
}

void TargetSpeciesCardTest::suggestionsFromTyping() {
    StoreFixture fixture;
    AppStore& store = *fixture.store;
    TargetSpeciesCard card(&store);
    auto* field = card.searchField();
    // Suggestions need the bundled label set, so without it the test is skipped.
    if (AppStore::speciesCount() == 0) QSKIP("The label set is not in the resource bundle");
    type(field->field(), QStringLiteral("r"));
    QCOMPARE(store.speciesQuery(), std::string("r"));
    QVERIFY(!field->suggestions());  // one character: no list
    // Added to the character already typed, the query becomes robin, which brings up at least five
    // rows in a list capped in height.
    type(field->field(), QStringLiteral("obin"));
    QVERIFY(field->suggestions());
    QVERIFY(field->suggestions()->height() <= SpeciesSearchField::suggestionsMaxHeight);
    const auto rows = field->suggestionRows();
    QVERIFY(rows.size() >= 5);
    QCOMPARE(QString::fromStdString(rows.front()->match().commonName).endsWith(QStringLiteral("Robin")), true);

    // A click adds the species and closes the list; the same suggestion again adds nothing.
    const auto match = rows.at(1)->match();
    QTest::mouseClick(rows.at(1), Qt::LeftButton);
    QCOMPARE(store.speciesQuery(), std::string());
    QVERIFY(!field->suggestions());
    QCOMPARE(store.selectedSpeciesList().size(), 1u);
    QCOMPARE(store.selectedSpeciesList().front(), (BirdSpecies{match.commonName, match.scientificName}));
    type(field->field(), QStringLiteral("robin"));
    QTest::mouseClick(field->suggestionRows().at(1), Qt::LeftButton);
    QCOMPARE(store.selectedSpeciesList().size(), 1u);
    // The query is cleared even when the species was already chosen and nothing is added.
    QCOMPARE(store.speciesQuery(), std::string());

    // More than 60 matches: exactly 60 rows, in a list no higher than 148 px.
    type(field->field(), QStringLiteral("ar"));
    QCOMPARE(field->suggestionRows().size(), SpeciesSearchField::suggestionLimit);
    QVERIFY(field->suggestions()->height() <= SpeciesSearchField::suggestionsMaxHeight);
    // Typed after ar, the query matches nothing and no list is shown at all, not an empty one.
    type(field->field(), QStringLiteral("qqqzz"));
    QVERIFY(!field->suggestions());
}

void TargetSpeciesCardTest::submitTypedForms_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("viaReturn");
    QTest::addColumn<QString>("common");
    QTest::addColumn<QString>("scientific");
    // A known common name in any case is replaced by the label set's spelling and its scientific
    // name.
    QTest::newRow("known common name") << "american robin" << true << "American Robin" << "Turdus migratorius";
    // A known scientific name wins over the typed common name: Blackbird becomes American Robin.
    QTest::newRow("known scientific name in parentheses")
        << "Blackbird (Turdus migratorius)" << false << "American Robin" << "Turdus migratorius";
    // Unknown names are kept as the store parses them; a spaced hyphen and a semicolon also split,
    // a hyphen without spaces does not.
    QTest::newRow("unknown, parentheses") << "Mystery Bird (Avis ignota)" << true << "Mystery Bird" << "Avis ignota";
    QTest::newRow("bar") << "Mystery Bird | Avis ignota | note" << true << "Mystery Bird" << "Avis ignota";
    QTest::newRow("spaced hyphen") << "Mystery Bird - Avis ignota" << false << "Mystery Bird" << "Avis ignota";
    QTest::newRow("semicolon") << "Mystery Bird; Avis ignota" << true << "Mystery Bird" << "Avis ignota";
    QTest::newRow("no separator") << "Mystery-Bird" << true << "Mystery-Bird" << "";
}

void TargetSpeciesCardTest::submitTypedForms() {
    QFETCH(QString, typed);
    QFETCH(bool, viaReturn);
    QFETCH(QString, common);
    QFETCH(QString, scientific);
    StoreFixture fixture;
    AppStore& store = *fixture.store;
    // Only rows that expect a label-set spelling need the bundle; unknown names work without it.
    if (AppStore::speciesCount() == 0 && common == QLatin1String("American Robin"))
        QSKIP("The label set is not in the resource bundle");
    TargetSpeciesCard card(&store);
    auto* field = card.searchField();
    QTest::keyClicks(field->field(), typed);
    QVERIFY(field->setTargetButton()->isEnabled());
    // viaReturn alternates between submitting with Return and with the Set Target button, which
    // must act alike.
    if (viaReturn)
        QTest::keyClick(field->field(), Qt::Key_Return);
    else
        QTest::mouseClick(field->setTargetButton(), Qt::LeftButton);
    // A successful submit clears both the store's query and the line edit.
    QCOMPARE(store.speciesQuery(), std::string());
    QCOMPARE(field->field()->text(), QString());
    QCOMPARE(store.selectedSpeciesList().size(), 1u);
    QCOMPARE(QString::fromStdString(store.selectedSpeciesList().front().commonName), common);
    QCOMPARE(QString::fromStdString(store.selectedSpeciesList().front().scientificName), scientific);
}

void TargetSpeciesCardTest::blankAndEmptyQueries() {
    StoreFixture fixture;
    AppStore& store = *fixture.store;
    TargetSpeciesCard card(&store);
    auto* field = card.searchField();
    QTest::keyClicks(field->field(), QStringLiteral("   "));
    // Spaces alone keep Set Target disabled and Return adds nothing, leaving the query as typed.
    QVERIFY(!field->setTargetButton()->isEnabled());
    QTest::keyClick(field->field(), Qt::Key_Return);
    QCOMPARE(store.speciesQuery(), std::string("   "));
    QVERIFY(store.selectedSpeciesList().empty());

    field->field()->clear();
    QTest::keyClicks(field->field(), QStringLiteral("()"));
    // Brackets alone enable the button, since the text is not blank, but parse to two empty names,
    // so nothing is added and the query stays.
    QVERIFY(field->setTargetButton()->isEnabled());
    QTest::mouseClick(field->setTargetButton(), Qt::LeftButton);
    QCOMPARE(store.speciesQuery(), std::string("()"));
    QVERIFY(store.selectedSpeciesList().empty());
}

// Arrows move the text cursor and Escape changes nothing: neither edits the query, adds a
// species or closes the suggestions.
void TargetSpeciesCardTest::keysLeaveTheQueryAlone() {
    StoreFixture fixture;
    AppStore& store = *fixture.store;
    TargetSpeciesCard card(&store);
    auto* field = card.searchField();
    QTest::keyClicks(field->field(), QStringLiteral("robin"));
    // Whether a list is open depends on the bundled labels, so only that it stays the same is
    // checked.
    const bool listed = field->suggestions() != nullptr;
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Left, Qt::Key_Escape}) QTest::keyClick(field->field(), key);
    QCOMPARE(store.speciesQuery(), std::string("robin"));
    QCOMPARE(field->suggestions() != nullptr, listed);
    QVERIFY(store.selectedSpeciesList().empty());
}

void TargetSpeciesCardTest::diacriticsAndOtherScripts() {
    StoreFixture fixture;
    AppStore& store = *fixture.store;
    TargetSpeciesCard card(&store);
    auto* field = card.searchField();

    // Diacritics fold in the search: "róbin" suggests the robins.
    type(field->field(), QStringLiteral("róbin"));
    // The query keeps the accent as typed.
    QCOMPARE(QString::fromStdString(store.speciesQuery()), QStringLiteral("róbin"));
    // Suggestions are checked only when the label set is bundled.
    if (AppStore::speciesCount() > 0) {
        QVERIFY(field->suggestions());
        QVERIFY(QString::fromStdString(field->suggestionRows().front()->match().commonName).contains(QStringLiteral("Robin")));
    }
    field->field()->clear();
    // Clearing the line edit also empties the store's query, so the next entry starts from
    // nothing.
    QCOMPARE(store.speciesQuery(), std::string());

    // A name in another script, through an input method: added as typed, flagged unknown, shown plain.
    commitThroughInputMethod(field->field(), QStringLiteral("夜鶯 (Luscinia ヨーロッパ)"));
    QCOMPARE(QString::fromStdString(store.speciesQuery()), QStringLiteral("夜鶯 (Luscinia ヨーロッパ)"));
    QTest::keyClick(field->field(), Qt::Key_Return);
    QCOMPARE(store.selectedSpeciesList().size(), 1u);
    // The last parenthesised part becomes the scientific name, leaving 夜鶯 as the common name.
    QCOMPARE(QString::fromStdString(store.selectedSpeciesList().front().commonName), QStringLiteral("夜鶯"));
    QCOMPARE(chosenNames(card), QStringList{QStringLiteral("夜鶯")});
    QCOMPARE(textOf(card, "chosenScientificName"), QStringLiteral("Luscinia ヨーロッパ"));
    // With one unknown species the message takes the singular form, led by its name.
    QVERIFY(textOf(card, "unrecognisedMessage").startsWith(QStringLiteral("夜鶯 is not one of the ")));

    // Whole-text key events with Cyrillic.
    type(field->field(), QStringLiteral("Зарянка"));
    // The earlier submit emptied the field, so the Cyrillic name is the whole query.
    QCOMPARE(QString::fromStdString(store.speciesQuery()), QStringLiteral("Зарянка"));
    QTest::keyClick(field->field(), Qt::Key_Return);
    // A second submit appends, keeping the first entry ahead of it.
    QCOMPARE(chosenNames(card), (QStringList{QStringLiteral("夜鶯"), QStringLiteral("Зарянка")}));
}

void TargetSpeciesCardTest::rowsWarningAndRemoval() {
    StoreFixture fixture;
    AppStore& store = *fixture.store;
    // The expected symbols and message depend on whether the label set is bundled.
    const bool labels = AppStore::speciesCount() > 0;
    TargetSpeciesCard card(&store);
    // A known one by scientific name only, an unknown one with markup in it, one without a common name.
    store.addSpecies({"Not A Real Name", "Turdus migratorius"});
    store.addSpecies({"<b>Bold</b> & Co", ""});
    store.addSpecies({"", "Avis ignota"});
    // Markup is shown as literal text, and an entry without a common name is shown by its
    // scientific name.
    QCOMPARE(chosenNames(card), (QStringList{"Not A Real Name", "<b>Bold</b> & Co", "Avis ignota"}));
    const auto symbols = liveChildren<StatusSymbol>(card);
    QStringList names;
    for (auto* s : symbols) names << s->symbolName();
    // The first entry is recognised by its scientific name alone despite a wrong common name, so
    // it gets a check mark when labels are present.
    const QString first = labels ? QStringLiteral("checkmark.circle") : QStringLiteral("exclamationmark.triangle");
    QCOMPARE(names.mid(0, 3), (QStringList{first, "exclamationmark.triangle", "exclamationmark.triangle"}));
    const QString n = QLocale().toString(qlonglong(AppStore::speciesCount()));
    // Unknown entries are joined with commas, each by its common name or, when that is empty, its
    // scientific name; two or more take the plural wording.
    QCOMPARE(textOf(card, "unrecognisedMessage"),
             (labels ? QStringLiteral("<b>Bold</b> & Co, Avis ignota are not among the ")
                     : QStringLiteral("Not A Real Name, <b>Bold</b> & Co, Avis ignota are not among the ")) +
                 n + QStringLiteral(" species this build can recognise — a search for them will find nothing."));
    // One divider is expected while the list has entries.
    QCOMPARE(liveChildren<QWidget>(card, "divider").size(), 1);

    // Remove the middle entry with its button: order kept, one change of the list.
    const auto removeButtons = liveChildren<QPushButton>(card, "removeButton");
    QCOMPARE(removeButtons.size(), 3);
    QTest::mouseClick(removeButtons.at(1), Qt::LeftButton);
    QCOMPARE(chosenNames(card), (QStringList{"Not A Real Name", "Avis ignota"}));
    QCOMPARE(store.selectedSpeciesList().size(), 2u);
    // With labels only Avis ignota is left unknown, so the message turns singular.
    if (labels)
        QCOMPARE(textOf(card, "unrecognisedMessage"),
                 QStringLiteral("Avis ignota is not one of the ") + n +
                     QStringLiteral(" species this build can recognise — a search for it will find nothing."));

    for (auto* b : liveChildren<QPushButton>(card, "removeButton")) Q_UNUSED(b);
    // The buttons are looked up again on every pass, as each removal changes the rows.
    while (!store.selectedSpeciesList().empty())
        QTest::mouseClick(liveChildren<QPushButton>(card, "removeButton").front(), Qt::LeftButton);
    // An empty list leaves neither divider nor rows.
    QVERIFY(liveChildren<QWidget>(card, "divider").isEmpty());
    QVERIFY(liveChildren<QWidget>(card, "chosenRow").isEmpty());
}

void TargetSpeciesCardTest::messageWording() {
    const std::vector<BirdSpecies> one{{"Mystery Bird", "Avis ignota"}};
    const std::vector<BirdSpecies> two{{"Mystery Bird", ""}, {"", "Avis ignota"}};
    // The count is formatted by the en_US default set in init: 12345 appears as 12,345.
    QCOMPARE(TargetSpeciesCard::unrecognisedMessage(one, 12345),
             QStringLiteral("Mystery Bird is not one of the 12,345 species this build can recognise — a search for it will "
                            "find nothing."));
    // A count of zero is still printed, and two names take the plural form.
    QCOMPARE(TargetSpeciesCard::unrecognisedMessage(two, 0),
             QStringLiteral("Mystery Bird, Avis ignota are not among the 0 species this build can recognise — a search for "
                            "them will find nothing."));
    // No unknown species gives an empty string, so no message.
    QCOMPARE(TargetSpeciesCard::unrecognisedMessage({}, 10), QString());
}

QTEST_MAIN(TargetSpeciesCardTest)
#include "tst_target_species_card.moc"
