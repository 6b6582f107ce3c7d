#include "Media/VideoDecoder.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <memory>

#include "Media/FFmpegVideoAsset.h"
#include "Media/VideoAsset.h"
#include "Util/HelperThreads.h"

namespace talonby::VideoDecoder {
namespace {

// The QuickTime user-data location key: U+00A9 followed by "xyz", in UTF-8.
constexpr std::string_view userDataLocationKey = "\xC2\xA9xyz";

// A whole text read as a double in the C locale: an optional sign and a number, nothing else.
std::optional<double> wholeNumber(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    double value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

// Counts the characters (code points) of UTF-8 text up to `limit`, giving the byte offset of
// each of the first `limit` characters' ends.
std::vector<std::size_t> characterEnds(std::string_view text, std::size_t limit) {
    std::vector<std::size_t> ends;
    for (std::size_t i = 0; i < text.size() && ends.size() < limit;) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
        ends.push_back(i);
    }
    return ends;
}

PhotoMetadata metadata(VideoAsset& asset) {
    PhotoMetadata result;
    if (std::optional<std::string> created = asset.creationDate()) result.captureDate = day(*created);
    for (const VideoAsset::MetadataItem& item : asset.metadataItems()) {
        const bool candidate = item.key.find("location") != std::string::npos || item.key == userDataLocationKey;
        if (!candidate || !item.value) continue;
        if (std::optional<PhotoLocation> location = parseISO6709(*item.value)) {
            result.location = location;
            break;
        }
    }
    return result;
}

// Whether the windows of `times` (each `timeTolerance` either side) are all apart.
bool apart(const std::vector<double>& times) {
    for (std::size_t i = 1; i < times.size(); ++i)
        if (times[i] - times[i - 1] <= 2 * timeTolerance) return false;
    return true;
}

}  // namespace

std::vector<double> sampleTimes(double duration) {
    if (!std::isfinite(duration) || duration <= 0) return {};
    const double rounded = std::round(duration);
    const std::int64_t n = rounded >= static_cast<double>(maxFrames)
                               ? maxFrames
                               : std::max<std::int64_t>(1, static_cast<std::int64_t>(rounded));
    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
        const double t = duration * (static_cast<double>(i) + 0.5) / static_cast<double>(n);
        times.push_back(std::round(t * 600.0) / 600.0);  // media time at timescale 600
    }
    return times;
}

std::optional<Sample> sampleFrames(VideoAsset& asset, std::int64_t maxDimension) {
    const std::optional<double> duration = asset.duration();
    if (!duration) return std::nullopt;
    const std::vector<double> times = sampleTimes(*duration);
    if (times.empty() || !asset.hasVideoTrack()) return std::nullopt;
    Sample sample;
    for (double t : times)
        if (std::optional<Image> image = asset.frame(t, timeTolerance, maxDimension))
            sample.frames.push_back(std::move(*image));
    if (sample.frames.empty()) return std::nullopt;
    sample.metadata = metadata(asset);
    return sample;
}

std::optional<Sample> sampleFrames(const std::filesystem::path& url, std::int64_t maxDimension) {
    std::unique_ptr<VideoAsset> asset = openFFmpegVideoAsset(url);
    if (!asset) return std::nullopt;
    const std::optional<double> duration = asset->duration();
    if (!duration) return std::nullopt;
    const std::vector<double> times = sampleTimes(*duration);
    const std::size_t parts = std::min(times.size(), static_cast<std::size_t>(HelperThreads::count()) + 1);
    if (parts < 2 || !apart(times)) return sampleFrames(*asset, maxDimension);
    if (!asset->hasVideoTrack()) return std::nullopt;

    // A long clip: its times in contiguous runs, each read by a reader of its own. Windows that
    // do not overlap make each frame the one the clip shows at its time, however it was reached,
    // so the frames are those one reader would give.
    std::vector<std::vector<std::optional<Image>>> got(parts);
    std::vector<char> opened(parts, 1);
    const auto first = [&](std::size_t p) { return times.size() * p / parts; };
    HelperThreads::run(parts, [&](std::size_t p) {
        std::unique_ptr<VideoAsset> own = p == 0 ? nullptr : openFFmpegVideoAsset(url);
        VideoAsset* reader = p == 0 ? asset.get() : own.get();
        if (!reader) {
            opened[p] = 0;
            return;
        }
        for (std::size_t i = first(p); i < first(p + 1); ++i)
            got[p].push_back(reader->frame(times[i], timeTolerance, maxDimension));
    });
    Sample sample;
    for (std::size_t p = 0; p < parts; ++p) {
        if (!opened[p])  // the clip could not be opened again: its first reader reads these times
            for (std::size_t i = first(p); i < first(p + 1); ++i)
                got[p].push_back(asset->frame(times[i], timeTolerance, maxDimension));
        for (auto& image : got[p])
            if (image) sample.frames.push_back(std::move(*image));
    }
    if (sample.frames.empty()) return std::nullopt;
    sample.metadata = metadata(*asset);
    return sample;
}

std::optional<std::string> day(std::string_view creationDate) {
    const std::vector<std::size_t> ends = characterEnds(creationDate, 10);
    if (ends.size() < 10) return std::nullopt;
    // The 5th and 8th characters are "-" (each a single byte when it is).
    if (ends[4] - ends[3] != 1 || creationDate[ends[3]] != '-') return std::nullopt;
    if (ends[7] - ends[6] != 1 || creationDate[ends[6]] != '-') return std::nullopt;
    return std::string(creationDate.substr(0, ends[9]));
}

std::optional<PhotoLocation> parseISO6709(std::string_view text) {
    constexpr std::string_view trimmed = "/ \n\t";
    const std::size_t first = text.find_first_not_of(trimmed);
    if (first == std::string_view::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(trimmed) - first + 1);
    if (text.front() != '+' && text.front() != '-') return std::nullopt;

    const std::size_t lonStart = text.find_first_of("+-", 1);
    if (lonStart == std::string_view::npos) return std::nullopt;
    const std::string_view latitudeText = text.substr(0, lonStart);
    const std::string_view rest = text.substr(lonStart);
    const std::size_t altitudeStart = rest.find_first_of("+-", 1);
    const std::string_view longitudeText = rest.substr(0, altitudeStart);

    const std::optional<double> latitude = wholeNumber(latitudeText);
    const std::optional<double> longitude = wholeNumber(longitudeText);
    if (!latitude || !longitude) return std::nullopt;
    return PhotoLocation::make(*latitude, *longitude);
}

}  // namespace talonby::VideoDecoder
