// The main view's column, header, footer and the folders, mode, options and paused-run cards,
// driven through their own widgets offscreen.
#include <QAccessible>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <tuple>

#include "cards/AppFooter.h"
#include "cards/AppHeader.h"
#include "store/AppStore.h"
#include "AppTestSupport.h"
#include "CardTestSupport.h"
#include "CyclingIdentifier.h"
#include "cards/FoldersCard.h"
#include "views/MainView.h"
#include "cards/ModeToggle.h"
#include "cards/OptionsCard.h"
#include "cards/PausedRunCard.h"
#include "kit/RowButton.h"
#include "kit/TBCard.h"
#include "support/ScopedEnv.h"

using namespace talonby;
using namespace talonby::app;
using namespace talonby::apptest;
namespace fs = std::filesystem;
using Slot = MainView::Slot;

namespace {

// The main view shown, with the cards and the button the paused-run tests press.
struct ShownView {
    explicit ShownView(AppStore* store) : view(store) {
        view.resize(720, 900);
        view.show();
        folders = qobject_cast<FoldersCard*>(view.card(Slot::folders));
        paused = qobject_cast<PausedRunCard*>(view.card(Slot::pausedRun));
        sort = view.footer()->primaryButton();
    }
    // On the screen, its cards found.
    bool ready() { return QTest::qWaitForWindowExposed(&view) && folders && paused; }
    MainView view;
    FoldersCard* folders = nullptr;
    PausedRunCard* paused = nullptr;
    QPushButton* sort = nullptr;
};

// The record of a run of `count` photographs made in `source` (a.jpg, b.jpg ..., each its own
// picture) that its user stopped at `stoppedAt`, with samples of them, written into `sink`;
// false when something could not be written.
bool writeStoppedRun(const fs::path& sink, const fs::path& source, int count, std::int64_t stoppedAt) {
    PathList photographs;
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        const fs::path photo = source / (std::string(1, char('a' + i)) + ".jpg");
        if (!writeJpeg(photo, 300 + 10 * i, 200)) return false;
        photographs.push_back(photo);
        paths.push_back(photo.string());
    }
    PausedRun record = pausedRecord(sink, paths, stoppedAt);
    record.reason = PausedRun::Reason::userCancelled;
    record.sourceSamples = ListedFolder::sample(photographs, 0);
    return record.write(sink).has_value();
}

// A chooser that answers every request with the next folder of a list (nothing when it is empty).
struct ScriptedChooser {
    std::shared_ptr<std::vector<std::optional<fs::path>>> answers = std::make_shared<std::vector<std::optional<fs::path>>>();
    std::shared_ptr<int> opened = std::make_shared<int>(0);
    FolderChooser chooser() {
        return [answers = answers, opened = opened](QWidget*, FolderCompletion done) {
            ++*opened;
            std::optional<fs::path> answer;
            if (!answers->empty()) {
                answer = answers->front();
                answers->erase(answers->begin());
            }
            done(answer);
        };
    }
};

bool visibleIn(const MainView& view, Slot slot) {
    QWidget* card = view.card(slot);
    return card && !card->isHidden();
}

PausedRun sampleRecord(const std::string& destination) {
    return apptest::pausedRecord(destination, {"/Users/me/Trip1/IMG_1.JPG", "/Volumes/Card/Trip2/IMG_9.CR3"}, 1);
}

}  // namespace

class CardsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void columnFollowsTheStore();
    void chooserRequestsAreServed();
    void recentChipsChooseFolders();
    void headerShowsNameVersionAndGear();
    void footerSaysWhatIsMissing();
    void aSourceThatIsNoLongerThereIsSaidAndOffersNoSort();
    void aStandInForTheSourceOffersNeitherSortNorResume();
    void aRunsEndListsTheSourceAsItStands_data();
    void aRunsEndListsTheSourceAsItStands();
    void aSourceGoneAsARunEndsIsListedOnceBack();
    void aPausedRunsFolderChosenAgainFromRecentIsOfferedForResume();
    void footerSaysHowARunEnded_data();
    void footerSaysHowARunEnded();
    void footerShowsALongLineWhole();
    void destinationBesideTheSourceOnly_data();
    void destinationBesideTheSourceOnly();
    void modeToggleSetsModeAndClearsResults();
    void optionsCardWritesTheOptions();
    void pausedRunCardTexts();
    void pausedRunCardWarnsAndDiscards();
    void pausedRunCardOfATrashRunSaysWhatIsStillThere_data();
    void pausedRunCardOfATrashRunSaysWhatIsStillThere();
    void cardTitlesAreUpperCase();
};

void CardsTest::columnFollowsTheStore() {
    StoreFixture f;
    MainView view(f.store.get(), ScriptedChooser{}.chooser());
    for (Slot s : {Slot::modeToggle, Slot::folders, Slot::pausedRun, Slot::options}) QVERIFY(view.card(s));
    QVERIFY(visibleIn(view, Slot::modeToggle));
    QVERIFY(visibleIn(view, Slot::folders));
    QVERIFY(visibleIn(view, Slot::options));
    QVERIFY(!visibleIn(view, Slot::pausedRun));
    QVERIFY(MainView::shows(Slot::preview, *f.store));
    QVERIFY(!MainView::shows(Slot::targetSpecies, *f.store));
    f.store->setAppMode(AppMode::find);
    QVERIFY(MainView::shows(Slot::targetSpecies, *f.store));

    Folder sink;
    QVERIFY(sampleRecord(sink.path().string()).write(sink.path()));
    f.store->setSink(sink.path());
    QTRY_VERIFY(visibleIn(view, Slot::pausedRun));
    // Both results: the sort result wins the shared slot; no preview.
    f.store->setSortResult(SortResult{});
    f.store->setFindResult(FindResult{});
    QVERIFY(MainView::shows(Slot::sortResult, *f.store));
    QVERIFY(!MainView::shows(Slot::findResult, *f.store));
    QVERIFY(!MainView::shows(Slot::preview, *f.store));
}

