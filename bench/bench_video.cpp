// Times the twelve frames of a 20 s 1080p H.264 clip taken by VideoDecoder::sampleFrames against,
// in the same run, twelve separate `ffmpeg -ss T -i clip -frames:v 1` grabs of the same times
// (each scaled to 640 pixels, as RGB). Prints both and their ratio; the target is under 2.
// Then a long clip with sparse keyframes (48 s of 1080p HEVC, a keyframe every 8 s, open GOPs):
// its frames read in parts on the helper threads (what a run does) beside one reader (the same
// frames, byte for byte), and the ratio.
//
// Usage: bench_video [ROUNDS]   (default 3; the best round of each is reported)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Media/FFmpegVideoAsset.h"
#include "Media/VideoDecoder.h"
#include "Util/HelperThreads.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool run(const std::string& command) {
    return std::system((command + " </dev/null >/dev/null 2>&1").c_str()) == 0;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    char templ[] = "/tmp/talonby-bench-video-XXXXXX";
    if (!::mkdtemp(templ)) return 1;
    const fs::path dir = templ;
    const fs::path clip = dir / "clip.mp4";
    const fs::path grab = dir / "grab.rgb";

    std::printf("making a 20 s 1920x1080 H.264 clip (30 frames a second, default keyframe interval)...\n");
    if (!run("ffmpeg -nostdin -y -f lavfi -i testsrc2=s=1920x1080:r=30 -t 20 -c:v libx264 -preset veryfast "
             "-pix_fmt yuv420p '" + clip.string() + "'")) {
        std::fprintf(stderr, "ffmpeg could not make the clip\n");
        fs::remove_all(dir);
        return 1;
    }

    const std::vector<double> times = talonby::VideoDecoder::sampleTimes(20.0);
    double bestDecoder = 1e9, bestFfmpeg = 1e9;
    std::size_t frames = 0;
    for (int r = 0; r < rounds; ++r) {
        Clock::time_point start = Clock::now();
        const auto sample = talonby::VideoDecoder::sampleFrames(clip, 640);
        const double decoder = secondsSince(start);
        if (!sample) {
            std::fprintf(stderr, "the decoder gave no frames\n");
            fs::remove_all(dir);
            return 1;
        }
        frames = sample->frames.size();

        start = Clock::now();
        for (double t : times) {
            char at[32];
            std::snprintf(at, sizeof at, "%.4f", t);
            run(std::string("ffmpeg -nostdin -y -ss ") + at + " -i '" + clip.string() +
                "' -frames:v 1 -vf scale=640:-2 -f rawvideo -pix_fmt rgb24 '" + grab.string() + "'");
        }
        const double ffmpeg = secondsSince(start);
        std::printf("round %d: sampleFrames %.3f s (%zu frames), 12 ffmpeg grabs %.3f s\n", r + 1, decoder,
                    frames, ffmpeg);
        bestDecoder = std::min(bestDecoder, decoder);
        bestFfmpeg = std::min(bestFfmpeg, ffmpeg);
    }
    std::printf("{\"clip\": \"20 s 1920x1080 H.264\", \"frames\": %zu, \"sampleFramesSeconds\": %.3f, "
                "\"ffmpegGrabsSeconds\": %.3f, \"ratio\": %.2f, \"target\": \"under 2\"}\n",
                frames, bestDecoder, bestFfmpeg, bestDecoder / bestFfmpeg);

    const fs::path longClip = dir / "long.mov";
    std::printf("making a 48 s 1920x1080 HEVC clip with a keyframe every 8 s...\n");
    if (!run("ffmpeg -nostdin -y -f lavfi -i testsrc2=s=1920x1080:r=30 -t 48 -c:v libx265 -preset ultrafast "
             "-x265-params keyint=240:min-keyint=240:scenecut=0:open-gop=1:log-level=none -tag:v hvc1 "
             "-pix_fmt yuv420p '" + longClip.string() + "'")) {
        std::fprintf(stderr, "ffmpeg could not make the long clip\n");
        fs::remove_all(dir);
        return 1;
    }
    double bestParts = 1e9, bestOne = 1e9;
    bool same = true;
    for (int r = 0; r < rounds; ++r) {
        Clock::time_point start = Clock::now();
        const auto parts = talonby::VideoDecoder::sampleFrames(longClip, 640);
        const double partsSeconds = secondsSince(start);
        start = Clock::now();
        auto asset = talonby::openFFmpegVideoAsset(longClip);
        const auto one = asset ? talonby::VideoDecoder::sampleFrames(*asset, 640) : std::nullopt;
        const double oneSeconds = secondsSince(start);
        if (!parts || !one) {
            std::fprintf(stderr, "the decoder gave no frames of the long clip\n");
            fs::remove_all(dir);
            return 1;
        }
        same = same && parts->frames == one->frames;
        std::printf("round %d: long clip in parts %.3f s, by one reader %.3f s\n", r + 1, partsSeconds, oneSeconds);
        bestParts = std::min(bestParts, partsSeconds);
        bestOne = std::min(bestOne, oneSeconds);
    }
    std::printf("{\"clip\": \"48 s 1920x1080 HEVC, keyframe every 8 s\", \"helperThreads\": %d, "
                "\"inPartsSeconds\": %.3f, \"oneReaderSeconds\": %.3f, \"ratio\": %.2f, \"sameFrames\": %s}\n",
                talonby::HelperThreads::count(), bestParts, bestOne, bestParts / bestOne, same ? "true" : "false");
    fs::remove_all(dir);
    return 0;
}
