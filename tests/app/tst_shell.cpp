// The application shell: the menu, the update controller, the per-user defaults file, the
// settings request through the root view and Quit from every window.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include "store/AppStore.h"
#include "AppTestSupport.h"
#include "CyclingIdentifier.h"
#include "platform/FolderChooser.h"
#include "Settings/RecentFoldersStore.h"
#include "views/MainWindow.h"
#include "store/QSettingsUserDefaults.h"
#include "platform/UpdaterController.h"
#include "cards/FoldersCard.h"
#include "views/CreditsView.h"
#include "views/RootView.h"

using namespace talonby;
using namespace talonby::app;
using namespace talonby::apptest;
namespace fs = std::filesystem;

class ShellTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void menuHoldsTheCommandsInOrder();
    void settingsShortcutWorksDuringARun();
    void quitWorksInEveryWindow_data();
    void quitWorksInEveryWindow();
    void quitFromTheSheetDuringARunEndsTheRunForItsResume();
    void updatesNeedAnHttpsFeed();
    void feedAnswers_data();
    void feedAnswers();
    void settingsFileKeepsTextsAndLists();
    void oneRecentFolderSurvivesARestart();
    void aRecentFolderWhoseNameIsNotUtf8SurvivesARestart();
    void chosenFolderKeepsTheBytesOfItsName();
    void theDialogAcceptsAFolderWhoseNameIsNotUtf8();
};

namespace {

// What the next launch reads: a process keeps the values it parsed from a settings file, typed,
// until the file changes on disk; the file's time is moved so that the next reader parses it as
// a freshly started program does.
void asTheNextLaunchReadsIt(const QString& file) {
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(QFileInfo(file).lastModified().addSecs(-60), QFileDevice::FileModificationTime));
}

// Removes what a test made under names that are not UTF-8, which the temporary folder, going by
// shown names, cannot remove itself.
struct RemovedAtEnd {
    std::vector<fs::path> paths;
    ~RemovedAtEnd() {
        std::error_code ec;
        for (const auto& p : paths) fs::remove_all(p, ec);
    }
};

// Makes `window` the active one, as a window manager does with a window it shows; whether it is.
bool activate(QWidget* window) {
    window->activateWindow();
    return QTest::qWaitFor([&] { return QApplication::activeWindow() == window; }, 30000);
}

// Ctrl+Q typed into the active window `window`, at its focus widget where it has one, as the
// keyboard types it.
void typeQuit(QWidget* window) {
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus && focus->window() == window ? focus : window, Qt::Key_Q, Qt::ControlModifier);
}

}  // namespace

