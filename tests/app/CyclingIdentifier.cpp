/*
 * Plays back a fixed cycle of labels as identifications, at an optional pace and with an optional
 * hold, so window tests can drive a long run. identify takes a turn number from a shared atomic
 * counter, sleeps until that turn's slot, waits while the hold covers its photograph, then builds
 * a two-entry result from the turn. holdFrom and release change the hold under holdMutex_ and wake
 * every waiter to re-check it. The static helpers make labels, and photographs whose width tells
 * byWidth their index.
 */
#include "CyclingIdentifier.h"

#include <thread>

#include "AppTestSupport.h"
#include "Identification/BirdClassifierLabels.h"

namespace talonby::apptest {

CyclingIdentifier::CyclingIdentifier(std::vector<std::string> labels, double perSecond, PhotoOf photoOf)
    : labels_(std::move(labels)), perSecond_(perSecond), photoOf_(std::move(photoOf)) {
    // An empty list would make the modulo in identify divide by zero, so one made-up label keeps
    // the count at one or more.
    if (labels_.empty()) labels_ = {"Species 1"};
}

// Wakes identifications still waiting on a hold.
CyclingIdentifier::~CyclingIdentifier() { release(); }

void CyclingIdentifier::holdFrom(std::int64_t photo) {
    {
        std::lock_guard lock(holdMutex_);
        heldFrom_ = photo;
    }
    // Notified after the lock is dropped, and waiters re-check their own photograph, so moving the
    // hold later lets the earlier photographs go.
    holdChanged_.notify_all();
}

void CyclingIdentifier::release() {
    {
        std::lock_guard lock(holdMutex_);
        heldFrom_.reset();
    }
    holdChanged_.notify_all();
}

Expected<IdentifiedSpecies> CyclingIdentifier::identify(const Image& image, std::uint32_t, std::optional<PhotoLocation>) {
    // The pace is counted from the first call on any thread, and call_once sets start_ once even
    // when several threads begin together.
    std::call_once(started_, [this] { start_ = std::chrono::steady_clock::now(); });
    // fetch-and-add gives every call its own turn across threads. With perSecond 4, turn 6 sleeps
    // until 1.5 s after start_.
    const std::int64_t turn = begun_++;
    if (perSecond_ > 0)
        std::this_thread::sleep_until(start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                   std::chrono::duration<double>(double(turn) / perSecond_)));
    {
        const std::int64_t photo = photoOf_ ? photoOf_(image) : 0;
        std::unique_lock lock(holdMutex_);
        // Passes with no hold, or with a photograph before the held one. With heldFrom_ 3,
        // photographs 0 to 2 go on and 3 onwards wait.
        holdChanged_.wait(lock, [&] { return !heldFrom_ || photo < *heldFrom_; });
    }
    const std::string& label = labels_[static_cast<std::size_t>(turn) % labels_.size()];
    const std::string& other = labels_[static_cast<std::size_t>(turn + 1) % labels_.size()];
    // With three labels, turn 4 names label 1 with runner-up label 2 at 0.92, and turn 5 names
    // label 2 at 0.30, leaving the runner-up (1 - 0.30) / 2 = 0.35.
    const double confidence = turn % 3 == 2 ? 0.30 : 0.92;
    IdentifiedSpecies species{{label, confidence}, {{label, confidence}, {other, (1 - confidence) / 2}}};
    // Raw ticks are stored because the atomic holds a rep, and lastEnded() builds the time_point
    // back from them.
    lastEnded_ = std::chrono::steady_clock::now().time_since_epoch().count();
    ++ended_;
    return species;
}

std::vector<std::string> CyclingIdentifier::labels(std::size_t count) {
    std::vector<std::string> out;
    // Takes the first `count` labels in the map's iteration order.
    for (const auto& [label, name] : BirdClassifierLabels::commonNames()) {
        if (out.size() == count) break;
        out.push_back(label);
    }
    // A set that is too short is dropped whole, so the labels are never a mix of real and made-up
    // ones.
    if (out.size() < count) {
        out.clear();
        for (std::size_t i = 1; i <= count; ++i) out.push_back("Species " + std::to_string(i));
    }
    return out;
}

bool CyclingIdentifier::writePhotosByWidth(const std::filesystem::path& folder, int count) {
    for (int i = 0; i < count; ++i)
        if (!writeJpeg(folder / ("IMG_" + std::to_string(100 + i) + ".jpg"), 64 + i, 64)) return false;
    return true;
}

// The inverse of the width above: 66 pixels gives photograph 2.
std::int64_t CyclingIdentifier::byWidth(const Image& image) { return std::int64_t(image.width - 64); }

}  // namespace talonby::apptest
