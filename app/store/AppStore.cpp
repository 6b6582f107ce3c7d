#include "store/AppStore.h"

#include "platform/FreedesktopFolderRevealer.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>
#include <type_traits>
#include <utility>

#include "Engine/FindFiling.h"
#include "Files/DestinationLayout.h"
#include "Files/FileScanner.h"
#include "Media/PhotoLocationSurveyor.h"
#include "Files/SpaceEstimator.h"
#include "store/FolderPaths.h"
#include "Identification/BirdClassifierLabels.h"
#include "store/MainThreadPoster.h"
#include "store/RunEventCoalescer.h"
#include "Models/UnicodeText.h"
#include "Util/LeftWork.h"

namespace talonby::app {

namespace fs = std::filesystem;

namespace {

std::optional<PhotoLocation> representativePoint(const std::optional<std::string>& regionID) {
    if (!regionID) return std::nullopt;
    const auto& table = AppStore::rangeTable();
    if (!table) return std::nullopt;
    auto region = table->region(*regionID);
    if (!region) return std::nullopt;
    return region->representativePoint();
}

std::string trimmed(std::string_view text) { return std::string(trimUnicodeWhiteSpace(text)); }

// Every piece of `line` between occurrences of `separator`, trimmed, empty pieces dropped.
std::vector<std::string> splitTrimmed(std::string_view line, std::string_view separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = line.find(separator, start);
        std::string piece = trimmed(line.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (!piece.empty()) parts.push_back(std::move(piece));
        if (at == std::string_view::npos) break;
        start = at + separator.size();
    }
    return parts;
}

// The index in `list` from which `part` stands in it whole and in order, or none.
std::optional<std::int64_t> stretchIn(const PathList& list, const PathList& part) {
    if (part.empty() || part.size() > list.size()) return std::nullopt;
    std::size_t from = 0;
    while (from < list.size() && list.view(from) != part.view(0)) ++from;
    if (list.size() - from < part.size()) return std::nullopt;
    for (std::size_t i = 1; i < part.size(); ++i)
        if (list.view(from + i) != part.view(i)) return std::nullopt;
    return static_cast<std::int64_t>(from);
}

// Ends `pool` once its work is done, waiting at most until `until`; a pool whose work is still
// going then is never destroyed (its work runs on it), and counts as work left behind until done.
void leaveWhenBusy(std::unique_ptr<QThreadPool> pool, std::chrono::steady_clock::time_point until) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (pool->waitForDone(static_cast<int>(std::max<std::int64_t>(left.count(), 0)))) return;
    QThreadPool* busy = pool.release();
    LeftWork::add();
    std::thread([busy] {
        busy->waitForDone();
        LeftWork::finished();
    }).detach();
}

}  // namespace

AppStore::AppStore(std::shared_ptr<BirdIdentifying> identifier, UserDefaults& defaults,
                   RecentFoldersStore* recentFolders, QObject* parent)
    : AppStore(defaults, recentFolders, parent) {
    useIdentifier(std::move(identifier));
}

AppStore::AppStore(IdentifierLoader load, UserDefaults& defaults, RecentFoldersStore* recentFolders,
                   QObject* parent)
    : AppStore(defaults, recentFolders, parent) {
    auto poster = poster_;
    pool_->start([this, poster, load = std::move(load)] {
        auto identifier = load();
        poster->post([this, identifier = std::move(identifier)]() mutable { useIdentifier(std::move(identifier)); });
    });
}

AppStore::AppStore(UserDefaults& defaults, RecentFoldersStore* recentFolders, QObject* parent)
    : QObject(parent),
      defaults_(defaults),
      jobController_(std::make_shared<JobController>()),
      pool_(std::make_unique<QThreadPool>()),
      destinationWork_(std::make_unique<QThreadPool>()),
      poster_(std::make_shared<MainThreadPoster>(this)) {
    if (!recentFolders) {
        ownedRecentFolders_ = std::make_unique<RecentFoldersStore>(defaults_);
        recentFolders = ownedRecentFolders_.get();
    }
    recentFolders_ = recentFolders;
    recentFolders_->setOnChange([this] { publish(&AppStore::recentFoldersChanged); });
    pool_->setMaxThreadCount(4);
    destinationWork_->setMaxThreadCount(1);

    assumedRegionID_ = defaults_.string(assumedRegionKey);
    if (auto stored = defaults_.string(burstInheritanceKey)) {
        burstInheritance_ = burst_inheritance::fromStoredText(*stored).value_or(BurstInheritance::off);
    }
    options_.confidence = ConfidencePolicy::defaultSlider;
    options_.burstInheritance = burstInheritance_;
    options_.assumedLocation = representativePoint(assumedRegionID_);

    busyCheck_ = new QTimer(this);
    busyCheck_->setInterval(1000);
    connect(busyCheck_, &QTimer::timeout, this, &AppStore::checkDestinationBusy);
}

