/*
 * Renders every run card in several states, one PNG each. Cards that take their state directly are
 * built against the fixture's store and drawn with made-up progress, predictions or results. Cards
 * that read the store are built after the store is put in the wanted state. Each card is created
 * with new and handed to shoot, whose layout reparents it into a frame on the stack, so the frame
 * deletes it when shoot returns. Failures accumulate in ok, so the remaining states are still
 * drawn.
 */
#include "RunCardShots.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <cstdio>
#include <functional>

#include "AppTestSupport.h"
#include "cards/PredictionStatusCard.h"
#include "cards/PreviewCard.h"
#include "cards/ProgressCard.h"
#include "cards/ResultCards.h"
#include "cards/SpeciesSearchField.h"
#include "kit/Kit.h"
#include "cards/TargetSpeciesCard.h"

namespace talonby::apptest {

using namespace talonby::app;
namespace fs = std::filesystem;

namespace {

// Puts `card` on a background frame of the column's width and writes its picture.
bool shoot(QWidget* card, const QString& folder, const QString& name) {
    QWidget frame;
    frame.setAutoFillBackground(true);
    QPalette pal = frame.palette();
    pal.setColor(QPalette::Window, qcolor(palette::tbBackground));
    frame.setPalette(pal);
    // The 16-pixel margins and the trailing stretch keep the card at its natural height at the top
    // of the frame's background.
    auto* layout = new QVBoxLayout(&frame);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(card);
    layout->addStretch(1);
    // The frame is shown first at a placeholder height so the card is polished and laid out. Its
    // height is then set from the layout.
    frame.resize(560, 10);
    frame.show();
    if (!QTest::qWaitForWindowExposed(&frame)) return false;
    QApplication::processEvents();
    // Text wrapping makes the height depend on the width, so asking the layout for the height at
    // 560 pixels, margins included, fits the whole card.
    frame.resize(560, layout->totalHeightForWidth(560));
    QApplication::processEvents();
    const QString file = QDir(folder).filePath(name + QStringLiteral(".png"));
    const bool ok = frame.grab().save(file);
    // The path is printed even when saving fails, and is followed by the error.
    std::printf("%s\n", qPrintable(file));
    if (!ok) std::fprintf(stderr, "could not write %s\n", qPrintable(file));
    return ok;
}

// The single topK entry repeats top, so no runner-up is shown.
IdentifiedSpecies prediction(const std::string& label, double confidence) {
    IdentifiedSpecies s;
    s.top = {label, confidence};
    s.topK = {s.top};
    return s;
}

}  // namespace

bool shootRunCards(const QString& folder) {
    StoreFixture fixture;
    AppStore& store = *fixture.store;
    Folder sinkBase;
    const fs::path sink = sinkBase / "Birds";
    fs::create_directories(sink);
    bool ok = true;

    ProgressUpdate p;
    p.current = 37;
    p.total = 120;
    // A long file name shows how the card handles a name wider than the column.
    p.fileName = "2026-05-31 Keoladeo wetland morning/IMG_20260531_063412_burst_0042_very_long_name.CR3";
    p.perSpecies = {{"Painted Stork", 5}, {"Indian Roller", 3}, {"Black-headed Ibis", 3}};
    p.unidentified = 2;
    for (bool paused : {false, true}) {
        auto* card = new ProgressCard(&store);
        card->draw(p, paused, AppMode::sort);
        ok &= shoot(card, folder, paused ? QStringLiteral("card-progress-paused") : QStringLiteral("card-progress-running"));
    }
    {
        auto* card = new ProgressCard(&store);
        // Zero of 480 in find mode is the moment a search has only just begun.
        card->draw(ProgressUpdate{0, 480, "", {}, 0}, false, AppMode::find);
        ok &= shoot(card, folder, QStringLiteral("card-progress-search-start"));
    }

    // Each state is a name, a prediction or none, and a notice or none. The confidences run from
    // 0.91 down to 0.2, and the failure state has only a notice.
    const std::vector<std::tuple<QString, std::optional<IdentifiedSpecies>, std::optional<std::string>>> predictions{
        {QStringLiteral("high"), prediction("Coracias_benghalensis", 0.91), std::nullopt},
        {QStringLiteral("good"), prediction("Mycteria_leucocephala", 0.6), std::nullopt},
        {QStringLiteral("low"), prediction("Coracias_benghalensis", 0.45), std::string("Low confidence — review _Uncertain/")},
        {QStringLiteral("notice"), prediction("Coracias_benghalensis", 0.2), std::string("Low confidence — review _Uncertain/")},
        {QStringLiteral("failure"), std::nullopt, std::string("The file couldn’t be opened.")},
    };
    for (const auto& [name, species, notice] : predictions) {
        auto* card = new PredictionStatusCard(&store);
        // The same third value is passed for every state, so only the prediction and the notice
        // differ between the pictures.
        card->draw(species, notice, 0.5375);
        ok &= shoot(card, folder, QStringLiteral("card-identification-") + name);
    }

    SortResult sorted;
    sorted.sorted = 96;
    sorted.burstPromoted = 4;
    sorted.unidentified = 18;
    sorted.lowConfidence = 18;
    sorted.errors = 2;
    // 96 sorted, 18 unidentified and 2 errors make the 116 processed, and 3725.4 s is just over an
    // hour.
    sorted.processed = 116;
    sorted.total = 116;
    sorted.perSpecies = {{"Painted Stork", 40}, {"Indian Roller", 56}};
    sorted.elapsedSeconds = 3725.4;
    sorted.warnings = {"Could not file IMG_0042.xmp beside IMG_0042.CR3: The file couldn’t be saved.",
                       "Could not move IMG_0043.CR3 to the Trash", "Could not file IMG_0044.MOV", "Fourth warning"};
    const std::vector<std::pair<QString, StopReason>> stops{{QStringLiteral("done"), StopReason::completed()},
                                                            {QStringLiteral("stopped"), StopReason::userCancelled()},
                                                            {QStringLiteral("diskfull"), StopReason::diskFull()}};
    for (const auto& [name, reason] : stops) {
        SortResult r = sorted;
        r.stopReason = reason;
        // Only a completed run counts as not stopped. The stopped ones show 37 of 120, as a run
        // cut short would.
        r.stopped = reason.kind != StopReason::Kind::completed;
        if (r.stopped) r.processed = 37, r.total = 120;
        auto* card = new SortResultCard(&store);
        card->draw(r, sink);
        ok &= shoot(card, folder, QStringLiteral("card-result-sort-") + name);

        // The find result shares the same stop reason and counts, so each stop gives a sort
        // picture and a matching find picture.
        FindResult f;
        f.matched = 15;
        f.scanned = 200;
        f.processed = r.processed;
        f.total = r.total;
        f.stopped = r.stopped;
        f.stopReason = reason;
        f.elapsedSeconds = 59.95;
        auto* findCard = new FindResultCard(&store);
        findCard->draw(f, sink);
        ok &= shoot(findCard, folder, QStringLiteral("card-result-find-") + name);
    }

    // The preview cards read the destination from the store, so it is set before they are built.
    store.setSink(sink);
    for (bool dated : {false, true}) {
        SortOptions options = store.options();
        options.dateSubfolders = dated;
        store.setOptions(options);
        store.setAppMode(AppMode::sort);
        ok &= shoot(new PreviewCard(&store), folder, dated ? QStringLiteral("card-preview-sort-dated") : QStringLiteral("card-preview-sort"));
        // The selection is needed for the find preview, and it stays set, so the second round's
        // sort preview is drawn with it too.
        store.setSelectedSpeciesList({{"Painted Stork", "Mycteria leucocephala"}});
        store.setAppMode(AppMode::find);
        ok &= shoot(new PreviewCard(&store), folder, dated ? QStringLiteral("card-preview-find-dated") : QStringLiteral("card-preview-find"));
    }

    // The third target has an empty common name, showing a species with only its scientific name.
    store.setSelectedSpeciesList({{"American Robin", "Turdus migratorius"}, {"Mystery Bird", "Avis ignota"}, {"", "Luscinia megarhynchos"}});
    {
        auto* card = new TargetSpeciesCard(&store);
        ok &= shoot(card, folder, QStringLiteral("card-targets"));
    }
    {
        auto* card = new TargetSpeciesCard(&store);
        // The query is set after the card is built, so the card must follow the store's change. It
        // is cleared afterwards so the empty card shows no suggestions.
        store.setSpeciesQuery("robin");
        ok &= shoot(card, folder, QStringLiteral("card-targets-suggestions"));
        store.setSpeciesQuery("");
    }
    store.setSelectedSpeciesList({});
    ok &= shoot(new TargetSpeciesCard(&store), folder, QStringLiteral("card-targets-empty"));
    return ok;
}

}  // namespace talonby::apptest
