// What a screen reader finds in each screen: the main window idle, in find mode, running with
// progress, paused, finished and with a paused-run card; the settings sheet; the credits screen.
// Every control and every text or symbol a user must read has a name (a word, never a bare glyph),
// the texts and symbols the window draws itself included; the run's bar carries its value; and
// what is read follows what is drawn as the run goes. The tree is read as a screen reader's
// bridge reads it; offscreen there is no bridge, so the change events that a bridge would pass
// on are not seen here.
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QDialog>
#include <QMap>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <sched.h>

#include <filesystem>
#include <vector>

#include "AccessibilityTree.h"
#include "store/AppStore.h"
#include "AppTestSupport.h"
#include "CardTestSupport.h"
#include "views/CreditsView.h"
#include "Identification/CallLevel.h"
#include "views/MainView.h"
#include "views/MainWindow.h"
#include "kit/ProgressBar.h"
#include "cards/ResultCards.h"
#include "views/RootView.h"
#include "kit/RunText.h"
#include "views/SettingsView.h"
#include "kit/StatusSymbol.h"
#include "kit/SymbolView.h"
#include "platform/UpdaterController.h"

using namespace talonby;
using namespace talonby::app;
using namespace talonby::apptest;
namespace fs = std::filesystem;

namespace {

struct Window {
    explicit Window(AppStore* store) : updater(QUrl()), window(store, &updater, [](QWidget*, FolderCompletion done) {
                                                                    done(std::nullopt);
                                                                }) {
        window.resize(760, 1400);  // every card of a state on screen at once
        window.show();
    }
    MainView* main() const { return window.rootView()->mainView(); }
    QWidget* card(MainView::Slot slot) const { return main()->card(slot); }
    UpdaterController updater;
    MainWindow window;
};

// A source of `count` small photographs and an empty destination.
struct Folders {
    explicit Folders(int count) {
        for (int i = 0; i < count; ++i) writeJpeg(source / ("IMG_" + std::to_string(4000 + i) + ".jpg"));
    }
    Folder source;
    Folder sink;
};

// A store whose runs identify one photograph at a time and in order (its engine is made while
// this thread may use one processor), so that each permit of a gated identifier files one more.
std::unique_ptr<StoreFixture> inOrderStore(std::shared_ptr<BirdIdentifying> identifier) {
    cpu_set_t all;
    CPU_ZERO(&all);
    ::sched_getaffinity(0, sizeof all, &all);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    ::sched_setaffinity(0, sizeof one, &one);
    auto fixture = std::make_unique<StoreFixture>(std::move(identifier));
    ::sched_setaffinity(0, sizeof all, &all);
    return fixture;
}

void choose(AppStore& store, const Folders& folders) {
    store.setSource(folders.source.path());
    store.setSink(folders.sink.path());
}

// The options of single choices shown under `root`: each radio button's name, and whether it
// is checked; a radio button that is not checkable is listed with "(not checkable)" after it.
QMap<QString, bool> choices(QWidget* root) {
    QMap<QString, bool> out;
    for (const AccessibleNode& node : shownNodes(root)) {
        if (node.role != QAccessible::RadioButton) continue;
        const QAccessible::State state = node.iface->state();
        out.insert(state.checkable ? node.name : node.name + QStringLiteral(" (not checkable)"), state.checked);
    }
    return out;
}

// The shown buttons and check boxes under `root` whose names are among `names`.
QStringList pushedOrTicked(QWidget* root, const QStringList& names) {
    QStringList out;
    for (const AccessibleNode& node : shownNodes(root))
        if ((node.role == QAccessible::PushButton || node.role == QAccessible::CheckBox) && names.contains(node.name))
            out << node.name;
    return out;
}

#define VERIFY_READABLE(root)                                                                  \
    do {                                                                                       \
        const QStringList problems = unreadable(root);                                         \
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));             \
    } while (false)

}  // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theIdleWindowIsReadable();
    void findModeTargetsAreReadable();
    void aRunIsReadAsItGoes();
    void aPausedRunCardSaysPaused();
    void theSettingsSheetAndCreditsAreReadable();
    void drawnTextsAndSymbolsHaveRolesAndMeanings();
    void singleChoicesAreCheckedRadioButtons();
    void resultRowsAreReadByTheirWords();
};

