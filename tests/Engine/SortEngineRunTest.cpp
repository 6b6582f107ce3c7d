/*
 * Runs SortEngine::run end to end on real files in a temporary directory, with a
 * ScriptedIdentifier that answers by photograph width. Each test drains the run's event stream and
 * checks it, either as text built by describe or by event type. It then checks what was left in
 * the destination: the species folders, the review spreadsheet and page, and the paused-run
 * record. RunFixture ties the identifier, controller and engine together and builds a RunInput
 * from names under src. The cases cover sort and find mode, lookahead, start index, pause, resume
 * and cancel, a stop before a run, burst inheritance and a full volume that is resumed.
 */
#include <chrono>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <thread>

#include "Engine/EngineTestSupport.h"
#include "Engine/JobController.h"
#include "Engine/SortEngine.h"
#include "Engine/FilingSupport.h"
#include "Run/PausedRun.h"
#include "Review/ReviewDecisions.h"
#include "Review/ReviewSpreadsheet.h"
#include "Identification/BirdClassifierLabels.h"
#include "support/ScratchVolume.h"
#include "support/TempDir.h"

using namespace talonby;
using namespace talonby::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Widths of the scripted photographs.
constexpr int blackbird = 401, heronLow = 402, unscripted = 403, robin = 404, wrenEdge = 405;

// Members initialize in declaration order, so dir exists before src and dest are derived from it.
// The engine is built in the constructor body so that each test can choose its lookahead.
struct RunFixture {
    // Shared with the engine, so tests can script and gate identifications and read the
    // controller's state after a run.
    std::shared_ptr<ScriptedIdentifier> identifier = std::make_shared<ScriptedIdentifier>();
    std::shared_ptr<JobController> controller = std::make_shared<JobController>();
    std::unique_ptr<SortEngine> engine;
    TempDir dir;
    fs::path src = dir / "src";
    fs::path dest = dir / "dest";

    explicit RunFixture(int lookahead = SortEngine::defaultLookahead()) {
        engine = std::make_unique<SortEngine>(identifier, controller, lookahead);
        // With a top guess of 0.9, the blackbird files confidently; the heron's 0.3 falls below
        // the gate and lands in _Uncertain as low confidence.
        identifier->script(blackbird, {{"Turdus_merula", 0.9}, {"Turdus_philomelos", 0.05}});
        identifier->script(heronLow, {{"Ardea_cinerea", 0.3}, {"Ardea_purpurea", 0.2}});
        identifier->script(robin, only("Erithacus_rubecula", 0.8));
        // The wren scores exactly the threshold for slider 38, and the first test expects it filed
        // as Eurasian Wren, so a confidence equal to the threshold counts as confident.
        identifier->script(wrenEdge, only("Troglodytes_troglodytes", ConfidencePolicy::threshold(38)));
        // Only dest is created here; src is filled by each test's own photographs and writes.
        fs::create_directories(dest);
    }

    // Every path is taken from src, and the options use keep mode with slider 38; tests adjust
    // fields such as rename or burstInheritance on the returned value.
    SortEngine::RunInput input(std::vector<std::string> names, AppMode mode = AppMode::sort) const {
        SortEngine::RunInput in;
        in.mode = mode;
        for (const auto& n : names) in.paths.push_back(src / n);
        in.destination = dest;
        in.options = SortOptions(CopyMode::keep, false, false, 38);
        return in;
    }
};

// The display name is both the species folder name and the perSpecies key in the results.
std::string dn(const char* label) { return BirdClassifierLabels::displayName(label); }

