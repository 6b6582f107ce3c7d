#pragma once
// An opened video clip as the video decoder reads it: duration, whether it has a video track,
// frames near chosen times, and its metadata items. One implementation reads clips with FFmpeg
// (Media/FFmpegVideoAsset.h); tests may stand in their own.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Models/Image.h"

namespace talonby {

class VideoAsset {
public:
    // One metadata item of the container: its key in the container's key space (QuickTime
    // metadata keys, user-data keys) and its value as text when it has one.
    struct MetadataItem {
        std::string key;
        std::optional<std::string> value;
        bool operator==(const MetadataItem&) const = default;
    };

    virtual ~VideoAsset() = default;

    // The clip's duration in seconds, or nothing when it cannot be read.
    virtual std::optional<double> duration() = 0;
    // True when the clip has a video track that can be decoded.
    virtual bool hasVideoTrack() = 0;
    // A frame shown at some time within `tolerance` seconds either side of `seconds`, turned by
    // the clip's display rotation and scaled down (never up), keeping its displayed aspect
    // ratio, to fit a `maxDimension` square (0 or less: no scaling); nothing when there is none.
    // Requests in increasing time order are cheapest.
    virtual std::optional<Image> frame(double seconds, double tolerance, std::int64_t maxDimension) = 0;
    // The text of the clip's creation date, or nothing.
    virtual std::optional<std::string> creationDate() = 0;
    // The clip-level metadata items in the container's order.
    virtual std::vector<MetadataItem> metadataItems() = 0;
};

}  // namespace talonby
