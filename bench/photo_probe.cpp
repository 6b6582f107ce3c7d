// photo_probe [--classifier-off] FILE...
// Decodes each file as the sort engine does (640 px) and prints one JSON line per file:
// {"file", "ok", "orientation", "location": {"latitude","longitude"} or null, "captureDate",
//  "captureSecond", "width", "height", "frames" (clips: how many; width and height are then the
//  first frame's), "candidates": [{"label", "confidence"}...] (when a classifier is bundled and
//  not switched off; "identificationError" instead when it fails), "error" (a still that yields no
//  image for another reason than being unreadable: the decoder's sentence), "ms": {stage:
//  milliseconds}}.
//
// A file goes through the stages in `stages()` in order; each stage may fill fields of the line
// and add its own timings, and the line is printed once all have run. A stage that does not
// apply to a file leaves it alone; a later stage sees what earlier ones decoded (`Probe::images`,
// `Probe::metadata`), so identification can be added as one more stage after decoding.
#include <cctype>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Files/MediaExtensions.h"
#include "Identification/BirdIdentifierProvider.h"
#include "Identification/SeasonTable.h"
#include "Media/ImageDecoder.h"
#include "Media/PhotoMetadata.h"
#include "Media/VideoDecoder.h"
#include "Models/Image.h"

namespace {

using namespace talonby;
using Json = nlohmann::ordered_json;

struct Options {
    bool classifierOff = false;
};

struct Probe {
    std::filesystem::path file;
    Json line;
    Json ms = Json::object();
    bool handled = false;      // a decoding stage has taken the file
    std::vector<Image> images; // what was decoded (one still, or a clip's frames)
    PhotoMetadata metadata;
};

using Stage = std::function<void(Probe&, const Options&)>;

template <class F>
auto timed(Json& ms, const char* stage, F&& f) {
    const auto start = std::chrono::steady_clock::now();
    auto result = f();
    ms[stage] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return result;
}

Json locationJson(const std::optional<PhotoLocation>& location) {
    if (!location) return nullptr;
    return Json{{"latitude", location->latitude}, {"longitude", location->longitude}};
}

void fillMetadata(Probe& p) {
    p.line["orientation"] = p.metadata.orientation;
    p.line["location"] = locationJson(p.metadata.location);
    p.line["captureDate"] = p.metadata.captureDate ? Json(*p.metadata.captureDate) : Json(nullptr);
    p.line["captureSecond"] = p.metadata.captureSecond ? Json(*p.metadata.captureSecond) : Json(nullptr);
}

// Stills: ImageDecoder at 640 px, as the sort engine decodes them.
void decodeStill(Probe& p, const Options&) {
    if (p.handled) return;
    p.handled = true;
    timed(p.ms, "properties", [&] { return ImageDecoder::properties(p.file).has_value(); });
    auto decoded = timed(p.ms, "decode", [&] { return ImageDecoder::decode(p.file, 640, false); });
    p.line["ok"] = decoded.hasValue();
    p.metadata = decoded ? decoded->metadata : PhotoMetadata::unknown();
    fillMetadata(p);
    p.line["width"] = decoded ? decoded->image.width : 0;
    p.line["height"] = decoded ? decoded->image.height : 0;
    // Why a file yields no image, when it is something else than a file that cannot be read.
    if (!decoded && decoded.error().code != Error::fileReadUnknown) p.line["error"] = decoded.error().message;
    if (decoded) p.images.push_back(std::move(decoded->image));
}

// Clips: VideoDecoder's frames at 640 px, as the sort engine samples them.
void decodeClip(Probe& p, const Options&) {
    if (p.handled || !MediaExtensions::isVideo(p.file)) return;
    p.handled = true;
    auto sample = timed(p.ms, "frames", [&] { return VideoDecoder::sampleFrames(p.file, 640); });
    p.line["ok"] = sample.has_value();
    p.metadata = sample ? sample->metadata : PhotoMetadata::unknown();
    fillMetadata(p);
    p.line["width"] = sample ? sample->frames.front().width : 0;
    p.line["height"] = sample ? sample->frames.front().height : 0;
    p.line["frames"] = sample ? sample->frames.size() : 0;
    if (sample) p.images = std::move(sample->frames);
}

// Identification: the application's identifier (default policy, the bundled combined prior), each
// decoded image in turn with a context built as the sort engine builds it; a later image's result
// replaces the kept one only when its top candidate is strictly more confident.
void identify(Probe& p, const Options& options) {
    if (options.classifierOff || p.images.empty() || !BirdIdentifierProvider::isModelBundled()) return;
    static std::shared_ptr<BirdIdentifying> identifier;
    if (!identifier) {
        identifier = timed(p.ms, "loadIdentifier", [] {
            return BirdIdentifierProvider::make(ConfidencePolicy::defaultPolicy(),
                                                SeasonTable::bundledCombinedPrior(std::nullopt));
        });
    }
    std::optional<std::int64_t> month;
    const auto& day = p.metadata.captureDate;
    if (identifier->usesDate() && day && day->size() >= 7 && std::isdigit(static_cast<unsigned char>((*day)[5])) &&
        std::isdigit(static_cast<unsigned char>((*day)[6])))
        month = ((*day)[5] - '0') * 10 + ((*day)[6] - '0');
    const IdentificationContext context(identifier->usesLocation() ? p.metadata.location : std::nullopt, month);

    std::optional<IdentifiedSpecies> best;
    std::string lastError;
    const auto start = std::chrono::steady_clock::now();
    for (const auto& image : p.images) {
        auto r = identifier->identify(image, p.metadata.orientation, context);
        if (!r) {
            lastError = r.error().localizedDescription();
            continue;
        }
        if (!best || r->top.confidence > best->top.confidence) best = *r;
    }
    p.ms["identify"] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!best) {
        p.line["identificationError"] = lastError;
        return;
    }
    Json candidates = Json::array();
    for (const auto& c : best->topK) candidates.push_back(Json{{"label", c.label}, {"confidence", c.confidence}});
    p.line["candidates"] = candidates;
}

// The stages every file goes through, in order. Clips get a stage of their own before
// `decodeStill` (taking the file by setting `handled`), identification after it.
std::vector<Stage> stages() {
    return {decodeClip, decodeStill, identify};
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--classifier-off") options.classifierOff = true;
        else files.emplace_back(arg);
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: photo_probe [--classifier-off] FILE...\n");
        return 2;
    }
    const auto pipeline = stages();
    for (const auto& file : files) {
        Probe p;
        p.file = file;
        p.line["file"] = file.string();
        p.line["ok"] = false;
        for (const auto& stage : pipeline) stage(p, options);
        p.line["ms"] = p.ms;
        std::printf("%s\n", p.line.dump().c_str());
        std::fflush(stdout);
    }
    return 0;
}
