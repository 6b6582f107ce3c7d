#pragma once
// Small audio and video containers made by ffmpeg, for tests that hand media of the wrong kind
// to the still readers: RIFF/WAVE, RIFF/AVI, Matroska, MP4, QuickTime and ASF.
#include <filesystem>
#include <string>
#include <vector>

#include "support/RunCommand.h"

namespace talonby::test {

struct ContainerKind {
    const char* name;    // also the muxer's usual extension
    const char* format;  // ffmpeg's muxer
    bool video;
};

inline const std::vector<ContainerKind>& containerKinds() {
    static const std::vector<ContainerKind> kinds = {
        {"wav", "wav", false}, {"avi", "avi", true}, {"mkv", "matroska", true},
        {"mp4", "mp4", true},  {"mov", "mov", true}, {"asf", "asf", true},
    };
    return kinds;
}

// A fraction of a second of sound, or of a 64 x 48 test picture, in the container `kind`.
inline bool makeContainer(const std::filesystem::path& out, const ContainerKind& kind) {
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi"};
    if (kind.video) {
        argv.insert(argv.end(), {"-i", "testsrc=s=64x48:r=10:d=0.3", "-c:v", "mpeg4"});
    } else {
        argv.insert(argv.end(), {"-i", "sine=d=0.05:sample_rate=8000", "-c:a", "pcm_s16le"});
    }
    argv.insert(argv.end(), {"-f", kind.format, out.string()});
    return runCommand(argv).ok();
}

}  // namespace talonby::test