AppStore::~AppStore() {
    poster_->invalidate();
    recentFolders_->setOnChange(nullptr);
    // A run still going is left to be resumed, as quitting leaves it.
    if (engine_ && runLive_) engine_->quit(engineRun_);
    engine_.reset();  // waits for the run's thread; its stream is finished by then
    if (drain_.joinable()) drain_.join();
    pasteStop_->store(true);  // a paste ends with the shot in hand, leaving no shot split
    const auto until = std::chrono::steady_clock::now() + backgroundWait;
    leaveWhenBusy(std::move(pool_), until);
    leaveWhenBusy(std::move(destinationWork_), until);
}

void AppStore::useIdentifier(std::shared_ptr<BirdIdentifying> identifier) {
    engine_ = std::make_unique<SortEngine>(std::move(identifier), jobController_);
    publish(&AppStore::classifierReadyChanged);
}

void AppStore::publish(void (AppStore::*signal)()) {
    Q_EMIT(this->*signal)();
    Q_EMIT changed();
}

// ---- Published setters ----------------------------------------------------------------------

void AppStore::setOptions(const SortOptions& options) { assign(options_, options, &AppStore::optionsChanged); }
void AppStore::setAppMode(AppMode mode) { assign(appMode_, mode, &AppStore::appModeChanged); }
void AppStore::setSpeciesQuery(const std::string& query) {
    assign(speciesQuery_, query, &AppStore::speciesQueryChanged);
}
void AppStore::setSelectedSpeciesList(const std::vector<BirdSpecies>& list) {
    assign(selectedSpeciesList_, list, &AppStore::selectedSpeciesListChanged);
}
void AppStore::setSortResult(const std::optional<SortResult>& result) {
    assign(sortResult_, result, &AppStore::sortResultChanged);
}
void AppStore::setFindResult(const std::optional<FindResult>& result) {
    assign(findResult_, result, &AppStore::findResultChanged);
}
void AppStore::setShowingSettings(bool showing) {
    assign(showingSettings_, showing, &AppStore::showingSettingsChanged);
}
void AppStore::setPickingSource(bool picking) { assign(pickingSource_, picking, &AppStore::pickingSourceChanged); }
void AppStore::setPickingSink(bool picking) { assign(pickingSink_, picking, &AppStore::pickingSinkChanged); }
void AppStore::setJobState(JobState state) { assign(jobState_, state, &AppStore::jobStateChanged); }

void AppStore::setAssumedRegionID(const std::optional<std::string>& id) {
    assign(assumedRegionID_, id, &AppStore::assumedRegionIDChanged);
    if (id) {
        defaults_.setString(assumedRegionKey, *id);
    } else {
        defaults_.remove(assumedRegionKey);
    }
    SortOptions options = options_;
    options.assumedLocation = representativePoint(id);
    setOptions(options);
}

void AppStore::setBurstInheritance(BurstInheritance value) {
    assign(burstInheritance_, value, &AppStore::burstInheritanceChanged);
    defaults_.setString(burstInheritanceKey, std::string(burst_inheritance::storedText(value)));
    SortOptions options = options_;
    options.burstInheritance = value;
    setOptions(options);
}

// ---- Derived state ----------------------------------------------------------------------------

bool AppStore::foldersReady() const {
    if (!scan_ || scan_->total <= 0 || scanning_ || sourceGone_) return false;
    if (jobState_ != JobState::idle || runLive_) return false;
    if (!classifierReady() || filingDecisions()) return false;
    if (!source_ || !sink_) return false;
    if (folderConflict()) return false;
    if (destinationBusy_) return false;
    return appMode_ == AppMode::sort || !selectedSpeciesList_.empty();
}

double AppStore::gate() const { return ConfidencePolicy::threshold(options_.confidence); }

std::string AppStore::ctaLabel() const { return "Sort Photos"; }

std::vector<BirdSpecies> AppStore::unrecognisedTargets() const {
    std::vector<BirdSpecies> unknown;
    for (const auto& species : selectedSpeciesList_) {
        if (BirdClassifierLabels::canonicalCommonName(species.commonName)) continue;
        if (BirdClassifierLabels::canonicalCommonName(species.scientificName)) continue;
        unknown.push_back(species);
    }
    return unknown;
}