void AccessibilityTest::theIdleWindowIsReadable() {
    StoreFixture f;
    Window w(f.store.get());
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    VERIFY_READABLE(&w.window);
    const QStringList empty = shownNames(&w.window);
    for (const QString& name : QStringList{"Sort All", "Find Species", "Settings", "Where your unsorted photos live",
                                "Where sorted bird folders will be created", "Browse", "Keep originals",
                                "Fine tune the call threshold", "Choose both folders to continue"})
        QVERIFY2(empty.contains(name), qPrintable(name));

    // Folders chosen: the scan's line, the region offer with its pin, the space advice.
    Folders folders(3);
    choose(*f.store, folders);
    QTRY_VERIFY(f.store->scan() && f.store->locationSurvey() && f.store->spaceEstimate());
    VERIFY_READABLE(&w.window);
    const QStringList chosen = shownNames(&w.window);
    QVERIFY(chosen.contains(QString::fromStdString(folders.source.path().string())));
    QVERIFY(chosen.contains("3 photos found (including subfolders)"));
    QVERIFY(chosen.contains("No location"));
}

void AccessibilityTest::findModeTargetsAreReadable() {
    StoreFixture f;
    Window w(f.store.get());
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    f.store->setAppMode(AppMode::find);
    f.store->addSpecies({"House Sparrow", "Passer domesticus"});
    f.store->addSpecies({"Snowy Owlet", ""});
    f.store->setSpeciesQuery("spar");
    const auto shownRows = [&](const char* name) {
        return liveChildren<QWidget>(*w.card(MainView::Slot::targetSpecies), name);
    };
    QTRY_VERIFY(!shownRows("suggestionRow").isEmpty() && shownRows("suggestionRow").front()->isVisible());
    QTRY_VERIFY(shownRows("chosenRow").size() == 2 && shownRows("chosenRow").back()->isVisible());
    VERIFY_READABLE(&w.window);
    const QStringList names = shownNames(w.card(MainView::Slot::targetSpecies));
    for (const QString& name : QStringList{"House Sparrow", "Passer domesticus", "Recognised", "Not recognised",
                                "Remove House Sparrow", "Set Target"})
        QVERIFY2(names.contains(name), qPrintable(names.join('|')));
}

void AccessibilityTest::aRunIsReadAsItGoes() {
    auto gated = std::make_shared<GatedIdentifier>();
    const auto fixture = inOrderStore(gated);
    StoreFixture& f = *fixture;
    const auto release = qScopeGuard([&] { gated->allowAll(); });  // a failed check ends the run too
    Window w(f.store.get());
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    Folders folders(8);
    choose(*f.store, folders);
    QTRY_VERIFY(f.store->foldersReady());

    QSignalSpy finished(f.store.get(), &AppStore::runFinished);
    f.store->tapPrimaryCTA();
    QTRY_VERIFY(f.store->jobState() == JobState::running && gated->started() > 0 && f.store->progress());
    QWidget* card = w.card(MainView::Slot::progress);
    QTRY_VERIFY(card->isVisible());
    VERIFY_READABLE(&w.window);
    auto* bar = card->findChild<ProgressBar*>("progressBar");
    auto* counts = card->findChild<RunText*>("countsText");
    auto* percent = card->findChild<RunText*>("percentText");
    QAccessibleInterface* barNode = shownInterface(&w.window, bar);
    QVERIFY(barNode);
    QCOMPARE(barNode->role(), QAccessible::ProgressBar);
    QVERIFY(barNode->valueInterface());
    QCOMPARE(barNode->valueInterface()->minimumValue().toDouble(), 0.0);
    QCOMPARE(barNode->valueInterface()->maximumValue().toDouble(), 100.0);
    QCOMPARE(shownInterface(&w.window, counts)->text(QAccessible::Name), counts->text());
    QCOMPARE(shownInterface(&w.window, percent)->text(QAccessible::Name), percent->text());

    // Two of eight filed: the counts, the per cent, the file in hand and the species rows are
    // read as shown, and the bar's value follows.
    gated->allow(2);
    QTRY_COMPARE(f.store->progress()->current, std::int64_t(2));
    QTRY_COMPARE(counts->text(), QStringLiteral("2 of 8 photos processed"));
    VERIFY_READABLE(&w.window);
    QCOMPARE(barNode->valueInterface()->currentValue().toDouble(), 25.0);
    QCOMPARE(barNode->text(QAccessible::Value), QStringLiteral("25%"));
    // The file name and species rows are made anew and shown once the events are handled.
    QTRY_VERIFY(shownNames(&w.window).contains(QStringLiteral("IMG_4002.jpg")));
    QTRY_VERIFY(!liveChildren<RunText>(*card, "speciesRow").isEmpty() &&
                liveChildren<RunText>(*card, "speciesRow").front()->isVisible());
    const QStringList running = shownNames(&w.window);
    QVERIFY(running.contains(QStringLiteral("2 of 8 photos processed")));
    QVERIFY(running.contains(QStringLiteral("25%")));
    // Each species row is read as drawn, bar its bullet.
    for (const RunText* row : liveChildren<RunText>(*card, "speciesRow")) {
        QVERIFY(row->text().startsWith(QStringLiteral("• ")));
        QVERIFY2(running.contains(row->text().mid(2)), qPrintable(row->text()));
    }

    // Paused: the counts say so.
    f.store->pause();
    QTRY_COMPARE(counts->text(), QStringLiteral("Paused — 2 of 8 photos processed"));
    QVERIFY(shownNames(&w.window).contains(counts->text()));
    VERIFY_READABLE(&w.window);

    // Finished: the result card and its button.
    f.store->resume();
    gated->allowAll();
    QTRY_VERIFY(!finished.isEmpty());
    QTRY_VERIFY(w.card(MainView::Slot::sortResult)->isVisible());
    VERIFY_READABLE(&w.window);
    const QStringList result = shownNames(w.card(MainView::Slot::sortResult));
    QVERIFY2(result.contains(QStringLiteral("8 photos sorted into bird folders")), qPrintable(result.join('|')));
    QVERIFY(!w.card(MainView::Slot::sortResult)->findChild<QPushButton*>("revealButton")->text().isEmpty());
}

