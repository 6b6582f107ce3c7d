// Driving a run from the store: start, events, pause, resume, stop, the end of a run, a full
// destination and its paused-run record, and resuming from that record. Real folders, real
// files and the real engine; the identifier is canned (or held) unless a test says otherwise.
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "store/AppStore.h"
#include "AppTestSupport.h"
#include "CyclingIdentifier.h"
#include "Files/ListedFolder.h"
#include "Run/PausedRun.h"

using namespace talonby;
using namespace talonby::app;
using namespace talonby::apptest;
namespace fs = std::filesystem;

namespace {

// `count` small photographs in `folder`.
void writePhotos(const fs::path& folder, int count, int width = 320, int height = 240, bool noisy = false) {
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.jpg", i);
        QVERIFY(writeJpeg(folder / name, width, height, noisy));
    }
}

int filesBelow(const fs::path& folder) {
    int n = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_regular_file() && it->path().extension() == ".jpg") ++n;
    }
    return n;
}

// How many times each photograph's name stands in `folder` (its _Paused folder left out).
std::map<std::string, int> namesBelow(const fs::path& folder) {
    std::map<std::string, int> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == ".jpg") ++names[entry.path().filename().string()];
    return names;
}

// Chooses both folders and waits for the scan.
bool chooseFolders(AppStore& store, const fs::path& source, const fs::path& sink) {
    store.setSource(source);
    store.setSink(sink);
    return QTest::qWaitFor([&] { return !store.scanning() && store.scan().has_value(); }, 20000);
}

}  // namespace

class RunTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aFreshRunStartsAtOnceAndEndsIdle();
    void anotherDestinationKeepsTheLatestIdentification_data();
    void anotherDestinationKeepsTheLatestIdentification();
    void aSecondStartWhileARunExistsIsRefused();
    void pauseAndResumeFollowTheEngine();
    void stopThenPauseStillStops();
    void findModeGivesTheTargets();
    void foldersCannotChangeDuringARun();
    void aFullDestinationLeavesARecordAndResumes();
    void aFindRecordWithoutTargetsIsNotResumed();
    void recordsWithNonsenseNumbersAreIgnored();
    void aDestinationsRecordsThatAreNotItsOwnNeverHangTheWindow();
    void aStoreThatGoesWithItsRunLeavesItToTheNextOne();
    void aResumeThatSendsTheLastPhotographsToTheTrashLeavesTheSourceThere();
};

void RunTest::aFreshRunStartsAtOnceAndEndsIdle() {
    Folder source, sink;
    writePhotos(source.path(), 4);
    auto gated = std::make_shared<GatedIdentifier>();  // the run waits at its first photograph
    StoreFixture f(gated);
    ReleaseAtEnd release{gated};
    QVERIFY(chooseFolders(*f.store, source.path(), sink.path()));
    QVERIFY(f.store->foldersReady());
    f.store->setFindResult(FindResult{});

    QSignalSpy finished(f.store.get(), &AppStore::runFinished);
    f.store->tapPrimaryCTA();
    // The run begins on the next turn of the event loop.
    QCOMPARE(f.store->jobState(), JobState::idle);
    QTRY_VERIFY(f.store->jobState() == JobState::running && gated->started() > 0);
    QVERIFY(!f.store->findResult());
    QVERIFY(!f.store->foldersReady());
    gated->allowAll();
    QVERIFY(finished.wait(20000));
    QCOMPARE(f.store->jobState(), JobState::idle);
    QVERIFY(!f.store->progress());
    QVERIFY(f.store->sortResult());
    QCOMPARE(f.store->sortResult()->stopReason, StopReason::completed());
    QCOMPARE(f.store->sortResult()->processed, std::int64_t(4));
    QVERIFY(f.store->latestPrediction());
    QCOMPARE(filesBelow(sink.path()), 4);
    QCOMPARE(filesBelow(source.path()), 4);  // copies, the originals stay
    QVERIFY(f.store->spaceEstimate());       // worked out again after the run
}

void RunTest::anotherDestinationKeepsTheLatestIdentification_data() {
    QTest::addColumn<MockBirdIdentifier::Mode>("answers");
    QTest::newRow("a named species") << MockBirdIdentifier::Mode::highConfidence;
    QTest::newRow("a low-confidence notice") << MockBirdIdentifier::Mode::lowConfidence;
}

