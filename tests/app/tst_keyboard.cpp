// The main window driven by the keyboard alone: Tab reaches each control, Space (or an arrow key
// on the slider) works it; each action's effect is read from the store.
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "cards/AppHeader.h"
#include "store/AppStore.h"
#include "Identification/CallLevel.h"
#include "AppTestSupport.h"
#include "FocusInViewCheck.h"
#include "SettingsTestSupport.h"
#include "cards/FoldersCard.h"
#include "Run/PausedRun.h"
#include "views/MainView.h"
#include "views/MainWindow.h"
#include "views/RootView.h"
#include "views/CreditsView.h"
#include "views/SettingsView.h"
#include "cards/SpeciesSearchField.h"
#include "platform/UpdaterController.h"

using namespace talonby;
using namespace talonby::app;
using namespace talonby::apptest;
namespace fs = std::filesystem;

namespace {

// Presses Tab until the focus is on the widget named `name` (at most `limit` presses).
bool tabTo(QWidget& window, const QString& name, int limit = 80) {
    for (int i = 0; i < limit; ++i) {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : &window, Qt::Key_Tab);
        focus = QApplication::focusWidget();
        if (focus && focus->objectName() == name) return true;
    }
    return false;
}

void press(Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); }

// Empty when `widget` lies wholly in the visible part of the main window's column.
QString outOfColumnView(const MainWindow& window, const QWidget* widget) {
    const QScrollArea* area = window.rootView()->mainView()->scrollArea();
    const QRect at(widget->mapTo(area->viewport(), QPoint(0, 0)), widget->size());
    if (area->viewport()->rect().contains(at)) return QString();
    return QStringLiteral("%1 at y %2..%3, the column shows 0..%4")
        .arg(widget->objectName()).arg(at.top()).arg(at.bottom()).arg(area->viewport()->height() - 1);
}

// The names of the controls that take the focus from now on, for as long as `window` lives.
const QStringList& focusesFrom(QWidget& window) {
    auto* names = new QStringList;
    QObject::connect(qApp, &QApplication::focusChanged, &window,
                     [names](QWidget*, QWidget* now) { *names << (now ? now->objectName() : QStringLiteral("(none)")); });
    QObject::connect(&window, &QObject::destroyed, [names] { delete names; });
    return *names;
}

// Records what it is asked to reveal.
struct RecordingRevealer : FolderRevealer {
    std::vector<fs::path>* revealed;
    explicit RecordingRevealer(std::vector<fs::path>* r) : revealed(r) {}
    QString buttonTitle() const override { return QStringLiteral("Reveal in Files"); }
    void reveal(const fs::path& folder, std::function<void()>) override { revealed->push_back(folder); }
};

// How many of the target species card's remove buttons are shown.
int shownRemoveButtons(const QWidget& window) {
    int shown = 0;
    for (auto* button : window.findChildren<QPushButton*>("removeButton")) shown += button->isVisible() ? 1 : 0;
    return shown;
}

// The main window of the program's size, shown and active.
struct ShownWindow {
    explicit ShownWindow(AppStore* store) : window(store, &updater) {
        window.resize(760, 1100);
        window.show();
    }
    UpdaterController updater{QUrl()};
    MainWindow window;
};

// A low window (760x560) over a source of 12 photographs whose identifications wait to be let
// go, with a recent folder above it that makes the folders card taller; shown once `ready()`.
struct LowWindowOverHeldRun {
    LowWindowOverHeldRun() {
        for (int i = 0; i < 12; ++i) written = writeJpeg(source / ("IMG_" + std::to_string(i) + ".jpg"), 64, 64) && written;
        f.store->setSource(first.path());
        f.store->setSource(source.path());
        f.store->setSink(sink.path());
        window.resize(760, 560);
        window.show();
    }
    // Whether the photographs were written and the window is active with its folders scanned.
    bool ready() {
        return written && QTest::qWaitForWindowActive(&window) &&
               QTest::qWaitFor([this] { return f.store->foldersReady() && f.store->scan().has_value(); }, 30000);
    }
    Folder first, source, sink;
    bool written = true;
    std::shared_ptr<GatedIdentifier> gated = std::make_shared<GatedIdentifier>();
    StoreFixture f{gated};
    ReleaseAtEnd release{gated};
    UpdaterController updater{QUrl()};
    MainWindow window{f.store.get(), &updater};
};

}  // namespace

class KeyboardTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theMainWindowIsWorkedFromTheKeyboard();
    void eachChoiceIsOneTabStopWhoseArrowsChoose_data();
    void eachChoiceIsOneTabStopWhoseArrowsChoose();
    void returnPressesEveryPushButton();
    void aRunIsStartedPausedResumedStoppedAndRevealedFromTheKeyboard();
    void aPausedRunIsResumedOrDiscardedFromTheKeyboard_data();
    void aPausedRunIsResumedOrDiscardedFromTheKeyboard();
    void theFocusFollowsTheRun_data();
    void theFocusFollowsTheRun();
    void targetSpeciesAreChosenAndRemovedFromTheKeyboard();
    void aPickedSuggestionLeavesTheTypingInTheField_data();
    void aPickedSuggestionLeavesTheTypingInTheField();
    void theArrowKeysWalkTheSuggestions();
    void recentFolderChipsFollowTheirFolderRowInTabOrder();
    void everyControlTheKeyboardReachesIsScrolledIntoView_data();
    void everyControlTheKeyboardReachesIsScrolledIntoView();
    void aStartedRunBringsItsProgressCardIntoView();
};

void KeyboardTest::theMainWindowIsWorkedFromTheKeyboard() {
    StoreFixture f;
    Folder source;
    writeJpeg(source / "IMG_1.jpg");
    UpdaterController updater{QUrl()};
    MainWindow window(f.store.get(), &updater, [&](QWidget*, FolderCompletion done) { done(source.path()); });
    window.resize(760, 1100);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.findChild<FolderRow*>("sourceRow")->pathField()->setObjectName("sourcePathField");

    QVERIFY(tabTo(window, "sortAllButton"));
    press(Qt::Key_Right);
    QCOMPARE(f.store->appMode(), AppMode::find);
    press(Qt::Key_Left);
    QCOMPARE(f.store->appMode(), AppMode::sort);

    QVERIFY(tabTo(window, "sourcePathField"));
    press(Qt::Key_Space);
    QTRY_COMPARE(f.store->source(), std::optional<fs::path>(source.path()));

    QVERIFY(tabTo(window, "keepOriginals"));
    press(Qt::Key_Down);
    QCOMPARE(f.store->options().mode, CopyMode::del);
    QVERIFY(tabTo(window, "renameFiles"));
    const bool rename = f.store->options().rename;
    press(Qt::Key_Space);
    QCOMPARE(f.store->options().rename, !rename);
    QVERIFY(tabTo(window, "callLevel_confirmed"));  // no level chosen yet: the first is the stop
    press(Qt::Key_Space);
    QCOMPARE(f.store->options().confidence, CallLevel::ladder()[0].slider());
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    const auto possible = f.store->options().confidence;
    QCOMPARE(possible, CallLevel::ladder()[2].slider());
    QVERIFY(tabTo(window, "thresholdSlider"));
    press(Qt::Key_Right);
    QCOMPARE(f.store->options().confidence, possible + 1);

    QVERIFY(tabTo(window, "settingsButton"));
    press(Qt::Key_Space);
    QVERIFY(f.store->showingSettings());
    f.store->setShowingSettings(false);
}

void KeyboardTest::eachChoiceIsOneTabStopWhoseArrowsChoose_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<Qt::Key>("next");
    QTest::addColumn<Qt::Key>("previous");
    QTest::newRow("mode") << QStringList{"sortAllButton", "findSpeciesButton"} << Qt::Key_Right << Qt::Key_Left;
    QTest::newRow("copy mode") << QStringList{"keepOriginals", "trashOriginals"} << Qt::Key_Down << Qt::Key_Up;
    QTest::newRow("call level") << QStringList{"callLevel_confirmed", "callLevel_probable", "callLevel_possible"}
                                << Qt::Key_Down << Qt::Key_Up;
    QTest::newRow("call level, the other arrows") << QStringList{"callLevel_confirmed", "callLevel_probable", "callLevel_possible"}
                                                  << Qt::Key_Right << Qt::Key_Left;
}