void AccessibilityTest::aPausedRunCardSaysPaused() {
    StoreFixture f;
    Window w(f.store.get());
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    Folder sink;
    PausedRun run;
    run.pausedAt = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    run.destination = sink.path().string();
    run.mode = "sort";
    run.gate = 0.6;
    run.callLevel = "confirmed";
    run.burstInheritance = "off";
    run.copyMode = "keep";
    for (int i = 0; i < 12; ++i) run.sourcePaths.push_back("/photos/IMG_" + std::to_string(4000 + i) + ".JPG");
    run.totalPhotos = 12;
    run.stoppedAtIndex = 5;
    run.sortedSoFar = 4;
    run.uncertainSoFar = 1;
    QVERIFY(run.write(sink.path()));
    f.store->setSink(sink.path());
    QTRY_VERIFY(f.store->pausedRun().has_value());
    QWidget* card = w.card(MainView::Slot::pausedRun);
    QTRY_VERIFY(card->isVisible());
    VERIFY_READABLE(&w.window);
    const QStringList names = shownNames(card);
    for (const QString& name : QStringList{"Paused", "Resume sorting", "Discard", "4 sorted · 1 to review"})
        QVERIFY2(names.contains(name), qPrintable(names.join('|')));
    QVERIFY(!names.contains(QStringLiteral("\u23F8")));
}

void AccessibilityTest::theSettingsSheetAndCreditsAreReadable() {
    StoreFixture f;
    Window w(f.store.get());
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    Folder sink;
    f.store->setSink(sink.path());
    f.store->setShowingSettings(true);
    auto* sheet = w.window.findChild<QDialog*>("settingsSheet");
    QVERIFY(sheet);
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    sheet->resize(480, 1400);
    auto* view = sheet->findChild<SettingsView*>();
    VERIFY_READABLE(sheet);
    const QStringList names = shownNames(sheet);
    for (const QString& name : QStringList{"Close", "Paste decisions and file them", QString::fromStdString(sink.path().string()),
                                "Processor", "Private", "Off", "Confirm near-misses", "Use each photo's own location",
                                "Selected", "Not selected", "Who made this possible"})
        QVERIFY2(names.contains(name), qPrintable(name));

    QTest::mouseClick(view->findChild<QAbstractButton*>("creditsButton"), Qt::LeftButton);
    QTRY_VERIFY(view->creditsView() && view->creditsView()->isVisible());
    view->creditsView()->resize(520, 1400);
    VERIFY_READABLE(view->creditsView());
    QVERIFY(shownNames(view->creditsView()).contains("Close"));

    // A complete roster: its search field and list.
    Credits::Payload roster = *AppStore::credits();
    roster.rosterStatus = "complete";
    roster.photographers = {"Ann Example", "Bo Sample"};
    CreditsView complete(f.store.get(), roster, view);
    complete.resize(520, 1400);
    complete.show();
    QVERIFY(QTest::qWaitForWindowExposed(&complete));
    VERIFY_READABLE(&complete);
    const QStringList people = shownNames(&complete);
    for (const QString& name : QStringList{"Search names", "Photographers", "Ann Example", "Bo Sample"})
        QVERIFY2(people.contains(name), qPrintable(people.join('|')));
}