void CardsTest::chooserRequestsAreServed() {
    Folder source, sink;
    QVERIFY(writeJpeg(source / "a.jpg"));
    StoreFixture f;
    ScriptedChooser script;
    MainView view(f.store.get(), script.chooser());
    view.resize(720, 900);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto* card = qobject_cast<FoldersCard*>(view.card(Slot::folders));
    QVERIFY(card);
    QVERIFY(card->sourceRow()->pathField()->showsHint());
    QCOMPARE(card->sourceRow()->pathField()->fullText(), QStringLiteral("Where your unsorted photos live"));

    // Cancelled: nothing changes, and the request is already reset.
    QTest::mouseClick(card->sourceRow()->browseButton(), Qt::LeftButton);
    QCOMPARE(*script.opened, 1);
    QVERIFY(!f.store->pickingSource());
    QVERIFY(!f.store->source());

    script.answers->push_back(source.path());
    QTest::mouseClick(card->sourceRow()->pathField(), Qt::LeftButton);
    QCOMPARE(f.store->source()->string(), source.path().string());
    QCOMPARE(card->statusLine()->text(), QStringLiteral("Scanning\u2026"));
    QTRY_COMPARE(card->statusLine()->text(), QStringLiteral("1 photos found (including subfolders)"));

    script.answers->push_back(sink.path());
    QTest::mouseClick(card->sinkRow()->browseButton(), Qt::LeftButton);
    QCOMPARE(f.store->sink()->string(), sink.path().string());
    QCOMPARE(card->sinkRow()->pathField()->fullText(), QString::fromStdString(sink.path().string()));
    QTRY_VERIFY(!card->adviceLine()->isHidden());  // once the sizes of the photographs are in
    QCOMPARE(view.footer()->statusLabel()->text(), QStringLiteral("Ready — 1 photos"));
    QVERIFY(view.footer()->primaryButton()->isEnabled());
    QTRY_VERIFY(!card->regionOffer()->isHidden());  // the photograph carries no location
    QTRY_VERIFY(card->chooseRegionButton()->height() > 0);  // laid out, so that the click lands on it
    QTest::mouseClick(card->chooseRegionButton(), Qt::LeftButton);
    QVERIFY(f.store->showingSettings());
}

void CardsTest::recentChipsChooseFolders() {
    Folder a, b, c;
    StoreFixture f;
    FoldersCard card(f.store.get());
    QVERIFY(card.recentDestinations()->isHidden());  // no caption, no strip
    f.store->setSink(a.path());
    f.store->setSink(b.path() / "");  // a trailing separator names the same folder
    f.store->setSink(c.path());
    auto chips = card.recentDestinations()->chips();
    QCOMPARE(chips.size(), std::size_t(3));
    QCOMPARE(chips[0]->text(), QString::fromStdString(c.path().filename().string()));
    QCOMPARE(chips[1]->text(), QString::fromStdString(b.path().filename().string()));
    QTest::mouseClick(chips[2], Qt::LeftButton);
    QCOMPARE(f.store->sink()->string(), a.path().string());
    QCOMPARE(card.recentDestinations()->chips()[0]->text(), QString::fromStdString(a.path().filename().string()));

    // A chip shows its folder's name as it is: an ampersand is no mnemonic and no shortcut.
    const fs::path gulls = a / "Gulls & Terns";
    fs::create_directories(gulls);
    f.store->setSink(gulls);
    QPushButton* chip = card.recentDestinations()->chips()[0];
    QCOMPARE(QAccessible::queryAccessibleInterface(chip)->text(QAccessible::Name), QStringLiteral("Gulls & Terns"));
    QVERIFY(QKeySequence::mnemonic(chip->text()).isEmpty());
}

// The folder of a paused run's photographs swapped for a stand-in (another folder of its name, of
// other photographs) and chosen as the source: the paused-run card says what it found there and
// offers no Resume. The folder put back and chosen again from the recent folders: Resume is
// offered again without anything else asked of the window, Sort is never offered alone
// meanwhile, and the resume files the rest.
void CardsTest::aPausedRunsFolderChosenAgainFromRecentIsOfferedForResume() {
    Folder parent, sink;
    const fs::path source = parent / "Card", aside = parent / "Away";
    QVERIFY(writeStoppedRun(sink.path(), source, 4, 2));
    fs::rename(source, aside);
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}) QVERIFY(writeJpeg(source / name, 500, 100, true));

    StoreFixture f;
    ShownView w(f.store.get());
    QVERIFY(w.ready());
    f.store->setSink(sink.path());
    f.store->setSource(source);
    QTRY_VERIFY(f.store->pausedRunSourceGone() && !f.store->scanning());
    QCOMPARE(textOf(*w.paused, QStringLiteral("resumeRefusal")), PausedRunCard::goneText(0));
    QVERIFY(PausedRunCard::goneText(0).contains(QStringLiteral("holds none of the photos this run listed")));
    QVERIFY(!w.paused->resumeButton()->isEnabled());

    // Put back; chosen again from its chip. From then on, Sort is offered only beside Resume.
    fs::remove_all(source);
    fs::rename(aside, source);
    const auto chips = w.folders->recentSources()->chips();
    QCOMPARE(chips.size(), std::size_t(1));
    QTest::mouseClick(chips[0], Qt::LeftButton);
    QStringList alone;  // what the footer said while it offered Sort without Resume
    connect(f.store.get(), &AppStore::changed, &w.view, [&] {
        if (w.sort->isEnabled() && !(w.paused->isVisible() && w.paused->resumeButton()->isEnabled()))
            alone << w.view.footer()->statusLabel()->text();
    });
    QTRY_VERIFY(w.paused->resumeButton()->isEnabled() && !f.store->scanning() && w.sort->isEnabled());
    QCOMPARE(textOf(*w.paused, QStringLiteral("resumeRefusal")), QString());
    QCOMPARE(alone, QStringList());

    QSignalSpy finished(f.store.get(), &AppStore::runFinished);
    QTest::mouseClick(w.paused->resumeButton(), Qt::LeftButton);
    QVERIFY(finished.wait(20000));
    QCOMPARE(f.store->sortResult()->stopReason, StopReason::completed());
    QCOMPARE(f.store->sortResult()->processed, 4);
}

