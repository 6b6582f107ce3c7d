#pragma once
// The application's single state object. It lives on the main thread for the life of the
// process; every view reads its published properties (a getter and a change signal each,
// emitted after the value is assigned) and calls its operations, never the core directly.
//
// It owns the one sort engine that serves every run, the recent folders and the per-user
// defaults it is given. Slow work (loading the classifier, the scan and location survey of a
// source, settling, reading and discarding a destination's paused-run record, filing pasted
// decisions, the engine's run) goes off the main thread; each result comes back through a queued
// call tagged with what it was for and is dropped when that is no longer current (another
// source, another destination, another run). Work on a destination's files (the paused-run
// record, pasted decisions) goes one job at a time, in the order asked. A run's events are
// drained off the main thread and applied here in order, a batch at a time and at most once per
// RunEventCoalescer::interval: the newest progress and identification, then every end event.
#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Engine/JobController.h"
#include "Engine/SortEngine.h"
#include "Run/PausedRun.h"
#include "store/PausedRunSummary.h"
#include "Media/PhotoLocationSurvey.h"
#include "Settings/RecentFoldersStore.h"
#include "Review/ReviewDecisions.h"
#include "Files/SpaceEstimate.h"
#include "Settings/UserDefaults.h"
#include "Identification/BirdIdentifying.h"
#include "Identification/Credits.h"
#include "Identification/IdentifiedSpecies.h"
#include "Identification/PlaceGazetteer.h"
#include "Identification/RangeTable.h"
#include "Identification/BirdClassifierLabels.h"
#include "Models/DomainTypes.h"
#include "platform/FolderRevealer.h"

class QThreadPool;

class QTimer;

namespace talonby::app {

class ClipboardText;
class LinkOpener;
class MainThreadPoster;
class RunEventCoalescer;

class AppStore : public QObject {
    Q_OBJECT
public:
    using Path = std::filesystem::path;

    // Per-user defaults keys of the two settings the store keeps.
    static constexpr const char* assumedRegionKey = "assumedRegionID";
    static constexpr const char* burstInheritanceKey = "burstInheritance";
    // The sample size of the location survey of a new source.
    static constexpr std::int64_t surveyLimit = 60;
    // How many file names the paused-run card lists before summing up the rest.
    static constexpr std::size_t pausedNamesShown = PausedRunSummary::namesKept;

    // Makes the identifier the engine runs with (BirdIdentifierProvider::make, say); called once,
    // off the main thread.
    using IdentifierLoader = std::function<std::shared_ptr<BirdIdentifying>()>;

    // `defaults` must outlive the store. With no recent-folders store the store makes its own
    // over `defaults`. The identifier is handed on to the engine: the one given, ready at once, or
    // the one `load` makes off the main thread, ready when it comes back (classifierReady()).
    AppStore(std::shared_ptr<BirdIdentifying> identifier, UserDefaults& defaults,
             RecentFoldersStore* recentFolders = nullptr, QObject* parent = nullptr);
    AppStore(IdentifierLoader load, UserDefaults& defaults, RecentFoldersStore* recentFolders = nullptr,
             QObject* parent = nullptr);
    // Stops a run that is still going and waits for it, and for background work to end at most
    // `backgroundWait` (a paste of review decisions ends after the shot in hand): work still
    // going then (a look at a share that stopped answering) is left to finish on its own
    // (LeftWork), touching nothing of the store.
    ~AppStore() override;
    static constexpr std::chrono::milliseconds backgroundWait{3000};

    // ---- Published state ------------------------------------------------------------------
    const std::optional<Path>& source() const { return source_; }
    const std::optional<PhotoLocationSurvey>& locationSurvey() const { return locationSurvey_; }
    const std::optional<Path>& sink() const { return sink_; }
    const std::optional<ScanResult>& scan() const { return scan_; }
    bool scanning() const { return scanning_; }
    const std::optional<std::string>& scanRefusal() const { return scanRefusal_; }
    const std::optional<SpaceEstimate>& spaceEstimate() const { return spaceEstimate_; }
    // The chosen source folder is not there by the rule runs are held to (ListedFolder::look):
    // it does not open as a folder (moved, renamed, deleted, its card or volume gone, or this
    // account may not open it), or what opens at its path is not the folder its photographs were
    // listed from (an empty mount point, another folder of its name, a card of other photographs).
    // No run starts from it. Found by the scan, by checkSource and when Sort is pressed.
    bool sourceGone() const { return sourceGone_; }
    // Why the folder did not open (errno: EACCES or EPERM when this account may not open it), or 0.
    int sourceGoneError() const { return sourceGoneError_; }

