// Shot classification: which files of a shot are identified, how each is decoded and identified,
// and which result the shot keeps.
#include <chrono>
#include <limits>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "Engine/SortEngine.h"
#include "Files/FileNames.h"
#include "Files/ImageDecoder.h"
#include "Files/VideoDecoder.h"

namespace talonby {

namespace fs = std::filesystem;

namespace {

// The size passed to both the image decoder and the video frame sampler.
constexpr std::int64_t decodeSize = 640;

using Clock = std::chrono::steady_clock;
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The month of a "yyyy-MM-dd" day: at most two characters after the first five, read as a
// decimal integer (an optional sign, then ASCII digits); none unless it lies in 1 ... 12.
std::optional<std::int64_t> monthOf(const std::optional<std::string>& day) {
    // Takes up to two characters from position 5. "07" gives 7 and "+7" gives 7; "-3", "0", "13"
    // and "1a" give none.
    if (!day || day->size() <= 5) return std::nullopt;
    const std::string text = day->substr(5, 2);
    std::size_t i = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    // A lone sign with no digit after it is not a number.
    if (i >= text.size()) return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    // A negative value is always below 1, so it is rejected by the range check.
    if (negative) value = -value;
    if (value < 1 || value > 12) return std::nullopt;
    return value;
}

}  // namespace

Error SortEngine::unreadableFileError() {
    return Error{Error::Domain::file, Error::fileReadUnknown, "The file couldn’t be opened.", nullptr};
}

// The photograph's own location is preferred to the assumed one, and each part is filled only if
// the identifier uses it.
IdentificationContext SortEngine::context(const PhotoMetadata& metadata,
                                          std::optional<PhotoLocation> assumedLocation) const {
    IdentificationContext context;
    if (identifier_->usesLocation()) context.location = metadata.location ? metadata.location : assumedLocation;
    if (identifier_->usesDate()) context.month = monthOf(metadata.captureDate);
    return context;
}

// Stills are preferred: videos are tried only when the shot has no other file. The result with the
// highest top confidence wins, and a tie keeps the earlier file. The metadata is the first
// successful file's, even when a later file's species wins. Failures are ignored if any file
// succeeds; otherwise the last error is returned.
Expected<SortEngine::Classification> SortEngine::classifyShot(const std::vector<fs::path>& urls,
                                                              std::optional<PhotoLocation> assumedLocation) const {
    std::vector<fs::path> candidates;
    for (const fs::path& url : urls)
        if (!VideoDecoder::isVideo(url)) candidates.push_back(url);
    if (candidates.empty()) candidates = urls;
    // Reached only when the shot has no files at all.
    if (candidates.empty()) return unreadableFileError();

    std::optional<IdentifiedSpecies> held;
    std::optional<PhotoMetadata> heldMetadata;
    std::optional<Error> lastError;
    for (const fs::path& url : candidates) {
        auto result = classify(url, assumedLocation);
        if (!result) {
            lastError = result.error();
            continue;
        }
        if (!heldMetadata) heldMetadata = result->metadata;
        if (!held || result->species.top.confidence > held->top.confidence) held = result->species;
    }
    if (held) return Classification{*held, *heldMetadata};
    return lastError ? *lastError : unreadableFileError();
}

Expected<SortEngine::Classification> SortEngine::classify(const fs::path& url,
                                                          std::optional<PhotoLocation> assumedLocation) const {
    if (VideoDecoder::isVideo(url)) return classifyVideo(url, assumedLocation);

    auto started = Clock::now();
    auto decoded = ImageDecoder::decode(url, decodeSize, false);
    const double decodeSeconds = secondsSince(started);
    // Any decode failure becomes the generic unreadable error, with its decode time still counted
    // and an identify time of 0.
    if (!decoded) {
        addStageTimes(decodeSeconds, 0);
        return unreadableFileError();
    }
    started = Clock::now();
    auto species = identifier_->identify(decoded->image, decoded->metadata.orientation,
                                         context(decoded->metadata, assumedLocation));
    addStageTimes(decodeSeconds, secondsSince(started));
    // Stage times are already recorded when the identifier's own error is passed through.
    if (!species) return species.error();
    return Classification{std::move(*species), decoded->metadata};
}

Expected<SortEngine::Classification> SortEngine::classifyVideo(const fs::path& url,
                                                               std::optional<PhotoLocation> assumedLocation) const {
    auto started = Clock::now();
    auto sample = VideoDecoder::sampleFrames(url, decodeSize);
    const double decodeSeconds = secondsSince(started);
    if (!sample) {
        addStageTimes(decodeSeconds, 0);
        return unreadableFileError();
    }
    // One context from the clip's metadata serves every frame.
    const IdentificationContext shared = context(sample->metadata, assumedLocation);
    std::optional<IdentifiedSpecies> held;
    std::optional<Error> lastError;
    // Identify time is measured once across all frames, so a clip adds the sum of its frames.
    started = Clock::now();
    for (const Image& frame : sample->frames) {
        auto species = identifier_->identify(frame, sample->metadata.orientation, shared);
        if (!species) {
            lastError = species.error();
            continue;
        }
        if (!held || species->top.confidence > held->top.confidence) held = std::move(*species);
    }
    addStageTimes(decodeSeconds, secondsSince(started));
    // A clip with no frames or only failed frames gives the last identifier error, or the
    // unreadable error if there was none.
    if (held) return Classification{*held, sample->metadata};
    return lastError ? *lastError : unreadableFileError();
}

// Returns the number formed by the stem's trailing digits, else the fallback. For example,
// "IMG_0042" gives 42, while "IMG" and a stem whose trailing numeric run contains any non-ASCII
// numeral both give the fallback.
std::int64_t SortEngine::sequenceNumber(std::string_view fileName, std::int64_t fallback) {
    const std::string stem = FileNames::stem(fileName);
    const auto* s = reinterpret_cast<const uint8_t*>(stem.data());
    // The trailing run of characters that Unicode counts as numeric; only ASCII digits are read.
    int32_t begin = static_cast<int32_t>(stem.size());
    bool asciiOnly = true;
    while (begin > 0) {
        int32_t i = begin;
        UChar32 c;
        // Steps back one UTF-8 code point; an ill-formed sequence yields a negative c, which ends
        // the run.
        U8_PREV(s, 0, i, c);
        if (c < 0 || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) == U_NT_NONE) break;
        if (c < '0' || c > '9') asciiOnly = false;
        begin = i;
    }
    if (begin == static_cast<int32_t>(stem.size()) || !asciiOnly) return fallback;
    std::int64_t value = 0;
    for (std::size_t i = static_cast<std::size_t>(begin); i < stem.size(); ++i) {
        const int digit = stem[i] - '0';
        // value * 10 + digit stays within range exactly when value <= (max - digit) / 10, so an
        // overflowing number gives the fallback instead of wrapping.
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return fallback;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace talonby