// The events with the elapsed times zeroed, as comparable text.
std::string describe(const std::vector<SortEngine::Event>& events) {
    std::ostringstream out;
    for (const auto& e : events) {
        if (auto* p = std::get_if<SortEngine::Progress>(&e)) {
            out << "progress " << p->update.current << "/" << p->update.total << " " << p->update.fileName << " u"
                << p->update.unidentified;
            for (auto& [k, v] : p->update.perSpecies) out << " " << k << "=" << v;
        } else if (auto* p = std::get_if<SortEngine::Prediction>(&e)) {
            // A prediction without a species, or without a notice, prints "-" in that place so
            // every line has the same shape.
            out << "prediction " << (p->species ? p->species->top.label : "-") << " " << p->notice.value_or("-");
        } else if (auto* d = std::get_if<SortEngine::DiskFull>(&e)) {
            out << "diskFull " << d->atIndex;
        } else if (auto* s = std::get_if<SortEngine::SortFinished>(&e)) {
            const auto& r = s->outcome.result;
            // Stop reasons print as their integer kind; a completed run appears as reason=1 in the
            // expected text below.
            out << "sortFinished last=" << s->outcome.lastProcessedIndex << " reason=" << int(s->outcome.stopReason.kind)
                << " sorted=" << r.sorted << " burst=" << r.burstPromoted << " unid=" << r.unidentified
                << " low=" << r.lowConfidence << " errors=" << r.errors << " processed=" << r.processed
                << " total=" << r.total << " stopped=" << r.stopped << " reason=" << int(r.stopReason.kind);
            for (auto& [k, v] : r.perSpecies) out << " " << k << "=" << v;
            for (auto& w : r.warnings) out << " [" << w << "]";
        } else if (auto* s = std::get_if<SortEngine::FindFinished>(&e)) {
            const auto& r = s->outcome.result;
            out << "findFinished last=" << s->outcome.lastProcessedIndex << " reason=" << int(s->outcome.stopReason.kind)
                << " matched=" << r.matched << " scanned=" << r.scanned << " low=" << r.lowConfidence
                << " errors=" << r.errors << " processed=" << r.processed << " total=" << r.total
                << " stopped=" << r.stopped;
            for (auto& w : r.warnings) out << " [" << w << "]";
        }
        out << "\n";
    }
    return out.str();
}

// Each source is built to give one outcome: a confident, b low, c unscripted, d.jpg confident, and
// f at the threshold. d.CR3 is undecodable raw, d.xmp is a sidecar and e.jpg is corrupt.
void makeSortSource(RunFixture& r) {
    makePhoto(r.src / "a.jpg", blackbird);
    makePhoto(r.src / "b.jpg", heronLow);
    makePhoto(r.src / "c.jpg", unscripted);
    makePhoto(r.src / "d.jpg", robin);
    r.dir.write("src/d.CR3", "raw bytes the decoder cannot read");
    r.dir.write("src/d.xmp", "sidecar");
    r.dir.write("src/e.jpg", "corrupt");
    makePhoto(r.src / "f.jpg", wrenEdge);
}

// d.xmp is not in the list, so total is 7; it still travels with d.jpg.
const std::vector<std::string> sortNames{"a.jpg", "b.jpg", "c.jpg", "d.jpg", "d.CR3", "e.jpg", "f.jpg"};

}  // namespace