// A single choice is one stop of Tab, at its chosen option (the first while none is chosen, as
// the call level at launch); the arrows move the choice and the focus together, and stop at
// either end; Tab leaves the choice and Shift+Tab comes back to the option now chosen.
void KeyboardTest::eachChoiceIsOneTabStopWhoseArrowsChoose() {
    QFETCH(QStringList, options);
    QFETCH(Qt::Key, next);
    QFETCH(Qt::Key, previous);
    StoreFixture f;
    ShownWindow shown(f.store.get());
    QVERIFY(QTest::qWaitForWindowActive(&shown.window));
    const auto chosen = [&]() -> QString {
        const SortOptions& o = f.store->options();
        if (options.front() == "sortAllButton") return options[f.store->appMode() == AppMode::find ? 1 : 0];
        if (options.front() == "keepOriginals") return options[o.mode == CopyMode::del ? 1 : 0];
        const auto level = CallLevel::matching(f.store->gate());
        for (int i = 0; i < 3; ++i)
            if (level && *level == CallLevel::ladder()[i]) return options[i];
        return QString();
    };
    // Round the window once: of the options, only the chosen one (or the first) takes the focus.
    QWidget* start = shown.window.rootView()->mainView()->header()->gearButton();
    start->setFocus(Qt::OtherFocusReason);
    QStringList stops;
    for (int i = 0; i < 100 && (i == 0 || QApplication::focusWidget() != start); ++i) {
        press(Qt::Key_Tab);
        if (options.contains(QApplication::focusWidget()->objectName())) stops << QApplication::focusWidget()->objectName();
    }
    const QString stop = chosen().isEmpty() ? options.front() : chosen();
    QCOMPARE(stops, QStringList{stop});

    QVERIFY(tabTo(shown.window, stop));
    for (int i = int(options.indexOf(stop)) + 1; i < options.size(); ++i) {
        press(next);
        QCOMPARE(chosen(), options[i]);
        QCOMPARE(QApplication::focusWidget()->objectName(), options[i]);
    }
    press(next);  // at the end: nothing moves
    QCOMPARE(chosen(), options.back());
    QCOMPARE(QApplication::focusWidget()->objectName(), options.back());
    press(previous);
    const QString back = options[options.size() - 2];
    QCOMPARE(chosen(), back);
    QCOMPARE(QApplication::focusWidget()->objectName(), back);
    press(Qt::Key_Tab);
    QVERIFY2(!options.contains(QApplication::focusWidget()->objectName()), qPrintable(QApplication::focusWidget()->objectName()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget()->objectName(), back);
}

// Every push button of the main window, its settings sheet and the credits answers Return and
// the keypad's Enter as it answers Space; a modifier or a key held down presses nothing more.
void KeyboardTest::returnPressesEveryPushButton() {
    if (AppStore::speciesCount() == 0) QSKIP("The label set is not in the resource bundle");
    Folder first, source, sink;
    QVERIFY(writeJpeg(source / "IMG_1.jpg", 64, 64));
    auto gated = std::make_shared<GatedIdentifier>();
    StoreFixture f(gated);
    ReleaseAtEnd release{gated};
    f.store->setLinkOpener(std::make_shared<settingstest::RecordingLinkOpener>());
    f.store->setSource(first.path());
    f.store->setSource(source.path());
    f.store->setSink(sink.path());
    int chooserOpened = 0;
    UpdaterController updater{QUrl()};
    MainWindow window(f.store.get(), &updater, [&](QWidget*, FolderCompletion done) {
        ++chooserOpened;
        done(std::nullopt);
    });
    window.resize(760, 1100);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTRY_VERIFY(f.store->foldersReady() && f.store->scan().has_value());
    f.store->setAppMode(AppMode::find);
    f.store->addSpecies(BirdSpecies{"Bewick's Wren", "Thryomanes bewickii"});
    f.store->setSpeciesQuery("wren");
    auto* search = window.findChild<SpeciesSearchField*>();
    QTRY_VERIFY(!search->suggestionRows().isEmpty() && search->suggestionRows().front()->isVisible());
    QTRY_VERIFY(window.findChild<QPushButton*>("removeButton") && window.findChild<QPushButton*>("removeButton")->isVisible());

    // Presses each push button shown under `root` with `key`; the names of those not clicked once.
    QStringList pressed;
    const auto unpressed = [&pressed](QWidget& root, Qt::Key key, Qt::KeyboardModifiers modifiers,
                                      const QStringList& leaveOut) {
        QStringList missed;
        QList<QPointer<QAbstractButton>> buttons;
        for (QAbstractButton* b : root.findChildren<QAbstractButton*>()) buttons << b;
        pressed.clear();
        for (const QPointer<QAbstractButton>& button : buttons) {
            if (!button || !button->isVisible() || !button->isEnabled() || leaveOut.contains(button->objectName())) continue;
            QAccessibleInterface* node = QAccessible::queryAccessibleInterface(button);
            if (!node || node->role() != QAccessible::Button) continue;  // a radio button or a check box
            QSignalSpy clicked(button.data(), &QAbstractButton::clicked);
            button->setFocus(Qt::TabFocusReason);
            QTest::keyClick(button, key, modifiers);
            pressed << button->objectName();
            if (clicked.size() != 1) missed << button->objectName() + " " + button->text() + " " + button->accessibleName();
        }
        return pressed.isEmpty() ? QStringList{"no button"} : missed;
    };
    // The Return key, then the keypad's Enter; the footer's button, which starts the run, last.
    QCOMPARE(unpressed(window, Qt::Key_Return, Qt::NoModifier, {"primaryButton", "settingsButton", "setTargetButton"}).join(", "),
             QString());
    QVERIFY(chooserOpened >= 4);  // both path fields and both Browse buttons
    QVERIFY2(pressed.contains("removeButton") && pressed.contains("suggestionRow"), qPrintable(pressed.join(", ")));
    f.store->setSpeciesQuery("Barn Owl");
    QSignalSpy setTarget(search->setTargetButton(), &QAbstractButton::clicked);
    search->setTargetButton()->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Return);
    QCOMPARE(setTarget.size(), 1);
    QCOMPARE(unpressed(window, Qt::Key_Enter, Qt::KeypadModifier, {"primaryButton", "settingsButton"}).join(", "), QString());

    // A modifier, or the key held down after its first press, presses nothing.
    auto* browse = window.findChild<FoldersCard*>()->sourceRow()->browseButton();
    QSignalSpy browsed(browse, &QAbstractButton::clicked);
    browse->setFocus(Qt::TabFocusReason);
    QTest::keyClick(browse, Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(browsed.size(), 0);
    QKeyEvent held(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
    QApplication::sendEvent(browse, &held);
    QCOMPARE(browsed.size(), 0);

    // The settings sheet and the credits.
    auto* gear = window.rootView()->mainView()->header()->gearButton();
    gear->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Return);
    QVERIFY(f.store->showingSettings());
    auto* sheet = window.findChild<QDialog*>("settingsSheet");
    QVERIFY(sheet);
    QTRY_COMPARE(QApplication::activeWindow(), sheet);
    auto* view = sheet->findChild<SettingsView*>();
    QTest::keyClicks(sheet->findChild<QWidget*>("placeEdit"), "Kerala");  // shows "Use"
    QCOMPARE(unpressed(*sheet, Qt::Key_Return, Qt::NoModifier, {"closeButton", "creditsButton"}).join(", "), QString());
    sheet->findChild<QWidget*>("creditsButton")->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Return);
    QVERIFY(view->showingCredits());
    CreditsView* credits = view->creditsView();
    QTRY_COMPARE(QApplication::activeWindow(), credits);
    QCOMPARE(unpressed(*credits, Qt::Key_Return, Qt::NoModifier, {"closeButton"}).join(", "), QString());
    credits->findChild<QWidget*>("closeButton")->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Return);
    QTRY_VERIFY(!view->showingCredits());
    sheet->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), sheet);
    sheet->findChild<QWidget*>("closeButton")->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Return);
    QTRY_VERIFY(!f.store->showingSettings());

    // The footer's button starts the run.
    window.activateWindow();  // a window manager gives the window back its activation; offscreen has none
    QTRY_COMPARE(QApplication::activeWindow(), &window);
    f.store->setSource(source.path());  // the chips and the remove button have changed them
    f.store->addSpecies(BirdSpecies{"Bewick's Wren", "Thryomanes bewickii"});
    auto* primary = window.findChild<QPushButton*>("primaryButton");
    QTRY_VERIFY(primary->isEnabled());
    primary->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Return);
    QTRY_VERIFY(f.store->jobState() == JobState::running && gated->started() > 0);
    f.store->stop();
}

