/*
 * Builds the window tests' fixtures: photographs copied from the repository or encoded by Qt,
 * paused-run records, a store over its own in-memory defaults, and temporary folders.
 * GatedIdentifier puts a shared permit count in front of another identifier, so each identify()
 * call blocks until the test calls allow() or allowAll(). Its started() tells how many calls have
 * reached the gate. SmallVolume mounts a sized tmpfs over a temporary directory when running as
 * root, and detaches it on ending.
 */
#include "AppTestSupport.h"

#include <QColor>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <vector>

#include "Identification/BirdIdentifierProvider.h"
#include "Identification/SeasonTable.h"
#include "Util/ResourceBundle.h"

namespace talonby::apptest {

namespace fs = std::filesystem;

fs::path testBirds() { return fs::path(TALONBY_TEST_DATA_DIR) / "photos"; }

bool haveClassifier() { return BirdIdentifierProvider::isModelBundled(); }

std::shared_ptr<BirdIdentifying> mockIdentifier(MockBirdIdentifier::Mode mode) {
    return std::make_shared<MockBirdIdentifier>(ConfidencePolicy::defaultPolicy(), mode);
}

std::shared_ptr<BirdIdentifying> realIdentifier() {
    return BirdIdentifierProvider::make(ConfidencePolicy::defaultPolicy(), SeasonTable::bundledCombinedPrior(std::nullopt));
}

bool writeJpeg(const fs::path& path, int width, int height, bool noisy) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(40, 80, 200));
    QPainter p(&image);
    p.fillRect(0, 0, width / 2, height / 2, QColor(200, 40, 40));
    p.end();
    if (noisy) {
        // A fixed seed and a linear congruential step make the same noise, and so the same file,
        // on every run. The top bytes of the state give each pixel's red, green and blue.
        std::uint32_t seed = 12345;
        for (int y = 0; y < height; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < width; ++x) {
                seed = seed * 1664525u + 1013904223u;
                line[x] = qRgb(seed >> 24, (seed >> 16) & 0xff, (seed >> 8) & 0xff);
            }
        }
    }
    std::error_code ec;
    // A failed directory creation is not reported here; the save below then fails and returns
    // false.
    fs::create_directories(path.parent_path(), ec);
    return image.save(QString::fromStdString(path.string()), "JPG", 90);
}

int copyBirds(const fs::path& folder, int count) {
    std::vector<fs::path> photos;
    for (const auto& entry : fs::directory_iterator(testBirds())) {
        if (entry.path().extension() == ".jpg") photos.push_back(entry.path());
    }
    // Sorting by path makes the "first count" the same whatever order the directory listing gives.
    std::sort(photos.begin(), photos.end());
    std::error_code ec;
    fs::create_directories(folder, ec);
    int copied = 0;
    for (const auto& photo : photos) {
        if (copied >= count) break;
        // copy_file with default options fails when the target exists, so a photo already there is
        // not counted.
        if (fs::copy_file(photo, folder / photo.filename(), ec) && !ec) ++copied;
    }
    return copied;
}

PausedRun pausedRecord(const fs::path& destination, std::vector<std::string> paths, std::int64_t stoppedAt,
                       const std::string& mode) {
    PausedRun record;
    record.pausedAt = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    record.destination = destination.string();
    record.mode = mode;
    record.gate = 0.5375;
    record.burstInheritance = "off";
    record.copyMode = "keep";
    record.totalPhotos = static_cast<std::int64_t>(paths.size());
    record.sourcePaths = std::move(paths);
    record.stoppedAtIndex = stoppedAt;
    return record;
}

// defaults is declared before store in the struct, so it is built before the store receives it and
// destroyed after the store.
StoreFixture::StoreFixture(std::shared_ptr<BirdIdentifying> identifier)
    : store(std::make_unique<app::AppStore>(std::move(identifier), defaults)) {}

StoreFixture::~StoreFixture() = default;

Folder::Folder() : dir(QDir::tempPath() + QStringLiteral("/talonby-app-XXXXXX")) {}
fs::path Folder::path() const { return fs::path(dir.path().toStdString()); }
fs::path Folder::operator/(const std::string& name) const { return path() / name; }

}  // namespace talonby::apptest

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace talonby::apptest {

struct GatedIdentifier::State {
    std::mutex mutex;
    std::condition_variable changed;
    int permits = 0;
    bool all = false;
    int started = 0;
};

GatedIdentifier::GatedIdentifier(MockBirdIdentifier::Mode mode)
    : GatedIdentifier(std::make_shared<MockBirdIdentifier>(ConfidencePolicy::defaultPolicy(), mode)) {}

GatedIdentifier::GatedIdentifier(std::shared_ptr<BirdIdentifying> inner)
    : inner_(std::move(inner)), state_(std::make_unique<State>()) {}

// Opens the gate so that no call still blocked in identify() is left waiting on a State about to
// be destroyed.
GatedIdentifier::~GatedIdentifier() { allowAll(); }

void GatedIdentifier::waitForPermit() {
    std::unique_lock lock(state_->mutex);
    ++state_->started;
    // started rises before the wait, so a test can see a call that is blocked at the gate. Each
    // released call takes one permit, unless allowAll() has opened the gate for good.
    state_->changed.wait(lock, [&] { return state_->all || state_->permits > 0; });
    if (!state_->all) --state_->permits;
}

Expected<IdentifiedSpecies> GatedIdentifier::identify(const Image& image, std::uint32_t orientation,
                                                      std::optional<PhotoLocation> location) {
    waitForPermit();
    return inner_->identify(image, orientation, location);
}

Expected<IdentifiedSpecies> GatedIdentifier::identify(const Image& image, std::uint32_t orientation,
                                                      const IdentificationContext& context) {
    waitForPermit();
    return inner_->identify(image, orientation, context);
}

void GatedIdentifier::allow(int count) {
    {
        std::lock_guard lock(state_->mutex);
        state_->permits += count;
    }
    // Every waiter wakes and rechecks the permits under the lock, so only as many pass as there
    // are permits.
    state_->changed.notify_all();
}

void GatedIdentifier::allowAll() {
    {
        std::lock_guard lock(state_->mutex);
        state_->all = true;
    }
    state_->changed.notify_all();
}

int GatedIdentifier::started() const {
    std::lock_guard lock(state_->mutex);
    return state_->started;
}

SmallVolume::SmallVolume(const std::string& size) : dir_(QDir::tempPath() + QStringLiteral("/talonby-volume-XXXXXX")) {
    if (::geteuid() != 0) {
        why_ = "mounting a small volume needs root";
        return;
    }
    const std::string options = "size=" + size + ",mode=0755";
    // The tmpfs is mounted over the freshly made temporary directory; any failure leaves mounted_
    // false with the reason in why_.
    if (::mount("tmpfs", dir_.path().toLocal8Bit().constData(), "tmpfs", 0, options.c_str()) != 0) {
        why_ = std::string("mounting a tmpfs failed: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

bool SmallVolume::grow(const std::string& size) {
    const std::string options = "size=" + size + ",mode=0755";
    return mounted_ && ::mount("tmpfs", dir_.path().toLocal8Bit().constData(), "tmpfs", MS_REMOUNT, options.c_str()) == 0;
}

SmallVolume::~SmallVolume() {
    // MNT_DETACH unmounts even while files on the volume are still open; dir_ then removes the
    // directory as it ends.
    if (mounted_) ::umount2(dir_.path().toLocal8Bit().constData(), MNT_DETACH);
}

std::filesystem::path SmallVolume::path() const { return std::filesystem::path(dir_.path().toStdString()); }

}  // namespace talonby::apptest