bool AppStore::shouldOfferRegion() const {
    return !assumedRegionID_ && locationSurvey_ && locationSurvey_->checked > 0 && locationSurvey_->withLocation == 0;
}

std::optional<std::string> AppStore::folderConflict() const {
    if (!source_ || !sink_) return std::nullopt;
    switch (folderRelation(*source_, *sink_)) {
    case FolderRelation::same:
        return std::string("The destination is the source folder — choose another destination");
    case FolderRelation::destinationInsideSource:
        return std::string("The destination is inside the source folder — choose a folder outside it");
    case FolderRelation::sourceInsideDestination:
        return std::string("The source folder is inside the destination — choose a folder outside it");
    case FolderRelation::apart:
        break;
    }
    return std::nullopt;
}

std::string AppStore::version() const {
    const QString v = QCoreApplication::applicationVersion();
    return v.isEmpty() ? std::string("1.0") : v.toStdString();
}

const std::optional<RangeTable>& AppStore::rangeTable() { return RangeTable::shared().get(); }

const std::optional<PlaceGazetteer>& AppStore::gazetteer() { return PlaceGazetteer::shared().get(); }

// ---- Folders, scan and space --------------------------------------------------------------------

void AppStore::setSource(const Path& folder) {
    if (jobState_ != JobState::idle || runLive_) return;
    recentFolders_->addRecent(folder, RecentFoldersStore::Kind::source);
    assign(source_, std::optional<Path>(folder), &AppStore::sourceChanged);
    assign(scan_, std::optional<ScanResult>(), &AppStore::scanChanged);
    setSortResult(std::nullopt);
    setFindResult(std::nullopt);
    assign(locationSurvey_, std::optional<PhotoLocationSurvey>(), &AppStore::locationSurveyChanged);
    assign(latestPrediction_, std::optional<IdentifiedSpecies>(), &AppStore::latestPredictionChanged);
    assign(identificationNotice_, std::optional<std::string>(), &AppStore::identificationNoticeChanged);
    assign(scanRefusal_, std::optional<std::string>(), &AppStore::scanRefusalChanged);
    assign(spaceEstimate_, std::optional<SpaceEstimate>(), &AppStore::spaceEstimateChanged);
    scannedBytes_ = 0;  // the old source's size must not stand for the new one
    setSourceGone(false);  // until the scan finds it gone
    // The paused run's folder may be back (chosen again once it is): it is looked at again, and
    // counts as there until the look finds it gone.
    setPausedRunSourceGone(false);
    checkPausedRunSource();
    startScan(folder);
}

void AppStore::startScan(const Path& folder, std::optional<ListedFolder> listed) {
    assign(scanning_, true, &AppStore::scanningChanged);
    const std::uint64_t generation = ++sourceGeneration_;
    auto poster = poster_;
    auto pool = pool_.get();
    pool_->start([this, poster, pool, folder, generation, listed = std::move(listed)] {
        // Not the folder that was listed before: that listing is kept, and said to be gone.
        if (const auto look = listed ? listed->look() : ListedFolder::Look{true, 0}; !look.there)
            return poster->post([this, generation, look] {
                if (generation != sourceGeneration_) return;
                setSourceGone(true, look.error);
                relistWhenBack_ = true;
                assign(scanning_, false, &AppStore::scanningChanged);
            });
        // The list first (no file looked at beyond its folder entry), its sizes for the space
        // estimate next, off the main thread.
        FileScanner::Scan found = FileScanner::list(folder);
        // Nothing found, perhaps because the folder is not there (a recent folder removed since).
        ListedFolder::Look look{true, 0};
        if (found.images.empty() && !found.refusedLibrary) look = ListedFolder::of(folder, {}, 0, {}).look();
        // What tells this folder from a stand-in put at its path later.
        auto samples = ListedFolder::sample(found.images, 0);
        // One list for the store and the two readers below (a large folder's list is megabytes).
        auto images = std::make_shared<const PathList>(std::move(found.images));
        poster->post([this, poster, pool, generation, refusal = found.refusalMessage(), images, look,
                      samples = std::move(samples)]() mutable {
            if (generation != sourceGeneration_) return;  // another source was chosen meanwhile
            // A run started meanwhile (a resume) may be sending what was listed to the Trash:
            // the folder is listed again when it ends.
            if (runLive_) return assign(scanning_, false, &AppStore::scanningChanged);
            relistWhenBack_ = false;
            setSourceGone(!look.there, look.error);
            sourceSamples_ = std::move(samples);
            listedFrom_ = 0;
            assign(scanRefusal_, refusal, &AppStore::scanRefusalChanged);
            assign(scan_, std::optional<ScanResult>(ScanResult{static_cast<std::int64_t>(images->size()), *images}),
                   &AppStore::scanChanged);
            assign(scanning_, false, &AppStore::scanningChanged);
            if (images->empty()) {
                scannedBytes_ = 0;  // nothing to copy: no estimate
                updateSpaceEstimate();
            } else {
                pool->start([this, poster, generation, images] {
                    const std::int64_t bytes = FileScanner::bytesOnDisk(*images);
                    poster->post([this, generation, bytes] {
                        if (generation != sourceGeneration_) return;
                        scannedBytes_ = bytes;
                        updateSpaceEstimate();
                    });
                });
            }
            pool->start(
                [this, poster, generation, images] {
                    PhotoLocationSurvey survey = PhotoLocationSurveyor::survey(*images, surveyLimit);
                    poster->post([this, generation, survey] {
                        if (generation != sourceGeneration_) return;
                        assign(locationSurvey_, std::optional<PhotoLocationSurvey>(survey),
                               &AppStore::locationSurveyChanged);
                    });
                },
                -1);
        });
    });
}