void CardsTest::headerShowsNameVersionAndGear() {
    QCOMPARE(AppHeader::subtitle(QStringLiteral("2.3")), QStringLiteral("Bird photo organiser \u00B7 v2.3"));
    QCOMPARE(AppHeader::subtitle(QString()), QStringLiteral("Bird photo organiser"));
    StoreFixture f;
    QCoreApplication::setApplicationVersion(QString());
    QCOMPARE(f.store->version(), std::string("1.0"));
    AppHeader header(f.store.get());
    QCOMPARE(header.subtitleLabel()->text(), QStringLiteral("Bird photo organiser \u00B7 v1.0"));
    QTest::mouseClick(header.gearButton(), Qt::LeftButton);
    QVERIFY(f.store->showingSettings());
    QTest::mouseClick(header.gearButton(), Qt::LeftButton);  // already shown: no change
    QVERIFY(f.store->showingSettings());
}

void CardsTest::footerSaysWhatIsMissing() {
    Folder source, sink, empty;
    QVERIFY(writeJpeg(source / "a.jpg"));
    StoreFixture f;
    AppFooter footer(f.store.get());
    QCOMPARE(footer.statusLabel()->text(), QStringLiteral("Choose both folders to continue"));
    QCOMPARE(footer.primaryButton()->text(), QStringLiteral("Sort Photos"));
    QVERIFY(!footer.primaryButton()->isEnabled());

    f.store->setAppMode(AppMode::find);
    QCOMPARE(footer.primaryButton()->text(), QStringLiteral("Find Species"));
    QCOMPARE(footer.statusLabel()->text(), QStringLiteral("Choose both folders to continue"));
    f.store->setSource(source.path());
    f.store->setSink(sink.path());
    QTRY_VERIFY(f.store->scan().has_value());
    QCOMPARE(footer.statusLabel()->text(), QStringLiteral("Choose one or more species to search for"));
    f.store->addSpecies({"", "Nonexistens avis"});
    QCOMPARE(footer.statusLabel()->text(), QStringLiteral("This build cannot recognise Nonexistens avis — remove it to search"));
    f.store->addSpecies({"Blue Thing", ""});
    f.store->addSpecies({"Red Thing", ""});
    QCOMPARE(footer.statusLabel()->text(), QStringLiteral("3 chosen birds are not species this build knows"));
    f.store->setSelectedSpeciesList({});
    f.store->setAppMode(AppMode::sort);
    QCOMPARE(footer.statusLabel()->text(), QStringLiteral("Ready — 1 photos"));

    // A source without photographs never makes the folders ready.
    f.store->setSource(empty.path());
    QCOMPARE(footer.statusLabel()->text(), QStringLiteral("Choose both folders to continue"));
    QTRY_VERIFY(f.store->scan().has_value());
    QCOMPARE(footer.statusLabel()->text(), QStringLiteral("Choose both folders to continue"));
    QVERIFY(!footer.primaryButton()->isEnabled());
}

// A source folder moved away after it was chosen (or a recent folder's chip of a folder removed
// since) is said to be gone in the folders card and the footer, and Sort is not offered; the
// window looks again when it is activated and when a destination is chosen, and a folder that is
// back is offered again (listed anew when the scan found it gone).
void CardsTest::aSourceThatIsNoLongerThereIsSaidAndOffersNoSort() {
    Folder parent, sink, otherSink, other;
    const fs::path source = parent / "Card", aside = parent / "Elsewhere";
    fs::create_directories(source);
    QVERIFY(writeJpeg(source / "a.jpg"));
    QVERIFY(writeJpeg(source / "b.jpg"));
    StoreFixture f;
    MainView view(f.store.get());
    view.resize(720, 900);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto* card = qobject_cast<FoldersCard*>(view.card(Slot::folders));
    QVERIFY(card);
    const QString goneLine =
        QStringLiteral("This folder is no longer there — it may have been moved, renamed or unplugged.");
    const QString goneFooter =
        QStringLiteral("The source folder is no longer there — Sort is available again once it is back");
    const auto activate = [&] {
        QEvent activated(QEvent::WindowActivate);
        QCoreApplication::sendEvent(&view, &activated);
    };

    f.store->setSource(source);
    f.store->setSink(sink.path());
    QTRY_COMPARE(card->statusLine()->text(), QStringLiteral("2 photos found (including subfolders)"));
    QTRY_COMPARE(view.footer()->statusLabel()->text(), QStringLiteral("Ready — 2 photos"));
    QVERIFY(view.footer()->primaryButton()->isEnabled());

    // Moved away: the window notices when it is activated.
    fs::rename(source, aside);
    activate();
    QTRY_COMPARE(card->statusLine()->text(), goneLine);
    QCOMPARE(view.footer()->statusLabel()->text(), goneFooter);
    QVERIFY(!view.footer()->primaryButton()->isEnabled());
    QVERIFY(!f.store->foldersReady());
    f.store->tapPrimaryCTA();
    QCOMPARE(f.store->jobState(), JobState::idle);

    // Back: offered again, with what was found before.
    fs::rename(aside, source);
    activate();
    QTRY_COMPARE(card->statusLine()->text(), QStringLiteral("2 photos found (including subfolders)"));
    QVERIFY(view.footer()->primaryButton()->isEnabled());

    // Gone again, noticed when another destination is chosen.
    fs::rename(source, aside);
    f.store->setSink(otherSink.path());
    QTRY_COMPARE(view.footer()->statusLabel()->text(), goneFooter);
    QVERIFY(!view.footer()->primaryButton()->isEnabled());

    // The chip of a recent folder removed since the chips were shown says that it is not there,
    // rather than that it holds no photos.
    fs::rename(aside, source);
    f.store->setSource(source);  // a recent folder again (the recent folders drop one that is gone)
    QTRY_VERIFY(f.store->scan().has_value());
    f.store->setSource(other.path());
    QTRY_VERIFY(f.store->scan().has_value());
    auto chips = card->recentSources()->chips();
    QCOMPARE(chips.size(), std::size_t(2));
    QCOMPARE(chips[1]->text(), QStringLiteral("Card"));
    fs::rename(source, aside);
    QTest::mouseClick(chips[1], Qt::LeftButton);
    QTRY_COMPARE(card->statusLine()->text(), goneLine);
    QCOMPARE(view.footer()->statusLabel()->text(), goneFooter);

    // Plugged back in: listed anew once the window is activated.
    fs::rename(aside, source);
    activate();
    QTRY_COMPARE(card->statusLine()->text(), QStringLiteral("2 photos found (including subfolders)"));
    QTRY_COMPARE(view.footer()->statusLabel()->text(), QStringLiteral("Ready — 2 photos"));
    QVERIFY(view.footer()->primaryButton()->isEnabled());
}