void KeyboardTest::aRunIsStartedPausedResumedStoppedAndRevealedFromTheKeyboard() {
    Folder source, sink;
    for (int i = 0; i < 12; ++i) QVERIFY(writeJpeg(source / ("IMG_" + std::to_string(i) + ".jpg"), 64, 64));
    auto gated = std::make_shared<GatedIdentifier>();
    StoreFixture f(gated);
    ReleaseAtEnd release{gated};
    std::vector<fs::path> revealed;
    f.store->setFolderRevealer(std::make_unique<RecordingRevealer>(&revealed));
    ShownWindow shown(f.store.get());
    QVERIFY(QTest::qWaitForWindowActive(&shown.window));
    f.store->setSource(source.path());
    f.store->setSink(sink.path());
    QTRY_VERIFY(f.store->foldersReady() && f.store->scan().has_value());

    // The footer's button starts the run; the progress card's buttons pause, resume and stop it.
    QVERIFY(tabTo(shown.window, "primaryButton"));
    press(Qt::Key_Space);
    QTRY_VERIFY(f.store->jobState() == JobState::running && gated->started() > 0);
    QVERIFY(tabTo(shown.window, "pauseResumeButton"));
    press(Qt::Key_Space);
    QTRY_COMPARE(f.store->jobState(), JobState::paused);
    QVERIFY(tabTo(shown.window, "pauseResumeButton"));
    press(Qt::Key_Space);
    QTRY_COMPARE(f.store->jobState(), JobState::running);
    QSignalSpy finished(f.store.get(), &AppStore::runFinished);
    QVERIFY(tabTo(shown.window, "stopButton"));
    press(Qt::Key_Space);
    QVERIFY(f.store->stopRequested());
    gated->allowAll();
    QVERIFY(finished.wait(20000));
    QTRY_VERIFY(f.store->sortResult().has_value());
    QVERIFY(f.store->sortResult()->stopReason != StopReason::completed());

    // The result card's button reveals the destination.
    QVERIFY(tabTo(shown.window, "revealButton"));
    press(Qt::Key_Space);
    QCOMPARE(revealed, std::vector<fs::path>{sink.path()});
}