// The latest identification is about the photograph the run handled last, whichever destination
// is chosen next; the run's result is about its own destination and goes.
void RunTest::anotherDestinationKeepsTheLatestIdentification() {
    QFETCH(MockBirdIdentifier::Mode, answers);
    Folder source, sink, other;
    writePhotos(source.path(), 2);
    StoreFixture f(mockIdentifier(answers));
    QVERIFY(chooseFolders(*f.store, source.path(), sink.path()));
    QSignalSpy finished(f.store.get(), &AppStore::runFinished);
    f.store->tapPrimaryCTA();
    QVERIFY(finished.wait(20000));
    QVERIFY(f.store->sortResult());
    const auto prediction = f.store->latestPrediction();
    const auto notice = f.store->identificationNotice();
    QVERIFY(prediction || notice);

    f.store->setSink(other.path());
    QCOMPARE(f.store->sink(), std::optional<fs::path>(other.path()));
    QVERIFY(!f.store->sortResult());
    QVERIFY(f.store->latestPrediction() == prediction);
    QVERIFY(f.store->identificationNotice() == notice);
}

void RunTest::aSecondStartWhileARunExistsIsRefused() {
    Folder source, sink;
    writePhotos(source.path(), 3);
    auto gated = std::make_shared<GatedIdentifier>();
    StoreFixture f(gated);
    ReleaseAtEnd release{gated};
    QVERIFY(chooseFolders(*f.store, source.path(), sink.path()));
    const auto before = f.store->runNumber();
    f.store->tapPrimaryCTA();
    f.store->tapPrimaryCTA();  // a double click
    QTRY_COMPARE(f.store->jobState(), JobState::running);
    QTest::qWait(50);
    f.store->tapPrimaryCTA();  // while running
    QCOMPARE(f.store->runNumber(), before + 1);
    QCOMPARE(f.store->progress()->total, std::int64_t(3));
    QCOMPARE(f.store->progress()->current, std::int64_t(0));
    QSignalSpy finished(f.store.get(), &AppStore::runFinished);
    gated->allowAll();
    QVERIFY(finished.wait(20000));
    QCOMPARE(f.store->runNumber(), before + 1);
    QCOMPARE(f.store->sortResult()->processed, std::int64_t(3));
}

void RunTest::pauseAndResumeFollowTheEngine() {
    Folder source, sink;
    writePhotos(source.path(), 5);
    auto gated = std::make_shared<GatedIdentifier>();
    StoreFixture f(gated);
    ReleaseAtEnd release{gated};
    QVERIFY(chooseFolders(*f.store, source.path(), sink.path()));
    f.store->tapPrimaryCTA();
    QTRY_VERIFY(gated->started() > 0);

    f.store->resume();  // not paused: nothing
    QCOMPARE(f.store->jobState(), JobState::running);
    f.store->pause();
    QCOMPARE(f.store->jobState(), JobState::paused);
    QCOMPARE(f.store->engine().identifier().policy(), ConfidencePolicy::defaultPolicy());
    gated->allowAll();  // the photograph in hand is finished, then the run waits
    QTRY_VERIFY_WITH_TIMEOUT(filesBelow(sink.path()) >= 1, 30000);  // a loaded machine files slowly
    QTest::qWait(200);
    QCOMPARE(f.store->jobState(), JobState::paused);
    QVERIFY(filesBelow(sink.path()) < 5);
    QVERIFY(!f.store->sortResult());

    QSignalSpy finished(f.store.get(), &AppStore::runFinished);
    f.store->resume();
    QCOMPARE(f.store->jobState(), JobState::running);
    QVERIFY(finished.wait(20000));
    QCOMPARE(f.store->jobState(), JobState::idle);
    QCOMPARE(filesBelow(sink.path()), 5);
    QCOMPARE(f.store->sortResult()->stopReason, StopReason::completed());
}

