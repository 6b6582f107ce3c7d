#pragma once
// An identifier that plays a run of many species at a set pace, for driving the window as a
// long run does. The n-th identification begun (counted over all threads, from 0) names the
// (n mod labels)-th label: two turns in three with a confident 0.92, every third with 0.30,
// which is below every call threshold and below the card's floor, so the latest-identification
// card changes between its two forms as the photographs go by. With a pace, the n-th identification
// does not end before n / perSecond seconds after the first began. A test can hold the run at a
// photograph: the identifications of that photograph and of those after it wait until the test
// lets them go, whichever thread identifies them and in whatever order.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Identification/BirdIdentifying.h"

namespace talonby::apptest {

class CyclingIdentifier : public BirdIdentifying {
public:
    // Which photograph of the run an image shows (counted from 0), as the test that made the
    // photographs can read it from the image (its size, say).
    using PhotoOf = std::function<std::int64_t(const Image&)>;

    // `perSecond` 0: as fast as the run asks. Without `photoOf`, every image counts as photograph 0.
    CyclingIdentifier(std::vector<std::string> labels, double perSecond = 0, PhotoOf photoOf = {});
    ~CyclingIdentifier() override;

    ConfidencePolicy policy() const override { return ConfidencePolicy::defaultPolicy(); }
    Expected<IdentifiedSpecies> identify(const Image& image, std::uint32_t orientation,
                                         std::optional<PhotoLocation> location) override;
    using BirdIdentifying::identify;

    // How many identifications have ended, and when the last one ended.
    std::int64_t ended() const { return ended_.load(); }
    std::chrono::steady_clock::time_point lastEnded() const {
        return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(lastEnded_.load()));
    }

    // From now on the identification of photograph `photo` and of every later one waits, once
    // begun, until a later holdFrom() or release() lets it end; hold() is holdFrom(0). release()
    // lets every identification end, now and later (as the identifier does when it is destroyed).
    void hold() { holdFrom(0); }
    void holdFrom(std::int64_t photo);
    void release();

    // `count` labels: the first of the bundled label set when it has that many, else made up
    // ("Species 1" ...).
    static std::vector<std::string> labels(std::size_t count);

    // Photographs that byWidth tells apart: the i-th of `count` written into `folder` as
    // IMG_<100 + i>.jpg, 64 + i pixels wide (and 64 high); false when one could not be written.
    static bool writePhotosByWidth(const std::filesystem::path& folder, int count);
    static std::int64_t byWidth(const Image& image);

private:
    std::vector<std::string> labels_;
    double perSecond_;
    PhotoOf photoOf_;
    std::mutex holdMutex_;
    std::condition_variable holdChanged_;
    std::optional<std::int64_t> heldFrom_;
    std::atomic<std::int64_t> begun_{0};
    std::atomic<std::int64_t> ended_{0};
    std::atomic<std::chrono::steady_clock::rep> lastEnded_{0};
    std::once_flag started_;
    std::chrono::steady_clock::time_point start_;
};

// Lets every held identification go at the end of a test, also when a check fails early.
struct ReleaseHeldAtEnd {
    std::shared_ptr<CyclingIdentifier> held;
    ~ReleaseHeldAtEnd() { held->release(); }
};

}  // namespace talonby::apptest
