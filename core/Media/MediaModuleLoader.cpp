// The loading side of the media module, for a program that does not link the module in: the
// table comes from the module loaded on first use, and the functions the rest of the core calls
// are stand-ins that reach the module through it.
#include <dlfcn.h>

#include <cstring>
#include <string>
#include <system_error>

#include "Coding/DecodeError.h"
#include "Media/FFmpegVideoAsset.h"
#include "Media/ImageProperties.h"
#include "Media/MediaModule.h"
#include "MediaBuildId.h"

namespace talonby {
namespace fs = std::filesystem;

namespace {

struct Loaded {
    void* handle = nullptr;  // this build's module
    const MediaFunctions* functions = nullptr;
    std::string failure;
};

// The module installed beside the running program (../lib/talonby from its folder), so that an
// installed copy uses its own wherever it was installed; else the build tree's while it exists;
// else the one at the configured install location.
fs::path modulePath() {
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        fs::path beside = program.parent_path().parent_path() / "lib" / "talonby" / TALONBY_MEDIA_MODULE_NAME;
        if (fs::is_regular_file(beside, ec)) return beside;
    }
    fs::path build = TALONBY_BUILD_MEDIA_MODULE;
    if (fs::is_regular_file(build, ec)) return build;
    return TALONBY_INSTALL_MEDIA_MODULE;
}

Loaded load() {
    Loaded loaded;
    const fs::path path = modulePath();
    // The module stays loaded for the life of the process.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        loaded.failure = why ? why : path.string() + " could not be loaded";
        return loaded;
    }
    using Entry = const MediaFunctions* (*)();
    auto entry = reinterpret_cast<Entry>(::dlsym(handle, "talonby_media_functions"));
    const MediaFunctions* functions = entry ? entry() : nullptr;
    if (!functions || functions->version != MediaFunctions::currentVersion ||
        functions->size != sizeof(MediaFunctions) || !functions->buildId ||
        std::strcmp(functions->buildId, TALONBY_MEDIA_BUILD_ID) != 0) {
        loaded.failure = path.string() + " is not this build's media module";
        return loaded;
    }
    loaded.handle = handle;
    loaded.functions = functions;
    return loaded;
}

const Loaded& loaded() {
    static const Loaded once = load();
    return once;
}

}  // namespace

const MediaFunctions* mediaFunctions() { return loaded().functions; }

std::string mediaModuleFailure() { return loaded().failure; }

void* mediaModuleSymbol(const char* name) {
    void* handle = loaded().handle;
    return handle ? ::dlsym(handle, name) : nullptr;
}

Expected<ImageDecoder::Decoded> ImageDecoder::decode(const fs::path& file, std::int64_t maxDimension,
                                                     bool measureQuality) {
    const MediaFunctions* media = mediaFunctions();
    if (!media) return DecodeError::unreadable();
    return media->decode(file, maxDimension, measureQuality);
}

std::optional<PropertyDictionary> ImageProperties::read(const fs::path& file) {
    const MediaFunctions* media = mediaFunctions();
    if (!media) return std::nullopt;
    return media->readProperties(file);
}

std::optional<std::vector<std::uint8_t>> PreviewEncoder::jpeg(const Image& image, std::uint32_t orientation,
                                                              int maxWidth, int maxHeight) {
    const MediaFunctions* media = mediaFunctions();
    if (!media) return std::nullopt;
    return media->encodePreview(image, orientation, maxWidth, maxHeight);
}

std::unique_ptr<VideoAsset> openFFmpegVideoAsset(const fs::path& path) {
    const MediaFunctions* media = mediaFunctions();
    if (!media) return nullptr;
    return media->openVideo(path);
}

}  // namespace talonby