void RunTest::stopThenPauseStillStops() {
    Folder source, sink;
    writePhotos(source.path(), 6);
    auto gated = std::make_shared<GatedIdentifier>();
    StoreFixture f(gated);
    ReleaseAtEnd release{gated};
    QVERIFY(chooseFolders(*f.store, source.path(), sink.path()));
    f.store->tapPrimaryCTA();
    QTRY_VERIFY(gated->started() > 0);
    QSignalSpy finished(f.store.get(), &AppStore::runFinished);
    f.store->stop();
    f.store->pause();  // after Stop, Pause changes nothing and the stop is not lost
    QCOMPARE(f.store->jobState(), JobState::running);
    f.store->resume();
    gated->allowAll();
    QVERIFY(finished.wait(20000));
    QCOMPARE(f.store->jobState(), JobState::idle);
    QVERIFY(f.store->sortResult());
    QCOMPARE(f.store->sortResult()->stopReason, StopReason::userCancelled());
    QVERIFY(filesBelow(sink.path()) < 6);
    // Pause and resume with no run do nothing.
    f.store->pause();
    f.store->resume();
    QCOMPARE(f.store->jobState(), JobState::idle);
}

void RunTest::findModeGivesTheTargets() {
    Folder source, sink;
    writePhotos(source.path(), 2);
    StoreFixture f;
    QVERIFY(chooseFolders(*f.store, source.path(), sink.path()));
    f.store->setAppMode(AppMode::find);
    QVERIFY(!f.store->foldersReady());
    f.store->addSpecies({"No Such Bird", "Nonexistens avis"});
    QVERIFY(f.store->foldersReady());
    QSignalSpy finished(f.store.get(), &AppStore::runFinished);
    f.store->tapPrimaryCTA();
    QVERIFY(finished.wait(20000));
    QVERIFY(f.store->findResult());
    QVERIFY(!f.store->sortResult());
    QCOMPARE(f.store->findResult()->matched, std::int64_t(0));
    QCOMPARE(f.store->findResult()->processed, std::int64_t(2));
    QCOMPARE(filesBelow(sink.path()), 0);
}

void RunTest::foldersCannotChangeDuringARun() {
    Folder source, sink, other;
    writePhotos(source.path(), 2);
    auto gated = std::make_shared<GatedIdentifier>();
    StoreFixture f(gated);
    ReleaseAtEnd release{gated};
    QVERIFY(chooseFolders(*f.store, source.path(), sink.path()));
    f.store->tapPrimaryCTA();
    QTRY_COMPARE(f.store->jobState(), JobState::running);
    f.store->setSource(other.path());
    f.store->setSink(other.path());
    QCOMPARE(f.store->source()->string(), source.path().string());
    QCOMPARE(f.store->sink()->string(), sink.path().string());
    QVERIFY(!f.store->scanning());
    QSignalSpy finished(f.store.get(), &AppStore::runFinished);
    gated->allowAll();
    QVERIFY(finished.wait(20000));
}

void RunTest::aFullDestinationLeavesARecordAndResumes() {
    SmallVolume volume("700k");
    if (!volume.mounted()) QSKIP(volume.why().c_str());
    Folder source;
    // Noisy photographs of ~150 kB each: the small volume holds a few of them.
    writePhotos(source.path(), 12, 600, 400, true);
    StoreFixture f;
    QVERIFY(chooseFolders(*f.store, source.path(), volume.path()));
    QSignalSpy finished(f.store.get(), &AppStore::runFinished);
    f.store->tapPrimaryCTA();
    QVERIFY(finished.wait(30000));
    QVERIFY(f.store->sortResult());
    QCOMPARE(f.store->sortResult()->stopReason, StopReason::diskFull());
    QCOMPARE(f.store->jobState(), JobState::idle);
    QTRY_VERIFY(f.store->pausedRun());
    const PausedRun record = f.store->pausedRun()->record;
    QVERIFY(record.stoppedAtIndex > 0 && record.stoppedAtIndex < 12);
    const int filedBefore = filesBelow(volume.path());

    // Room again; then resume. The source scan is replaced by an empty folder, so only the
    // record's own list can finish the run.
    QVERIFY(volume.grow("8m"));
    Folder empty;
    f.store->setSource(empty.path());
    QTRY_VERIFY(!f.store->scanning());
    SortOptions options = f.store->options();
    options.confidence = 90;
    options.mode = CopyMode::del;
    f.store->setOptions(options);

    // The first progress of the resumed run, which starts once the record is read again.
    std::optional<ProgressUpdate> first;
    connect(f.store.get(), &AppStore::progressChanged, f.store.get(), [&] {
        if (!first) first = f.store->progress();
    });
    f.store->resumePausedRun();
    QCOMPARE(f.store->options().confidence, ConfidencePolicy::sliderPosition(record.gate));
    QTRY_VERIFY(first.has_value());
    QCOMPARE(first->current, record.stoppedAtIndex);
    QCOMPARE(first->total, std::int64_t(12));
    QVERIFY(finished.wait(30000));
    QCOMPARE(f.store->sortResult()->stopReason, StopReason::completed());
    QVERIFY(!f.store->pausedRun());
    QCOMPARE(filesBelow(volume.path()), 12);
    QVERIFY(filedBefore > 0);
    QCOMPARE(filesBelow(source.path()), 12);  // the record's copy mode (keep), not the current one
}

