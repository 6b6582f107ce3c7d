/*
 * Turns a shot's files into one identification. Stills are decoded and identified, and clips are
 * sampled into frames that are each identified, with the strictly most confident result winning at
 * both levels. Each call is timed per stage into totals under a mutex, so calls may run on several
 * threads. classifyShot can keep the first decoded still and encode it as a review preview, so the
 * file is not read twice.
 */
#include "Engine/ShotClassifier.h"

#include <algorithm>
#include <chrono>

#include "Coding/DecodeError.h"
#include "Files/MediaExtensions.h"
#include "Media/ImageDecoder.h"
#include "Media/PreviewEncoder.h"
#include "Media/VideoDecoder.h"
#include "Review/ReviewPage.h"

namespace talonby {

namespace fs = std::filesystem;

namespace {

// The size handed to both the still decoder and the clip sampler.
constexpr std::int64_t decodeSize = 640;

using Clock = std::chrono::steady_clock;
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The month of a "yyyy-MM-dd" day: at most two characters after the first five, read as a
// decimal integer (an optional sign, then ASCII digits); none unless it lies in 1 ... 12.
std::optional<std::int64_t> monthOf(const std::optional<std::string>& day) {
    // A day of five characters or fewer has no month; a sixth character on its own is read as a
    // one-digit month.
    if (!day || day->size() <= 5) return std::nullopt;
    // Characters 5 and 6 of a well-formed day are the month, so "11" gives 11; a one-digit month
    // written as "7-" fails at the '-', and "-3" parses to -3, which the range check refuses.
    const std::string text = day->substr(5, 2);
    std::size_t i = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    if (i >= text.size()) return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    if (negative) value = -value;
    if (value < 1 || value > 12) return std::nullopt;
    return value;
}

}  // namespace

ShotClassifier::ShotClassifier(std::shared_ptr<BirdIdentifying> identifier) : identifier_(std::move(identifier)) {}

// Const and locked because classifications on several threads add to the same totals.
void ShotClassifier::addStageTimes(double decodeSeconds, double identifySeconds) const {
    std::lock_guard lock(stageMutex_);
    stageTimes_.decode += decodeSeconds;
    stageTimes_.identify += identifySeconds;
}

ShotClassifier::StageTimes ShotClassifier::stageTimes() const {
    std::lock_guard lock(stageMutex_);
    return stageTimes_;
}

void ShotClassifier::resetStageTimes() {
    std::lock_guard lock(stageMutex_);
    stageTimes_ = StageTimes();
}

Error ShotClassifier::unreadableFileError() { return DecodeError::unreadable(); }

IdentificationContext ShotClassifier::context(const PhotoMetadata& metadata,
                                          std::optional<PhotoLocation> assumedLocation) const {
    IdentificationContext context;
    // Location and month are filled in only for an identifier that uses them; the photograph's own
    // location is preferred to the assumed one.
    if (identifier_->usesLocation()) context.location = metadata.location ? metadata.location : assumedLocation;
    if (identifier_->usesDate()) context.month = monthOf(metadata.captureDate);
    return context;
}

Expected<ShotClassifier::Classification> ShotClassifier::classifyShot(const std::vector<fs::path>& urls,
                                                              std::optional<PhotoLocation> assumedLocation,
                                                              std::optional<double> previewBelow) const {
    std::vector<fs::path> candidates;
    for (const fs::path& url : urls)
        if (!MediaExtensions::isVideo(url)) candidates.push_back(url);
    // Only stills are decoded into pictures: a shot of clips alone shows its leader's clip.
    const bool stills = !candidates.empty();
    // With no still, every clip becomes a candidate; `stills` still records that none exists,
    // because only a decoded still can give a preview.
    if (candidates.empty()) candidates = urls;
    if (candidates.empty()) return unreadableFileError();
    // This is decided before decoding, so that the still decoded for identification can be kept
    // for the preview instead of being read again.
    const bool mayNeedPreview =
        previewBelow && stills &&
        std::none_of(urls.begin(), urls.end(), [](const fs::path& url) {
            return ReviewPage::showsInBrowser(url.filename().string());
        });

    std::optional<IdentifiedSpecies> held;
    std::optional<PhotoMetadata> heldMetadata;
    std::optional<Error> lastError;
    std::optional<ImageDecoder::OrientedImage> decoded;
    for (const fs::path& url : candidates) {
        // Only the first still that decodes is kept, because classifyFile fills `decoded` only
        // while it is empty.
        auto result = classifyFile(url, assumedLocation, mayNeedPreview ? &decoded : nullptr);
        if (!result) {
            lastError = result.error();
            continue;
        }
        if (!heldMetadata) heldMetadata = result->metadata;
        // Strict greater-than keeps the earlier file on a tie; the metadata comes from the first
        // success even when a later file wins.
        if (!held || result->species.top.confidence > held->top.confidence) held = result->species;
    }
    if (!held) return lastError ? *lastError : unreadableFileError();
    Classification shot{*held, *heldMetadata, {}};
    // `decoded` is set only when mayNeedPreview held, which needs previewBelow, so previewBelow
    // has a value here; a failed encoding leaves the preview empty.
    if (decoded && held->top.confidence < *previewBelow)
        if (auto jpeg = PreviewEncoder::jpeg(decoded->image, decoded->orientation, ReviewPage::pictureWidth,
                                             ReviewPage::pictureHeight))
            shot.preview = std::move(*jpeg);
    return shot;
}

Expected<ShotClassifier::Classification> ShotClassifier::classify(const fs::path& url,
                                                          std::optional<PhotoLocation> assumedLocation) const {
    return classifyFile(url, assumedLocation, nullptr);
}

Expected<ShotClassifier::Classification> ShotClassifier::classifyFile(
    const fs::path& url, std::optional<PhotoLocation> assumedLocation,
    std::optional<ImageDecoder::OrientedImage>* keep) const {
    if (MediaExtensions::isVideo(url)) return classifyVideo(url, assumedLocation);

    auto started = Clock::now();
    auto decoded = ImageDecoder::decode(url, decodeSize, false);
    const double decodeSeconds = secondsSince(started);
    if (!decoded) {
        // Decode time is counted even when decoding fails, so the totals include failed files.
        addStageTimes(decodeSeconds, 0);
        return decoded.error();
    }
    started = Clock::now();
    auto species = identifier_->identify(decoded->image, decoded->metadata.orientation,
                                         context(decoded->metadata, assumedLocation));
    addStageTimes(decodeSeconds, secondsSince(started));
    // The image is moved out only after identify has used it, and it is kept even when the
    // identification then fails.
    if (keep && !*keep) *keep = ImageDecoder::OrientedImage{std::move(decoded->image), decoded->metadata.orientation};
    if (!species) return species.error();
    return Classification{std::move(*species), decoded->metadata, {}};
}

Expected<ShotClassifier::Classification> ShotClassifier::classifyVideo(const fs::path& url,
                                                               std::optional<PhotoLocation> assumedLocation) const {
    auto started = Clock::now();
    auto sample = VideoDecoder::sampleFrames(url, decodeSize);
    const double decodeSeconds = secondsSince(started);
    if (!sample) {
        addStageTimes(decodeSeconds, 0);
        // Any failure to sample frames becomes the unreadable-file error, not the sampler's own
        // error.
        return unreadableFileError();
    }
    // Computed once, because every frame shares the clip's metadata.
    const IdentificationContext shared = context(sample->metadata, assumedLocation);
    std::optional<IdentifiedSpecies> held;
    std::optional<Error> lastError;
    // The identify time covers all frames together.
    started = Clock::now();
    for (const Image& frame : sample->frames) {
        auto species = identifier_->identify(frame, sample->metadata.orientation, shared);
        if (!species) {
            lastError = species.error();
            continue;
        }
        // Strictly greater, so the earliest frame wins ties; failed frames are skipped and only
        // the last error is kept.
        if (!held || species->top.confidence > held->top.confidence) held = std::move(*species);
    }
    addStageTimes(decodeSeconds, secondsSince(started));
    if (held) return Classification{*held, sample->metadata, {}};
    // Returns the last frame's error, or the unreadable-file error when the clip gave no frames.
    return lastError ? *lastError : unreadableFileError();
}

}  // namespace talonby
