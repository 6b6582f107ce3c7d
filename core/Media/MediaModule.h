#pragma once
// The media module: the code that calls the image, video and classifier libraries (libvips,
// libheif, libjpeg, LibRaw, exiv2, FFmpeg, OpenCV) and those libraries themselves, some 180
// shared objects that take a tenth of a second to load. Scanning a folder and setting a run up
// need none of them, so a program either links the module in or loads it when it first decodes,
// reads metadata or loads the classifier, once for the process.
//
// The functions the rest of the core calls (`ImageDecoder::decode`, `ImageProperties::read`,
// `PreviewEncoder::jpeg`, `openFFmpegVideoAsset`, the thread counts `stillDecoderThreads` and
// `classifierThreads`, and a run's decodes, `DecodeRun`) reach the module through the table below. A program that links the module
// in gets the table directly; one that loads it gets stand-ins for those functions that load it on
// first call and fail as the functions fail (no image, no metadata) when it cannot be loaded. The
// classifier runtime built into the module (`ClassifierModel::compile` and `load`) has a table of
// its own, Identification/ClassifierModule.h, which a loading program looks up through
// `mediaModuleSymbol`.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "Coding/DecodeBudget.h"
#include "Media/ImageDecoder.h"
#include "Media/PreviewEncoder.h"
#include "Media/VideoAsset.h"
#include "Models/Error.h"
#include "Models/PropertyDictionary.h"
#include "Util/ThreadShare.h"

namespace talonby {

struct MediaFunctions {
    // A module from another build is refused rather than called: the types it passes may differ.
    // These three stay first, in this form, so any build can read them.
    static constexpr std::uint32_t currentVersion = 5;
    std::uint32_t version = currentVersion;
    std::uint32_t size = sizeof(MediaFunctions);
    const char* buildId = nullptr;  // a digest of the core's sources and of how they were compiled

    Expected<ImageDecoder::Decoded> (*decode)(const std::filesystem::path& file, std::int64_t maxDimension,
                                              bool measureQuality) = nullptr;
    std::optional<PropertyDictionary> (*readProperties)(const std::filesystem::path& file) = nullptr;
    std::optional<std::vector<std::uint8_t>> (*encodePreview)(const Image& image, std::uint32_t orientation,
                                                              int maxWidth, int maxHeight) = nullptr;
    std::unique_ptr<VideoAsset> (*openVideo)(const std::filesystem::path& file) = nullptr;

    // The still decoder (libvips): whether it started, and its thread count for one image.
    bool (*stillDecoderReady)() = nullptr;
    int (*stillDecoderThreads)() = nullptr;
    void (*setStillDecoderThreads)(int threads) = nullptr;
    // The classifier runtime's (OpenCV's) thread count for one image.
    int (*classifierThreads)() = nullptr;
    void (*setClassifierThreads)(int threads) = nullptr;

    // The decodes of a run, on the process's decode budget (DecodeBudget::Run): begun, ended, and
    // the run the calling thread decodes for (none: no run).
    std::shared_ptr<DecodeBudget::Run> (*beginDecodeRun)() = nullptr;
    void (*endDecodeRun)(DecodeBudget::Run& run) = nullptr;
    std::shared_ptr<DecodeBudget::Run> (*decodeFor)(std::shared_ptr<DecodeBudget::Run> run) = nullptr;
};

// The module's table, loading the module first where the program does not link it in; null when
// it cannot be loaded (then `mediaModuleFailure` says why). Safe to call from any thread.
const MediaFunctions* mediaFunctions();

// Why the module could not be loaded ("" when it is loaded or linked in).
std::string mediaModuleFailure();

// In a program that loads the module: the module's exported symbol `name`, loading the module
// first; null when it cannot be loaded (see `mediaModuleFailure`) or exports no such symbol.
// Defined only by the loading side: a program that links the module in calls its functions.
void* mediaModuleSymbol(const char* name);

// The still decoder's (libvips's) thread count for one image, to share out with ThreadShare; 0
// while the module cannot be loaded or the decoder did not start.
inline ThreadCount stillDecoderThreads() {
    return {[] {
                const MediaFunctions* media = mediaFunctions();
                return media && media->stillDecoderReady() ? media->stillDecoderThreads() : 0;
            },
            [](int threads) {
                if (const MediaFunctions* media = mediaFunctions()) media->setStillDecoderThreads(threads);
            }};
}

// The classifier runtime's (OpenCV's) thread count for one image, to share out with ThreadShare;
// 0 while the module cannot be loaded.
inline ThreadCount classifierThreads() {
    return {[] {
                const MediaFunctions* media = mediaFunctions();
                return media ? media->classifierThreads() : 0;
            },
            [](int threads) {
                if (const MediaFunctions* media = mediaFunctions()) media->setClassifierThreads(threads);
            }};
}

// The decodes of one run on the process's decode budget, while the module can be loaded: they wait
// for their shares only while the run lasts. Ended when it goes (or by `end`): its decodes still
// waiting give up, and the shares held by its work left behind stop holding back later runs
// (DecodeBudget).
class DecodeRun {
public:
    DecodeRun() = default;  // no run: nothing to end
    static DecodeRun begin() {
        DecodeRun run;
        if (const MediaFunctions* media = mediaFunctions()) run.run_ = media->beginDecodeRun();
        return run;
    }
    ~DecodeRun() { end(); }
    DecodeRun(DecodeRun&&) = default;
    DecodeRun& operator=(DecodeRun&&) = delete;
    DecodeRun(const DecodeRun&) = delete;
    DecodeRun& operator=(const DecodeRun&) = delete;

    void end() {
        if (run_) mediaFunctions()->endDecodeRun(*run_);
    }

    // While alive, the calling thread's decodes are `run`'s (no run: nothing changes).
    class [[nodiscard]] During {
    public:
        explicit During(std::shared_ptr<DecodeBudget::Run> run) : set_(run != nullptr) {
            if (set_) previous_ = mediaFunctions()->decodeFor(std::move(run));
        }
        ~During() {
            if (set_) mediaFunctions()->decodeFor(std::move(previous_));
        }
        During(const During&) = delete;
        During& operator=(const During&) = delete;

    private:
        bool set_;
        std::shared_ptr<DecodeBudget::Run> previous_;
    };
    // The run, for work that decodes for it (it may outlive this object).
    const std::shared_ptr<DecodeBudget::Run>& run() const { return run_; }

private:
    std::shared_ptr<DecodeBudget::Run> run_;
};

}  // namespace talonby

// The module's one exported symbol, which a loading program looks up.
extern "C" const talonby::MediaFunctions* talonby_media_functions();