TEST(SortEngineRun, SortFilesEveryShotCountsEveryOutcomeAndReportsInOrder) {
    // The expected text uses common names, so without them the comparison is meaningless.
    if (dn("Turdus_merula") != "Eurasian Blackbird") GTEST_SKIP() << "the label set's common names are not in the resources";
    RunFixture r;
    makeSortSource(r);
    auto events = drain(*r.engine->run(r.input(sortNames)));
    // Progress carries the index about to be processed and the counts so far. For example, "2/7
    // c.jpg u1" already counts b as unidentified. d.CR3 gets a progress line but no prediction and
    // follows d.jpg to the robin folder. The totals add up as sorted 3 (a, d, f), unid and low 1
    // (b), errors 2 (c, e) and processed 7.
    const std::string expected =
        "progress 0/7 a.jpg u0\n"
        "prediction Turdus_merula -\n"
        "progress 1/7 b.jpg u0 Eurasian Blackbird=1\n"
        "prediction Ardea_cinerea Low confidence — review _Uncertain/\n"
        "progress 2/7 c.jpg u1 Eurasian Blackbird=1\n"
        "prediction - no script for width 403\n"
        "progress 3/7 d.jpg u1 Eurasian Blackbird=1\n"
        "prediction Erithacus_rubecula -\n"
        "progress 4/7 d.CR3 u1 Eurasian Blackbird=1 European Robin=1\n"
        "progress 5/7 e.jpg u1 Eurasian Blackbird=1 European Robin=1\n"
        "prediction - The file couldn’t be opened.\n"
        "progress 6/7 f.jpg u1 Eurasian Blackbird=1 European Robin=1\n"
        "prediction Troglodytes_troglodytes -\n"
        "sortFinished last=6 reason=1 sorted=3 burst=0 unid=1 low=1 errors=2 processed=7 total=7 stopped=0 "
        "reason=1 Eurasian Blackbird=1 Eurasian Wren=1 European Robin=1\n";
    EXPECT_EQ(describe(events), expected);

    // The unscripted c.jpg and the corrupt e.jpg are copied nowhere, and the sidecar d.xmp sits
    // beside its photograph.
    EXPECT_EQ(filesBelow(r.dest),
              (std::vector<std::string>{"Eurasian Blackbird/a.jpg", "Eurasian Wren/f.jpg", "European Robin/d.CR3",
                                        "European Robin/d.jpg", "European Robin/d.xmp", "_Uncertain/b.jpg",
                                        "_Uncertain/review.csv", "_Uncertain/review.html"}));
    const std::string csv = readText(r.dest / "_Uncertain/review.csv");
    // Guesses are written by display name with four decimals, and the missing third guess leaves
    // two empty fields.
    EXPECT_EQ(csv, "filename,guess1,conf1,guess2,conf2,guess3,conf3\nb.jpg,Grey Heron,0.3000,Purple Heron,0.2000,,\n");
    EXPECT_EQ(reviewPageRows(r.dest), (std::vector<PageRow>{{"b.jpg", ""}}));
    // After a run the controller returns to idle.
    EXPECT_EQ(r.controller->state(), JobController::State::idle);
}