void RunTest::aFindRecordWithoutTargetsIsNotResumed() {
    Folder source, sink;
    writePhotos(source.path(), 3);
    PausedRun record;
    record.pausedAt = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    record.destination = sink.path().string();
    record.mode = "find";
    record.gate = 0.45;
    record.callLevel = "probable";
    record.burstInheritance = "off";
    record.copyMode = "keep";
    for (const auto& e : fs::directory_iterator(source.path())) record.sourcePaths.push_back(e.path().string());
    record.totalPhotos = 3;
    record.stoppedAtIndex = 1;
    QVERIFY(record.write(sink.path()));

    StoreFixture f;
    f.store->setSink(sink.path());
    QTRY_VERIFY(f.store->pausedRun());
    f.store->resumePausedRun();
    QCOMPARE(f.store->jobState(), JobState::idle);
    QVERIFY(f.store->resumeRefusal());
    QCOMPARE(f.store->options().confidence, std::int64_t(24));
    QVERIFY(f.store->pausedRun());
    QVERIFY(fs::exists(PausedRun::manifestURL(sink.path())));

    f.store->addSpecies({"No Such Bird", ""});
    QSignalSpy finished(f.store.get(), &AppStore::runFinished);
    f.store->resumePausedRun();
    QVERIFY(!f.store->resumeRefusal());
    QVERIFY(finished.wait(20000));  // the run starts once the record is read again
    QCOMPARE(f.store->appMode(), AppMode::find);
    QVERIFY(f.store->findResult());
}

void RunTest::recordsWithNonsenseNumbersAreIgnored() {
    Folder sink;
    PausedRun record;
    record.pausedAt = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    record.destination = sink.path().string();
    record.mode = "sort";
    record.burstInheritance = "off";
    record.copyMode = "keep";
    record.sourcePaths = {"/a/1.jpg", "/a/2.jpg"};
    record.totalPhotos = 2;
    record.stoppedAtIndex = 1;
    StoreFixture f;
    for (double gate : {0.5, 7.0, -0.2}) {
        record.gate = gate;
        QVERIFY(record.write(sink.path()));
        f.store->setSink(sink.path());
        QTRY_VERIFY(!f.store->pausedRunBusy());
        QCOMPARE(f.store->pausedRun().has_value(), gate == 0.5);
    }
    // A record written by hand whose gate is not a number at all.
    std::string json = record.json();
    const auto at = json.find("\"gate\"");
    QVERIFY(at != std::string::npos);
    const auto end = json.find_first_of(",\n}", at);
    json.replace(at, end - at, "\"gate\": 1e999");
    std::ofstream(PausedRun::manifestURL(sink.path())) << json;
    f.store->setSink(sink.path());
    QTRY_VERIFY(!f.store->pausedRunBusy());
    QVERIFY(!f.store->pausedRun());
}

// A destination whose records are a pipe, or whose _Paused is a link to a folder elsewhere, is read
// as one without a paused run: choosing it never hangs the window, and nothing elsewhere changes.
void RunTest::aDestinationsRecordsThatAreNotItsOwnNeverHangTheWindow() {
    StoreFixture f;
    Folder pipes, linked, elsewhere;
    fs::create_directories(pipes.path() / "_Paused");
    for (const char* name : {"resume.json", "x.journal", "y.run.json", "review-page.json"})
        QCOMPARE(::mkfifo((pipes.path() / "_Paused" / name).c_str(), 0644), 0);
    for (const char* name : {"notes.journal", "settings.run.json", ".cache.journal", "resume.json", "keep.txt"})
        std::ofstream(elsewhere.path() / name) << "{}";
    fs::create_directory_symlink(elsewhere.path(), linked.path() / "_Paused");
    for (const Folder* sink : {&pipes, &linked}) {
        f.store->setSink(sink->path());
        QTRY_VERIFY(!f.store->pausedRunBusy());
        QVERIFY(!f.store->pausedRun());
    }
    QCOMPARE(std::distance(fs::directory_iterator(elsewhere.path()), fs::directory_iterator()), 5);
}

