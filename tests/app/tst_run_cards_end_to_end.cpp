// A real sort and a real search from the window, with the real classifier over the repository's bird
// photographs: what the progress, latest identification and result cards show, checked against
// each run's events and the files it left in the destination.
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "cards/AppFooter.h"
#include "AppTestSupport.h"
#include "CardTestSupport.h"
#include "views/MainView.h"
#include "cards/PredictionStatusCard.h"
#include "cards/ProgressCard.h"
#include "cards/ResultCards.h"
#include "cards/SpeciesSearchField.h"
#include "cards/TargetSpeciesCard.h"
#include "cards/ConfidenceBadge.h"

#include <QLineEdit>

using namespace talonby;
using namespace talonby::app;
using namespace talonby::apptest;
namespace fs = std::filesystem;

namespace {

// Lower-cases the extension one byte at a time, so ".JPG" and ".Jpeg" also count as photographs.
// Each char goes through unsigned char before std::tolower, because a negative char value is
// undefined for it. Only the two JPEG extensions pass.
bool isPhoto(const fs::path& p) {
    std::string ext = p.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".jpg" || ext == ".jpeg";
}

// Photographs directly inside `folder`.
int photosIn(const fs::path& folder) {
    // The error_code form of directory_iterator yields an ended iterator when the folder cannot be
    // opened. A missing folder, such as an _Uncertain that a sort never made, therefore counts 0
    // instead of throwing. Only the folder's direct entries are looked at.
    std::error_code ec;
    int n = 0;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.is_regular_file() && isPhoto(e.path())) ++n;
    return n;
}

// Species folders of a sort destination (everything but _Uncertain).
std::map<std::string, int> speciesFolders(const fs::path& sink) {
    // There is no error_code here, so a destination that cannot be listed throws. The std::map
    // keeps folder names in sorted order, which the search later relies on when it takes the first
    // entry.
    std::map<std::string, int> out;
    for (const auto& e : fs::directory_iterator(sink))
        if (e.is_directory() && e.path().filename() != "_Uncertain") out[e.path().filename().string()] = photosIn(e.path());
    return out;
}

// What the progress card showed for each progress value the store published during a run.
struct ProgressWatch : QObject {
    QStringList mismatches;
    int checked = 0;
    int withSpecies = 0;
    std::int64_t lastCurrent = -1;
    ProgressWatch(AppStore& store, MainView& view) {
        connect(&store, &AppStore::progressChanged, this, [&store, &view, this] {
            const auto& p = store.progress();
            auto* card = qobject_cast<ProgressCard*>(view.card(MainView::Slot::progress));
            // After a run the store may hold no progress, and the card may not be a ProgressCard;
            // such signals are neither checked nor counted.
            if (!p || !card) return;
            ++checked;
            // current is zero-based, so after a 10-photo run the last value recorded should be 9.
            lastCurrent = p->current;
            // For current 3 of total 10 the expected tail is "3 of 10 photos processed". endsWith
            // lets the card put other text in front.
            const QString expected = QString::number(p->current) + QStringLiteral(" of ") + QString::number(p->total) +
                                     QStringLiteral(" photos processed");
            const QString shown = textOf(*card, "countsText");
            if (!shown.endsWith(expected)) mismatches << shown + QStringLiteral(" / ") + expected;
            const int rows = static_cast<int>(liveChildren<RunText>(*card, "speciesRow").size());
            // One row per species plus one row for the unidentified, if there are any. For
            // example, 2 species with 1 unidentified photograph should give 3 rows, and 2 species
            // with none should give 2.
            const int wanted = static_cast<int>(p->perSpecies.size()) + (p->unidentified > 0 ? 1 : 0);
            if (rows != wanted) mismatches << QStringLiteral("rows %1 / %2").arg(rows).arg(wanted);
            if (!p->perSpecies.empty()) ++withSpecies;
        });
    }
};