// The folder of a paused run's photographs moved away and an empty folder of its name made in its
// place (as the empty mount point of a card pulled out stands): the window, which has not looked
// since, looks when Sort and Resume are pressed and starts nothing; it then says that the folder
// holds none of its photographs (the folders card, the footer and the paused-run card) and offers
// neither Sort nor Resume, and a run asked for anyway files nothing and leaves the record as it
// was. Once the folder is back, both are offered and the resume files the rest.
void CardsTest::aStandInForTheSourceOffersNeitherSortNorResume() {
    Folder parent, sink;
    const fs::path source = parent / "Card", aside = parent / "Away";
    QVERIFY(writeStoppedRun(sink.path(), source, 3, 1));
    const auto recordText = [&] {
        std::ifstream in(PausedRun::manifestURL(sink.path()), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string written = recordText();

    StoreFixture f;
    ShownView w(f.store.get());
    QVERIFY(w.ready());
    f.store->setSource(source);
    f.store->setSink(sink.path());
    QTRY_VERIFY(w.sort->isEnabled() && w.paused->resumeButton()->isEnabled());
    QTRY_VERIFY(!w.folders->regionOffer()->isHidden());  // its photographs carry no location

    fs::rename(source, aside);
    fs::create_directory(source);
    const std::uint64_t runs = f.store->runNumber();
    QTest::mouseClick(w.sort, Qt::LeftButton);
    QTRY_VERIFY(f.store->sourceGone());
    QTest::mouseClick(w.paused->resumeButton(), Qt::LeftButton);
    QTRY_VERIFY(f.store->pausedRunSourceGone());
    QCOMPARE(w.folders->statusLine()->text(),
             QStringLiteral("This folder opens, but holds none of the photos found in it — another card or folder "
                            "may be in its place."));
    QCOMPARE(w.view.footer()->statusLabel()->text(),
             QStringLiteral("The source folder holds none of the photos found in it — Sort is available again once "
                            "they are back"));
    QCOMPARE(textOf(*w.paused, QStringLiteral("resumeRefusal")),
             QStringLiteral("The folder of the photographs, “Card”, opens but holds none of the photographs the run "
                            "listed (another card or folder may be in its place), so nothing was filed. Once it is "
                            "back, the run can be resumed."));
    QVERIFY(!w.sort->isEnabled());
    QVERIFY(!w.paused->resumeButton()->isEnabled());
    QVERIFY(w.folders->regionOffer()->isHidden());  // nothing found to offer it for

    // Asked for anyway: nothing starts, nothing is filed, the record stays as it was.
    f.store->tapPrimaryCTA();
    f.store->resumePausedRun();
    QTRY_VERIFY(!f.store->pausedRunBusy());  // its look has come back
    QCOMPARE(f.store->runNumber(), runs);
    QCOMPARE(f.store->jobState(), JobState::idle);
    QCOMPARE(recordText(), written);
    QCOMPARE(std::distance(fs::directory_iterator(sink.path()), fs::directory_iterator()), 1);  // _Paused

    // Back: offered again once the window is activated, and the resume files the other two.
    fs::remove(source);
    fs::rename(aside, source);
    QEvent activated(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&w.view, &activated);
    QTRY_VERIFY(w.sort->isEnabled() && w.paused->resumeButton()->isEnabled());
    QCOMPARE(textOf(*w.paused, QStringLiteral("resumeRefusal")), QString());
    QSignalSpy finished(f.store.get(), &AppStore::runFinished);
    QTest::mouseClick(w.paused->resumeButton(), Qt::LeftButton);
    QVERIFY(finished.wait(20000));
    QVERIFY(f.store->sortResult());
    QCOMPARE(f.store->sortResult()->stopReason, StopReason::completed());
    QCOMPARE(f.store->sortResult()->processed, 3);
}

void CardsTest::aRunsEndListsTheSourceAsItStands_data() {
    QTest::addColumn<AppMode>("mode");
    QTest::addColumn<CopyMode>("copyMode");
    QTest::addColumn<int>("birds");      // photographs the canned identifier names
    QTest::addColumn<int>("small");      // photographs too small to identify: each an error, left where it is
    QTest::addColumn<int>("stopAfter");  // paused then stopped once this many are filed; -1: to the end
    QTest::newRow("Trash, to the end, one left") << AppMode::sort << CopyMode::del << 3 << 1 << -1;
    QTest::newRow("Trash, to the end, none left") << AppMode::sort << CopyMode::del << 3 << 0 << -1;
    QTest::newRow("Trash, paused then stopped") << AppMode::sort << CopyMode::del << 4 << 0 << 1;
    QTest::newRow("Trash, a search to the end") << AppMode::find << CopyMode::del << 3 << 1 << -1;
    QTest::newRow("kept, to the end") << AppMode::sort << CopyMode::keep << 3 << 1 << -1;
}

// When a run ends the source is listed again before Sort is offered: the folders card counts what
// is in it now (the words of a source chosen then), the space advice and Sort follow, and a run
// started then lists only those, so none that the first run sent to the Trash is its error.
void CardsTest::aRunsEndListsTheSourceAsItStands() {
    QFETCH(AppMode, mode);
    QFETCH(CopyMode, copyMode);
    QFETCH(int, birds);
    QFETCH(int, small);
    QFETCH(int, stopAfter);
    Folder source, sink, dataHome;
    const test::ScopedEnv trash("XDG_DATA_HOME", dataHome.path().string());  // the Trash of this test
    if (stopAfter >= 0) QVERIFY(CyclingIdentifier::writePhotosByWidth(source.path(), birds + small));
    else
        for (int i = 0; i < birds + small; ++i)
            QVERIFY(writeJpeg(source / ("IMG_" + std::to_string(100 + i) + ".jpg"), i < birds ? 320 : 100, 240));
    const auto photosLeft = [&] {
        return int(std::distance(fs::directory_iterator(source.path()), fs::directory_iterator()));
    };
    // The canned answers, or the first `stopAfter` photographs named and the rest held.
    auto held = std::make_shared<CyclingIdentifier>(CyclingIdentifier::labels(3), 0, CyclingIdentifier::byWidth);
    held->holdFrom(stopAfter);
    StoreFixture f(stopAfter < 0 ? mockIdentifier() : held);
    ReleaseHeldAtEnd release{held};
    ShownView w(f.store.get());
    QVERIFY(w.ready());
    QLabel* advice = w.folders->findChild<QLabel*>(QStringLiteral("spaceAdvice"));
    QVERIFY(advice);
    SortOptions options = f.store->options();
    options.mode = copyMode;
    f.store->setOptions(options);
    f.store->setAppMode(mode);
    if (mode == AppMode::find) f.store->addSpecies({"Bald Eagle", "Haliaeetus leucocephalus"});
    f.store->setSource(source.path());
    f.store->setSink(sink.path());
    const QString all = QString::number(birds + small) + QStringLiteral(" photos found (including subfolders)");
    QTRY_COMPARE(w.folders->statusLine()->text(), all);
    QTRY_VERIFY(w.sort->isEnabled() && !advice->isHidden());

    QSignalSpy finished(f.store.get(), &AppStore::runFinished);
    // Once the run has begun, Sort is offered again only with the count of the source listed again.
    bool began = false;
    QStringList offered;
    connect(f.store.get(), &AppStore::changed, &w.view, [&] {
        if (f.store->jobState() != JobState::idle) began = true;
        else if (began && w.sort->isEnabled()) offered << w.folders->statusLine()->text();
    });
    QTest::mouseClick(w.sort, Qt::LeftButton);
    if (stopAfter >= 0) {
        QTRY_COMPARE(photosLeft(), birds + small - stopAfter);  // those before the held one filed, in the Trash
        f.store->pause();
        f.store->stop();
        held->release();
    }
    QVERIFY(finished.wait(20000));
    const int left = photosLeft();
    if (copyMode == CopyMode::keep) QCOMPARE(left, birds + small);
    else if (stopAfter < 0) QCOMPARE(left, small);
    else QVERIFY(left > small && left < birds + small);
    const QString now = left ? QString::number(left) + QStringLiteral(" photos found (including subfolders)")
                             : QStringLiteral("No photos found");
    QTRY_COMPARE(w.folders->statusLine()->text(), now);
    QTRY_COMPARE(advice->isHidden(), left == 0);
    QTRY_COMPARE(f.store->scan()->total, std::int64_t(left));
    QCOMPARE(w.sort->isEnabled(), left > 0);
    for (const QString& line : offered) QCOMPARE(line, now);
    if (!left) return;

    // Sorted again: only those still there are listed, each small one an error again.
    QStringList notices;
    connect(f.store.get(), &AppStore::identificationNoticeChanged, &w.view, [&] {
        if (f.store->identificationNotice()) notices << QString::fromStdString(*f.store->identificationNotice());
    });
    QTest::mouseClick(w.sort, Qt::LeftButton);
    QVERIFY(finished.wait(20000));
    const auto [total, errors, warnings] =
        mode == AppMode::find
            ? std::tuple(f.store->findResult()->total, f.store->findResult()->errors, f.store->findResult()->warnings)
            : std::tuple(f.store->sortResult()->total, f.store->sortResult()->errors, f.store->sortResult()->warnings);
    QCOMPARE(total, std::int64_t(left));
    QCOMPARE(errors, std::int64_t(small));
    QCOMPARE(warnings, std::vector<std::string>());
    for (const QString& notice : notices) QVERIFY2(!notice.contains(QStringLiteral("no longer in")), qPrintable(notice));
}

// A Trash-mode run stopped because its card was pulled out: the folders card says so and offers
// no Sort, and the card put back is listed anew, without the photograph the run sent to the Trash.
void CardsTest::aSourceGoneAsARunEndsIsListedOnceBack() {
    Folder parent, sink, dataHome;
    const test::ScopedEnv trash("XDG_DATA_HOME", dataHome.path().string());  // the Trash of this test
    const fs::path source = parent / "Card", aside = parent / "Pulled";
    fs::create_directory(source);
    QVERIFY(CyclingIdentifier::writePhotosByWidth(source, 4));
    auto held = std::make_shared<CyclingIdentifier>(CyclingIdentifier::labels(3), 0, CyclingIdentifier::byWidth);
    held->holdFrom(1);
    StoreFixture f(held);
    ReleaseHeldAtEnd release{held};
    ShownView w(f.store.get());
    QVERIFY(w.ready());
    SortOptions options = f.store->options();
    options.mode = CopyMode::del;
    f.store->setOptions(options);
    f.store->setSource(source);
    f.store->setSink(sink.path());
    QTRY_VERIFY(w.sort->isEnabled());

    QSignalSpy finished(f.store.get(), &AppStore::runFinished);
    QTest::mouseClick(w.sort, Qt::LeftButton);
    QTRY_VERIFY(!fs::exists(source / "IMG_100.jpg"));  // filed and in the Trash; the next one held
    fs::rename(source, aside);
    held->release();
    QVERIFY(finished.wait(20000));
    QTRY_COMPARE(w.folders->statusLine()->text(),
                 QStringLiteral("This folder is no longer there — it may have been moved, renamed or unplugged."));
    QVERIFY(!w.sort->isEnabled());

    fs::rename(aside, source);
    QEvent activated(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&w.view, &activated);
    QTRY_COMPARE(w.folders->statusLine()->text(), QStringLiteral("3 photos found (including subfolders)"));
    QTRY_VERIFY(w.sort->isEnabled());
}

void CardsTest::footerSaysHowARunEnded_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("find");
    QTest::addColumn<QString>("text");
    QTest::newRow("completed") << int(StopReason::Kind::completed) << false << "Sort complete!";
    QTest::newRow("search completed") << int(StopReason::Kind::completed) << true << "Search complete!";
    QTest::newRow("stopped") << int(StopReason::Kind::userCancelled) << false << "Sort stopped before the end";
    QTest::newRow("full") << int(StopReason::Kind::diskFull) << false << "Sort paused — the destination is full";
    QTest::newRow("error") << int(StopReason::Kind::fatalError) << true << "Search stopped by an error — boom";
}

void CardsTest::footerSaysHowARunEnded() {
    QFETCH(int, kind);
    QFETCH(bool, find);
    QFETCH(QString, text);
    StoreFixture f;
    SortResult result;
    result.stopReason = {StopReason::Kind(kind), kind == int(StopReason::Kind::fatalError) ? "boom" : ""};
    f.store->setSortResult(result);
    if (find) f.store->setAppMode(AppMode::find);
    QCOMPARE(AppFooter::footerText(*f.store), text);
}

void CardsTest::footerShowsALongLineWhole() {
    StoreFixture f;
    SortResult result;
    result.stopReason = {StopReason::Kind::fatalError,
                         "The destination /media/me/Backup drive/Birds 2024/Sorted became read only while the run was "
                         "filing into it"};
    f.store->setSortResult(result);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    auto* footer = new AppFooter(f.store.get(), &window);
    layout->addWidget(footer);
    window.resize(720, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QLabel* line = footer->statusLabel();
    QVERIFY(line->text().endsWith(QStringLiteral("filing into it")));
    // Longer than the room beside the button, so it takes two lines there, and gets them.
    QVERIFY(line->geometry().right() < footer->primaryButton()->x());
    QVERIFY(line->fontMetrics().horizontalAdvance(line->text()) > line->width());
    QTRY_VERIFY(line->heightForWidth(line->width()) >= 2 * line->fontMetrics().lineSpacing());
    QTRY_VERIFY(line->height() >= line->heightForWidth(line->width()));
}

void CardsTest::destinationBesideTheSourceOnly_data() {
    QTest::addColumn<QString>("sink");
    QTest::addColumn<QString>("text");
    QTest::newRow("same") << "" << "The destination is the source folder — choose another destination";
    QTest::newRow("same, trailing slash") << "/" << "The destination is the source folder — choose another destination";
    QTest::newRow("same, dot dot") << "sub/.." << "The destination is the source folder — choose another destination";
    QTest::newRow("inside") << "sub/sorted" << "The destination is inside the source folder — choose a folder outside it";
    QTest::newRow("around") << ".." << "The source folder is inside the destination — choose a folder outside it";
    QTest::newRow("beside") << "../beside" << "Ready — 1 photos";
}

void CardsTest::destinationBesideTheSourceOnly() {
    QFETCH(QString, sink);
    QFETCH(QString, text);
    Folder root;
    const fs::path source = root / "photos";
    QVERIFY(writeJpeg(source / "sub" / "a.jpg"));
    fs::create_directories(root / "beside");
    StoreFixture f;
    f.store->setSource(source);
    QTRY_VERIFY(f.store->scan().has_value());
    f.store->setSink(sink.isEmpty() ? source : fs::path(source.string() + "/" + sink.toStdString()));
    QCOMPARE(AppFooter::footerText(*f.store), text);
    QCOMPARE(f.store->foldersReady(), text.startsWith(QStringLiteral("Ready")));
}

void CardsTest::modeToggleSetsModeAndClearsResults() {
    StoreFixture f;
    ModeToggle toggle(f.store.get());
    QVERIFY(toggle.sortButton()->property("selected").toBool());
    f.store->setSortResult(SortResult{});
    QTest::mouseClick(toggle.findButton(), Qt::LeftButton);
    QCOMPARE(f.store->appMode(), AppMode::find);
    QVERIFY(!f.store->sortResult());
    QVERIFY(toggle.findButton()->property("selected").toBool());
    f.store->setFindResult(FindResult{});
    QTest::mouseClick(toggle.findButton(), Qt::LeftButton);  // the selected one still clears
    QVERIFY(!f.store->findResult());
    QCOMPARE(toggle.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
}

void CardsTest::optionsCardWritesTheOptions() {
    StoreFixture f;
    OptionsCard card(f.store.get());
    QCOMPARE(card.tuneHeader()->text(), QStringLiteral("Custom"));
    QCOMPARE(card.matchLabel()->text(), QStringLiteral("needs a 54/100 match"));
    QVERIFY(card.cautionNote()->isHidden());
    QVERIFY(card.keepRow()->property("selected").toBool());
    QVERIFY(card.trashNote()->isHidden());

    QTest::mouseClick(card.levelRow(0), Qt::LeftButton);  // Confirmed
    QCOMPARE(f.store->options().confidence, std::int64_t(48));
    QCOMPARE(card.tuneHeader()->text(), QStringLiteral("Fine tune"));
    QCOMPARE(card.matchLabel()->text(), QStringLiteral("needs a 60/100 match"));
    QVERIFY(card.levelRow(0)->property("selected").toBool());
    QVERIFY(card.cautionNote()->isHidden());

    QTest::mouseClick(card.levelRow(2), Qt::LeftButton);  // Probable: the possible caution, a warning
    QCOMPARE(f.store->options().confidence, std::int64_t(0));
    QVERIFY(!card.cautionNote()->isHidden());
    QVERIFY(card.cautionNote()->text().startsWith(QStringLiteral("Measured: nearly 30%")));

    card.slider()->setValue(49);
    QCOMPARE(f.store->options().confidence, std::int64_t(49));
    QCOMPARE(card.tuneHeader()->text(), QStringLiteral("Custom"));
    QCOMPARE(card.matchLabel()->text(), QStringLiteral("needs a 61/100 match"));
    // A screen reader hears the number shown, not the slider's position.
    QAccessibleInterface* slider = QAccessible::queryAccessibleInterface(card.slider());
    QVERIFY(slider && slider->valueInterface());
    QCOMPARE(slider->role(), QAccessible::Slider);
    QCOMPARE(slider->text(QAccessible::Name), QStringLiteral("Fine tune the call threshold"));
    QCOMPARE(slider->text(QAccessible::Value), QStringLiteral("needs a match of 61 out of 100"));
    QCOMPARE(slider->valueInterface()->currentValue().toDouble(), 61.0);
    QCOMPARE(slider->valueInterface()->minimumValue().toDouble(), 30.0);
    QCOMPARE(slider->valueInterface()->maximumValue().toDouble(), 95.0);
    slider->valueInterface()->setCurrentValue(60.0);  // set by assistive technology: Confirmed's gate
    QCOMPARE(f.store->options().confidence, std::int64_t(48));
    QCOMPARE(card.matchLabel()->text(), QStringLiteral("needs a 60/100 match"));
    QCOMPARE(slider->text(QAccessible::Value), QStringLiteral("needs a match of 60 out of 100"));
    card.slider()->setValue(49);
    card.slider()->setValue(24);
    QVERIFY(card.levelRow(1)->property("selected").toBool());

    QTest::mouseClick(card.deleteRow(), Qt::LeftButton);
    QCOMPARE(f.store->options().mode, CopyMode::del);
    QVERIFY(!card.trashNote()->isHidden());
    QTest::mouseClick(card.renameRow()->titleLabel(), Qt::LeftButton);  // the title toggles too
    QVERIFY(f.store->options().rename);
    QTest::mouseClick(card.renameRow(), Qt::LeftButton);
    QVERIFY(!f.store->options().rename);
    QTest::mouseClick(card.dateSubfoldersRow(), Qt::LeftButton);
    QVERIFY(f.store->options().dateSubfolders);
    // A check row: its box 6 pixels before the title, the title 4 before the hint.
    card.resize(640, 900);
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    for (RowButton* row : {card.renameRow(), card.dateSubfoldersRow()}) {
        const QLabel* box = row->findChildren<QLabel*>().front();
        QVERIFY(box != row->titleLabel() && box != row->hintLabel());
        QCOMPARE(row->titleLabel()->x() - box->geometry().right() - 1, 6);
        QCOMPARE(row->hintLabel()->x() - row->titleLabel()->geometry().right() - 1, 4);
    }

    f.store->setAppMode(AppMode::find);
    QVERIFY(card.sortOnlySection()->isHidden());
    f.store->setAppMode(AppMode::sort);
    QVERIFY(!card.sortOnlySection()->isHidden());
    QVERIFY(f.store->options().dateSubfolders);
}

void CardsTest::pausedRunCardTexts() {
    PausedRun run = sampleRecord("/Volumes/Card/Birds");
    QCOMPARE(PausedRunCard::whyItPaused(run),
             QStringLiteral("Birds ran out of space partway through. Free some room and resume. Nothing was moved — these "
                            "photos are still where you left them."));
    run.destination = "/Volumes/Card/Birds/";
    QVERIFY(PausedRunCard::whyItPaused(run).startsWith(QStringLiteral("Birds ran out")));
    PausedRun interrupted = run;  // made from the journal of a run whose process died
    interrupted.reason = PausedRun::Reason::userCancelled;
    interrupted.interrupted = true;
    QVERIFY(PausedRunCard::whyItPaused(interrupted).startsWith(QStringLiteral("This run ended unexpectedly")));
    PausedRun sourceGone = run;  // stopped because the folder of its photographs went away
    sourceGone.reason = PausedRun::Reason::userCancelled;
    sourceGone.sourceMissing = true;
    QCOMPARE(PausedRunCard::whyItPaused(sourceGone),
             QStringLiteral("This run stopped partway through because the folder of its photos went away (moved, "
                            "renamed or unplugged). Resume once it is back \u2014 nothing already filed is filed "
                            "again."));
    QCOMPARE(PausedRunCard::fromText(PausedRunSummary::of(run)), QStringLiteral("IMG_1.JPG, IMG_9.CR3"));
    QCOMPARE(PausedRunCard::callsText(run), QStringLiteral("Custom \u00B7 files at 54%"));
    run.gate = 0.625;
    QCOMPARE(PausedRunCard::callsText(run), QStringLiteral("Custom \u00B7 files at 63%"));
    run.gate = 0.45;
    QCOMPARE(PausedRunCard::callsText(run), QStringLiteral("Most likely"));
    run.gate = 0.5;
    run.callLevel = "confirmed";
    QCOMPARE(PausedRunCard::callsText(run), QStringLiteral("Confirmed"));
    run.callLevel = "Confirmed";  // not a level's stored text: the gate decides
    QCOMPARE(PausedRunCard::callsText(run), QStringLiteral("Custom \u00B7 files at 50%"));
    QCOMPARE(PausedRunCard::doneText(run), QStringLiteral("0 sorted \u00B7 0 to review"));

    // A run of 20,000 photographs lists a few names and the count of the rest.
    run.sourcePaths.clear();
    for (int i = 0; i < 20000; ++i) run.sourcePaths.push_back("/photos/IMG_" + std::to_string(i) + ".JPG");
    const QString from = PausedRunCard::fromText(PausedRunSummary::of(run));
    QCOMPARE(from, QStringLiteral("IMG_0.JPG, IMG_1.JPG, IMG_2.JPG, IMG_3.JPG, IMG_4.JPG and 19995 more"));
}

void CardsTest::pausedRunCardWarnsAndDiscards() {
    Folder sink, photos;
    PausedRun record = pausedRecord(sink.path(), {(photos / "IMG_1.JPG").string(), (photos / "IMG_9.CR3").string()}, 1);
    QVERIFY(writeJpeg(photos / "IMG_9.CR3"));  // still to be filed: Resume is offered while it is there
    record.gate = 0.5375;
    QVERIFY(record.write(sink.path()));
    StoreFixture f;
    f.store->setSink(sink.path());
    QTRY_VERIFY(f.store->pausedRun());
    PausedRunCard card(f.store.get());
    auto* warning = card.findChild<QLabel*>(QStringLiteral("optionsDiffer"));
    auto* discard = card.findChild<QPushButton*>(QStringLiteral("discardPausedRun"));
    QVERIFY(warning && discard);
    QVERIFY(warning->isHidden());
    QCOMPARE(textOf(card, QStringLiteral("pausedFrom")), QStringLiteral("IMG_1.JPG, IMG_9.CR3"));
    QCOMPARE(textOf(card, QStringLiteral("pausedTo")), QString::fromStdString(sink.path().filename().string()));
    SortOptions options = f.store->options();
    options.mode = CopyMode::del;
    f.store->setOptions(options);
    QVERIFY(!warning->isHidden());
    options.mode = CopyMode::keep;
    f.store->setOptions(options);
    QVERIFY(warning->isHidden());
    options.assumedLocation = PhotoLocation{51.5, -0.1};
    f.store->setOptions(options);
    QVERIFY(!warning->isHidden());
    QVERIFY(card.resumeButton()->isEnabled());
    QVERIFY(discard->isEnabled());
    QTest::mouseClick(discard, Qt::LeftButton);
    QVERIFY(!f.store->pausedRun());
    QTRY_VERIFY(!fs::exists(PausedRun::manifestURL(sink.path())));  // removed off the main thread
}

void CardsTest::pausedRunCardOfATrashRunSaysWhatIsStillThere_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("copyMode");
    QTest::addColumn<QString>("sentence");
    const QString untouched = QStringLiteral("Nothing was moved — these photos are still where you left them.");
    const QString rest = QStringLiteral("The photos not yet sorted are still where you left them.");
    for (const QString how : {"full", "killed", "refused"}) {
        QTest::addRow("%s, keep", qPrintable(how)) << how << "keep" << untouched;
        QTest::addRow("%s, Trash", qPrintable(how)) << how << "delete" << rest;
    }
}

// A run that moved each original to the Trash as it filed it, stopped by a full destination, a
// killed process or a destination it could no longer write, leaves a card that says no more than
// is true: the photographs it had not reached are where they were; one that kept its originals
// says that nothing was moved. The card reads the record the destination holds.
void CardsTest::pausedRunCardOfATrashRunSaysWhatIsStillThere() {
    QFETCH(QString, how);
    QFETCH(QString, copyMode);
    QFETCH(QString, sentence);
    Folder sink;
    PausedRun record = sampleRecord(sink.path().string());
    record.copyMode = copyMode.toStdString();
    if (how != "full") record.reason = PausedRun::Reason::userCancelled;
    record.interrupted = how == "killed";
    QVERIFY(record.write(sink.path()));
    StoreFixture f;
    f.store->setSink(sink.path());
    QTRY_VERIFY(f.store->pausedRun());
    PausedRunCard card(f.store.get());
    const QString why = textOf(card, QStringLiteral("whyItPaused"));
    QVERIFY2(why.endsWith(QLatin1Char(' ') + sentence), qPrintable(why));
    QCOMPARE(why.count(QStringLiteral("where you left them")), 1);
    QCOMPARE(why, PausedRunCard::whyItPaused(record));
}

void CardsTest::cardTitlesAreUpperCase() {
    StoreFixture f;
    OptionsCard card(f.store.get());
    QCOMPARE(card.title(), QStringLiteral("Options"));
    QCOMPARE(card.titleLabel()->text(), QStringLiteral("OPTIONS"));
    QCOMPARE(QFontInfo(card.titleLabel()->font()).pixelSize(), 11);
}

QTEST_MAIN(CardsTest)
#include "tst_cards.moc"