void KeyboardTest::theFocusFollowsTheRun_data() {
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<bool>("stopped");
    QTest::newRow("Return, to the end") << Qt::Key_Return << false;
    QTest::newRow("Space, stopped") << Qt::Key_Space << true;
}

// A run started from the footer's button takes the focus straight to its Pause, no other control
// having it on the way (as a screen reader would announce it); the focus stays there through
// pause and resume, and on Stop; when the run ends, it goes to the result card's button, shown
// in the column of a low window.
void KeyboardTest::theFocusFollowsTheRun() {
    QFETCH(Qt::Key, key);
    QFETCH(bool, stopped);
    LowWindowOverHeldRun low;
    QVERIFY(low.ready());
    auto& f = low.f;
    auto& gated = low.gated;
    auto& window = low.window;

    QVERIFY(tabTo(window, "primaryButton"));
    const QStringList& focused = focusesFrom(window);
    press(key);
    QTRY_VERIFY(f.store->jobState() == JobState::running && gated->started() > 0);
    QCOMPARE(focused, QStringList{"pauseResumeButton"});
    QTRY_COMPARE(focusOutOfView(), QString());
    press(Qt::Key_Space);
    QTRY_COMPARE(f.store->jobState(), JobState::paused);
    QCOMPARE(QApplication::focusWidget()->objectName(), QString("pauseResumeButton"));
    press(Qt::Key_Space);
    QTRY_COMPARE(f.store->jobState(), JobState::running);
    QCOMPARE(QApplication::focusWidget()->objectName(), QString("pauseResumeButton"));
    QStringList expected{"pauseResumeButton"};
    if (stopped) {
        press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QString("stopButton"));
        press(Qt::Key_Space);
        QVERIFY(f.store->stopRequested());
        QCOMPARE(QApplication::focusWidget()->objectName(), QString("stopButton"));
        expected << "stopButton";
    }
    QSignalSpy finished(f.store.get(), &AppStore::runFinished);
    gated->allowAll();
    QVERIFY(finished.wait(20000));
    QVERIFY(f.store->sortResult().has_value());
    QCOMPARE(f.store->sortResult()->stopped, stopped);
    expected << "revealButton";
    QCOMPARE(focused, expected);
    QTRY_COMPARE(focusOutOfView(), QString());
}

void KeyboardTest::aPausedRunIsResumedOrDiscardedFromTheKeyboard_data() {
    QTest::addColumn<QString>("button");
    QTest::newRow("resume") << "resumeSorting";
    QTest::newRow("discard") << "discardPausedRun";
}

void KeyboardTest::aPausedRunIsResumedOrDiscardedFromTheKeyboard() {
    QFETCH(QString, button);
    Folder source, sink;
    std::vector<std::string> photos;
    for (int i = 0; i < 3; ++i) {
        photos.push_back((source / ("IMG_" + std::to_string(i) + ".jpg")).string());
        QVERIFY(writeJpeg(photos.back()));
    }
    QVERIFY(pausedRecord(sink.path(), photos, 1).write(sink.path()));
    StoreFixture f;
    ShownWindow shown(f.store.get());
    QVERIFY(QTest::qWaitForWindowActive(&shown.window));
    f.store->setSource(source.path());
    f.store->setSink(sink.path());
    QTRY_VERIFY(f.store->foldersReady() && f.store->pausedRun().has_value());

    QSignalSpy finished(f.store.get(), &AppStore::runFinished);
    QVERIFY(tabTo(shown.window, button));
    const QStringList& focused = focusesFrom(shown.window);
    press(Qt::Key_Space);
    if (button == "resumeSorting") {
        QVERIFY(finished.wait(20000));
        QVERIFY(f.store->sortResult().has_value());
        QCOMPARE(f.store->sortResult()->stopReason, StopReason::completed());
        // The focus waited on the button while the record was read, went to the run's Pause,
        // and at the end to the result card's button.
        QCOMPARE(focused, (QStringList{"pauseResumeButton", "revealButton"}));
    } else {
        QTRY_VERIFY(!f.store->pausedRunBusy());
        QCOMPARE(finished.size(), 0);
    }
    QTRY_VERIFY(!f.store->pausedRun().has_value());
}

