// The central store: start-up, settings, derived state, folders, scan and space, target species,
// and its closing while background work does not return.
#include <sys/stat.h>

#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "store/AppStore.h"
#include "AppTestSupport.h"
#include "Run/PausedRun.h"
#include "Run/RunJournal.h"
#include "cards/AppFooter.h"
#include "Util/LeftWork.h"

using namespace talonby;
using namespace talonby::app;
using namespace talonby::apptest;
namespace fs = std::filesystem;

class StoreTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstLaunchStartsFromDefaults();
    void storedSettingsAreRead_data();
    void storedSettingsAreRead();
    void settingsAreWrittenAfterEveryAssignment();
    void gateFollowsTheSlider_data();
    void gateFollowsTheSlider();
    void parseSpecies_data();
    void parseSpecies();
    void choosingASourceScansIt();
    void aDestinationAnotherRunFillsCannotBeSortedInto();
    void closingWaitsABoundedTimeForBackgroundWork();
};

// A store built over empty defaults must come up idle in sort mode, with no region, bursts off, no
// folders and the Sort Photos call to action, and must not write any key while starting.
void StoreTest::firstLaunchStartsFromDefaults() {
    StoreFixture f;
    QVERIFY(!f.store->assumedRegionID());
    QCOMPARE(f.store->burstInheritance(), BurstInheritance::off);
    SortOptions expected;
    // Only the confidence is set, so every other option must equal a default-constructed
    // SortOptions.
    expected.confidence = 38;
    QVERIFY(f.store->options() == expected);
    QCOMPARE(f.store->appMode(), AppMode::sort);
    QCOMPARE(f.store->jobState(), JobState::idle);
    QVERIFY(!f.store->foldersReady());
    QCOMPARE(f.store->ctaLabel(), std::string("Sort Photos"));
    QVERIFY(f.defaults.values.empty());
}

void StoreTest::storedSettingsAreRead_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("expected");
    // Stored text is matched exactly: a change of case, as in ConfirmedOnly, or an unknown word
    // falls back to off, both in the accessor and in the options.
    QTest::newRow("confirmedAndCorrected") << "confirmedAndCorrected" << int(BurstInheritance::confirmedAndCorrected);
    QTest::newRow("confirmedOnly") << "confirmedOnly" << int(BurstInheritance::confirmedOnly);
    QTest::newRow("other case") << "ConfirmedOnly" << int(BurstInheritance::off);
    QTest::newRow("nonsense") << "always" << int(BurstInheritance::off);
}

void StoreTest::storedSettingsAreRead() {
    QFETCH(QString, stored);
    QFETCH(int, expected);
    InMemoryUserDefaults defaults;
    defaults.setString("burstInheritance", stored.toStdString());
    // A region id with no entry in the range table is still returned as stored, but it yields no
    // assumed location and the store offers no region.
    defaults.setString("assumedRegionID", "no-such-region");
    AppStore store(mockIdentifier(), defaults);
    QCOMPARE(int(store.burstInheritance()), expected);
    QCOMPARE(int(store.options().burstInheritance), expected);
    QCOMPARE(store.assumedRegionID().value_or(""), std::string("no-such-region"));
    QVERIFY(!store.options().assumedLocation);
    QVERIFY(!store.shouldOfferRegion());
    // The stored text stays until the setting is next changed.
    QCOMPARE(defaults.string("burstInheritance").value_or(""), stored.toStdString());
}

void StoreTest::settingsAreWrittenAfterEveryAssignment() {
    StoreFixture f;
    const auto& table = AppStore::rangeTable();
    if (!table || table->regions.empty()) QSKIP("the range table is not in the resource bundle");
    const auto& region = table->regions.front();

    // Four signals are expected by the end: one for each of the four setter calls, counting the
    // repeat with an unchanged value.
    QSignalSpy options(f.store.get(), &AppStore::optionsChanged);
    f.store->setAssumedRegionID(region.id);
    QCOMPARE(f.defaults.string("assumedRegionID").value_or(""), region.id);
    QVERIFY(f.store->options().assumedLocation == region.representativePoint());
    // Clearing the region removes the key from the defaults instead of storing an empty string,
    // and drops the location from the options.
    f.store->setAssumedRegionID(std::nullopt);
    QVERIFY(!f.defaults.contains("assumedRegionID"));
    QVERIFY(!f.store->options().assumedLocation);

    f.store->setBurstInheritance(BurstInheritance::confirmedOnly);
    QCOMPARE(f.defaults.string("burstInheritance").value_or(""), std::string("confirmedOnly"));
    QCOMPARE(f.store->options().burstInheritance, BurstInheritance::confirmedOnly);
    // The same value again still runs the after-change action.
    f.defaults.remove("burstInheritance");
    f.store->setBurstInheritance(BurstInheritance::confirmedOnly);
    // The key was removed just before, so its return shows the write happens even when the value
    // did not change.
    QCOMPARE(f.defaults.string("burstInheritance").value_or(""), std::string("confirmedOnly"));
    QCOMPARE(options.count(), 4);
}