// The fields of one line of review.csv, unquoted.
std::vector<std::string> csvFields(const std::string& line) {
    // Starts with one empty field, so an empty line yields one field. Quotes toggle quoting, a
    // doubled quote inside quotes becomes one quote, and only unquoted commas split. For example,
    // "a,""b""",c gives a,"b" and c.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            fields.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

TEST(SortEngineRun, ReviewSpreadsheetHoldsNoFieldThatASpreadsheetWouldRun) {
    RunFixture r;
    const std::vector<std::string> names{"=HYPERLINK(\"http:\"\"x\"\"\",\"a113\").jpg", "+1.jpg", "-1.jpg",
                                         "@SUM(A1).jpg", "plain.jpg"};
    // Every photograph is a low-confidence heron, so each gets a row in review.csv.
    for (const auto& n : names) makePhoto(r.src / n, heronLow);
    drain(*r.engine->run(r.input(names)));

    std::istringstream csv(readText(r.dest / "_Uncertain/review.csv"));
    std::string line;
    // Discards the header line.
    std::getline(csv, line);
    std::vector<std::string> fileNames;
    while (std::getline(csv, line)) {
        const auto fields = csvFields(line);
        // Each row must have seven fields, one per header column, or the field checks below would
        // be misaligned.
        ASSERT_EQ(fields.size(), 7u) << line;
        for (const auto& f : fields)
            EXPECT_TRUE(f.empty() || std::string_view("=+-@").find(f.front()) == std::string_view::npos) << line;
        fileNames.push_back(fields[0]);
    }
    // The names are all there, after the apostrophe that makes them text.
    EXPECT_EQ(fileNames, (std::vector<std::string>{"'" + names[0], "'+1.jpg", "'-1.jpg", "'@SUM(A1).jpg", "plain.jpg"}));
    // The copies keep their own names.
    for (const auto& n : names) EXPECT_TRUE(fs::exists(r.dest / "_Uncertain" / n)) << n;
}

// Two cards' IMG_0001.JPG, and names that the spreadsheets' apostrophe guards, all uncertain in
// one run: review.csv names each by its copy's name, no two rows alike, and decisions typed
// against its rows (each row's name as a spreadsheet shows it) file each its own photograph.
TEST(SortEngineRun, DecisionsTypedAgainstReviewCsvRowsFileEachItsOwnPhotograph) {
    // A second heron with its own width makes the two IMG_0001.JPG copies hold different content,
    // so a mix-up would show.
    RunFixture r;
    constexpr int otherHeron = 406;
    r.identifier->script(otherHeron, {{"Ardea_purpurea", 0.25}});
    makePhoto(r.src / "card1/IMG_0001.JPG", heronLow);
    makePhoto(r.src / "card2/IMG_0001.JPG", otherHeron);
    makePhoto(r.src / "=x.jpg", heronLow);
    // The name already begins with an apostrophe, so its row gains a second one.
    makePhoto(r.src / "'=x.jpg", otherHeron);
    const std::vector<std::string> names{"card1/IMG_0001.JPG", "card2/IMG_0001.JPG", "=x.jpg", "'=x.jpg"};
    drain(*r.engine->run(r.input(names)));

    const auto records = ReviewDecisions::readCSV(readText(r.dest / "_Uncertain/review.csv"));
    // The header plus four rows.
    ASSERT_EQ(records.size(), 5u);
    std::vector<std::string> fields;
    for (std::size_t i = 1; i < records.size(); ++i) fields.push_back(records[i].front());
    // The second IMG_0001.JPG is copied as IMG_0001_1.JPG, and the leading apostrophe guards each
    // name that would otherwise be read as a formula.
    EXPECT_EQ(fields, (std::vector<std::string>{"IMG_0001.JPG", "IMG_0001_1.JPG", "'=x.jpg", "''=x.jpg"}));

    // Each copy as it lies in _Uncertain, by its row, before the decisions.
    std::vector<std::string> copies;
    std::string text = "filename,species\n";
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // fileNameOf recovers the copy's name from a row's field; for example, "''=x.jpg" maps to
        // the copy "'=x.jpg".
        copies.push_back(readText(r.dest / "_Uncertain" / ReviewSpreadsheet::fileNameOf(fields[i])));
        // Each field is quoted and given its own species, Species 0 to Species 3, so each
        // photograph's destination shows which row moved it.
        text += "\"" + fields[i] + "\",Species " + std::to_string(i) + "\n";
    }
    EXPECT_EQ(readText(r.dest / "_Uncertain/IMG_0001.JPG"), readText(r.src / "card1/IMG_0001.JPG"));
    const auto outcome = ReviewDecisions::apply(ReviewDecisions::parse(text), r.dest);
    EXPECT_EQ(outcome.moved, 4);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string name = ReviewSpreadsheet::fileNameOf(fields[i]);
        EXPECT_EQ(readText(r.dest / ("Species " + std::to_string(i)) / name), copies[i]) << fields[i];
    }
    // The renamed copy and the apostrophe-named copy each reach the folder of their own row, with
    // their own source content.
    EXPECT_EQ(readText(r.dest / "Species 1/IMG_0001_1.JPG"), readText(r.src / "card2/IMG_0001.JPG"));
    EXPECT_EQ(readText(r.dest / "Species 3/'=x.jpg"), readText(r.src / "'=x.jpg"));
}