void KeyboardTest::targetSpeciesAreChosenAndRemovedFromTheKeyboard() {
    if (AppStore::speciesCount() == 0) QSKIP("The label set is not in the resource bundle");
    StoreFixture f;
    ShownWindow shown(f.store.get());
    QVERIFY(QTest::qWaitForWindowActive(&shown.window));
    QVERIFY(tabTo(shown.window, "sortAllButton"));
    press(Qt::Key_Right);
    QCOMPARE(f.store->appMode(), AppMode::find);

    // A suggestion, reached with Tab from the field, is chosen with Space.
    QVERIFY(tabTo(shown.window, "speciesField"));
    QTest::keyClicks(QApplication::focusWidget(), "robin");
    auto* field = shown.window.findChild<SpeciesSearchField*>();
    QTRY_VERIFY(!field->suggestionRows().isEmpty() && field->suggestionRows().front()->isVisible());
    SuggestionRow* first = field->suggestionRows().front();
    const auto match = first->match();
    press(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QString("setTargetButton"));
    press(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), first);
    press(Qt::Key_Space);
    QCOMPARE(f.store->selectedSpeciesList(), (std::vector<BirdSpecies>{{match.commonName, match.scientificName}}));

    // A typed name is set with Enter; each chosen species is removed with its own button.
    QVERIFY(tabTo(shown.window, "speciesField"));
    QTest::keyClicks(QApplication::focusWidget(), "Mystery Bird");
    press(Qt::Key_Return);
    QCOMPARE(f.store->selectedSpeciesList().size(), 2u);
    QTRY_COMPARE(shownRemoveButtons(shown.window), 2);
    QVERIFY(tabTo(shown.window, "removeButton"));
    press(Qt::Key_Tab);  // the list's buttons come before the field they were chosen in
    QCOMPARE(QApplication::focusWidget()->objectName(), QString("removeButton"));
    press(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QString("speciesField"));
    QVERIFY(tabTo(shown.window, "removeButton"));
    press(Qt::Key_Space);
    QTRY_COMPARE(f.store->selectedSpeciesList().size(), 1u);
    QTRY_COMPARE(shownRemoveButtons(shown.window), 1);
    QVERIFY(tabTo(shown.window, "removeButton"));
    press(Qt::Key_Space);
    QTRY_VERIFY(f.store->selectedSpeciesList().empty());
}

void KeyboardTest::aPickedSuggestionLeavesTheTypingInTheField_data() {
    QTest::addColumn<QString>("pick");
    QTest::addColumn<int>("height");
    QTest::newRow("click") << "click" << 1100;
    QTest::newRow("Space") << "Space" << 1100;
    QTest::newRow("Return") << "Return" << 1100;
    QTest::newRow("click, the column scrolled") << "click" << 560;
    QTest::newRow("Space, the column scrolled") << "Space" << 560;
}