// Checks the card against whichever branch the card's own isConfident chooses for the store's
// latest prediction. A confident prediction shows its name, percentage and one badge; anything
// else shows the store's notice, or the fixed fallback text when there is no notice.
void checkPredictionCard(const AppStore& store, const MainView& view) {
    auto* card = qobject_cast<PredictionStatusCard*>(view.card(MainView::Slot::predictionStatus));
    QVERIFY(card);
    QVERIFY(MainView::shows(MainView::Slot::predictionStatus, store));
    const auto& p = store.latestPrediction();
    if (PredictionStatusCard::isConfident(p)) {
        QCOMPARE(textOf(*card, "speciesName"), QString::fromStdString(p->displayName()));
        // The int cast truncates rather than rounds: a confidence of 0.876 must read "87%
        // confidence".
        QCOMPARE(textOf(*card, "confidenceText"),
                 QString::number(static_cast<int>(p->top.confidence * 100)) + QStringLiteral("% confidence"));
        QCOMPARE(liveChildren<ConfidenceBadge>(*card).size(), 1);
    } else {
        QCOMPARE(textOf(*card, "noticeText"), store.identificationNotice()
                                                  ? QString::fromStdString(*store.identificationNotice())
                                                  : QStringLiteral("No confirmed call on this one"));
    }
}

// The repository's bird photographs, the first `count` by name.
int copyBirdPhotographs(const fs::path& folder, int count) {
    // A missing test-bird folder only sets ec, which leaves zero photographs. The sort by path
    // makes the chosen subset the same on every run. A copy that fails returns false and is not
    // counted, so the result can fall short of count.
    std::vector<fs::path> photos;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(testBirds(), ec))
        if (isPhoto(e.path())) photos.push_back(e.path());
    std::sort(photos.begin(), photos.end());
    int copied = 0;
    for (const auto& photo : photos) {
        if (copied == count) break;
        if (fs::copy_file(photo, folder / photo.filename(), ec)) ++copied;
    }
    return copied;
}

}  // namespace

// Needs a classifier configured into the build; otherwise the single test skips.
class RunCardsEndToEndTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void realSortThenSearch();
};