void AccessibilityTest::drawnTextsAndSymbolsHaveRolesAndMeanings() {
    // Each drawn kind on its own: role, name, and an accessible name set on it taking precedence.
    QWidget host;
    auto* text = new RunText(QStringLiteral("A long file name that is shortened when drawn.jpg"), QColor(), &host);
    text->setFlow(RunText::Flow::elideMiddle);
    text->setFixedWidth(60);
    auto* pause = new SymbolView(QStringLiteral("circle.fill"), 12, Qt::white, &host);
    auto* check = new StatusSymbol(StatusSymbol::Symbol::checkmarkCircle, Qt::white, 12, &host);
    auto* warning = new StatusSymbol(StatusSymbol::Symbol::exclamationmarkTriangle, Qt::white, 12, &host);
    auto* bar = new ProgressBar(&host);
    bar->setFraction(0.25);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    const auto node = [](QWidget* widget) { return QAccessible::queryAccessibleInterface(widget); };
    QVERIFY(text->shownText() != text->text());
    QCOMPARE(node(text)->role(), QAccessible::StaticText);
    QCOMPARE(node(text)->text(QAccessible::Name), text->text());
    text->setText(QStringLiteral("Another.jpg"));
    QCOMPARE(node(text)->text(QAccessible::Name), QStringLiteral("Another.jpg"));

    QCOMPARE(node(pause)->role(), QAccessible::Graphic);
    QCOMPARE(node(pause)->text(QAccessible::Name), QStringLiteral("Selected"));
    pause->setSymbol(QStringLiteral("circle"), Qt::white);
    QCOMPARE(node(pause)->text(QAccessible::Name), QStringLiteral("Not selected"));
    QCOMPARE(node(check)->text(QAccessible::Name), QStringLiteral("Confirmed"));
    QCOMPARE(node(warning)->text(QAccessible::Name), QStringLiteral("Warning"));
    warning->setAccessibleName(QStringLiteral("Not recognised"));
    QCOMPARE(node(warning)->text(QAccessible::Name), QStringLiteral("Not recognised"));

    QCOMPARE(node(bar)->role(), QAccessible::ProgressBar);
    QCOMPARE(node(bar)->text(QAccessible::Name), QStringLiteral("Progress"));
    QCOMPARE(node(bar)->valueInterface()->currentValue().toDouble(), 25.0);
    bar->setFraction(2);  // clamped
    QCOMPARE(node(bar)->valueInterface()->currentValue().toDouble(), 100.0);
    QCOMPARE(node(bar)->text(QAccessible::Value), QStringLiteral("100%"));
}