// The store destroyed while its run is paused (the application ending without its window asking):
// the run is left as quitting leaves it, its paused-run record kept, and the next store, the same
// folders chosen, resumes it and files each photograph once.
void RunTest::aStoreThatGoesWithItsRunLeavesItToTheNextOne() {
    Folder source, sink;
    // Photographs told apart by their widths; the identification of the fourth and later ones waits.
    QVERIFY(CyclingIdentifier::writePhotosByWidth(source.path(), 6));
    auto held = std::make_shared<CyclingIdentifier>(CyclingIdentifier::labels(3), 0, CyclingIdentifier::byWidth);
    held->holdFrom(3);
    {
        StoreFixture first(held);
        QVERIFY(chooseFolders(*first.store, source.path(), sink.path()));
        QTRY_VERIFY(first.store->foldersReady());
        first.store->tapPrimaryCTA();
        QTRY_VERIFY(first.store->progress() && first.store->progress()->current == 3);
        first.store->pause();
    }  // the store goes, and its run with it
    held->release();
    const auto record = PausedRun::read(sink.path());
    QVERIFY(record);
    QCOMPARE(record->stoppedAtIndex, std::int64_t(3));

    StoreFixture next(std::make_shared<CyclingIdentifier>(CyclingIdentifier::labels(3)));
    QVERIFY(chooseFolders(*next.store, source.path(), sink.path()));
    QTRY_VERIFY(next.store->pausedRun() && !next.store->pausedRunBusy() && !next.store->pausedRunSourceGone());
    QSignalSpy finished(next.store.get(), &AppStore::runFinished);
    next.store->resumePausedRun();
    QVERIFY(finished.wait(20000));
    QCOMPARE(next.store->sortResult()->stopReason, StopReason::completed());
    QCOMPARE(next.store->sortResult()->errors, std::int64_t(0));
    const auto filed = namesBelow(sink.path());
    QCOMPARE(int(filed.size()), 6);
    for (const auto& [name, times] : filed) QVERIFY2(times == 1, name.c_str());
}

// A run that sent its originals to the Trash, paused with two photographs left; the source, chosen
// again, lists those two. The resume sends them to the Trash too: the folder, now empty, is still
// there (it opens), not taken for a stand-in because the photographs it was listed with are gone,
// and listed again it holds nothing to sort.
void RunTest::aResumeThatSendsTheLastPhotographsToTheTrashLeavesTheSourceThere() {
    Folder source, sink, data;
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data.path().string()));
    struct DataHomeBack {
        QByteArray value;
        ~DataHomeBack() { qputenv("XDG_DATA_HOME", value); }
    } back{dataHome};
    writePhotos(source.path(), 4);
    PathList photographs;
    std::vector<std::string> paths;
    for (int i = 0; i < 4; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.jpg", i);
        photographs.push_back(source / name);
        paths.push_back((source / name).string());
    }
    PausedRun record = pausedRecord(sink.path(), paths, 2);
    record.copyMode = "delete";
    record.sourceSamples = ListedFolder::sample(photographs, 2);
    QVERIFY(record.write(sink.path()));
    fs::remove(photographs[0]);  // filed and sent to the Trash before the pause
    fs::remove(photographs[1]);

    StoreFixture f;
    QVERIFY(chooseFolders(*f.store, source.path(), sink.path()));
    QTRY_VERIFY(f.store->pausedRun() && !f.store->pausedRunBusy());
    QCOMPARE(f.store->scan()->total, std::int64_t(2));
    QSignalSpy finished(f.store.get(), &AppStore::runFinished);
    f.store->resumePausedRun();
    QVERIFY(finished.wait(20000));
    QCOMPARE(f.store->sortResult()->stopReason, StopReason::completed());
    QVERIFY(fs::is_empty(source.path()));
    // Listed again as the run ends: there, and holding nothing to sort, so Sort starts nothing.
    QTRY_VERIFY(!f.store->scanning());
    QVERIFY(!f.store->sourceGone());
    QCOMPARE(f.store->scan()->total, std::int64_t(0));
    QVERIFY(!f.store->foldersReady());
}

QTEST_MAIN(RunTest)
#include "tst_run.moc"