TEST(SortEngineRun, LookaheadChangesNothingThatARunProduces) {
    std::string described[3];
    std::vector<std::string> files[3];
    int i = 0;
    // Lookaheads of none, medium and larger than the input are compared.
    for (int lookahead : {0, 6, 16}) {
        RunFixture r(lookahead);
        makeSortSource(r);
        // Twelve extra photographs; the heron is at k = 0, 3, 6 and 9 and the blackbird elsewhere,
        // so the outcomes interleave.
        for (int k = 0; k < 12; ++k) makePhoto(r.src / ("IMG_" + std::to_string(100 + k) + ".jpg"), k % 3 ? blackbird : heronLow);
        auto names = sortNames;
        for (int k = 0; k < 12; ++k) names.push_back("IMG_" + std::to_string(100 + k) + ".jpg");
        auto in = r.input(names);
        // Renaming and burst inheritance depend on the order photographs are handled, so they
        // would expose any lookahead effect on order.
        in.options.rename = true;
        in.options.burstInheritance = BurstInheritance::confirmedOnly;
        described[i] = describe(drain(*r.engine->run(in)));
        files[i] = filesBelow(r.dest);
        ++i;
    }
    // Both other lookaheads must match the no-lookahead run exactly, in both events and files.
    for (int k : {1, 2}) {
        EXPECT_EQ(described[0], described[k]);
        EXPECT_EQ(files[0], files[k]);
    }
}

TEST(SortEngineRun, StartIndexAtTheEndFinishesAtOnce) {
    RunFixture r;
    makePhoto(r.src / "a.jpg", blackbird);
    auto in = r.input({"a.jpg"});
    // A start index equal to the count leaves nothing to process.
    in.startIndex = 1;
    auto events = drain(*r.engine->run(in));
    ASSERT_EQ(events.size(), 1u);
    auto* f = std::get_if<SortEngine::SortFinished>(&events[0]);
    ASSERT_TRUE(f);
    // The last processed index is the one just before the start, here 1 - 1 = 0.
    EXPECT_EQ(f->outcome.lastProcessedIndex, 0);
    EXPECT_EQ(f->outcome.stopReason, StopReason::completed());
    in.startIndex = 5;  // beyond the end: the same
    EXPECT_EQ(drain(*r.engine->run(in)).size(), 1u);
}