    const SortOptions& options() const { return options_; }
    void setOptions(const SortOptions& options);

    AppMode appMode() const { return appMode_; }
    void setAppMode(AppMode mode);

    const std::string& speciesQuery() const { return speciesQuery_; }
    void setSpeciesQuery(const std::string& query);

    const std::vector<BirdSpecies>& selectedSpeciesList() const { return selectedSpeciesList_; }
    // The target species card's removal: the list written back as one change.
    void setSelectedSpeciesList(const std::vector<BirdSpecies>& list);

    JobState jobState() const { return jobState_; }
    const std::optional<ProgressUpdate>& progress() const { return progress_; }
    const std::optional<IdentifiedSpecies>& latestPrediction() const { return latestPrediction_; }
    const std::optional<std::string>& identificationNotice() const { return identificationNotice_; }

    const std::optional<SortResult>& sortResult() const { return sortResult_; }
    void setSortResult(const std::optional<SortResult>& result);
    const std::optional<FindResult>& findResult() const { return findResult_; }
    void setFindResult(const std::optional<FindResult>& result);

    // The destination that the shown result was filed into: set together with the result of a
    // run and announced by that result's change signal, kept whatever destination is chosen
    // afterwards.
    const std::optional<Path>& resultSink() const { return resultSink_; }
    // A stop was asked for and the live run has not ended yet.
    bool stopRequested() const { return stopRequested_; }

    // The summary of the destination's paused-run record; set when loadPausedRun's reading comes
    // back, and absent until then.
    const std::optional<PausedRunSummary>& pausedRun() const { return pausedRun_; }
    // The record is being read off the main thread: for the summary, or to resume it.
    bool pausedRunBusy() const { return pausedRunBusy_; }
    // Another live run (of another window or process) is filing into the destination: no run
    // starts into it until that one has ended. Read with the paused run, and looked at again
    // every second while it holds.
    bool destinationBusy() const { return destinationBusy_; }
    // Why the last "Resume sorting" did not start a run; cleared by the next attempt, by a new
    // destination, when the record goes and when the folder of its photographs is back.
    const std::optional<std::string>& resumeRefusal() const { return resumeRefusal_; }
    // The folder of the paused run's photographs is not there by the same rule
    // (PausedRunSummary::source): Resume is not offered. Looked at when the summary comes back,
    // when a source is chosen, by checkSource and when Resume is pressed; until a look finds it
    // gone, it counts as there.
    bool pausedRunSourceGone() const { return pausedRunSourceGone_; }
    // Why: the folder did not open (errno), or 0 when it opens but holds none of the photographs
    // its run listed (a stand-in at its path).
    int pausedRunSourceGoneError() const { return pausedRunSourceGoneError_; }
    // Whether the current gate, assumed location and mode are those `record` ran with.
    bool optionsMatch(const PausedRun& record) const;

    bool showingSettings() const { return showingSettings_; }
    void setShowingSettings(bool showing);
    bool pickingSource() const { return pickingSource_; }
    void setPickingSource(bool picking);
    bool pickingSink() const { return pickingSink_; }
    void setPickingSink(bool picking);

    // Written to the defaults after every assignment; sets options.assumedLocation to the
    // region's representative point (none when the id is none or unknown).
    const std::optional<std::string>& assumedRegionID() const { return assumedRegionID_; }
    void setAssumedRegionID(const std::optional<std::string>& id);
    // Written to the defaults after every assignment; sets options.burstInheritance.
    BurstInheritance burstInheritance() const { return burstInheritance_; }
    void setBurstInheritance(BurstInheritance value);

    RecentFoldersStore& recentFolders() { return *recentFolders_; }
    // The engine exists once the classifier is ready.
    SortEngine& engine() { return *engine_; }
    // The identifier has been made and handed to the engine; no run starts before.
    bool classifierReady() const { return engine_ != nullptr; }
    // Pasted decisions are being filed; no run starts meanwhile.
    bool filingDecisions() const { return filingDecisions_ > 0; }

    // ---- Derived state ----------------------------------------------------------------------
    // A run can start: a non-empty scan of a source that is still there and not being listed
    // (again, after a run), idle, both folders, a
    // destination apart from the source that no other run is filing into, and in find mode at
    // least one target; the classifier ready and no pasted decisions being filed.
    bool foldersReady() const;
    // The call threshold of options.confidence (ConfidencePolicy::threshold).
    double gate() const;
    // The primary button's title when idle in sort mode: "Sort Photos".
    std::string ctaLabel() const;
    // Targets that the classifier's label set knows by neither name, in list order.
    std::vector<BirdSpecies> unrecognisedTargets() const;
    // No region chosen, and the survey of the source sampled photographs without any location.
    bool shouldOfferRegion() const;
    // Why the two folders cannot be used together (the destination is the source, inside it or
    // around it), or none.
    std::optional<std::string> folderConflict() const;
    // The application's short version text, "1.0" when it has none.
    std::string version() const;

