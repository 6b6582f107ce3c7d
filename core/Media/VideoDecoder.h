#pragma once
// Still frames and metadata of a video clip, so that a clip can be identified like a photograph.
// Frames are taken at the centres of up to `maxFrames` equal slices of the clip, each within half
// a second of its requested time, turned upright by the clip's display rotation and scaled to
// fit a square. Nothing is reported on failure: an unreadable clip gives no value.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Media/PhotoMetadata.h"
#include "Models/Image.h"
#include "Models/PhotoLocation.h"

namespace talonby {
class VideoAsset;
}

namespace talonby::VideoDecoder {

// The most frames taken from one clip.
inline constexpr std::int64_t maxFrames = 12;

// How far a delivered frame may lie from its requested time, either side, in seconds.
inline constexpr double timeTolerance = 0.5;

struct Sample {
    std::vector<Image> frames;  // at least one, in the order of their requested times
    PhotoMetadata metadata;     // orientation 1; capture day and location when the clip has them
};

// Up to `maxFrames` frames of the clip at `url` and its metadata, or nothing when the clip cannot
// be opened, has no positive duration, has no video track or gives no frame at all. A frame
// request that fails is skipped. Each frame is scaled down (never up), keeping its displayed
// aspect ratio, to fit a `maxDimension` square; a `maxDimension` of 0 or less leaves frames at
// their displayed size. Blocks while it reads; safe to call for several clips at once. A clip
// whose sample windows are all apart (one longer than `maxFrames` seconds) is read in parts, each
// by a reader of its own, on the caller's thread and on free helper threads (HelperThreads);
// its frames are those one reader gives.
std::optional<Sample> sampleFrames(const std::filesystem::path& url, std::int64_t maxDimension);

// The same over an already opened clip.
std::optional<Sample> sampleFrames(VideoAsset& asset, std::int64_t maxDimension);

// The times, in seconds, at which frames of a clip lasting `duration` seconds are requested:
// the centres of n = min(maxFrames, max(1, round(duration))) equal slices. Empty when the
// duration is not finite or not positive.
std::vector<double> sampleTimes(double duration);

// The capture day of a clip's creation-date text: its first ten characters when the text has at
// least ten and "-" as the 5th and 8th; digits are not checked and no time zone is applied.
std::optional<std::string> day(std::string_view creationDate);

// The location of an ISO 6709 point in signed decimal degrees ("+37.775-122.419+010.000/"):
// latitude and longitude, an optional altitude and an optional trailing "/". Degrees-and-minutes
// forms are not recognised; out-of-range values give nothing.
std::optional<PhotoLocation> parseISO6709(std::string_view text);

}  // namespace talonby::VideoDecoder