void RunCardsEndToEndTest::realSortThenSearch() {
    // Both runs are real, so a build without the model has nothing to test here.
    if (!haveClassifier()) QSKIP("The build was configured without a classifier (TALONBY_MODEL_DIR).");
    StoreFixture fixture(realIdentifier());
    AppStore& store = *fixture.store;
    Folder source, sink, searchSink;
    const int photos = copyBirdPhotographs(source.path(), 10);
    // Fewer than four copied photographs would give a run too small for the checks on species
    // folders and rows to mean much.
    QVERIFY(photos >= 4);
    // The folder chooser completes at once with no folder, so no dialog ever blocks the test.
    // Folders are set through the store instead.
    MainView view(&store, [](QWidget*, FolderCompletion done) { done(std::nullopt); });
    view.resize(640, 900);
    view.show();
    // Clicks are only delivered reliably to an exposed window.
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    store.setSource(source.path());
    // The scan of the source must finish before the destination is set and the run started; 20 s
    // allows for a slow disk.
    QTRY_VERIFY_WITH_TIMEOUT(store.scan().has_value() && !store.scanning(), 20000);
    store.setSink(sink.path());
    // The watch is created only after the scan, so it sees only the run's progress values. It
    // stays connected through the search as well.
    ProgressWatch watch(store, view);
    // The spy is made before the click so that it catches the end; it keeps counting, so the
    // search's end is its second signal.
    QSignalSpy finished(&store, &AppStore::runFinished);
    // In the sort mode the footer's primary button starts the run.
    QTest::mouseClick(view.footer()->primaryButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, 120000);

    // Progress: every published value was drawn as it was, the last photograph's among them
    // (values the window had no time to draw are replaced by newer ones).
    QVERIFY(watch.checked >= 1);
    // With 10 photographs copied, the last drawn value must be 9, the final photograph's index.
    QCOMPARE(watch.lastCurrent, std::int64_t(photos - 1));
    QVERIFY2(watch.mismatches.isEmpty(), qPrintable(watch.mismatches.join(QStringLiteral("; "))));
    // Once the run has finished, the main view no longer shows the progress slot.
    QVERIFY(!MainView::shows(MainView::Slot::progress, store));

    // Latest identification: the last photograph's, as the store holds it.
    checkPredictionCard(store, view);

    // Result: the counts are those of the files in the destination.
    QVERIFY(store.sortResult().has_value());
    // The checks below compare the store's result with a recount of the files on disk, not with
    // the events.
    const SortResult& r = *store.sortResult();
    const auto folders = speciesFolders(sink.path());
    int sorted = 0;
    for (const auto& [name, n] : folders) sorted += n;
    const int uncertain = photosIn(sink / "_Uncertain");
    // Every photograph in a species folder counts as sorted. For example, folders of 4 and 3
    // photographs mean r.sorted must be 7.
    QCOMPARE(r.sorted, sorted);
    QCOMPARE(r.unidentified, uncertain);
    auto* card = qobject_cast<SortResultCard*>(view.card(MainView::Slot::sortResult));
    QVERIFY(card && card->isVisible());
    QCOMPARE(card->title(), QStringLiteral("Done!"));
    const QStringList rows = texts(liveChildren<RunText>(*card, "resultRow"));
    // The first row carries the sorted count, such as "✓ 7 photos sorted into bird folders".
    QCOMPARE(rows.front(), QStringLiteral("✓ %1 photos sorted into bird folders").arg(sorted));
    QVERIFY(rows.contains(QStringLiteral("? %1 moved to _Uncertain/").arg(uncertain)));
    // The last row begins with the number of species folders on disk, followed by " · ".
    QVERIFY(rows.back().startsWith(QStringLiteral("%1 species · ").arg(folders.size())));
    QCOMPARE(liveChildren<QPushButton>(*card, "revealButton").size(), 1);
    // An empty destination would leave nothing to search for. The message lists the run's counts
    // and notice to explain why no species was found.
    QVERIFY2(!folders.empty(), qPrintable(QStringLiteral("sorted %1 uncertain %2 errors %3 low %4 %5").arg(r.sorted).arg(r.unidentified).arg(r.errors).arg(r.lowConfidence).arg(store.identificationNotice() ? QString::fromStdString(*store.identificationNotice()) : QString())));

    // A search for the first species the sort found, typed into the target card, into a fresh destination.
    const std::string target = folders.begin()->first;
    // A fresh destination means the matched count below comes only from the search.
    store.setAppMode(AppMode::find);
    store.setSink(searchSink.path());
    auto* targets = qobject_cast<TargetSpeciesCard*>(view.card(MainView::Slot::targetSpecies));
    QVERIFY(targets && targets->isVisible());
    QLineEdit* field = targets->searchField()->field();
    // Each character is sent as a text key event, so the field receives it as typed input rather
    // than having its text set.
    for (const QChar c : QString::fromStdString(target))
        QTest::sendKeyEvent(QTest::KeyAction::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
    QTest::keyClick(field, Qt::Key_Return);
    // The folder name must be taken as exactly one species, with nothing left unrecognised.
    QCOMPARE(store.selectedSpeciesList().size(), 1u);
    QVERIFY(store.unrecognisedTargets().empty());
    // The button may enable only after the selection has reached the store, hence the wait.
    QTRY_VERIFY(view.footer()->primaryButton()->isEnabled());
    QTest::mouseClick(view.footer()->primaryButton(), Qt::LeftButton);
    // The count reaches 2 because the spy has counted the sort's end too.
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 2, 120000);
    QVERIFY2(watch.mismatches.isEmpty(), qPrintable(watch.mismatches.join(QStringLiteral("; "))));

    QVERIFY(store.findResult().has_value());
    const FindResult& f = *store.findResult();
    // Matches are counted in the destination folder named by the selected species' display name.
    const int matched = photosIn(searchSink / store.selectedSpeciesList().front().displayName());
    QCOMPARE(f.matched, matched);
    QVERIFY(matched >= 1);
    auto* findCard = qobject_cast<FindResultCard*>(view.card(MainView::Slot::findResult));
    QVERIFY(findCard && findCard->isVisible());
    const QStringList findRows = texts(liveChildren<RunText>(*findCard, "resultRow"));
    QCOMPARE(findRows.at(0), QStringLiteral("✓ %1 photos matched and copied").arg(matched));
    // For 10 scanned and 3 matched, the second row must read "~ 7 scanned, no match".
    QCOMPARE(findRows.at(1), QStringLiteral("~ %1 scanned, no match").arg(f.scanned - f.matched));
    checkPredictionCard(store, view);
}

// Builds the application object the widgets need and runs each private slot as a test.
QTEST_MAIN(RunCardsEndToEndTest)
#include "tst_run_cards_end_to_end.moc"