    // At most `limit` species of the label set matching `query`, best first.
    static std::vector<BirdClassifierLabels::SpeciesMatch> speciesSuggestions(const std::string& query, int limit);
    // The folder a find run files a target's photographs into (empty when its names cannot
    // name a folder).
    static std::string targetFolderName(const BirdSpecies& species);
    // The destination's folder for photographs below the confidence gate ("_Uncertain").
    static constexpr std::string_view uncertainFolderName = SortEngine::uncertainFolderName;

    // Shows a folder in the user's file manager; the button that does it is titled
    // revealButtonTitle(). `unshown` is called later, on the main thread, when no file manager
    // could show it. Tests replace the revealer.
    void revealInFileManager(const Path& folder, std::function<void()> unshown = {});
    QString revealButtonTitle() const;
    void setFolderRevealer(std::unique_ptr<FolderRevealer> revealer);

    // Shared tables, loaded once per process on first use (none when the file cannot be read);
    // tests replace them through RangeTable::shared() and PlaceGazetteer::shared().
    static const std::optional<RangeTable>& rangeTable();
    static const std::optional<PlaceGazetteer>& gazetteer();

    // ---- Folders, scan and space ------------------------------------------------------------
    // Both do nothing while a run exists. A new source clears what was found in the old one
    // and the latest identification; another destination clears the run results shown against
    // the old one and keeps the latest identification.
    void setSource(const Path& folder);
    void setSink(const Path& folder);
    void updateSpaceEstimate();
    // Looks off the main thread whether the chosen source folder, and the folder of the paused
    // run's photographs, are there (one look at a time); sourceGone and pausedRunSourceGone
    // follow. A source that comes back after a scan that found it gone is scanned again. The
    // store looks when a destination is chosen and when a run ends; the main view, when the
    // window is activated.
    void checkSource();
    // Clears the paused-run summary and reads the destination's record off the main thread;
    // the summary comes back through pausedRunChanged unless another destination was chosen,
    // the record discarded or read again meanwhile.
    void loadPausedRun();
    // Clears the summary at once and removes the record off the main thread.
    void discardPausedRun();

    // ---- Driving a run -----------------------------------------------------------------------
    // Starts a fresh run when the folders are ready and a look off the main thread finds the
    // source there (else sourceGone, and no run); while the destination's paused-run record is
    // being read, once that reading is done. Pressed while the record was being read (before its
    // card could show), it starts none when the record read is of the chosen source: the
    // paused-run card then offers to resume it beside Sort.
    void tapPrimaryCTA();
    // Pause, resume and stop reach the engine at once, in click order, and act only on a live
    // run; after a stop, pause and resume do nothing until that run has ended.
    void pause();
    void resume();
    void stop();
    // Ends the live run as the application quitting must (SortEngine::quit): as Stop ends it, but
    // with its paused-run record written, so that the next launch offers to resume it. Does
    // nothing after a stop was asked for.
    void quitRun();
    // Continues the run of the paused-run record from where it stopped, with the record's list
    // of photographs, mode, copy mode, rename, date subfolders and call threshold. The folder of
    // its photographs is looked at and the record read again off the main thread (pausedRunBusy
    // meanwhile); the run starts when both come back, unless the folder is not there
    // (pausedRunSourceGone, and resumeRefusal says so), the destination changed or a run started
    // meanwhile. Does nothing until the summary is there and the classifier is ready.
    void resumePausedRun();

    // ---- Target species ------------------------------------------------------------------------
    void addSpecies(const BirdSpecies& species);
    bool selectTypedSpecies();
    static BirdSpecies parseSpecies(std::string_view text);

    // The number of the current (or last) run; tests use it to tell runs apart.
    std::uint64_t runNumber() const { return runNumber_; }

    // ---- Settings sheet and credits (AppStoreSettings.cpp) -----------------------------------
    // Whether the identifier in use can identify birds; while it is being made, as the resource
    // bundle says (loaded when the classifier is bundled).
    enum class ModelStatus {
        loaded,      // the bundled classifier loaded
        missing,     // no classifier in the resource bundle
        unloadable,  // a classifier is bundled but could not be loaded
    };
    ModelStatus modelStatus() const;
    // The number of species the classifier's label set names (0 without one).
    static std::int64_t speciesCount();
    // The credits data of the resource bundle, read once; none when missing or malformed.
    static const std::optional<Credits::Payload>& credits();

