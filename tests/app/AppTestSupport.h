#pragma once
// Shared pieces of the window tests: stores over in-memory defaults, real photographs and
// folders in temporary space, and the identifiers (canned or the real classifier).
#include <QEvent>
#include <QTemporaryDir>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <string>

#include "store/AppStore.h"
#include "PatientWaits.h"
#include "Run/PausedRun.h"
#include "Settings/UserDefaults.h"
#include "support/MockBirdIdentifier.h"

namespace talonby::apptest {

// The repository's bird photographs (tests/data/photos, read-only; labels.csv names each one's species).
std::filesystem::path testBirds();

// The resource bundle holds the classifier.
bool haveClassifier();

// An identifier with canned answers; the real one of the resource bundle.
std::shared_ptr<BirdIdentifying> mockIdentifier(MockBirdIdentifier::Mode mode = MockBirdIdentifier::Mode::highConfidence);
std::shared_ptr<BirdIdentifying> realIdentifier();

// A JPEG of width x height written by Qt's encoder (a blue field with a red block; with `noisy`,
// random pixels, which compress badly and so make a large file).
bool writeJpeg(const std::filesystem::path& path, int width = 320, int height = 240, bool noisy = false);
// Copies the first `count` of the repository's bird photographs (sorted by name) into `folder`; the number copied.
int copyBirds(const std::filesystem::path& folder, int count);

// A paused-run record of `paths` for `destination`, stopped at `stoppedAt`, written now: mode
// `mode`, keep originals, no burst inheritance, a gate of 0.5375.
PausedRun pausedRecord(const std::filesystem::path& destination, std::vector<std::string> paths,
                       std::int64_t stoppedAt, const std::string& mode = "sort");

// A store with its own in-memory defaults and recent folders.
struct StoreFixture {
    explicit StoreFixture(std::shared_ptr<BirdIdentifying> identifier = mockIdentifier());
    ~StoreFixture();
    InMemoryUserDefaults defaults;
    std::unique_ptr<app::AppStore> store;
};

// Counts the restyling (style-change events) of a root and of every widget below it when made.
class StyleChangeCounter : public QObject {
public:
    explicit StyleChangeCounter(QWidget& root) {
        root.installEventFilter(this);
        for (QWidget* w : root.findChildren<QWidget*>()) w->installEventFilter(this);
    }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::StyleChange) ++count;
        return false;
    }
};

// A folder in temporary space, removed at the end.
struct Folder {
    Folder();
    std::filesystem::path path() const;
    std::filesystem::path operator/(const std::string& name) const;
    QTemporaryDir dir;
};

}  // namespace talonby::apptest

namespace talonby::apptest {

// An identifier that answers like the canned one (or like `inner`), but only as often as the test
// allows: each identify() waits for a permit. Lets a test pause or stop a run at a known photograph.
class GatedIdentifier : public BirdIdentifying {
public:
    explicit GatedIdentifier(MockBirdIdentifier::Mode mode = MockBirdIdentifier::Mode::highConfidence);
    explicit GatedIdentifier(std::shared_ptr<BirdIdentifying> inner);
    ~GatedIdentifier() override;
    ConfidencePolicy policy() const override { return inner_->policy(); }
    bool usesLocation() const override { return inner_->usesLocation(); }
    bool usesDate() const override { return inner_->usesDate(); }
    Expected<IdentifiedSpecies> identify(const Image& image, std::uint32_t orientation,
                                         std::optional<PhotoLocation> location) override;
    Expected<IdentifiedSpecies> identify(const Image& image, std::uint32_t orientation,
                                         const IdentificationContext& context) override;
    using BirdIdentifying::identify;

    void allow(int count);
    void allowAll();
    // How many identifications have started (waiting or done).
    int started() const;

private:
    struct State;
    void waitForPermit();
    std::shared_ptr<BirdIdentifying> inner_;
    std::unique_ptr<State> state_;
};

// Lets a held identifier go before the store is destroyed, also when a check fails early.
struct ReleaseAtEnd {
    std::shared_ptr<GatedIdentifier> gated;
    ~ReleaseAtEnd() { gated->allowAll(); }
};

// A tmpfs of `size` (e.g. "600k") mounted for one test; needs root. `mounted()` false (with the
// reason in `why`) when it could not be mounted.
class SmallVolume {
public:
    explicit SmallVolume(const std::string& size);
    ~SmallVolume();
    bool mounted() const { return mounted_; }
    // Makes room: the volume's new size.
    bool grow(const std::string& size);
    const std::string& why() const { return why_; }
    std::filesystem::path path() const;

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
    std::string why_;
};

}  // namespace talonby::apptest
