/*
 * Walks the settings sheet and the credits screens through the states the screenshots need, and
 * saves a PNG after each. It drives them through the store, the clipboard and button clicks. The
 * store's burst choice, region and destination are kept at the start and restored at the end. The
 * order matters: the success notes need the destination set to a folder that holds the pasted
 * files, and the failure notes then replace them. Failures fold into ok; only a sheet that does
 * not open stops early.
 */
#include "SettingsScreenshots.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "store/AppStore.h"
#include "AppTestSupport.h"
#include "views/CreditsView.h"
#include "views/SettingsView.h"

namespace talonby::apptest {

using app::AppStore;
using app::CreditsView;
using app::SettingsView;

namespace {

// Layouts settle over several rounds of posted layout requests, one level at a time.
void settle() {
    // Ten rounds let nested layouts that are requested one level at a time finish before a grab.
    for (int round = 0; round < 10; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
    }
}

bool save(QWidget& widget, const QString& folder, const QString& name) {
    settle();
    widget.repaint();
    const QString file = QDir(folder).filePath(name + QStringLiteral(".png"));
    if (!widget.grab().save(file)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s\n", qPrintable(file));
    return true;
}

// Clicks the named button and processes events so its effects show before the next step; false
// when no button has that name.
bool press(QWidget* parent, const char* name) {
    auto* button = parent->findChild<QAbstractButton*>(name);
    if (!button) {
        std::fprintf(stderr, "no button %s\n", name);
        return false;
    }
    button->click();
    QApplication::processEvents();
    return true;
}

void lookUp(SettingsView* view, const QString& place) {
    auto* edit = view->findChild<QLineEdit*>("placeEdit");
    edit->setText(place);
    // Return starts the lookup as a user would.
    QTest::keyClick(edit, Qt::Key_Return);
}

// A complete roster whose photographer names mix letter case and non-ASCII letters, for the roster
// search picture.
Credits::Payload sampleRoster() {
    Credits::Payload p;
    p.version = 1;
    p.rosterStatus = "complete";
    p.training.sources = {{"sample", "A sample source", "Its holder", "https://example.org/", 12345,
                           {{"CC BY 4.0", 12000}, {"CC0 1.0", 345}}}};
    p.training.note = "A training note under the sources.";
    p.gbifCitation = {"10.1234/sample", "A sample citation of the training data."};
    p.components = {{"A component", "What it does", "Its holder", "MIT", "", "https://example.org/"}};
    p.photographers = {"Ann Baker", "JOANNA Smith", "Marianne Okafor", "\u00c4nne Lund", "Bob Chen", "Zo\u00eb Adams"};
    return p;
}

}  // namespace

bool shootSettingsScreens(AppStore& store, QWidget& window, const QString& folder, const QString& prefix) {
    // Kept so the store can be put back once the screens are shot.
    const auto burst = store.burstInheritance();
    const auto region = store.assumedRegionID();
    store.setShowingSettings(true);
    QApplication::processEvents();
    auto* sheet = window.findChild<QDialog*>("settingsSheet");
    auto* view = sheet ? sheet->findChild<SettingsView*>() : nullptr;
    if (!view) {
        std::fprintf(stderr, "the settings sheet did not open\n");
        return false;
    }
    // Tall enough to show every section at once.
    sheet->resize(480, 1180);
    bool ok = save(*sheet, folder, prefix + "settings");

    // Notes of success, and the experimental burst choice in the warning colour.
    Folder dest;
    std::filesystem::create_directories(dest / "_Uncertain");
    std::ofstream(dest / "_Uncertain" / "IMG_0042.jpg") << "jpeg";
    std::ofstream(dest / "_Uncertain" / "IMG_0043.jpg") << "jpeg";
    const auto sink = store.sink();
    store.setSink(dest.path());
    // The store's destination may change only after later work, so the paste waits for it.
    ok &= QTest::qWaitFor([&] { return store.sink() == dest.path(); }, 30000);
    // Filed, missed, held back for a tab in the species, and a quote never closed: the longest note.
    QApplication::clipboard()->setText("filename,species\n\"IMG_0042.jpg\",\"Blue Jay\"\n\"IMG_0099.jpg\",\"Blue Jay\"\n"
                                       "\"IMG_0043.jpg\",\"Blue\tJay\"\n\"IMG_0044.jpg\",\"Blue Jay\n");
    {
        // The spy is made before the press so the note cannot be missed, and the wait is for one
        // note.
        QSignalSpy noted(view, &SettingsView::applyNoteChanged);
        ok &= press(view, "pasteButton");
        ok &= QTest::qWaitFor([&] { return noted.size() == 1; }, 30000);  // the moves end off the main thread
    }
    // The burst choice and the place are set after the paste, so one picture shows every note of
    // success together.
    store.setBurstInheritance(BurstInheritance::confirmedAndCorrected);
    lookUp(view, "Kerala");
    ok &= save(*sheet, folder, prefix + "settings-filed");

    // Notes of failure.
    QApplication::clipboard()->setText("filename,species\n");
    ok &= press(view, "pasteButton");
    // A place the lookup is expected not to find gives its failure note.
    lookUp(view, "Hogsmeade");
    store.setBurstInheritance(BurstInheritance::confirmedOnly);
    ok &= save(*sheet, folder, prefix + "settings-notes");

    // The credits screen as shipped, a complete roster searched, and no credits data.
    ok &= press(view, "creditsButton");
    // Null when the credits button did not open the credits screen.
    if (CreditsView* credits = view->creditsView()) {
        credits->resize(520, 900);
        ok &= save(*credits, folder, prefix + "credits");
        // The rest of the screen below the first view: the last components and the citation.
        if (auto* scroll = credits->findChild<QScrollArea*>("creditsScroll")) {
            settle();
            // The scroll bar at its maximum shows the end of the credits column.
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            ok &= save(*credits, folder, prefix + "credits-end");
        } else {
            std::fprintf(stderr, "the credits screen has no scrolling column\n");
            ok = false;
        }
        // Closes the credits screen before the two made-up screens are opened.
        credits->reject();
    } else {
        std::fprintf(stderr, "the credits screen did not open\n");
        ok = false;
    }
    {
        // Built over the sample roster with the settings view as parent. It is destroyed at the
        // end of this block.
        CreditsView roster(&store, sampleRoster(), view);
        roster.show();
        roster.resize(520, 900);  // after it is shown and fitted to the screen, as the credits above
        // The search filters the sample roster.
        roster.findChild<QLineEdit*>("rosterSearch")->setText("ann");
        ok &= save(roster, folder, prefix + "credits-roster");
    }
    {
        // No payload gives the screen without credits data. This one is sized before it is shown.
        CreditsView empty(&store, std::nullopt, view);
        empty.resize(520, 560);
        empty.show();
        ok &= save(empty, folder, prefix + "credits-empty");
    }

    store.setShowingSettings(false);
    QApplication::processEvents();
    store.setBurstInheritance(burst);
    store.setAssumedRegionID(region);
    // The destination is put back only if there was one before.
    if (sink) store.setSink(*sink);
    return ok;
}

}  // namespace talonby::apptest