    // What pasting review decisions did.
    struct PasteResult {
        enum class Kind {
            runInProgress,  // refused: a run is running or paused; nothing was read or moved
            noDecisions,    // the clipboard's text holds no decision; nothing was moved
            filed,          // the decisions were filed: see `outcome`
        };
        Kind kind = Kind::noDecisions;
        ReviewDecisions::Outcome outcome;
        // The text left a quote open: nothing after it was read (ReviewDecisions::Parsed).
        bool quoteLeftOpen = false;
    };
    using PasteDone = std::function<void(const PasteResult&)>;
    // Reads the clipboard's plain text and files its decisions from `destination`'s _Uncertain
    // folder into species folders off the main thread, unless a run exists or a resume is about
    // to start one: its filing would race the run's own. `done` is called on the main thread with what it did: before this
    // returns when refused or when the text holds no decision, else when the moves have ended.
    void pasteReviewDecisions(const Path& destination, PasteDone done);
    // Opens `address` with the link opener when it is an http or https URL with a host; returns
    // whether it did.
    bool openLink(const std::string& address);
    // Seams for tests: where pasted text comes from and where links go.
    void setClipboardText(std::shared_ptr<ClipboardText> clipboard);
    void setLinkOpener(std::shared_ptr<LinkOpener> opener);

Q_SIGNALS:
    void sourceChanged();
    void locationSurveyChanged();
    void sinkChanged();
    void scanChanged();
    void scanningChanged();
    void scanRefusalChanged();
    void spaceEstimateChanged();
    void sourceGoneChanged();
    void pausedRunSourceGoneChanged();
    void optionsChanged();
    void appModeChanged();
    void speciesQueryChanged();
    void selectedSpeciesListChanged();
    void jobStateChanged();
    void progressChanged();
    void latestPredictionChanged();
    void identificationNoticeChanged();
    void sortResultChanged();
    void findResultChanged();
    void pausedRunChanged();
    void pausedRunBusyChanged();
    void classifierReadyChanged();
    void filingDecisionsChanged();
    void destinationBusyChanged();
    void stopRequestedChanged();
    void resumeRefusalChanged();
    void showingSettingsChanged();
    void pickingSourceChanged();
    void pickingSinkChanged();
    void assumedRegionIDChanged();
    void burstInheritanceChanged();
    // The recent-folders store republished its lists.
    void recentFoldersChanged();
    // After any of the signals above. Views connect to the signals of the properties they show
    // instead, so that a progress redraws only what shows progress.
    void changed();
    // A run's event stream has ended and the store is idle again (after the refreshes); the
    // source is being listed again (scanning) and Sort is offered once that listing is back.
    void runFinished();

private:
    AppStore(UserDefaults& defaults, RecentFoldersStore* recentFolders, QObject* parent);
    // Hands the identifier to a new engine; the classifier is ready.
    void useIdentifier(std::shared_ptr<BirdIdentifying> identifier);
    // Lists `folder` (and then sizes and surveys its photographs) off the main thread, for the
    // source as it stands (a new source generation). With `listed` (the folder as an earlier scan
    // listed it), that listing is looked at first: when it finds the folder gone or a stand-in,
    // the earlier scan stays, sourceGone says so, and the folder is listed once it is back. A
    // listing that comes back while a run is live is dropped: the run's end lists it again.
    void startScan(const Path& folder, std::optional<ListedFolder> listed = std::nullopt);
    void setSourceGone(bool gone, int error = 0);
    void setPausedRunSourceGone(bool gone, int error = 0);
    // A paused-run record stands whose photographs were listed from the chosen source folder (that
    // folder or one inside it).
    bool pausedRunOfSource() const;
    // The chosen source as its scan listed it: its photographs from listedFrom_ on, witnessed by
    // the samples the scan took.
    ListedFolder sourceListing() const;
    // Looks at the folder of the paused run's photographs off the main thread.
    void checkPausedRunSource();
    void setPausedRunBusy(bool busy);
    void setDestinationBusy(bool busy);
    // Looks off the main thread whether the other run has ended; if so, reads the destination again.
    void checkDestinationBusy();
    void startRun(SortEngine::RunInput input, bool fresh);
    // Reads the destination's record off the main thread and continues it (resumePausedRun),
    // unless `generation` is no longer the record's.
    void readAndResume(std::uint64_t generation);
    // The live run has processed its photographs up to `index` (not included): where it sends
    // its originals to the Trash and its list holds the scan's, those of the scan are no longer
    // listed.
    void trashedUpTo(std::int64_t index);
    // Applies what the run's events left in `events`, once the coalescer's interval has passed
    // since the last batch.
    void applyRunEvents(std::uint64_t run, const std::shared_ptr<RunEventCoalescer>& events);
    void handle(std::uint64_t run, const SortEngine::Event& event);
    void finishRun(std::uint64_t run);
    void setJobState(JobState state);
    void publish(void (AppStore::*signal)());

