// The settings sheet: its frame and sections, the paste-and-file of reviewed decisions on real
// files (also while a real run is going), the burst and region rows with the per-user defaults,
// the place search, and the credits screen opened over the sheet.
#include <QAccessible>
#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QLocale>
#include <QScrollArea>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "views/CreditsView.h"
#include "views/MainWindow.h"
#include "store/QSettingsUserDefaults.h"
#include "views/RootView.h"
#include "platform/UpdaterController.h"
#include "Identification/BirdIdentifierProvider.h"
#include "Identification/UnavailableBirdIdentifier.h"
#include "Files/StemRegistry.h"
#include "Review/ShotMove.h"
#include "SettingsTestSupport.h"
#include "views/SettingsView.h"
#include "kit/SymbolView.h"

using namespace talonby;
using namespace talonby::app;
using namespace talonby::settingstest;
namespace fs = std::filesystem;

namespace {

// Palette colours that the labels' text colours are compared against: accent for success, warn for
// refusal, subtext for plain explanation.
QColor accent() { return qcolor(palette::tbAccent); }
QColor warn() { return qcolor(palette::tbWarn); }
QColor subtext() { return qcolor(palette::tbSubtext); }

// The paste button reads the system clipboard, so each case puts its text there first.
void putOnClipboard(const QString& text) { QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard); }

// Focus first, then one text key event per character. This is how the field receives typing, as
// opposed to setText, so whatever the view derives from edits, such as placeQuery, follows it.
void typeInto(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    for (QChar c : text) QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// findChildren searches all descendants, and the first row whose title matches exactly wins. A
// missing title gives nullptr, which callers check or would dereference.
sheet::RadioRow* rowTitled(const QWidget* view, const QString& title) {
    for (auto* row : view->findChildren<sheet::RadioRow*>())
        if (row->title() == title) return row;
    return nullptr;
}

// Titles in the order sections() returns them, which the tests compare as the sheet's section
// order.
QStringList sectionTitles(const SettingsView& view) {
    QStringList out;
    for (auto* card : view.sections()) out << card->titleLabel()->text();
    return out;
}

}  // namespace

class SettingsViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A fixed English (UK) locale makes numbers in expected texts format the same on any machine.
    // For example, a count of 10000 formats as "10,000".
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom)); }

    // Covers the sheet at its own width, then inside a RootView, then its first section's two
    // rows.
    void frameSectionsAndModelLine() {
        StoreFixture f;
        SettingsView view(f.store.get());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.width(), 480);
        {
            // The sheet's window is at least 440 x 360 on a screen with room for it.
            RootView root(f.store.get(), [](QWidget*, FolderCompletion) {});
            // The scoped RootView is destroyed before the later checks run, together with any
            // sheet it opened.
            root.show();
            f.store->setShowingSettings(true);
            QVERIFY(root.settingsSheet());
            QCOMPARE(root.settingsSheet()->minimumSize(), QSize(440, 360));
            f.store->setShowingSettings(false);
        }
        QCOMPARE(child<QLabel>(&view, "headerTitle")->text(), QString("Settings"));
        QCOMPARE(sectionTitles(view), QStringList({"ON-DEVICE IDENTIFICATION", "REVIEWED DECISIONS", "BURSTS",
                                                   "WHERE YOU PHOTOGRAPH", "CREDITS"}));
        QCOMPARE(view.sections().at(3)->title(), QString("Where you photograph"));

        const auto rows = view.sections().at(0)->findChildren<QWidget*>("row");
        QCOMPARE(rows.size(), 2);
        // Which text the model row shows depends on whether the build bundles the classifier, so
        // the expectation asks the same question.
        QCOMPARE(sheet::rowText(rows.at(0)), BirdIdentifierProvider::isModelBundled() ? SettingsView::modelLoadedText
                                                                                     : SettingsView::modelMissingText);
        QCOMPARE(sheet::rowText(rows.at(1)), QString("Photos stay on this device during identification."));
        QCOMPARE(rows.at(0)->findChild<SymbolView*>()->name(), QString("cpu"));
        QCOMPARE(rows.at(1)->findChild<SymbolView*>()->name(), QString("lock.shield"));
    }

    // Lays the view out at 480 x 360 and expects 16 pixels between the last section and the end of
    // the scrolled column.
    void theColumnEndsItsPaddingBelowTheLastSection() {
        StoreFixture f;
        SettingsView view(f.store.get());
        QCOMPARE(columnBelowLastSection(view, QSize(480, 360), "settingsScroll", view.sections().last()), 16);
    }

    // An identifier that reports a label-set mismatch stands in for a bundled classifier that
    // fails to load. The row must then show the unloadable text, not the loaded one.
    void aBundledClassifierThatCannotLoadIsNotCalledInUse() {
        if (!BirdIdentifierProvider::isModelBundled()) QSKIP("the classifier is not in the build's resources");
        StoreFixture f(std::make_shared<UnavailableBirdIdentifier>(
            ConfidencePolicy::defaultPolicy(),
            BirdIdentifierError{BirdIdentifierError::Kind::labelSetMismatch, ""}));
        SettingsView view(f.store.get());
        const auto rows = view.sections().at(0)->findChildren<QWidget*>("row");
        QCOMPARE(sheet::rowText(rows.at(0)), SettingsView::modelUnloadableText);
    }

    // Also proves that closing destroys the dialog rather than hiding it. A QPointer turns null
    // when its object is deleted, so a reopened sheet cannot carry the old state.
    void theStoreOpensTheSheetAndClosingDiscardsItsState() {
        StoreFixture f;
        Folder dir;
        f.store->setSink(dir.path());
        QTRY_VERIFY(f.store->sink().has_value());
        RootView root(f.store.get());
        root.resize(720, 560);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));

        f.store->setShowingSettings(true);
        QPointer<QDialog> sheet = root.settingsSheet();
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->isVisible());
        QVERIFY(sheet->windowModality() != Qt::NonModal);
        QCOMPARE(sheet->width(), 480);
        QCOMPARE(sheet->minimumSizeHint().expandedTo(sheet->minimumSize()), QSize(440, 360));
        auto* view = sheet->findChild<SettingsView*>();
        QVERIFY(view);
        // An empty paste and an unknown place both leave notes, which is the state that closing
        // must discard.
        putOnClipboard("");
        click(child<QAbstractButton>(view, "pasteButton"));
        typeInto(child<QLineEdit>(view, "placeEdit"), "Hogsmeade");
        QTest::keyClick(child<QLineEdit>(view, "placeEdit"), Qt::Key_Return);
        // Both notes must exist before closing, or the fresh sheet's empty state would prove
        // nothing.
        QVERIFY(view->applyNote() && view->placeNote());

        click(child<QAbstractButton>(view, "closeButton"));
        QVERIFY(!f.store->showingSettings());
        QTRY_VERIFY(sheet.isNull());

        // Reopening builds a new SettingsView, whose notes, place query and credits flag all start
        // empty.
        f.store->setShowingSettings(true);
        sheet = root.settingsSheet();
        QVERIFY(sheet);
        auto* fresh = sheet->findChild<SettingsView*>();
        QVERIFY(fresh);
        QVERIFY(!fresh->applyNote() && !fresh->placeNote() && fresh->placeQuery().isEmpty() &&
                !fresh->placeResolved() && !fresh->applyOK() && !fresh->showingCredits());
        QVERIFY(child<QLineEdit>(fresh, "placeEdit")->text().isEmpty());
        QVERIFY(child<QLabel>(fresh, "applyNote")->isHidden());
        QVERIFY(child<QLabel>(fresh, "placeNote")->isHidden());

        // The platform's own way of closing a dialog ends it too.
        QTRY_VERIFY(sheet->isVisible());
        // Escape on a QDialog rejects it; the store's flag must follow and the dialog must be
        // deleted, as with the close button.
        QTest::keyClick(sheet.data(), Qt::Key_Escape);
        QVERIFY(!f.store->showingSettings());
        QTRY_VERIFY(sheet.isNull());
    }

    // The updater gets an empty URL, since only the menu item is exercised here.
    void theSettingsMenuItemOpensTheSheet() {
        StoreFixture f;
        UpdaterController updater{QUrl()};
        MainWindow window(f.store.get(), &updater, [](QWidget*, FolderCompletion done) { done(std::nullopt); });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QAction* item = window.settingsAction();
        // The menu text ends with a real ellipsis character (U+2026), and the shortcut is
        // Ctrl+Comma.
        QCOMPARE(item->text(), QString("Settings\u2026"));
        QCOMPARE(item->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
        item->trigger();
        QVERIFY(f.store->showingSettings());
        QPointer<QDialog> sheet = window.rootView()->settingsSheet();
        QVERIFY(sheet && sheet->findChild<SettingsView*>());
        // Triggering while the sheet is open keeps the same dialog and a single SettingsView.
        item->trigger();  // while shown: nothing changes
        QCOMPARE(window.rootView()->settingsSheet(), sheet.data());
        QCOMPARE(window.findChildren<SettingsView*>().size(), 1);
        click(child<QAbstractButton>(sheet.data(), "closeButton"));
        QVERIFY(!f.store->showingSettings());
        QTRY_VERIFY(sheet.isNull());
    }

    // With no destination, only the explanation label shows. Choosing a destination swaps in its
    // path and the paste button.
    void reviewSectionFollowsTheDestination() {
        StoreFixture f;
        SettingsView view(f.store.get());
        view.show();
        auto* noDestination = child<QLabel>(&view, "noDestination");
        auto* path = child<sheet::ElidedText>(&view, "destinationPath");
        auto* button = child<sheet::TextButton>(&view, "pasteButton");
        QVERIFY(shown(noDestination) && !shown(path) && !shown(button));
        QCOMPARE(noDestination->text(), SettingsView::noDestinationText);

        Folder dir;
        // The nested names make the path wider than the 480-pixel sheet, so it has to be elided.
        const fs::path deep = dir / "a folder with a rather long name/and another long folder name/Sorted birds 2026";
        fs::create_directories(deep);
        f.store->setSink(deep);
        QTRY_VERIFY(shown(button));
        QVERIFY(!shown(noDestination) && shown(path));
        QCOMPARE(path->text(), QString::fromStdString(deep.string()));
        QCOMPARE(button->text(), QString("Paste decisions and file them"));
        QCOMPARE(button->fill(), accent());
        // A path wider than the sheet stays on one line, its beginning and last folder visible.
        QVERIFY(path->shownText().contains(QChar(0x2026)));
        QVERIFY(path->shownText().startsWith("/"));
        QVERIFY(path->shownText().endsWith("Sorted birds 2026"));
        // One font line tall, so the path never wraps.
        QCOMPARE(path->height(), QFontMetrics(path->font()).height());
    }

    // Each row gives the clipboard text, the expected note, whether it counts as a success, and
    // the names left in _Uncertain afterwards. In these rows ok is true exactly when at least one
    // photo was filed. For example, "no usable folder" files 0 and is false, while "one filed, one
    // missing" files 1 and is true.
    void pasteNotes_data() {
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("leftInUncertain");

        const QStringList all{"a.jpg", "b.jpg", "c.jpg"};
        const QString nothing = SettingsView::nothingToFileText;
        QTest::newRow("empty clipboard") << "" << nothing << false << all;
        QTest::newRow("header line only") << "filename,species\n" << nothing << false << all;
        // A line lacking a file name or a species, or with a blank species, is skipped rather than
        // counted as a failure.
        QTest::newRow("lines without both fields") << "filename,species\na.jpg\n,Blue Jay\nb.jpg,  \n\n" << nothing
                                                   << false << all;
        QTest::newRow("two of one species") << "filename,species\r\n\"a.jpg\",\"Blue Jay\"\r\n\"b.jpg\",\"Blue Jay\"\r\n"
                                            << "Filed 2 photos into 1 folder." << true << QStringList{"c.jpg"};
        QTest::newRow("one") << "a.jpg,Blue Jay" << "Filed 1 photo into 1 folder." << true
                             << QStringList{"b.jpg", "c.jpg"};
        QTest::newRow("two species") << "a.jpg,Blue Jay\nb.jpg,\"Cedar Waxwing\"" << "Filed 2 photos into 2 folders."
                                     << true << QStringList{"c.jpg"};
        QTest::newRow("one filed, one missing")
            << "a.jpg,Blue Jay\nzz.jpg,Blue Jay"
            << "Filed 1 photo into 1 folder. 1 were not in _Uncertain \u2014 already filed, or renamed." << true
            << QStringList{"b.jpg", "c.jpg"};
        // "/" cannot serve as a folder name, so the line counts as one that could not be moved;
        // ".." later is treated the same.
        QTest::newRow("no usable folder") << "a.jpg,/" << "Filed 0 photos into 0 folders. 1 could not be moved."
                                          << false << all;
        QTest::newRow("moved, missing and failed")
            << "filename,species\nc.jpg,Blue Jay\nmissing.jpg,Blue Jay\nb.jpg,..\n"
            << "Filed 1 photo into 1 folder. 1 were not in _Uncertain \u2014 already filed, or renamed. "
               "1 could not be moved."
            << true << QStringList{"a.jpg", "b.jpg"};
        // c.jpg appears twice: its first line, naming a hidden folder, is refused and counted
        // among the 3 that stayed, yet its later Blue Jay line still moves it.
        QTest::newRow("the application's own folders and a hidden one")
            << "filename,species\n\"a.jpg\",\"_Paused\"\n\"b.jpg\",\"_Uncertain\"\n\"c.jpg\",\".hidden\"\n"
               "\"c.jpg\",\"Blue Jay\"\nmissing.jpg,Blue Jay\n"
            << "Filed 1 photo into 1 folder. 1 were not in _Uncertain \u2014 already filed, or renamed. "
               "3 stayed in _Uncertain \u2014 their species named _Uncertain, _Paused or a hidden folder."
            << true << QStringList{"a.jpg", "b.jpg"};
        QTest::newRow("a species with a control character")
            << "a.jpg,\"Blue\tJay\"\nb.jpg,Blue Jay\n"
            << "Filed 1 photo into 1 folder. 1 stayed in _Uncertain \u2014 their species held a control character, "
               "such as a tab or a line break."
            << true << QStringList{"a.jpg", "c.jpg"};
        QTest::newRow("lines ended by carriage returns alone") << "a.jpg,Blue Jay\rb.jpg,Blue Jay\r"
                                                               << "Filed 2 photos into 1 folder." << true
                                                               << QStringList{"c.jpg"};
        // Reading stops at the unclosed quote: the line before it is filed, and b.jpg and c.jpg
        // after it stay.
        QTest::newRow("a quote left open")
            << "a.jpg,Blue Jay\nb.jpg,\"Blue Jay\nc.jpg,Blue Jay"
            << "Filed 1 photo into 1 folder. A quote in the text is never closed \u2014 nothing after it was read."
            << true << QStringList{"b.jpg", "c.jpg"};
        // When the open quote comes first, the note is the nothing-to-file text followed by a
        // space and the quote text.
        QTest::newRow("only a quote left open") << "\"a.jpg,Blue Jay\nb.jpg,Blue Jay"
                                                << nothing + " " + SettingsView::quoteLeftOpenText << false << all;
    }

    // Each case starts from three files in _Uncertain. It then waits for exactly one
    // applyNoteChanged, because the filing may finish after the click returns.
    void pasteNotes() {
        QFETCH(QString, clipboard);
        QFETCH(QString, note);
        QFETCH(bool, ok);
        QFETCH(QStringList, leftInUncertain);

        Folder dir;
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) writeFile(dir.path(), std::string("_Uncertain/") + name, "jpeg bytes");
        StoreFixture f;
        f.store->setSink(dir.path());
        QTRY_VERIFY(f.store->sink().has_value());
        SettingsView view(f.store.get());
        view.show();
        putOnClipboard(clipboard);

        QSignalSpy noted(&view, &SettingsView::applyNoteChanged);
        click(child<QAbstractButton>(&view, "pasteButton"));
        QTRY_COMPARE(noted.size(), 1);
        QCOMPARE(view.applyNote().value_or("(none)"), note);
        QCOMPARE(view.applyOK(), ok);
        auto* label = child<QLabel>(&view, "applyNote");
        QVERIFY(shown(label));
        QCOMPARE(label->text(), note);
        // The note's colour follows ok: accent for a success, warn otherwise.
        QCOMPARE(textColour(label), ok ? accent() : warn());
        QCOMPARE(namesIn(dir / "_Uncertain"), leftInUncertain);
    }

    // A shot's partner files (same stem) and sidecars move with its photograph. IMG_1.JPG takes
    // IMG_1.CR2 and IMG_1.xmp along. IMG_2.jpg meets an existing file, so it arrives as
    // IMG_2_1.jpg, and its sidecar is renamed to match, becoming IMG_2_1.jpg.xmp.
    void partnersAndSidecarsFollowAndASecondPasteFindsNothing() {
        Folder dir;
        for (const char* name : {"IMG_1.JPG", "IMG_1.CR2", "IMG_1.xmp", "IMG_2.jpg", "IMG_2.jpg.xmp", "IMG_3.jpg"})
            writeFile(dir.path(), std::string("_Uncertain/") + name, name);
        writeFile(dir.path(), "Blue Jay/IMG_2.jpg", "already here");
        StoreFixture f;
        f.store->setSink(dir.path());
        QTRY_VERIFY(f.store->sink().has_value());
        SettingsView view(f.store.get());
        view.show();
        putOnClipboard("filename,species\n\"IMG_1.JPG\",\"Blue Jay\"\n\"IMG_2.jpg\",\"Blue Jay\"\n");

        QSignalSpy noted(&view, &SettingsView::applyNoteChanged);
        click(child<QAbstractButton>(&view, "pasteButton"));
        QTRY_COMPARE(noted.size(), 1);
        QCOMPARE(*view.applyNote(), QString("Filed 2 photos into 1 folder."));
        QCOMPARE(namesIn(dir / "_Uncertain"), QStringList{"IMG_3.jpg"});
        QCOMPARE(namesIn(dir / "Blue Jay"),
                 QStringList({"IMG_1.CR2", "IMG_1.JPG", "IMG_1.xmp", "IMG_2.jpg", "IMG_2_1.jpg", "IMG_2_1.jpg.xmp"}));

        // Repeating the same paste finds neither file in _Uncertain any more: 0 filed, 2 counted
        // as already filed, and the note turns warn.
        click(child<QAbstractButton>(&view, "pasteButton"));
        QTRY_COMPARE(noted.size(), 2);
        QCOMPARE(*view.applyNote(),
                 QString("Filed 0 photos into 0 folders. 2 were not in _Uncertain \u2014 already filed, or renamed."));
        QCOMPARE(textColour(child<QLabel>(&view, "applyNote")), warn());
    }

    // A paste whose process died halfway through a shot left the shot's record: choosing the
    // destination (as the next launch does) finishes the shot before anything else is read there.
    void choosingTheDestinationFinishesAShotLeftHalfFiled() {
        // Builds the state a dead paste leaves: the move plan's record written into _Uncertain,
        // and only the JPEG moved by hand.
        Folder dir;
        for (const char* name : {"IMG_1.JPG", "IMG_1.CR2", "IMG_1.xmp"})
            writeFile(dir.path(), std::string("_Uncertain/") + name, name);
        const fs::path uncertain = dir / "_Uncertain";
        StemRegistry stems;
        const auto plan =
            ShotMove::plan(uncertain, {"IMG_1.JPG", "IMG_1.CR2", "IMG_1.xmp"}, "IMG_1.JPG", "Blue Jay", dir / "Blue Jay", stems);
        writeFile(dir.path(), "_Uncertain/.decision-filing.json", ShotMove::recordText(plan));
        fs::create_directories(dir / "Blue Jay");
        fs::rename(uncertain / "IMG_1.JPG", dir / "Blue Jay/IMG_1.JPG");  // the one move made before the death

        StoreFixture f;
        // Setting the destination runs the recovery as busy work: the flag is set and then
        // cleared, so at least two changes and a final false.
        QSignalSpy read(f.store.get(), &AppStore::pausedRunBusyChanged);
        f.store->setSink(dir.path());
        QTRY_VERIFY(read.size() >= 2 && !f.store->pausedRunBusy());
        // The partners that were left behind have joined the JPEG, and _Uncertain holds nothing,
        // record included.
        QCOMPARE(namesIn(dir / "Blue Jay"), QStringList({"IMG_1.CR2", "IMG_1.JPG", "IMG_1.xmp"}));
        QCOMPARE(namesIn(uncertain), QStringList());
    }

    // A paste is refused while the run is running and while it is paused, and it goes through once
    // the run is idle. Throughout, the paste button stays shown.
    void aPasteWaitsForARealRunToEnd() {
        Folder dir;
        const fs::path source = dir / "source", dest = dir / "dest";
        fs::create_directories(source);
        for (const char* name : {"one.jpg", "two.jpg", "three.jpg"}) QVERIFY(apptest::writeJpeg(source / name));
        writeFile(dir.path(), "dest/_Uncertain/waiting.jpg", "jpeg bytes");

        // The gated identifier holds the run at its photographs, so the running state lasts as
        // long as the test needs.
        auto identifier = std::make_shared<apptest::GatedIdentifier>();
        StoreFixture f(identifier);
        f.store->setSource(source);
        f.store->setSink(dest);
        QTRY_VERIFY(f.store->scan().has_value() && f.store->foldersReady());
        SettingsView view(f.store.get());
        view.show();
        putOnClipboard("filename,species\nwaiting.jpg,Blue Jay\n");

        f.store->tapPrimaryCTA();
        QTRY_COMPARE(f.store->jobState(), JobState::running);
        QTRY_VERIFY(identifier->started() > 0);
        auto* paste = child<QAbstractButton>(&view, "pasteButton");
        QVERIFY(shown(paste));  // never disabled
        click(paste);
        // The refusal is immediate: the note is set without waiting, and the waiting file has not
        // moved.
        QCOMPARE(*view.applyNote(), SettingsView::runInProgressText);
        QCOMPARE(textColour(child<QLabel>(&view, "applyNote")), warn());
        QCOMPARE(namesIn(dest / "_Uncertain"), QStringList{"waiting.jpg"});

        f.store->pause();
        // Pause is asked first, then the identifier is let go, and the test waits until the store
        // reports paused.
        identifier->allowAll();
        QTRY_COMPARE(f.store->jobState(), JobState::paused);
        click(paste);
        QCOMPARE(*view.applyNote(), SettingsView::runInProgressText);
        QVERIFY(fs::exists(dest / "_Uncertain/waiting.jpg"));

        f.store->stop();
        QTRY_COMPARE(f.store->jobState(), JobState::idle);
        QSignalSpy noted(&view, &SettingsView::applyNoteChanged);
        // Only after stop and the idle state does the same click file the photograph into Blue
        // Jay.
        click(paste);
        QTRY_COMPARE(noted.size(), 1);
        QCOMPARE(*view.applyNote(), QString("Filed 1 photo into 1 folder."));
        QVERIFY(fs::exists(dest / "Blue Jay/waiting.jpg"));
    }

    // The three burst rows act as one radio group backed by the store and the user defaults under
    // "burstInheritance". The explanation text and its colour follow the choice; only "Also
    // correct identifications" shows it in warn.
    void burstRowsWriteTheDefaults() {
        StoreFixture f;
        {
            SettingsView view(f.store.get());
            view.show();
            auto* off = rowTitled(&view, "Off");
            auto* near = rowTitled(&view, "Confirm near-misses");
            auto* also = rowTitled(&view, "Also correct identifications");
            QVERIFY(off && near && also);
            QCOMPARE(near->hintLabel()->text(), QString("\u2014 measured 92% right"));
            QCOMPARE(near->accessibleName(), QString("Confirm near-misses"));
            // Reads the checked state the way assistive tools see it, through QAccessible.
            auto checked = [](QWidget* w) { return QAccessible::queryAccessibleInterface(w)->state().checked; };
            auto* explanation = child<QLabel>(&view, "burstExplanation");
            QVERIFY(off->selected() && !near->selected() && !also->selected());
            QCOMPARE(off->mark()->name(), QString("circle.fill"));
            QCOMPARE(off->mark()->colour(), accent());
            QCOMPARE(near->mark()->name(), QString("circle"));
            QVERIFY(explanation->text().startsWith("Photographers shoot bursts"));
            QCOMPARE(textColour(explanation), subtext());

            click(also);
            QCOMPARE(f.store->burstInheritance(), BurstInheritance::confirmedAndCorrected);
            QCOMPARE(f.defaults.string("burstInheritance"), std::optional<std::string>("confirmedAndCorrected"));
            QVERIFY(also->selected() && !off->selected());
            QVERIFY(checked(also) && !checked(off) && !checked(near));
            QCOMPARE(QAccessible::queryAccessibleInterface(also)->text(QAccessible::Name),
                     QString("Also correct identifications"));
            QVERIFY(explanation->text().startsWith("Also changes a frame's identification"));
            QCOMPARE(textColour(explanation), warn());

            click(near);  // the blank space right of the hint counts
            QCOMPARE(f.defaults.string("burstInheritance"), std::optional<std::string>("confirmedOnly"));
            QVERIFY(explanation->text().startsWith("When a frame already picked"));
            QCOMPARE(textColour(explanation), subtext());

            // With the stored key removed, clicking the row that is already selected must write
            // the value again and change nothing else.
            f.defaults.remove("burstInheritance");
            click(near);  // again: stored again, nothing else changes
            QCOMPARE(f.defaults.string("burstInheritance"), std::optional<std::string>("confirmedOnly"));
            QVERIFY(near->selected() && !off->selected() && !also->selected());
        }
        // The next launch reads the choice back.
        AppStore next(apptest::mockIdentifier(), f.defaults);
        SettingsView view(&next);
        QVERIFY(rowTitled(&view, "Confirm near-misses")->selected());
        QVERIFY(!rowTitled(&view, "Off")->selected());
    }

    // A hint too long for its row (a region's many countries) ends in an ellipsis inside the row,
    // and its tool tip holds the whole of it.
    void longRegionHintsEndInAnEllipsis() {
        StoreFixture f;
        const auto& table = AppStore::rangeTable();
        QVERIFY(table && !table->regions.empty());
        SettingsView view(f.store.get());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        int cut = 0;
        for (auto* row : child<QScrollArea>(&view, "regionList")->widget()->findChildren<sheet::RadioRow*>()) {
            sheet::ElidedText* hint = row->hintLabel();
            if (!hint) continue;
            // Hints get their width only after layout, so the check waits for it.
            QTRY_VERIFY(hint->width() > 0);
            QVERIFY(hint->geometry().right() < row->width());
            if (hint->fontMetrics().horizontalAdvance(hint->text()) <= hint->width()) {
                QCOMPARE(hint->shownText(), hint->text());
                continue;
            }
            ++cut;
            QVERIFY(hint->shownText().endsWith(QChar(0x2026)));
            // Dropping the trailing ellipsis leaves a prefix of the full text, so the cut keeps
            // the start of the hint.
            QVERIFY(hint->text().startsWith(hint->shownText().chopped(1)));
            QCOMPARE(hint->toolTip(), hint->text());
        }
        QVERIFY(cut > 0);
    }

    // Without a chosen region, "Use each photo's own location" is selected and the explanation
    // names the species count. With the UK locale set above, a count of 10000 reads "10,000".
    void regionRowsWriteTheDefaults() {
        StoreFixture f;
        const auto& table = AppStore::rangeTable();
        QVERIFY(table && !table->regions.empty());
        SettingsView view(f.store.get());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        auto* byDefault = rowTitled(&view, "Use each photo's own location");
        QVERIFY(byDefault && byDefault->selected());
        QCOMPARE(byDefault->hintLabel()->text(), QString("\u2014 the default"));
        auto* explanation = child<QLabel>(&view, "regionExplanation");
        QCOMPARE(explanation->text(),
                 QString("The classifier knows %1 species worldwide. Naming your region makes it prefer the birds "
                         "actually recorded there \u2014 species from elsewhere are ranked lower, never ruled out.")
                     .arg(QLocale().toString(static_cast<qlonglong>(AppStore::speciesCount()))));

        // One row per region, in file order, with its countries as the hint.
        const auto rows = child<QScrollArea>(&view, "regionList")->widget()->findChildren<sheet::RadioRow*>();
        QCOMPARE(rows.size(), static_cast<qsizetype>(table->regions.size()));
        const auto& first = table->regions.front();
        QCOMPARE(rows.front()->title(), QString::fromStdString(first.name));
        QVERIFY(rows.front()->hintLabel()->text().startsWith("\u2014 " + QString::fromStdString(first.countries.front())));
        // At most 132 pixels tall, so a long list scrolls inside the section instead of stretching
        // the sheet.
        QVERIFY(child<QScrollArea>(&view, "regionList")->height() <= 132);

        const auto& region = table->regions.back();
        auto* row = child<sheet::RadioRow>(&view, "regionRow_" + QString::fromStdString(region.id));
        // The last region may be outside the scroll area's view; it is scrolled into view so the
        // click lands on it.
        child<QScrollArea>(&view, "regionList")->ensureWidgetVisible(row);
        click(row);
        QCOMPARE(f.store->assumedRegionID(), std::optional<std::string>(region.id));
        QCOMPARE(f.defaults.string("assumedRegionID"), std::optional<std::string>(region.id));
        QVERIFY(row->selected() && !byDefault->selected());
        QVERIFY(explanation->text().startsWith("Species with no record in this region"));

        click(byDefault);
        QCOMPARE(f.store->assumedRegionID(), std::nullopt);
        // Returning to the default removes the key rather than storing an empty value.
        QVERIFY(!f.defaults.contains("assumedRegionID"));
        QVERIFY(byDefault->selected() && !row->selected());
        QVERIFY(explanation->text().startsWith("The classifier knows"));
    }

    // Uses a real INI file: the first store and view are destroyed at the end of their block. The
    // value is then read back both through QSettings directly and through a second store.
    void choicesOutliveTheProcessInTheSettingsFile() {
        Folder dir;
        const QString file = QString::fromStdString((dir / "Talonby.conf").string());
        const std::string region = AppStore::rangeTable()->regions.front().id;
        {
            QSettingsUserDefaults defaults(file);
            AppStore store(apptest::mockIdentifier(), defaults);
            SettingsView view(&store);
            view.show();
            click(rowTitled(&view, "Confirm near-misses"));
            click(child<sheet::RadioRow>(&view, "regionRow_" + QString::fromStdString(region)));
        }
        QCOMPARE(QSettings(file, QSettings::IniFormat).value("burstInheritance").toString(), QString("confirmedOnly"));
        QSettingsUserDefaults defaults(file);
        AppStore store(apptest::mockIdentifier(), defaults);
        SettingsView view(&store);
        QVERIFY(rowTitled(&view, "Confirm near-misses")->selected());
        QVERIFY(child<sheet::RadioRow>(&view, "regionRow_" + QString::fromStdString(region))->selected());
        // A stored region also becomes an assumed location in the store's sort options.
        QVERIFY(store.options().assumedLocation.has_value());
    }

    void placeSearch_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("resolved");
        QTest::addColumn<QString>("regionID");  // empty: unchanged (none)

        QTest::newRow("spaces around") << "  Kerala  " << "Kerala \u2192 %indian-subcontinent." << true
                                       << "indian-subcontinent";
        QTest::newRow("same name as its region") << "iceLAND" << "Using Iceland." << true << "iceland";
        QTest::newRow("diacritics typed") << "M\u00c9XICO" << "Using Mexico." << true << "mexico";
        QTest::newRow("diacritics left out") << "galapagos islands" << "Using Gal\u00e1pagos Islands." << true
                                             << "galapagos";
        QTest::newRow("a modifier letter") << "  o\u02bbAHU" << "Oahu \u2192 Hawaii." << true << "hawaii";
        QTest::newRow("punctuation as spacing") << "sao-tome...and principe"
                                                << "S\u00e3o Tom\u00e9 and Pr\u00edncipe \u2192 %" << true << "";
        QTest::newRow("unknown place") << "  Hogsmeade " << "Couldn't place \u201cHogsmeade\u201d. Try a state, country or "
                                                        "major city."
                                       << false << "";
    }

    // The Use button is hidden while the field is empty and appears once something is typed. After
    // use it stays shown, and the query text stays too.
    void placeSearch() {
        QFETCH(QString, typed);
        QFETCH(QString, note);
        QFETCH(bool, resolved);
        QFETCH(QString, regionID);
        StoreFixture f;
        const auto& table = AppStore::rangeTable();
        // "%id" in the expected note stands for that region's name; a bare "%" for any text.
        if (note.contains("%" + regionID) && !regionID.isEmpty())
            note.replace("%" + regionID, QString::fromStdString(table->region(regionID.toStdString())->name));

        SettingsView view(f.store.get());
        view.show();
        auto* edit = child<QLineEdit>(&view, "placeEdit");
        auto* use = child<QAbstractButton>(&view, "useButton");
        QVERIFY(!shown(use));
        typeInto(edit, typed);
        QCOMPARE(view.placeQuery(), typed);
        QVERIFY(shown(use));
        click(use);

        QVERIFY(view.placeNote().has_value());
        // A note ending in a bare "%" is checked only up to that point, so "São Tomé and Príncipe
        // → " may be followed by any region name.
        if (note.endsWith("%")) QVERIFY(view.placeNote()->startsWith(note.chopped(1)));
        else QCOMPARE(*view.placeNote(), note);
        QCOMPARE(view.placeResolved(), resolved);
        auto* label = child<QLabel>(&view, "placeNote");
        QCOMPARE(label->text(), *view.placeNote());
        // A resolved place shows its note in accent; an unresolved one shows it in warn and leaves
        // no region in the store.
        QCOMPARE(textColour(label), resolved ? accent() : warn());
        if (!regionID.isEmpty()) QCOMPARE(f.store->assumedRegionID(), std::optional<std::string>(regionID.toStdString()));
        if (!resolved) QCOMPARE(f.store->assumedRegionID(), std::nullopt);
        QCOMPARE(edit->text(), typed);  // the query stays
        QVERIFY(shown(use));
    }

    // Picking the default row clears the region but keeps the place note and its accent colour.
    // Submitting only spaces removes the note, yet placeResolved keeps its last value.
    void placeNoteOutlivesRowClicksAndSpacesRemoveIt() {
        StoreFixture f;
        SettingsView view(f.store.get());
        view.show();
        auto* edit = child<QLineEdit>(&view, "placeEdit");
        typeInto(edit, "Kerala");
        QTest::keyClick(edit, Qt::Key_Return);
        const QString note = *view.placeNote();
        QVERIFY(note.startsWith("Kerala \u2192 "));

        click(rowTitled(&view, "Use each photo's own location"));
        QCOMPARE(f.store->assumedRegionID(), std::nullopt);
        QCOMPARE(*view.placeNote(), note);
        QCOMPARE(textColour(child<QLabel>(&view, "placeNote")), accent());

        edit->clear();
        typeInto(edit, "   ");
        QVERIFY(shown(child<QAbstractButton>(&view, "useButton")));
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(!view.placeNote());
        QVERIFY(!shown(child<QLabel>(&view, "placeNote")));
        QVERIFY(view.placeResolved());  // unchanged
        QCOMPARE(f.store->assumedRegionID(), std::nullopt);
    }

    // A failed place search is made first, so the test can show that opening and closing the
    // credits leaves the sheet's state alone. The credits screen is a modal child of the sheet,
    // and closing deletes it.
    void creditsOpenOverTheSheetAndCloseBackToIt() {
        StoreFixture f;
        SettingsView view(f.store.get());
        view.show();
        typeInto(child<QLineEdit>(&view, "placeEdit"), "Hogsmeade");
        QTest::keyClick(child<QLineEdit>(&view, "placeEdit"), Qt::Key_Return);

        auto* button = child<sheet::TextButton>(&view, "creditsButton");
        QCOMPARE(button->text(), QString("Who made this possible"));
        QCOMPARE(button->colour(), accent());
        QCOMPARE(sheet::rowText(view.sections().last()->findChild<QWidget*>("row")),
                 QString("Trained on openly licensed photographs contributed by naturalists worldwide."));
        click(button);
        QVERIFY(view.showingCredits());
        QPointer<CreditsView> credits = view.creditsView();
        QVERIFY(credits);
        QTRY_VERIFY(credits->isVisible());
        QCOMPARE(credits->parentWidget(), &view);
        QVERIFY(credits->isModal());

        click(child<QAbstractButton>(credits.data(), "closeButton"));
        QVERIFY(!view.showingCredits());
        QTRY_VERIFY(credits.isNull());
        QVERIFY(view.isVisible());
        QCOMPARE(view.placeQuery(), QString("Hogsmeade"));
        QVERIFY(view.placeNote()->startsWith("Couldn't place"));

        // A second click builds a new credits screen, whose search starts empty.
        click(button);  // opens afresh
        QVERIFY(view.creditsView() && view.creditsView()->search().isEmpty());
    }
};

// Builds the application object and runs each private slot, feeding the _data slots' rows to their
// tests.
QTEST_MAIN(SettingsViewTest)
#include "tst_settingsview.moc"