void AppStore::setSourceGone(bool gone, int error) {
    sourceGoneError_ = gone ? error : 0;
    if (gone != sourceGone_) assign(sourceGone_, gone, &AppStore::sourceGoneChanged);
}

void AppStore::setPausedRunSourceGone(bool gone, int error) {
    error = gone ? error : 0;
    if (gone == pausedRunSourceGone_ && error == pausedRunSourceGoneError_) return;
    pausedRunSourceGoneError_ = error;
    // Back: a refusal that said it was not there is no longer so.
    if (!gone && resumeRefusal_) assign(resumeRefusal_, std::optional<std::string>(), &AppStore::resumeRefusalChanged);
    assign(pausedRunSourceGone_, gone, &AppStore::pausedRunSourceGoneChanged);
}

ListedFolder AppStore::sourceListing() const {
    return ListedFolder::of(source_ ? *source_ : Path(), scan_ ? scan_->paths : PathList(), listedFrom_,
                            sourceSamples_);
}

void AppStore::checkPausedRunSource() {
    if (!pausedRun_) return setPausedRunSourceGone(false);
    // One look at a time, as at the source; one asked for meanwhile follows it.
    if (pausedRunSourceLook_) {
        pausedRunSourceLookAgain_ = true;
        return;
    }
    pausedRunSourceLook_ = true;
    const std::uint64_t generation = recordGeneration_;
    auto poster = poster_;
    pool_->start([this, poster, generation, listed = pausedRun_->source] {
        const ListedFolder::Look look = listed.look();
        poster->post([this, generation, look] {
            pausedRunSourceLook_ = false;
            // A look asked for meanwhile (a source chosen again, say) may see what this one did
            // not: this one's answer is not taken, and that one is made now.
            if (std::exchange(pausedRunSourceLookAgain_, false)) return checkPausedRunSource();
            if (generation == recordGeneration_) setPausedRunSourceGone(!look.there, look.error);
        });
    });
}

void AppStore::checkSource() {
    checkPausedRunSource();
    // One look at a time: a look at a share that does not answer holds one worker, not all.
    if (!source_ || scanning_ || sourceLook_) return;
    sourceLook_ = true;
    const std::uint64_t generation = sourceGeneration_;
    auto poster = poster_;
    pool_->start([this, poster, generation, listed = sourceListing()] {
        const ListedFolder::Look look = listed.look();
        poster->post([this, generation, look] {
            sourceLook_ = false;
            if (generation != sourceGeneration_) return;
            const bool back = sourceGone_ && look.there;
            setSourceGone(!look.there, look.error);
            // Back after a scan that found it gone: what it holds is listed now.
            const bool unlisted = relistWhenBack_ || (scan_ && scan_->total == 0 && !scanRefusal_);
            if (back && unlisted && jobState_ == JobState::idle && !runLive_) {
                assign(scan_, std::optional<ScanResult>(), &AppStore::scanChanged);
                startScan(*source_);
            }
        });
    });
}

void AppStore::setSink(const Path& folder) {
    if (jobState_ != JobState::idle || runLive_) return;
    recentFolders_->addRecent(folder, RecentFoldersStore::Kind::destination);
    const bool another = !sink_ || !sameFolder(*sink_, folder);
    assign(sink_, std::optional<Path>(folder), &AppStore::sinkChanged);
    if (another) {
        // A run's result is about its own destination: never shown against another one. The
        // latest identification is about a photograph, and stays.
        setSortResult(std::nullopt);
        setFindResult(std::nullopt);
        assign(resumeRefusal_, std::optional<std::string>(), &AppStore::resumeRefusalChanged);
    }
    loadPausedRun();
    updateSpaceEstimate();
    checkSource();  // Sort may be offered now: only while the source is there
}