// The mode, the copy mode, the call level, the burst setting and the region are each one choice of
// several: their options are radio buttons, the chosen one checked, and the check follows the
// choice.
void AccessibilityTest::singleChoicesAreCheckedRadioButtons() {
    StoreFixture f;
    Window w(f.store.get());
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    SortOptions options = f.store->options();
    options.confidence = CallLevel::ladder()[1].slider();
    f.store->setOptions(options);
    const QStringList mainOptions{"Sort All", "Find Species", "Keep originals", "Move originals to the Trash after sorting",
                                  "Confirmed", "Most likely", "Probable"};
    QMap<QString, bool> expected{{"Sort All", true},
                                 {"Find Species", false},
                                 {"Keep originals", true},
                                 {"Move originals to the Trash after sorting", false},
                                 {"Confirmed", false},
                                 {"Most likely", true},
                                 {"Probable", false}};
    QCOMPARE(choices(&w.window), expected);
    QCOMPARE(pushedOrTicked(&w.window, mainOptions), QStringList());

    f.store->setAppMode(AppMode::find);
    options.mode = CopyMode::del;
    options.confidence = CallLevel::ladder()[0].slider();
    f.store->setOptions(options);
    expected = {{"Sort All", false},
                {"Find Species", true},
                {"Keep originals", false},
                {"Move originals to the Trash after sorting", true},
                {"Confirmed", true},
                {"Most likely", false},
                {"Probable", false}};
    QCOMPARE(choices(&w.window), expected);
    // A threshold between the levels chooses none of them.
    options.confidence = CallLevel::ladder()[0].slider() - 1;
    f.store->setOptions(options);
    expected["Confirmed"] = false;
    QCOMPARE(choices(&w.window), expected);

    // The sheet: the burst setting and the region.
    f.store->setShowingSettings(true);
    auto* sheet = w.window.findChild<QDialog*>("settingsSheet");
    QVERIFY(sheet);
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    sheet->resize(480, 1400);
    const QMap<QString, bool> sheetChoices = choices(sheet);
    const QStringList bursts{"Off", "Confirm near-misses", "Also correct identifications"};
    for (const QString& name : bursts + QStringList{"Use each photo's own location"})
        QVERIFY2(sheetChoices.contains(name), qPrintable(QStringList(sheetChoices.keys()).join('|')));
    QCOMPARE(sheetChoices.value("Off"), true);
    QCOMPARE(sheetChoices.value("Confirm near-misses"), false);
    QCOMPARE(sheetChoices.value("Use each photo's own location"), true);
    QCOMPARE(sheetChoices.values().count(true), 2);  // one of each choice
    QCOMPARE(pushedOrTicked(sheet, sheetChoices.keys()), QStringList());

    // Choosing another burst setting moves the check.
    QAbstractButton* nearMisses = nullptr;
    for (auto* button : sheet->findChildren<QAbstractButton*>())
        if (button->accessibleName() == QStringLiteral("Confirm near-misses")) nearMisses = button;
    QVERIFY(nearMisses);
    QTest::mouseClick(nearMisses, Qt::LeftButton);
    QTRY_COMPARE(choices(sheet).value("Confirm near-misses"), true);
    QCOMPARE(choices(sheet).value("Off"), false);
    QCOMPARE(choices(sheet).values().count(true), 2);
}

// A result row led by a glyph ("✓", "?", "✗") is read by its words alone, and the path that the
// note shows when no file manager could show the folder is a named field.
void AccessibilityTest::resultRowsAreReadByTheirWords() {
    StoreFixture f;
    Folder sink;
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    auto* sortCard = new SortResultCard(f.store.get(), &host);
    auto* findCard = new FindResultCard(f.store.get(), &host);
    column->addWidget(sortCard);
    column->addWidget(findCard);
    SortResult sorted;
    sorted.sorted = 8;
    sorted.burstPromoted = 2;
    sorted.unidentified = 125;
    sorted.errors = 1;
    sorted.warnings = {"one", "two", "three", "four", "five"};
    sortCard->draw(sorted, sink.path());
    FindResult found;
    found.scanned = 10;
    found.matched = 7;
    findCard->draw(found, sink.path());
    host.resize(760, 1200);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    auto* reveal = sortCard->findChild<RevealButton*>();
    QVERIFY(reveal);
    Q_EMIT reveal->folderUnshown();
    auto* note = sortCard->findChild<UnshownFolderNote*>();
    QTRY_VERIFY(note->isVisible());

    VERIFY_READABLE(&host);
    const QStringList names = shownNames(&host);
    for (const QString& name :
         QStringList{"8 photos sorted into bird folders", "2 of those came from their burst, not their own confidence",
                     "125 moved to _Uncertain/", "1 errors", "2 more", "7 photos matched and copied",
                     "3 scanned, no match"})
        QVERIFY2(names.contains(name), qPrintable(names.join('|')));
    QAccessibleInterface* path = shownInterface(&host, note->pathField());
    QVERIFY(path);
    QVERIFY(!path->text(QAccessible::Name).isEmpty());
    QCOMPARE(path->text(QAccessible::Value), QString::fromStdString(sink.path().string()));
}

QTEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
