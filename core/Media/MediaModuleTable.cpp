// The media module's side of the table: part of the module, whether it is linked into a program
// or loaded into it.
#include "Media/MediaModule.h"

#include <opencv2/core.hpp>
#include <vips/vips.h>

#include "Coding/DecodeBudget.h"
#include "Media/FFmpegVideoAsset.h"
#include "Media/ImageProperties.h"
#include "Media/VipsStill.h"
#include "MediaBuildId.h"

namespace talonby {
namespace {

// Each entry is a plain function or a captureless lambda, which converts to a function pointer, so
// the table builds in a constant expression; the version and size the loader checks are not set
// here and come from MediaFunctions itself.
constexpr MediaFunctions makeTable() {
    MediaFunctions t;
    t.buildId = TALONBY_MEDIA_BUILD_ID;
    t.decode = &ImageDecoder::decode;
    t.readProperties = &ImageProperties::read;
    t.encodePreview = &PreviewEncoder::jpeg;
    t.openVideo = &openFFmpegVideoAsset;
    t.stillDecoderReady = &VipsStill::ready;
    t.stillDecoderThreads = [] { return vips_concurrency_get(); };
    t.setStillDecoderThreads = [](int threads) { vips_concurrency_set(threads); };
    t.classifierThreads = [] { return cv::getNumThreads(); };
    t.setClassifierThreads = [](int threads) { cv::setNumThreads(threads); };
    t.beginDecodeRun = [] { return DecodeBudget::shared().get()->begin(); };
    t.endDecodeRun = &DecodeBudget::end;
    t.decodeFor = &DecodeBudget::decodeFor;
    return t;
}

// constinit makes the table exist before any dynamic initialization runs, so a call through
// talonby_media_functions never finds it unbuilt.
constinit const MediaFunctions table = makeTable();

}  // namespace

const MediaFunctions* mediaFunctions() { return &table; }

std::string mediaModuleFailure() { return {}; }

}  // namespace talonby

// C linkage and default visibility keep the unmangled name that the loader's dlsym looks up.
extern "C" __attribute__((visibility("default"))) const talonby::MediaFunctions* talonby_media_functions() {
    return talonby::mediaFunctions();
}