TEST(SortEngineRun, PauseHoldsBeforeTheNextPhotographAndStopEndsTheRun) {
    // No lookahead, and identifications held until the test has paused: the pause lands while
    // the loop is inside a known photograph, whatever the machine's speed.
    RunFixture r(0);
    for (int k = 0; k < 4; ++k) makePhoto(r.src / ("p" + std::to_string(k) + ".jpg"), k == 1 ? heronLow : blackbird);
    // Holding the gate blocks identification, so the run cannot get past photograph 0 before the
    // pause is requested.
    r.identifier->gate.hold();
    auto stream = r.engine->run(r.input({"p0.jpg", "p1.jpg", "p2.jpg", "p3.jpg"}));
    auto first = stream->next();
    ASSERT_TRUE(first && std::holds_alternative<SortEngine::Progress>(*first));
    r.engine->pause();
    r.identifier->gate.release();
    // Photograph 0 is finished, then the run waits before photograph 1.
    auto prediction = stream->next();
    ASSERT_TRUE(prediction);
    EXPECT_EQ(describe({*prediction}), "prediction Turdus_merula -\n");
    // Gives the run time to advance wrongly; no event may arrive while it is paused.
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(stream->tryNext());
    // One photograph filed (the run's room for a paused-run record aside).
    EXPECT_EQ(filesBelow(r.dest / dn("Turdus_merula")).size(), 1u);
    // Held again, so after resuming, the run stops inside photograph 1 when paused a second time.
    r.identifier->gate.hold();
    r.engine->resume();
    auto next = stream->next();
    ASSERT_TRUE(next && std::holds_alternative<SortEngine::Progress>(*next));
    EXPECT_EQ(std::get<SortEngine::Progress>(*next).update.current, 1);
    r.engine->pause();
    // Releasing lets photograph 1, a low-confidence heron, finish before cancel, so processed
    // becomes 2.
    r.identifier->gate.release();
    std::this_thread::sleep_for(200ms);
    r.engine->cancel();  // wakes the paused run, which ends as stopped by the user
    auto rest = drain(*stream);
    ASSERT_FALSE(rest.empty());
    auto* done = std::get_if<SortEngine::SortFinished>(&rest.back());
    ASSERT_TRUE(done);
    EXPECT_EQ(done->outcome.stopReason, StopReason::userCancelled());
    EXPECT_TRUE(done->outcome.result.stopped);
    // Only photographs 0 and 1 were processed before the stop.
    EXPECT_EQ(done->outcome.lastProcessedIndex, 1);
    EXPECT_EQ(done->outcome.result.processed, 2);
    // The user stop writes the review page of the uncertain photograph and no paused-run record.
    EXPECT_TRUE(fs::exists(r.dest / "_Uncertain/review.html"));
    EXPECT_FALSE(fs::exists(r.dest / "_Paused"));
    EXPECT_EQ(r.controller->state(), JobController::State::idle);

    // Continuing from index 2 carries the totals, the numbering and the review rows on: its page,
    // written afresh, lists the stopped run's uncertain photograph.
    fs::remove(r.dest / "_Uncertain/review.html");
    auto in = r.input({"p0.jpg", "p1.jpg", "p2.jpg", "p3.jpg"});
    in.startIndex = 2;
    auto events = drain(*r.engine->run(in));
    auto progress = eventsOf<SortEngine::Progress>(events);
    ASSERT_FALSE(progress.empty());
    // The first progress of the continued run already carries the stopped run's blackbird and
    // uncertain heron.
    EXPECT_EQ(progress[0].update.perSpecies.at(dn("Turdus_merula")), 1);
    EXPECT_EQ(progress[0].update.unidentified, 1);
    auto finished = eventsOf<SortEngine::SortFinished>(events);
    ASSERT_EQ(finished.size(), 1u);
    // The totals span both runs: p0, p2 and p3 are sorted, p1 is unidentified, and all 4 are
    // processed.
    EXPECT_EQ(finished[0].outcome.result.sorted, 3);
    EXPECT_EQ(finished[0].outcome.result.processed, 4);
    EXPECT_EQ(finished[0].outcome.result.unidentified, 1);
    EXPECT_EQ(reviewPageRows(r.dest), (std::vector<PageRow>{{"p1.jpg", ""}}));
}

TEST(SortEngineRun, AStopBetweenRunsHasNoLastingEffect) {
    RunFixture r;
    makePhoto(r.src / "a.jpg", blackbird);
    // A consumer that never reads does not stop the run; the controller's stop does.
    r.controller->stop();
    auto in = r.input({"a.jpg"});
    auto stream = r.engine->run(in);
    // reset() at the start of the run makes it running again: it completes.
    auto events = drain(*stream);
    // The run still completes.
    EXPECT_EQ(std::get<SortEngine::SortFinished>(events.back()).outcome.stopReason, StopReason::completed());
}

TEST(SortEngineRun, FindFilesTheFirstMatchingTargetOnly) {
    RunFixture r;
    makePhoto(r.src / "a.jpg", blackbird);
    makePhoto(r.src / "b.jpg", heronLow);
    makePhoto(r.src / "d.jpg", robin);
    r.dir.write("src/d.CR3", "raw");
    auto in = r.input({"a.jpg", "b.jpg", "d.jpg", "d.CR3"}, AppMode::find);
    // Targets give either a common or a scientific name. "Wren" matches nothing here, and the
    // blackbird matches the second and third targets. It is filed under "Turdus merula", the
    // folder of the first match.
    in.targetSpecies = {{"Wren", ""}, {"", "Turdus merula"}, {"Eurasian Blackbird", ""}, {"", "Ardea cinerea"}};
    auto events = drain(*r.engine->run(in));
    auto finished = eventsOf<SortEngine::FindFinished>(events);
    ASSERT_EQ(finished.size(), 1u);
    const auto& result = finished[0].outcome.result;
    EXPECT_EQ(result.matched, 1);
    // The raw file is processed but not scanned, giving 3 scanned out of 4 processed.
    EXPECT_EQ(result.scanned, 3);
    EXPECT_EQ(result.lowConfidence, 1);  // the heron was below the gate, so never matched
    EXPECT_EQ(result.processed, 4);
    EXPECT_EQ(filesBelow(r.dest), std::vector<std::string>{"Turdus merula/a.jpg"});
    EXPECT_TRUE(reviewPageRows(r.dest).empty());
    // An empty target list: everything scanned, nothing filed.
    in.targetSpecies.clear();
    events = drain(*r.engine->run(in));
    EXPECT_EQ(eventsOf<SortEngine::FindFinished>(events)[0].outcome.result.scanned, 3);
    EXPECT_EQ(filesBelow(r.dest).size(), 1u);
}