    template <class T>
    void assign(T& field, T value, void (AppStore::*signal)()) {
        field = std::move(value);
        publish(signal);
    }

    UserDefaults& defaults_;
    std::unique_ptr<RecentFoldersStore> ownedRecentFolders_;
    RecentFoldersStore* recentFolders_ = nullptr;
    std::shared_ptr<JobController> jobController_;
    std::unique_ptr<SortEngine> engine_;
    std::unique_ptr<QThreadPool> pool_;
    std::unique_ptr<QThreadPool> destinationWork_;  // one thread: the destination's files, in order
    std::shared_ptr<MainThreadPoster> poster_;

    std::optional<Path> source_;
    std::optional<PhotoLocationSurvey> locationSurvey_;
    std::optional<Path> sink_;
    std::optional<ScanResult> scan_;
    bool scanning_ = false;
    std::optional<std::string> scanRefusal_;
    std::optional<SpaceEstimate> spaceEstimate_;
    bool sourceGone_ = false;
    int sourceGoneError_ = 0;
    bool sourceLook_ = false;  // checkSource's look is under way
    // The scan's samples of its photographs, and the first of them that no run in delete mode
    // has yet processed (those before may have gone to the Trash).
    std::vector<ListedFolder::Sample> sourceSamples_;
    std::int64_t listedFrom_ = 0;
    bool relistWhenBack_ = false;  // the scan predates a run's end, which found the folder gone
    // The source generation of the live run's scan when it sends its originals to the Trash (0:
    // none, or a resume whose photographs are not the scan's), and the index in the run's list of
    // the scan's first photograph (a resume's list holds those filed before the scan too).
    std::uint64_t runScan_ = 0;
    std::int64_t runScanOffset_ = 0;
    bool pausedRunSourceGone_ = false;
    int pausedRunSourceGoneError_ = 0;
    bool pausedRunSourceLook_ = false;       // checkPausedRunSource's look is under way
    bool pausedRunSourceLookAgain_ = false;  // and another was asked for meanwhile
    SortOptions options_;
    AppMode appMode_ = AppMode::sort;
    std::string speciesQuery_;
    std::vector<BirdSpecies> selectedSpeciesList_;
    JobState jobState_ = JobState::idle;
    std::optional<ProgressUpdate> progress_;
    std::optional<IdentifiedSpecies> latestPrediction_;
    std::optional<std::string> identificationNotice_;
    std::optional<SortResult> sortResult_;
    std::optional<FindResult> findResult_;
    std::optional<PausedRunSummary> pausedRun_;
    bool pausedRunBusy_ = false;
    bool resumeAsked_ = false;  // a resume waits for its reading of the record
    int filingDecisions_ = 0;  // pastes whose moves have not ended
    // Set as the store goes: a paste then ends after the shot in hand.
    std::shared_ptr<std::atomic<bool>> pasteStop_ = std::make_shared<std::atomic<bool>>(false);
    bool destinationBusy_ = false;
    QTimer* busyCheck_ = nullptr;  // while the destination is busy
    std::optional<Path> resultSink_;
    Path runSink_;  // the live run's destination
    std::unique_ptr<FolderRevealer> revealer_;
    std::optional<std::string> resumeRefusal_;
    bool showingSettings_ = false;
    bool pickingSource_ = false;
    bool pickingSink_ = false;
    std::optional<std::string> assumedRegionID_;
    BurstInheritance burstInheritance_ = BurstInheritance::off;

    std::int64_t scannedBytes_ = 0;
    std::uint64_t sourceGeneration_ = 0;  // raised by every setSource; tags scan and survey
    std::uint64_t runNumber_ = 0;         // raised by every started run; tags its events
    std::uint64_t recordGeneration_ = 0;  // raised by every load, discard and resume of the record
    SortEngine::RunId engineRun_ = 0;     // the engine's id of the live (or last) run
    bool runLive_ = false;                // a run's stream has not ended yet
    bool stopRequested_ = false;          // the live run was told to stop
    std::thread drain_;                   // reads the live run's events off the main thread
    std::shared_ptr<ClipboardText> clipboardText_;  // the system clipboard until a test sets one
    std::shared_ptr<LinkOpener> linkOpener_;        // the desktop until a test sets one
};

}  // namespace talonby::app