// Find Species, the originals to the Trash, "wren" typed and a suggestion picked: what is typed
// next goes into the field, none of it lands on another control, and the column does not scroll
// (in a low window the options lie below it, out of view, where the focus must not go).
void KeyboardTest::aPickedSuggestionLeavesTheTypingInTheField() {
    QFETCH(QString, pick);
    QFETCH(int, height);
    if (AppStore::speciesCount() == 0) QSKIP("The label set is not in the resource bundle");
    StoreFixture f;
    UpdaterController updater{QUrl()};
    MainWindow window(f.store.get(), &updater);
    window.resize(760, height);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTest::mouseClick(window.findChild<QPushButton*>("findSpeciesButton"), Qt::LeftButton);
    QCOMPARE(f.store->appMode(), AppMode::find);
    QTest::mouseClick(window.findChild<QWidget*>("trashOriginals"), Qt::LeftButton);
    QCOMPARE(f.store->options().mode, CopyMode::del);

    auto* search = window.findChild<SpeciesSearchField*>();
    QScrollArea* column = window.rootView()->mainView()->scrollArea();
    column->ensureWidgetVisible(search->field(), 0, 0);
    QTest::mouseClick(search->field(), Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), search->field());
    QTest::keyClicks(QApplication::focusWidget(), "wren");
    SuggestionRow* wren = nullptr;
    for (SuggestionRow* row : search->suggestionRows())
        if (row->match().commonName == "Bewick's Wren") wren = row;
    QVERIFY(wren);
    QTRY_VERIFY(wren->isVisible() && !wren->visibleRegion().isEmpty());
    QApplication::processEvents();  // the list laid out
    column->ensureWidgetVisible(search->suggestions(), 0, 0);  // its foot at the column's foot
    const int scrolled = column->verticalScrollBar()->value();
    if (pick == "click") {
        QTest::mouseClick(wren, Qt::LeftButton);
    } else {
        while (QApplication::focusWidget() != wren) press(Qt::Key_Tab);
        press(pick == "Space" ? Qt::Key_Space : Qt::Key_Return);
    }
    QCOMPARE(f.store->selectedSpeciesList(), (std::vector<BirdSpecies>{{"Bewick's Wren", "Thryomanes bewickii"}}));
    QCOMPARE(column->verticalScrollBar()->value(), scrolled);
    QApplication::processEvents();  // the chosen species and the closed list laid out
    QCOMPARE(column->verticalScrollBar()->value(), scrolled);
    QTest::keyClicks(QApplication::focusWidget(), "Barn Owl");
    QCOMPARE(search->field()->text(), QStringLiteral("Barn Owl"));
    QCOMPARE(f.store->speciesQuery(), std::string("Barn Owl"));
    QCOMPARE(f.store->options().mode, CopyMode::del);
    QCOMPARE(QApplication::focusWidget(), search->field());
    QCOMPARE(column->verticalScrollBar()->value(), scrolled);
}

// In the species field, Down goes to the first suggestion and Down and Up walk the list, each
// suggestion shown whole as the focus reaches it; Down on the last stays there, and Up from the
// first goes back to the field with the typing as it was (not selected, the cursor at its end,
// so the next keys add to it). Return picks the suggestion the focus is on and leaves the focus in the field.
void KeyboardTest::theArrowKeysWalkTheSuggestions() {
    if (AppStore::speciesCount() == 0) QSKIP("The label set is not in the resource bundle");
    StoreFixture f;
    ShownWindow shown(f.store.get());
    QVERIFY(QTest::qWaitForWindowActive(&shown.window));
    f.store->setAppMode(AppMode::find);
    auto* search = shown.window.findChild<SpeciesSearchField*>();
    QVERIFY(tabTo(shown.window, "speciesField"));
    QTest::keyClicks(search->field(), "warbler");
    QTRY_VERIFY(!search->suggestionRows().isEmpty() && search->suggestionRows().front()->isVisible());
    QApplication::processEvents();  // the list laid out
    const QList<SuggestionRow*> rows = search->suggestionRows();
    QVERIFY2(rows.size() > 8, qPrintable(QString::number(rows.size())));  // more than the list shows at once

    press(Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), rows[0]);
    press(Qt::Key_Up);
    QCOMPARE(QApplication::focusWidget(), search->field());
    QCOMPARE(search->field()->text(), QStringLiteral("warbler"));
    QVERIFY(!search->field()->hasSelectedText());
    QCOMPARE(search->field()->cursorPosition(), 7);
    const QList<SuggestionRow*>& list = rows;
    for (SuggestionRow* row : list) {
        press(Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(), row);
        QVERIFY2(focusOutOfView().isEmpty(), qPrintable(focusOutOfView()));
    }
    press(Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), list.back());
    press(Qt::Key_Up);
    press(Qt::Key_Up);
    SuggestionRow* picked = list[list.size() - 3];
    QCOMPARE(QApplication::focusWidget(), picked);
    QVERIFY2(focusOutOfView().isEmpty(), qPrintable(focusOutOfView()));
    const auto match = picked->match();
    press(Qt::Key_Return);
    QCOMPARE(f.store->selectedSpeciesList(), (std::vector<BirdSpecies>{{match.commonName, match.scientificName}}));
    QCOMPARE(QApplication::focusWidget(), search->field());
    QTest::keyClicks(QApplication::focusWidget(), "Barn Owl");
    QCOMPARE(search->field()->text(), QStringLiteral("Barn Owl"));
}