TEST(SortEngineRun, BurstInheritancePromotesByItsSetting) {
    for (auto setting : {BurstInheritance::off, BurstInheritance::confirmedOnly, BurstInheritance::confirmedAndCorrected}) {
        RunFixture r;
        // Width 410 is a confident blackbird that the other two photographs can inherit from.
        r.identifier->script(410, only("Turdus_merula", 0.9));
        r.identifier->script(411, {{"Turdus_merula", 0.4}, {"Ardea_cinerea", 0.1}});                 // confirmed
        r.identifier->script(412, {{"Ardea_cinerea", 0.4}, {"Turdus_merula", 0.3}});                 // corrected
        makePhoto(r.src / "IMG_0010.jpg", 410);
        makePhoto(r.src / "IMG_0011.jpg", 411);
        r.dir.write("src/IMG_0011.xmp", "side");
        makePhoto(r.src / "IMG_0012.jpg", 412);
        auto in = r.input({"IMG_0010.jpg", "IMG_0011.jpg", "IMG_0012.jpg"});
        in.options.burstInheritance = setting;
        in.options.dateSubfolders = true;
        auto events = drain(*r.engine->run(in));
        const auto result = eventsOf<SortEngine::SortFinished>(events).at(0).outcome.result;
        const std::string folder = dn("Turdus_merula");
        // Off promotes nothing, confirmed-only promotes 411 whose top guess agrees, and
        // confirmed-and-corrected also promotes 412 whose second guess agrees.
        const int promoted = setting == BurstInheritance::off ? 0 : setting == BurstInheritance::confirmedOnly ? 1 : 2;
        EXPECT_EQ(result.burstPromoted, promoted);
        EXPECT_EQ(result.sorted, 1 + promoted);
        // Each promotion moves one photograph from unidentified to sorted.
        EXPECT_EQ(result.unidentified, 2 - promoted);
        EXPECT_EQ(result.perSpecies.at(folder), 1 + promoted);
        EXPECT_EQ(reviewPageRows(r.dest).size(), static_cast<std::size_t>(2 - promoted));
        // Promoted copies move to the species folder itself, with their sidecars.
        EXPECT_EQ(fs::exists(r.dest / folder / "IMG_0011.jpg"), promoted >= 1);
        EXPECT_EQ(fs::exists(r.dest / folder / "IMG_0011.xmp"), promoted >= 1);
        EXPECT_EQ(fs::exists(r.dest / folder / "IMG_0012.jpg"), promoted == 2);
        // The review page is written only while some photograph is still uncertain.
        EXPECT_EQ(fs::exists(r.dest / "_Uncertain/review.html"), promoted < 2);
        // review.csv keeps the lines of promoted photographs.
        EXPECT_NE(readText(r.dest / "_Uncertain/review.csv").find("IMG_0012.jpg"), std::string::npos);
    }
}