void AppStore::updateSpaceEstimate() {
    std::optional<SpaceEstimate> estimate;
    if (source_ && sink_ && !scanRefusal_ && scannedBytes_ > 0) {
        estimate = SpaceEstimator::estimate(scannedBytes_, *source_, *sink_);
    }
    assign(spaceEstimate_, estimate, &AppStore::spaceEstimateChanged);
}

void AppStore::setPausedRunBusy(bool busy) {
    if (pausedRunBusy_ != busy) assign(pausedRunBusy_, busy, &AppStore::pausedRunBusyChanged);
}

void AppStore::loadPausedRun() {
    const std::uint64_t generation = ++recordGeneration_;
    resumeAsked_ = false;
    if (pausedRun_) assign(pausedRun_, std::optional<PausedRunSummary>(), &AppStore::pausedRunChanged);
    setPausedRunSourceGone(false);  // until a look at the next record's folder finds it gone
    if (!sink_) {
        if (resumeRefusal_) assign(resumeRefusal_, std::optional<std::string>(), &AppStore::resumeRefusalChanged);
        setPausedRunBusy(false);
        setDestinationBusy(false);
        return;
    }
    setPausedRunBusy(true);
    auto poster = poster_;
    destinationWork_->start([this, poster, generation, destination = *sink_] {
        // A shot that a paste whose process died left half filed is finished; a run of this
        // destination whose process died becomes its paused run; a live one keeps the
        // destination busy.
        ReviewDecisions::finishInterrupted(destination);
        std::vector<RunJournal::Ended> ended;
        auto summary = PausedRunSummary::load(destination, &ended);
        const bool busy = RunJournal::liveRunIn(destination);
        poster->post([this, generation, busy, destination, summary = std::move(summary), ended = std::move(ended)]() mutable {
            if (generation != recordGeneration_) return;  // another destination, or read again
            setPausedRunBusy(false);
            // A run whose process died after its last photograph, which settling finished: its
            // result card tells its end.
            if (!ended.empty() && !runLive_) {
                resultSink_ = destination;
                if (ended.back().findMode) {
                    setSortResult(std::nullopt);
                    setFindResult(ended.back().findResult());
                } else {
                    setFindResult(std::nullopt);
                    setSortResult(ended.back().sortResult());
                }
            }
            if (!summary && resumeRefusal_)
                assign(resumeRefusal_, std::optional<std::string>(), &AppStore::resumeRefusalChanged);
            if (summary || pausedRun_) assign(pausedRun_, std::move(summary), &AppStore::pausedRunChanged);
            setDestinationBusy(busy);
            checkPausedRunSource();
        });
    });
}

void AppStore::setDestinationBusy(bool busy) {
    if (busy != destinationBusy_) assign(destinationBusy_, busy, &AppStore::destinationBusyChanged);
    if (busy && !busyCheck_->isActive()) busyCheck_->start();
    if (!busy) busyCheck_->stop();
}

void AppStore::checkDestinationBusy() {
    if (!sink_) return setDestinationBusy(false);
    const std::uint64_t generation = recordGeneration_;
    auto poster = poster_;
    destinationWork_->start([this, poster, generation, destination = *sink_] {
        const bool busy = RunJournal::liveRunIn(destination);
        poster->post([this, generation, busy] {
            if (generation != recordGeneration_ || busy) return;
            // The other run has ended: its destination, and what it left there, are read again.
            loadPausedRun();
        });
    });
}

bool AppStore::optionsMatch(const PausedRun& record) const {
    std::optional<std::string> location;
    if (options_.assumedLocation) location = PausedRun::locationText(*options_.assumedLocation);
    return record.settingsMatch(gate(), location, storedText(options_.mode));
}

void AppStore::discardPausedRun() {
    if (!sink_) return;
    ++recordGeneration_;  // a reading under way is of the record that goes
    resumeAsked_ = false;
    destinationWork_->start([destination = *sink_] { (void)PausedRun::clear(destination); });
    setPausedRunBusy(false);
    assign(resumeRefusal_, std::optional<std::string>(), &AppStore::resumeRefusalChanged);
    assign(pausedRun_, std::optional<PausedRunSummary>(), &AppStore::pausedRunChanged);
}

// ---- Driving a run ------------------------------------------------------------------------------