void KeyboardTest::recentFolderChipsFollowTheirFolderRowInTabOrder() {
    Folder first, second, sink;
    StoreFixture f;
    f.store->setSource(first.path());
    f.store->setSource(second.path());
    f.store->setSink(sink.path());
    ShownWindow shown(f.store.get());
    QVERIFY(QTest::qWaitForWindowActive(&shown.window));
    auto* card = shown.window.findChild<FoldersCard*>();
    QTRY_COMPARE(card->recentSources()->chips().size(), 2u);
    QTRY_COMPARE(card->recentDestinations()->chips().size(), 1u);

    // The chips come straight after their row's Browse, left to right; Space picks one.
    card->sourceRow()->browseButton()->setObjectName("sourceBrowse");
    card->sinkRow()->browseButton()->setObjectName("sinkBrowse");
    QVERIFY(tabTo(shown.window, "sourceBrowse"));
    const auto sources = card->recentSources()->chips();
    press(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), sources[0]);
    press(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), sources[1]);
    press(Qt::Key_Space);
    QTRY_COMPARE(f.store->source(), std::optional<fs::path>(first.path()));
    QVERIFY(tabTo(shown.window, "sinkBrowse"));
    press(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), card->recentDestinations()->chips()[0]);
}

void KeyboardTest::everyControlTheKeyboardReachesIsScrolledIntoView_data() {
    QTest::addColumn<bool>("backwards");
    QTest::newRow("Tab") << false;
    QTest::newRow("Shift+Tab") << true;
}

// The window on a small screen, its column far taller than the window: going round the whole
// window with the keyboard, in either direction, each control that takes the focus is shown
// whole, also where the focus wraps from the footer or the header into the column.
void KeyboardTest::everyControlTheKeyboardReachesIsScrolledIntoView() {
    QFETCH(bool, backwards);
    Folder source, sink;
    StoreFixture f;
    f.store->setSource(source.path());
    f.store->setSink(sink.path());
    UpdaterController updater{QUrl()};
    MainWindow window(f.store.get(), &updater);
    window.resize(760, 560);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTRY_VERIFY(f.store->scan().has_value());
    QTRY_VERIFY(window.rootView()->mainView()->scrollArea()->verticalScrollBar()->maximum() > 200);

    f.store->setAppMode(AppMode::find);  // the target species card too
    // The column scrolled away from where the focus comes into it from the header's gear.
    QScrollBar* page = window.rootView()->mainView()->scrollArea()->verticalScrollBar();
    page->setValue(backwards ? 0 : page->maximum());
    window.rootView()->mainView()->header()->gearButton()->setFocus(Qt::OtherFocusReason);
    QWidget* start = QApplication::focusWidget();
    QVERIFY(start);
    QStringList round{start->objectName()};
    for (int i = 0; i < 100; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus);
        QVERIFY2(focusOutOfView().isEmpty(), qPrintable(focusOutOfView() + " after " + round.join(", ")));
        if (focus == start) break;
        round << focus->objectName();
    }
    QCOMPARE(QApplication::focusWidget(), start);  // the whole window went round
    QVERIFY2(round.contains("findSpeciesButton") && round.contains("speciesField") && round.contains("thresholdSlider"),
             qPrintable(round.join(", ")));
}

// At a small screen's height, the column scrolled to its end (the preview of what a run will
// do): when Sort starts the run, the progress card with Pause and Stop comes into view.
void KeyboardTest::aStartedRunBringsItsProgressCardIntoView() {
    LowWindowOverHeldRun low;
    QVERIFY(low.ready());
    auto& f = low.f;
    auto& gated = low.gated;
    auto& window = low.window;
    QScrollBar* page = window.rootView()->mainView()->scrollArea()->verticalScrollBar();
    QTRY_VERIFY(page->maximum() > 0);
    page->setValue(page->maximum());

    QVERIFY(tabTo(window, "primaryButton"));
    press(Qt::Key_Space);
    QTRY_VERIFY(f.store->jobState() == JobState::running && gated->started() > 0);
    QWidget* card = window.rootView()->mainView()->card(MainView::Slot::progress);
    QTRY_VERIFY(card->isVisible());
    QTRY_COMPARE(outOfColumnView(window, card), QString());
    QCOMPARE(outOfColumnView(window, card->findChild<QPushButton*>("pauseResumeButton")), QString());
    QCOMPARE(outOfColumnView(window, card->findChild<QPushButton*>("stopButton")), QString());
    f.store->stop();
}

QTEST_MAIN(KeyboardTest)
#include "tst_keyboard.moc"