TEST(SortEngineRun, AFullDestinationStopsWithARecordAndTheResumedRunFilesTheRest) {
    std::string why;
    // A 1200k tmpfs volume fills partway through six photographs of more than 200 KiB each.
    auto volume = ScratchVolume::tmpfs("1200k", &why);
    // Skips the test when the volume cannot be created.
    TALONBY_REQUIRE_VOLUME(volume, why);
    RunFixture r;
    const int n = 6;
    std::vector<std::string> names;
    for (int k = 0; k < n; ++k) {
        names.push_back("IMG_" + std::to_string(k) + ".jpg");
        // The third argument asks for noisy photographs, which are large.
        makePhoto(r.src / names.back(), blackbird, true);
    }
    const auto photoBytes = fs::file_size(r.src / names[0]);
    ASSERT_GT(photoBytes, 200u * 1024) << "the noisy photographs are too small to fill the volume";
    auto in = r.input(names);
    in.destination = volume->path();
    // Renaming numbers the copies, which the resume check below relies on.
    in.options.rename = true;
    auto events = drain(*r.engine->run(in));
    auto full = eventsOf<SortEngine::DiskFull>(events);
    ASSERT_EQ(full.size(), 1u) << describe(events);
    const std::int64_t at = full[0].atIndex;
    EXPECT_GT(at, 0);
    EXPECT_LT(at, n);
    auto finished = eventsOf<SortEngine::SortFinished>(events);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<SortEngine::SortFinished>(events.back()));
    EXPECT_EQ(finished[0].outcome.stopReason, StopReason::diskFull());
    // The stop index is the first photograph that did not fit; the last processed one is just
    // before it.
    EXPECT_EQ(finished[0].outcome.lastProcessedIndex, at - 1);
    EXPECT_EQ(finished[0].outcome.result.processed, at);
    // Running out of space counts as a stop, not as an error.
    EXPECT_EQ(finished[0].outcome.result.errors, 0);
    const std::string folder = dn("Turdus_merula");
    // No partial file: every file in the species folder is a whole photograph.
    auto filed = filesBelow(volume->path() / folder);
    EXPECT_EQ(filed.size(), static_cast<std::size_t>(at));
    // Every filed copy has the full source size.
    for (const auto& f : filed) EXPECT_EQ(fs::file_size(volume->path() / folder / f), photoBytes) << f;

    auto record = PausedRun::read(volume->path());
    ASSERT_TRUE(record) << "no readable paused-run record";
    EXPECT_EQ(record->stoppedAtIndex, at);
    EXPECT_EQ(record->totalPhotos, n);
    EXPECT_EQ(record->sortedSoFar, at);
    EXPECT_EQ(record->callLevel, std::nullopt);  // slider 38: no named call level
    EXPECT_EQ(record->reason, PausedRun::Reason::diskFull);
    EXPECT_EQ(record->copyMode, "keep");
    EXPECT_TRUE(record->rename);

    // Make room and resume: every photograph is filed exactly once, numbered on (the number
    // given to the copy that did not fit stays used).
    ASSERT_EQ(::mount(nullptr, volume->path().c_str(), nullptr, MS_REMOUNT, "size=8m"), 0);
    // Resumes at the photograph that did not fit.
    in.startIndex = record->stoppedAtIndex;
    events = drain(*r.engine->run(in));
    finished = eventsOf<SortEngine::SortFinished>(events);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].outcome.stopReason, StopReason::completed());
    EXPECT_EQ(finished[0].outcome.result.sorted, n);
    EXPECT_EQ(finished[0].outcome.result.processed, n);
    filed = filesBelow(volume->path() / folder);
    std::vector<std::string> expected;
    // With rename, numbers run from 1. The copy that failed used number at + 1, so that number is
    // skipped. For example, at = 3 gives _001 to _003, then _005 to _007, which is n files.
    for (int k = 1; k <= n + 1; ++k) {
        if (k == at + 1) continue;
        char name[64];
        std::snprintf(name, sizeof name, "%s_%03d.jpg", filing::cleanedForFileName(folder).c_str(), k);
        expected.push_back(name);
    }
    EXPECT_EQ(filed, expected);
    EXPECT_FALSE(PausedRun::read(volume->path()));  // the completed run removed the record
}