void StoreTest::gateFollowsTheSlider_data() {
    QTest::addColumn<int>("slider");
    QTest::addColumn<double>("gate");
    // The rows fit a slider clamped to 0..100 and two straight pieces: 0.30 plus 0.00625 per step
    // up to 80, so 38 gives 0.30 + 0.2375 = 0.5375, then 0.0075 per step above 80, so 90 gives
    // 0.80 + 0.075 = 0.875.
    QTest::newRow("negative") << -5 << 0.30;
    QTest::newRow("0") << 0 << 0.30;
    QTest::newRow("24") << 24 << 0.45;
    QTest::newRow("37") << 37 << 0.53125;
    QTest::newRow("38") << 38 << 0.5375;
    QTest::newRow("48") << 48 << 0.60;
    QTest::newRow("80") << 80 << 0.80;
    QTest::newRow("90") << 90 << 0.875;
    QTest::newRow("100") << 100 << 0.95;
    QTest::newRow("above") << 140 << 0.95;
}

void StoreTest::gateFollowsTheSlider() {
    QFETCH(int, slider);
    QFETCH(double, gate);
    StoreFixture f;
    SortOptions options = f.store->options();
    options.confidence = slider;
    f.store->setOptions(options);
    // Compared within 1e-12 because the gate is a computed double that need not match the literal
    // bit for bit.
    QVERIFY(std::abs(f.store->gate() - gate) < 1e-12);
}

void StoreTest::parseSpecies_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("common");
    QTest::addColumn<QString>("scientific");
    // The last parenthesised group is the scientific name and the trimmed text before it the
    // common name; with no opening bracket, or one after the closing one, the whole text is the
    // common name.
    QTest::newRow("parentheses") << "Eurasian Blackbird (Turdus merula)" << "Eurasian Blackbird" << "Turdus merula";
    QTest::newRow("last parentheses") << "Robin (American) (Turdus migratorius)" << "Robin (American)" << "Turdus migratorius";
    QTest::newRow("scientific only") << "(Turdus merula)" << "" << "Turdus merula";
    QTest::newRow("empty parentheses") << "Blackbird ()" << "Blackbird" << "";
    QTest::newRow("no open") << "Turdus merula)" << "Turdus merula)" << "";
    QTest::newRow("close before open") << "a) b (c" << "a) b (c" << "";
    // Bars and a spaced double hyphen split the text, first part common and second scientific, any
    // further part dropped; a hyphen without spaces does not split, and a leading semicolon leaves
    // the text whole.
    QTest::newRow("bars") << "Blackbird | Turdus merula | note" << "Blackbird" << "Turdus merula";
    QTest::newRow("double hyphen") << "Blackbird -- Turdus merula" << "Blackbird" << "Turdus merula";
    QTest::newRow("no spaces") << "Blackbird-Turdus" << "Blackbird-Turdus" << "";
    QTest::newRow("one part") << "; Turdus merula" << "; Turdus merula" << "";
    QTest::newRow("blank") << "   \n" << "" << "";
}

void StoreTest::parseSpecies() {
    QFETCH(QString, text);
    QFETCH(QString, common);
    QFETCH(QString, scientific);
    const BirdSpecies parsed = AppStore::parseSpecies(text.toStdString());
    QCOMPARE(QString::fromStdString(parsed.commonName), common);
    QCOMPARE(QString::fromStdString(parsed.scientificName), scientific);
}

// Setting a source starts a scan at once, with scan() empty until it ends; QTRY_VERIFY polls while
// running the event loop until the results and the location survey arrive.
void StoreTest::choosingASourceScansIt() {
    Folder source;
    for (int i = 0; i < 3; ++i) QVERIFY(writeJpeg(source / ("IMG_" + std::to_string(i) + ".jpg")));
    StoreFixture f;
    f.store->setSource(source.path());
    QVERIFY(f.store->scanning());
    QVERIFY(!f.store->scan());
    QTRY_VERIFY(!f.store->scanning());
    QCOMPARE(f.store->scan()->total, std::int64_t(3));
    QTRY_VERIFY(f.store->locationSurvey().has_value());
    QCOMPARE(f.store->locationSurvey()->checked, std::int64_t(3));
    // Once the survey has checked the three files the store offers a region, and the source is
    // recorded once among the recent folders.
    QVERIFY(f.store->shouldOfferRegion());
    QCOMPARE(f.store->recentFolders().sourceFolders().size(), std::size_t(1));
    // The sizes come after the list: the space estimate for a destination is of every file found.
    Folder sink;
    f.store->setSink(sink.path());
    QTRY_VERIFY(f.store->spaceEstimate().has_value());
    std::int64_t bytes = 0;
    for (const auto& p : f.store->scan()->paths) {
        struct stat st {};
        QCOMPARE(::stat(p.c_str(), &st), 0);
        // st_blocks counts 512-byte units, so the expected total is the space the files take on
        // disk, not their st_size: a file in one 4096-byte block reports 8 blocks and counts as
        // 4096 bytes.
        bytes += static_cast<std::int64_t>(st.st_blocks) * 512;
    }
    QCOMPARE(f.store->spaceEstimate()->photographBytes, bytes);
}