void ShellTest::menuHoldsTheCommandsInOrder() {
    StoreFixture f;
    UpdaterController updater{QUrl()};
    MainWindow window(f.store.get(), &updater);
    QCOMPARE(window.minimumSize(), QSize(720, 560));
    const auto menus = window.menuBar()->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(menus.size(), qsizetype(1));
    QCOMPARE(menus.front()->title(), QStringLiteral("Talonby"));
    QStringList texts;
    for (QAction* a : menus.front()->actions()) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(texts, (QStringList{"About Talonby", "-", "Check for Updates\u2026", "Settings\u2026", "-", "Quit"}));
    QCOMPARE(window.settingsAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    QCOMPARE(window.quitAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
}

void ShellTest::settingsShortcutWorksDuringARun() {
    StoreFixture f;
    UpdaterController updater{QUrl()};
    MainWindow window(f.store.get(), &updater);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::keyClick(&window, Qt::Key_Comma, Qt::ControlModifier);
    QVERIFY(f.store->showingSettings());
    QTest::keyClick(&window, Qt::Key_Comma, Qt::ControlModifier);  // already shown: unchanged
    QVERIFY(f.store->showingSettings());
    f.store->setShowingSettings(false);
    window.settingsAction()->trigger();
    QVERIFY(f.store->showingSettings());
}

// Ctrl+Q quits from every window of the program as from the main window, the window-modal
// settings sheet and the credits over it included: the main window and the sheet close.
void ShellTest::quitWorksInEveryWindow_data() {
    QTest::addColumn<QString>("shown");
    QTest::newRow("settings sheet") << QStringLiteral("settings");
    QTest::newRow("credits over the sheet") << QStringLiteral("credits");
    QTest::newRow("folder chooser") << QStringLiteral("chooser");
    QTest::newRow("main window") << QString();
}

void ShellTest::quitWorksInEveryWindow() {
    QFETCH(QString, shown);
    StoreFixture f;
    UpdaterController updater{QUrl()};
    MainWindow window(f.store.get(), &updater);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QWidget* top = &window;
    if (shown == QStringLiteral("chooser")) {
        pickFolder(&window, [](std::optional<fs::path>) {});
        top = window.findChild<QFileDialog*>(QStringLiteral("folderChooser"));
    } else if (!shown.isEmpty()) {
        QTest::keyClick(&window, Qt::Key_Comma, Qt::ControlModifier);
        top = window.rootView()->settingsSheet();
        QVERIFY(top);
        if (shown == QStringLiteral("credits")) {
            QVERIFY(activate(top));
            auto* credits = top->findChild<QAbstractButton*>(QStringLiteral("creditsButton"));
            QVERIFY(credits);
            credits->click();
            top = top->findChild<CreditsView*>();
        }
    }
    QVERIFY(top);
    QVERIFY(activate(top));
    QSignalSpy quit(window.quitAction(), &QAction::triggered);
    typeQuit(top);
    QCOMPARE(quit.size(), 1);
    QVERIFY(!window.isVisible());
    QVERIFY(!window.rootView()->settingsSheet());
    QVERIFY(!f.store->showingSettings());
}

// Quit from the sheet while a run is going: the sheet closes at once, and the window once the
// run has ended, leaving its paused-run record in the destination for the next launch.
void ShellTest::quitFromTheSheetDuringARunEndsTheRunForItsResume() {
    Folder source, sink;
    constexpr int photos = 8;
    QVERIFY(CyclingIdentifier::writePhotosByWidth(source.path(), photos));
    // The run holds at its third photograph, whichever thread identifies which photograph first.
    auto held = std::make_shared<CyclingIdentifier>(CyclingIdentifier::labels(3), 0, CyclingIdentifier::byWidth);
    held->holdFrom(2);
    ReleaseHeldAtEnd releaseAtEnd{held};
    StoreFixture f(held);
    UpdaterController updater{QUrl()};
    MainWindow window(f.store.get(), &updater);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    f.store->setSource(source.path());
    f.store->setSink(sink.path());
    QTRY_VERIFY(f.store->foldersReady() && !f.store->pausedRunBusy());
    f.store->tapPrimaryCTA();
    // Two photographs filed; the third is being identified.
    QTRY_VERIFY(f.store->progress() && f.store->progress()->current == 2);
    QCOMPARE(f.store->jobState(), JobState::running);

    QTest::keyClick(&window, Qt::Key_Comma, Qt::ControlModifier);
    QDialog* sheet = window.rootView()->settingsSheet();
    QVERIFY(sheet);
    QVERIFY(activate(sheet));
    typeQuit(sheet);
    QVERIFY(!window.rootView()->settingsSheet());
    QVERIFY(!f.store->showingSettings());
    QVERIFY(window.isVisible());  // until the run has ended
    held->release();
    QTRY_VERIFY(!window.isVisible());
    QCOMPARE(f.store->jobState(), JobState::idle);
    const auto record = PausedRun::read(sink.path());
    QVERIFY2(record, "quitting left no paused-run record");
    QVERIFY(record->stoppedAtIndex < photos);
}

void ShellTest::updatesNeedAnHttpsFeed() {
    StoreFixture f;
    for (const auto& [feed, enabled] : std::vector<std::pair<QString, bool>>{
             {QString(), false},
             {QStringLiteral("http://example.org/feed.json"), false},
             {QStringLiteral("file:///etc/passwd"), false},
             {QStringLiteral("https://example.org/talonby/feed.json"), true}}) {
        UpdaterController updater{QUrl(feed)};
        QCOMPARE(updater.canCheckForUpdates(), enabled);
        MainWindow window(f.store.get(), &updater);
        QCOMPARE(window.checkForUpdatesAction()->isEnabled(), enabled);
    }
    // No feed set when the program was built: a check cannot start.
    UpdaterController builtIn;
    QCOMPARE(builtIn.canCheckForUpdates(), !UpdaterController::defaultFeed().isEmpty());
}

void ShellTest::feedAnswers_data() {
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<bool>("newer");
    QTest::addColumn<QString>("message");
    QTest::newRow("newer") << QByteArray(R"({"version":"0.10.0","url":"https://example.org/r/0.10.0"})") << true
                           << "Talonby 0.10.0 is available (you have 0.9.1). Install it with your package manager; its "
                              "release notes are at https://example.org/r/0.10.0";
    QTest::newRow("same") << QByteArray(R"({"version":"0.9.1","url":"https://example.org/r"})") << false
                          << "Talonby 0.9.1 is the newest version.";
    QTest::newRow("older") << QByteArray(R"({"version":"0.9","url":"https://example.org/r"})") << false
                           << "Talonby 0.9.1 is the newest version.";
    QTest::newRow("not https") << QByteArray(R"j({"version":"9.0","url":"javascript:alert(1)"})j") << false
                               << "The release feed could not be read. Try again later.";
    QTest::newRow("odd version") << QByteArray(R"({"version":"9.0<b>","url":"https://example.org"})") << false
                                 << "The release feed could not be read. Try again later.";
    QTest::newRow("not json") << QByteArray("<html>") << false << "The release feed could not be read. Try again later.";
}

void ShellTest::feedAnswers() {
    QFETCH(QByteArray, document);
    QFETCH(bool, newer);
    QFETCH(QString, message);
    const auto answer = UpdaterController::answer(document, QStringLiteral("0.9.1"));
    QCOMPARE(answer.newer.has_value(), newer);
    QCOMPARE(answer.message, message);
}

void ShellTest::settingsFileKeepsTextsAndLists() {
    Folder folder;
    const QString file = QString::fromStdString((folder / "Talonby.conf").string());
    {
        QSettingsUserDefaults defaults(file);
        defaults.setString("assumedRegionID", "europe-west");
        defaults.setString("burstInheritance", "a, b, c");
        defaults.setStringList("recentSourceBookmarks", {"/photos/one, with a comma"});
        defaults.setStringList("recentDestBookmarks", {});
        defaults.setStringList("other", {"/a", "/b"});
    }
    QSettingsUserDefaults defaults(file);
    QCOMPARE(defaults.string("assumedRegionID").value_or(""), std::string("europe-west"));
    QCOMPARE(defaults.string("burstInheritance").value_or(""), std::string("a, b, c"));
    // A one-entry list is written as a plain text, so a text reads as a list of itself.
    QCOMPARE(defaults.stringList("burstInheritance").value_or(std::vector<std::string>{}),
             (std::vector<std::string>{"a, b, c"}));
    QCOMPARE(defaults.stringList("recentSourceBookmarks").value_or(std::vector<std::string>{}),
             (std::vector<std::string>{"/photos/one, with a comma"}));
    QVERIFY(!defaults.string("recentSourceBookmarks"));
    QVERIFY(defaults.stringList("recentDestBookmarks").has_value());
    QVERIFY(defaults.stringList("recentDestBookmarks")->empty());
    QCOMPARE(defaults.stringList("other")->size(), std::size_t(2));
    defaults.remove("assumedRegionID");
    QVERIFY(!defaults.contains("assumedRegionID"));
    QVERIFY(defaults.contains("recentDestBookmarks"));
}

// A settings file holding one recent folder of each kind gives its chip after a restart, and the
// next choice adds to the list instead of replacing it.
void ShellTest::oneRecentFolderSurvivesARestart() {
    Folder folder;
    const QString file = QString::fromStdString((folder / "Talonby.conf").string());
    const fs::path birds = folder / "Birds, 2024";
    const fs::path card = folder / "Card";
    const fs::path sorted = folder / "Sorted";
    for (const auto& p : {birds, card, sorted}) fs::create_directory(p);
    {
        QSettingsUserDefaults defaults(file);
        RecentFoldersStore recent(defaults);
        recent.addRecent(birds, RecentFoldersStore::Kind::source);
        recent.addRecent(sorted, RecentFoldersStore::Kind::destination);
    }
    asTheNextLaunchReadsIt(file);
    {
        QSettingsUserDefaults defaults(file);
        AppStore store(mockIdentifier(), defaults);
        QCOMPARE(store.recentFolders().sourceFolders(), std::vector<fs::path>{birds});
        QCOMPARE(store.recentFolders().destinationFolders(), std::vector<fs::path>{sorted});
        FoldersCard foldersCard(&store);
        QCOMPARE(foldersCard.recentSources()->chips().size(), std::size_t(1));
        QCOMPARE(foldersCard.recentSources()->chips().front()->text(), QStringLiteral("Birds, 2024"));
        QCOMPARE(foldersCard.recentDestinations()->chips().size(), std::size_t(1));
        store.recentFolders().addRecent(card, RecentFoldersStore::Kind::source);
    }
    asTheNextLaunchReadsIt(file);
    QSettingsUserDefaults defaults(file);
    RecentFoldersStore recent(defaults);
    QCOMPARE(recent.sourceFolders(), (std::vector<fs::path>{card, birds}));
    QCOMPARE(recent.destinationFolders(), std::vector<fs::path>{sorted});
}

// A recent folder whose name is not UTF-8 is kept with its own bytes across a restart: its chip
// is offered again and chooses that very folder. A settings file written before such names were
// kept reads as it did: its paths are the folders, and a name whose bytes it lost is dropped.
void ShellTest::aRecentFolderWhoseNameIsNotUtf8SurvivesARestart() {
    Folder folder;
    const QString file = QString::fromStdString((folder / "Talonby.conf").string());
    const fs::path latin = folder / "V\xF6gel \xFF";
    const fs::path plain = folder / "Birds";
    RemovedAtEnd removed{{latin}};
    fs::create_directory(latin);
    fs::create_directory(plain);
    {
        QSettingsUserDefaults defaults(file);
        RecentFoldersStore recent(defaults);
        recent.addRecent(plain, RecentFoldersStore::Kind::source);
        recent.addRecent(latin, RecentFoldersStore::Kind::source);
        recent.addRecent(latin, RecentFoldersStore::Kind::destination);
    }
    asTheNextLaunchReadsIt(file);
    {
        QSettingsUserDefaults defaults(file);
        AppStore store(mockIdentifier(), defaults);
        QCOMPARE(store.recentFolders().sourceFolders(), (std::vector<fs::path>{latin, plain}));
        QCOMPARE(store.recentFolders().destinationFolders(), std::vector<fs::path>{latin});
        FoldersCard foldersCard(&store);
        QCOMPARE(foldersCard.recentSources()->chips().size(), std::size_t(2));
        foldersCard.recentSources()->chips().front()->click();
        QVERIFY(store.source());
        QCOMPARE(store.source()->native(), latin.native());
    }

    // The list as the earlier version wrote it: each path through UTF-8, so that a name that is
    // not UTF-8 lost its bytes.
    {
        QSettings older(file, QSettings::IniFormat);
        older.clear();
        older.setValue(RecentFoldersStore::sourceKey, QStringList{QString::fromStdString(latin.native()),
                                                                 QString::fromStdString(plain.native())});
    }
    asTheNextLaunchReadsIt(file);
    QSettingsUserDefaults defaults(file);
    RecentFoldersStore recent(defaults);
    QCOMPARE(recent.sourceFolders(), std::vector<fs::path>{plain});
    QCOMPARE(defaults.stringList(RecentFoldersStore::sourceKey).value_or(std::vector<std::string>{}),
             std::vector<std::string>{plain.string()});
}

// A folder whose name is not UTF-8 (byte 0xFF, as an old card reader may write it) is shown by
// the chooser with U+FFFD; the path handed on is the folder's own bytes, not the shown text.
void ShellTest::chosenFolderKeepsTheBytesOfItsName() {
    Folder folder;
    const fs::path latin = folder / "V\xF6gel \xFF" / "Juni";
    const fs::path plain = folder / "Birds \u00e9t\u00e9";
    RemovedAtEnd removed{{folder / "V\xF6gel \xFF", folder / "V\xF6gel \xFE"}};
    fs::create_directories(latin);
    fs::create_directories(plain);
    const auto shown = [](const fs::path& p) { return QFile::decodeName(QByteArray::fromStdString(p.native())); };
    QVERIFY(shown(latin).contains(QChar::ReplacementCharacter));
    QCOMPARE(chosenFolderPath(shown(latin)).native(), latin.native());
    QCOMPARE(chosenFolderPath(shown(plain)).native(), plain.native());
    // Two names shown alike cannot be told apart: the shown path is handed on and names no folder.
    fs::create_directories(folder / "V\xF6gel \xFE" / "Juni");
    QVERIFY(!fs::exists(chosenFolderPath(shown(latin))));
}

void ShellTest::theDialogAcceptsAFolderWhoseNameIsNotUtf8() {
    Folder folder;
    const fs::path latin = folder / "V\xF6gel \xFF";
    RemovedAtEnd removed{{latin}};
    fs::create_directories(latin);
    QWidget parent;
    std::optional<std::optional<fs::path>> answer;
    pickFolder(&parent, [&](std::optional<fs::path> chosen) { answer = std::move(chosen); });
    auto* dialog = parent.findChild<QFileDialog*>(QStringLiteral("folderChooser"));
    QVERIFY(dialog);
    dialog->setDirectory(QString::fromStdString(folder.path().string()));
    dialog->selectFile(QFile::decodeName(QByteArray::fromStdString(latin.filename().native())));
    QPushButton* select = nullptr;
    for (auto* button : dialog->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Select")) select = button;
    QVERIFY(select);
    QTRY_VERIFY(select->isEnabled());
    QTest::mouseClick(select, Qt::LeftButton);
    QTRY_VERIFY(answer.has_value());
    QVERIFY(answer->has_value());
    QCOMPARE((*answer)->native(), latin.native());
}

QTEST_MAIN(ShellTest)
#include "tst_shell.moc"