void AppStore::tapPrimaryCTA() {
    if (!foldersReady()) return;
    auto start = [this] {
        // A second tap before this turn, or a change of folders or mode, is judged again here.
        if (!foldersReady()) return;
        SortEngine::RunInput input;
        input.mode = appMode_;
        input.paths = scan_->paths;
        input.destination = *sink_;
        input.options = options_;
        if (appMode_ == AppMode::find) input.targetSpecies = selectedSpeciesList_;
        input.startIndex = 0;
        input.listed = sourceListing();
        runScan_ = options_.mode == CopyMode::del ? sourceGeneration_ : 0;
        runScanOffset_ = 0;
        startRun(std::move(input), true);
    };
    // Pressed while the destination's record was still being read, before the paused-run card
    // could show: Sort was all that was offered, so no run starts over the photographs of a
    // record that turns out to stand for them; the card then offers to resume it beside Sort.
    const bool unread = pausedRunBusy_;
    auto startUnlessPaused = [this, start, unread] {
        if (unread && pausedRunOfSource()) return;
        start();
    };
    // The source is looked at as it stands now: no run starts over a stand-in at its path.
    const std::uint64_t generation = sourceGeneration_;
    auto poster = poster_;
    pool_->start([this, poster, generation, startUnlessPaused, listed = sourceListing()] {
        const ListedFolder::Look look = listed.look();
        poster->post([this, poster, generation, startUnlessPaused, look] {
            if (generation != sourceGeneration_) return;  // another source was chosen meanwhile
            setSourceGone(!look.there, look.error);
            if (!look.there) return;
            if (!pausedRunBusy_) return startUnlessPaused();
            // The destination's record is being settled or read: the run starts once that is
            // done, so that it never writes where a settling is taking an interrupted run's
            // filing back.
            destinationWork_->start([poster, startUnlessPaused] { poster->post(startUnlessPaused); });
        });
    });
}

void AppStore::startRun(SortEngine::RunInput input, bool fresh) {
    if (runLive_) return;
    runLive_ = true;
    stopRequested_ = false;
    const std::uint64_t run = ++runNumber_;
    runSink_ = input.destination;
    ProgressUpdate first;
    first.current = input.startIndex;
    first.total = static_cast<std::int64_t>(input.paths.size());
    // The engine knows the run before anything is published, so that a stop asked for from any
    // of the change signals below reaches this run.
    if (drain_.joinable()) drain_.join();  // the previous run's reader has already seen its end
    std::shared_ptr<SortEngine::Events> stream = engine_->run(std::move(input));
    engineRun_ = stream->runId();

    setJobState(JobState::running);
    // Whatever run ends next shows its own result alone, in either mode.
    setSortResult(std::nullopt);
    setFindResult(std::nullopt);
    if (fresh) {
        assign(latestPrediction_, std::optional<IdentifiedSpecies>(), &AppStore::latestPredictionChanged);
        assign(identificationNotice_, std::optional<std::string>(), &AppStore::identificationNoticeChanged);
    }
    assign(progress_, std::optional<ProgressUpdate>(first), &AppStore::progressChanged);

    // The events are gathered as they come; the main thread is asked once to take what is there
    // and takes it at most once per frame, however fast the run goes.
    auto poster = poster_;
    auto events = std::make_shared<RunEventCoalescer>();
    drain_ = std::thread([this, stream, poster, run, events] {
        const auto ask = [&] { poster->post([this, run, events] { applyRunEvents(run, events); }); };
        while (auto event = stream->next())
            if (events->put(std::move(*event))) ask();
        if (events->endStream()) ask();
    });
}

void AppStore::applyRunEvents(std::uint64_t run, const std::shared_ptr<RunEventCoalescer>& events) {
    if (run != runNumber_) return;
    const auto now = RunEventCoalescer::Clock::now();
    if (const auto wait = events->untilDue(now); wait > RunEventCoalescer::Clock::duration::zero()) {
        QTimer::singleShot(std::chrono::ceil<std::chrono::milliseconds>(wait), this,
                           [this, run, events] { applyRunEvents(run, events); });
        return;
    }
    RunEventCoalescer::Batch batch = events->take(now);
    if (batch.progress) handle(run, std::move(*batch.progress));
    if (batch.prediction) handle(run, std::move(*batch.prediction));
    for (const SortEngine::Event& end : batch.ends) handle(run, end);
    if (batch.streamEnded) finishRun(run);
}