void StoreTest::aDestinationAnotherRunFillsCannotBeSortedInto() {
    Folder source, sink;
    QVERIFY(writeJpeg(source / "IMG_1.jpg"));
    // Another process's run, as its locked journal in the destination shows it.
    PausedRun record;
    record.destination = sink.path().string();
    record.mode = "sort";
    record.burstInheritance = "off";
    record.copyMode = "keep";
    // RunJournal::begin opens the journal in the destination for this record; the test holds it as
    // the other run until end() is called.
    auto other = RunJournal::begin(sink.path(), record);
    QVERIFY(other);

    StoreFixture f;
    f.store->setSource(source.path());
    QTRY_VERIFY(f.store->scan().has_value());
    f.store->setSink(sink.path());
    QTRY_VERIFY(f.store->destinationBusy());
    QVERIFY(!f.store->foldersReady());
    QCOMPARE(app::AppFooter::footerText(*f.store),
             QStringLiteral("Another run is filing into this destination \u2014 Sort is available again once it has "
                            "ended"));
    QVERIFY(!app::AppFooter::buttonEnabled(*f.store));

    // Its end is noticed without choosing the folder again.
    other->end();
    QTRY_VERIFY(!f.store->destinationBusy());
    QTRY_VERIFY(f.store->foldersReady());
    QCOMPARE(app::AppFooter::footerText(*f.store), QStringLiteral("Ready \u2014 1 photos"));
}

// Background work that does not return (the classifier loaded from a share that stopped
// answering, a look at such a share) holds the window's closing no longer than the store's bound;
// let go afterwards, it finishes on its own and touches nothing of the store.
void StoreTest::closingWaitsABoundedTimeForBackgroundWork() {
    // Hold is reached through a shared_ptr by the test, the loader and the watchdog, so it
    // outlives the store while the loader is still blocked after closing.
    struct Hold {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false;
        bool released = false;
    };
    auto hold = std::make_shared<Hold>();
    // The flag is set under the mutex and the notify made after unlocking, so a woken waiter's
    // predicate sees released true.
    auto release = [hold] {
        {
            std::lock_guard lock(hold->mutex);
            hold->released = true;
        }
        hold->changed.notify_all();
    };
    InMemoryUserDefaults defaults;
    // The loader marks itself entered, then blocks until released and returns an empty identifier;
    // it captures only the shared Hold, never the store.
    auto store = std::make_unique<AppStore>(AppStore::IdentifierLoader([hold] {
                                                std::unique_lock lock(hold->mutex);
                                                hold->entered = true;
                                                hold->changed.notify_all();
                                                hold->changed.wait(lock, [&] { return hold->released; });
                                                return std::shared_ptr<BirdIdentifying>();
                                            }),
                                            defaults);
    {
        std::unique_lock lock(hold->mutex);
        // Waiting for entered makes sure the store is destroyed while its loader is blocked, not
        // before the work has begun.
        hold->changed.wait(lock, [&] { return hold->entered; });
    }
    // Lets the work go if closing is still waiting long after the bound, so that a store that
    // waits without limit fails this test rather than hanging it.
    std::promise<void> closed;
    // set_value after closing wakes the watchdog at once, so it releases the work only if closing
    // lasts the full 60 seconds.
    std::thread watchdog([release, closed = closed.get_future()] {
        if (closed.wait_for(std::chrono::seconds(60)) != std::future_status::ready) release();
    });
    const auto started = std::chrono::steady_clock::now();
    store.reset();
    const auto took = std::chrono::steady_clock::now() - started;
    closed.set_value();
    watchdog.join();
    // A store that returned only because the watchdog released it took at least 60 seconds and
    // fails this 30-second limit.
    QVERIFY2(took < std::chrono::seconds(30), "closing waited for the stuck work");
    // With a zero timeout LeftWork must still report work outstanding, since the blocked loader
    // outlived the store.
    QVERIFY(!LeftWork::waitUntilNone(std::chrono::seconds(0)));
    release();
    // Once released, the left work finishes without the store, which the 60-second wait confirms.
    QVERIFY(LeftWork::waitUntilNone(std::chrono::seconds(60)));
}

QTEST_MAIN(StoreTest)
#include "tst_store.moc"