void AppStore::handle(std::uint64_t run, const SortEngine::Event& event) {
    if (run != runNumber_) return;
    std::visit(
        [this](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, SortEngine::Progress>) {
                assign(progress_, std::optional<ProgressUpdate>(e.update), &AppStore::progressChanged);
            } else if constexpr (std::is_same_v<E, SortEngine::Prediction>) {
                assign(latestPrediction_, e.species, &AppStore::latestPredictionChanged);
                assign(identificationNotice_, e.notice, &AppStore::identificationNoticeChanged);
            } else if constexpr (std::is_same_v<E, SortEngine::DiskFull>) {
                // The finished event follows; the record is read when the stream ends.
            } else if constexpr (std::is_same_v<E, SortEngine::SortFinished>) {
                resultSink_ = runSink_;  // announced with the result
                trashedUpTo(e.outcome.lastProcessedIndex + 1);
                setSortResult(e.outcome.result);
            } else if constexpr (std::is_same_v<E, SortEngine::FindFinished>) {
                resultSink_ = runSink_;  // announced with the result
                trashedUpTo(e.outcome.lastProcessedIndex + 1);
                setFindResult(e.outcome.result);
            }
        },
        event);
}

void AppStore::trashedUpTo(std::int64_t index) {
    if (runScan_ && runScan_ == sourceGeneration_) listedFrom_ = std::max(listedFrom_, index - runScanOffset_);
}

void AppStore::finishRun(std::uint64_t run) {
    if (run != runNumber_ || !runLive_) return;
    runLive_ = false;
    stopRequested_ = false;
    // What the run left in the source is listed again before Sort is offered: those it sent to
    // the Trash are no longer there. A folder that is not the one listed before (gone, or a
    // stand-in at its path) is said to be so instead, and listed once it is back.
    if (source_) startScan(*source_, sourceListing());
    setJobState(JobState::idle);
    assign(progress_, std::optional<ProgressUpdate>(), &AppStore::progressChanged);
    updateSpaceEstimate();
    loadPausedRun();
    checkPausedRunSource();
    Q_EMIT runFinished();
}

void AppStore::pause() {
    if (!runLive_ || stopRequested_ || jobState_ != JobState::running) return;
    engine_->pause(engineRun_);
    setJobState(JobState::paused);
}

void AppStore::resume() {
    if (!runLive_ || stopRequested_ || jobState_ != JobState::paused) return;
    engine_->resume(engineRun_);
    setJobState(JobState::running);
}

void AppStore::stop() {
    if (!runLive_ || stopRequested_) return;
    stopRequested_ = true;
    engine_->cancel(engineRun_);
    publish(&AppStore::stopRequestedChanged);
}

void AppStore::quitRun() {
    if (!runLive_ || stopRequested_) return;
    stopRequested_ = true;
    engine_->quit(engineRun_);
    publish(&AppStore::stopRequestedChanged);
}

bool AppStore::pausedRunOfSource() const {
    if (!pausedRun_ || !source_) return false;
    const FolderRelation relation = folderRelation(*source_, pausedRun_->source.folder);
    return relation == FolderRelation::same || relation == FolderRelation::destinationInsideSource;
}

void AppStore::resumePausedRun() {
    if (!pausedRun_ || pausedRunBusy_ || runLive_ || jobState_ != JobState::idle || !sink_) return;
    if (!classifierReady() || filingDecisions()) return;
    const PausedRun record = pausedRun_->record;  // the summary's, small

    SortOptions options = options_;
    options.confidence = record.sliderPosition();
    setOptions(options);

    const AppMode mode = record.mode == "find" ? AppMode::find : AppMode::sort;
    if (mode == AppMode::find && selectedSpeciesList_.empty()) {
        assign(resumeRefusal_,
               std::optional<std::string>("This was a search: choose the species it looked for, then resume."),
               &AppStore::resumeRefusalChanged);
        if (appMode_ != mode) setAppMode(mode);
        return;
    }
    if (resumeRefusal_) assign(resumeRefusal_, std::optional<std::string>(), &AppStore::resumeRefusalChanged);
    if (appMode_ != mode) setAppMode(mode);

    // The record's own photographs from its stop index, its mode, copy mode, rename, date
    // subfolders and call threshold, and what the run carried; region and burst inheritance are
    // the current ones from the settings. The folder of its photographs is looked at first, as it
    // stands now; the record is read next, off the main thread: the list can be long.
    const std::uint64_t generation = ++recordGeneration_;
    resumeAsked_ = true;
    setPausedRunBusy(true);
    auto poster = poster_;
    pool_->start([this, poster, generation, listed = pausedRun_->source] {
        const ListedFolder::Look look = listed.look();
        poster->post([this, generation, listed, look] {
            if (generation != recordGeneration_) return;  // another destination, or discarded
            setPausedRunSourceGone(!look.there, look.error);
            if (look.there) return readAndResume(generation);
            resumeAsked_ = false;
            setPausedRunBusy(false);
            assign(resumeRefusal_, std::optional<std::string>(ListedFolder::absentMessage(listed.folder, look, true)),
                   &AppStore::resumeRefusalChanged);
        });
    });
}

void AppStore::readAndResume(std::uint64_t generation) {
    auto poster = poster_;
    const AppMode mode = pausedRun_ && pausedRun_->record.mode == "find" ? AppMode::find : AppMode::sort;
    auto scanned = std::make_shared<const PathList>(scan_ ? scan_->paths : PathList());
    std::optional<std::filesystem::path> chosen;
    if (source_) chosen = std::filesystem::path(*source_);
    destinationWork_->start([this, poster, generation, destination = *sink_, options = options_, scanned, chosen,
                             targets = mode == AppMode::find ? selectedSpeciesList_ : std::vector<BirdSpecies>{}] {
        auto input = SortEngine::resumeInput(destination, options, targets, chosen);
        // Where the scan's photographs stand in the record's list: those it had not filed, in its
        // order, after one that sent the others to the Trash.
        const auto offset = input ? stretchIn(input->paths, *scanned) : std::nullopt;
        poster->post([this, generation, offset, input = std::move(input)]() mutable {
            if (generation != recordGeneration_) return;  // another destination, or discarded
            resumeAsked_ = false;
            setPausedRunBusy(false);
            if (!input) {
                loadPausedRun();  // the record went or changed on disk meanwhile
                return;
            }
            if (runLive_ || jobState_ != JobState::idle || filingDecisions()) return;
            input->options.burstInheritance = options_.burstInheritance;
            input->options.assumedLocation = options_.assumedLocation;
            // A resume that sends the scan's own photographs to the Trash takes them out of what
            // tells the source from a stand-in, as a fresh run does.
            runScan_ = input->options.mode == CopyMode::del && offset ? sourceGeneration_ : 0;
            runScanOffset_ = offset.value_or(0);
            startRun(std::move(*input), false);
        });
    });
}

// ---- Target species -----------------------------------------------------------------------------

std::vector<BirdClassifierLabels::SpeciesMatch> AppStore::speciesSuggestions(const std::string& query, int limit) {
    return BirdClassifierLabels::search(query, limit);
}

std::string AppStore::targetFolderName(const BirdSpecies& species) {
    return FindFiling::folderName(species);
}

// ---- Revealing folders ----------------------------------------------------------------------------

void AppStore::revealInFileManager(const Path& folder, std::function<void()> unshown) {
    if (!revealer_) revealer_ = std::make_unique<FreedesktopFolderRevealer>();
    revealer_->reveal(folder, std::move(unshown));
}

QString AppStore::revealButtonTitle() const {
    return revealer_ ? revealer_->buttonTitle() : FreedesktopFolderRevealer::title();
}

void AppStore::setFolderRevealer(std::unique_ptr<FolderRevealer> revealer) { revealer_ = std::move(revealer); }

void AppStore::addSpecies(const BirdSpecies& species) {
    const std::string id = species.id();
    for (const auto& entry : selectedSpeciesList_) {
        if (entry.id() == id) return;
    }
    auto list = selectedSpeciesList_;
    list.push_back(species);
    setSelectedSpeciesList(list);
}

bool AppStore::selectTypedSpecies() {
    const BirdSpecies typed = parseSpecies(speciesQuery_);
    if (typed.commonName.empty() && typed.scientificName.empty()) return false;
    auto match = BirdClassifierLabels::species(typed.commonName);
    if (!match) match = BirdClassifierLabels::species(typed.scientificName);
    addSpecies(match ? BirdSpecies{match->commonName, match->scientificName} : typed);
    setSpeciesQuery("");
    return true;
}

BirdSpecies AppStore::parseSpecies(std::string_view text) {
    const std::string line = trimmed(text);
    const std::size_t open = line.rfind('(');
    const std::size_t close = line.rfind(')');
    if (open != std::string::npos && close != std::string::npos && open < close) {
        return {trimmed(std::string_view(line).substr(0, open)),
                trimmed(std::string_view(line).substr(open + 1, close - open - 1))};
    }
    for (std::string_view separator : {"|", " - ", " -- ", ";"}) {
        auto parts = splitTrimmed(line, separator);
        if (parts.size() >= 2) return {parts[0], parts[1]};
    }
    return {line, ""};
}

}  // namespace talonby::app
