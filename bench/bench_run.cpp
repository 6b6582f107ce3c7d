// bench_run: the sort engine's speed on a real run. Builds (once, kept in the build tree) a
// source of 200 photographs: 24-megapixel JPEGs made from the shared bird photographs, some with a
// RAW partner, some with a clip beside them and a few lone clips. Runs run_probe over it with the
// real classifier and prints its photographs per second beside the limit the stages set when
// each is measured alone in the same run (decoding, identifying, copying), and the peak memory of
// runs over 50, 200 and 600 photographs (flat memory: the three peaks stay close).
//
//   bench_run [--photos N]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/SortEngine.h"
#include "Files/FileNames.h"
#include "Files/FileScanner.h"
#include "Files/ImageDecoder.h"
#include "Files/SafeFileOps.h"
#include "Files/VideoDecoder.h"
#include "Identification/BirdIdentifierProvider.h"
#include "Identification/SeasonTable.h"

using namespace talonby;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

int sh(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// The source of `count` photographs (kept between runs of the benchmark).
fs::path makeSource(int count) {
    const fs::path root = fs::path(TALONBY_BINARY_DIR) / "bench-run-source" / std::to_string(count);
    const fs::path done = root / ".complete";
    if (fs::exists(done)) return root / "photos";
    fs::remove_all(root);
    const fs::path big = fs::path(TALONBY_BINARY_DIR) / "bench-run-source" / "24mp";
    fs::create_directories(big);
    std::vector<fs::path> originals;
    for (auto& e : fs::directory_iterator(fs::path(TALONBY_SHARED_DIR) / "photos/birds-large"))
        if (e.path().extension() == ".jpg") originals.push_back(e.path());
    std::sort(originals.begin(), originals.end());
    if (originals.empty()) {
        std::cerr << "bench_run: no shared photographs in " << TALONBY_SHARED_DIR << "/photos/birds-large\n";
        std::exit(1);
    }
    std::vector<fs::path> large;
    for (const auto& o : originals) {
        const fs::path out = big / o.filename();
        if (!fs::exists(out) &&
            sh("convert " + quoted(o) + " -resize 6000x4000! -quality 92 " + quoted(out)) != 0) {
            std::cerr << "bench_run: could not make " << out << "\n";
            std::exit(1);
        }
        large.push_back(out);
    }
    const fs::path rawBytes = big / "raw.bin";
    if (!fs::exists(rawBytes)) sh("head -c 24000000 /dev/urandom > " + quoted(rawBytes));
    const fs::path clip = big / "clip.mov";
    if (!fs::exists(clip))
        sh("ffmpeg -y -loop 1 -i " + quoted(large[0]) + " -t 4 -vf scale=1920:-2 -pix_fmt yuv420p -c:v libx264 " +
           quoted(clip));

    const fs::path photos = root / "photos";
    fs::create_directories(photos);
    int made = 0;
    for (int i = 0; made < count; ++i) {
        char stem[32];
        std::snprintf(stem, sizeof stem, "IMG_%04d", i);
        const fs::path still = photos / (std::string(stem) + ".JPG");
        if (i % 40 == 39) {  // a lone clip
            fs::create_hard_link(clip, photos / (std::string(stem) + ".MOV"));
            ++made;
            continue;
        }
        fs::create_hard_link(large[static_cast<std::size_t>(i) % large.size()], still);
        ++made;
        if (i % 10 == 3 && made < count) {  // RAW+JPEG
            fs::create_hard_link(rawBytes, photos / (std::string(stem) + ".CR2"));
            ++made;
        } else if (i % 20 == 7 && made < count) {  // still with its clip
            fs::create_hard_link(clip, photos / (std::string(stem) + ".MOV"));
            ++made;
        }
    }
    std::ofstream(done) << "ok\n";
    return photos;
}

struct ProbeRun {
    nlohmann::json summary;
    long maxRSSKiB = 0;
};

ProbeRun runProbe(const fs::path& source, const fs::path& dest) {
    const fs::path probe = fs::path(TALONBY_BINARY_DIR) / "bench" / "run_probe";
    const fs::path out = dest.parent_path() / (dest.filename().string() + ".jsonl");
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::freopen(out.c_str(), "w", stdout);
        ::execl(probe.c_str(), probe.c_str(), "--source", source.c_str(), "--dest", dest.c_str(), "--rename",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    ProbeRun run;
    run.maxRSSKiB = usage.ru_maxrss;
    std::ifstream in(out);
    std::string line, last;
    while (std::getline(in, line)) last = line;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || last.empty()) {
        std::cerr << "bench_run: run_probe failed (" << probe << ")\n";
        std::exit(1);
    }
    run.summary = nlohmann::json::parse(last);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    int count = 200;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--photos") count = std::atoi(argv[++i]);
    if (!BirdIdentifierProvider::isModelBundled()) {
        std::cerr << "bench_run: the classifier is not in the build's resources\n";
        return 1;
    }
    const fs::path source = makeSource(count);
    const fs::path small = makeSource(50);
    const fs::path large = makeSource(3 * count);
    const fs::path work = fs::temp_directory_path() / ("talonby-bench-run-" + std::to_string(::getpid()));
    fs::create_directories(work);
    const auto paths = FileScanner::scan(source).images;

    // Stages alone, in this run. Decoding on as many threads as the engine's lookahead uses.
    const int threads = SortEngine::defaultLookahead();
    std::atomic<std::size_t> next{0};
    auto decodeAll = [&] {
        for (std::size_t i; (i = next++) < paths.size();) {
            const auto& p = paths[i];
            if (VideoDecoder::isVideo(p))
                (void)VideoDecoder::sampleFrames(p, 640);
            else
                (void)ImageDecoder::decode(p, 640, false);
        }
    };
    auto t = Clock::now();
    {
        std::vector<std::thread> pool;
        for (int k = 0; k < threads; ++k) pool.emplace_back(decodeAll);
        for (auto& th : pool) th.join();
    }
    const double decodeSeconds = since(t);

    auto identifier = BirdIdentifierProvider::make(ConfidencePolicy::defaultPolicy(),
                                                   SeasonTable::bundledCombinedPrior(std::nullopt));
    auto sample = ImageDecoder::decode(paths[0], 640, false);
    (void)identifier->identify(sample->image, 1, IdentificationContext{});  // loads the classifier
    t = Clock::now();
    for (std::size_t i = 0; i < paths.size(); ++i) (void)identifier->identify(sample->image, 1, IdentificationContext{});
    const double identifySeconds = since(t);

    t = Clock::now();
    fs::create_directories(work / "copies");
    for (const auto& p : paths) (void)SafeFileOps::copyItem(p, work / "copies" / p.filename());
    const double copySeconds = since(t);
    fs::remove_all(work / "copies");

    const ProbeRun full = runProbe(source, work / "dest200");
    fs::remove_all(work / "dest200");
    const ProbeRun fifty = runProbe(small, work / "dest50");
    const ProbeRun triple = runProbe(large, work / "destLarge");
    fs::remove_all(work);

    const double photos = full.summary["photos"].get<double>();
    const double perSecond = full.summary["photosPerSecond"].get<double>();
    const double sum = decodeSeconds + identifySeconds + copySeconds;
    const double limit = photos / sum;
    nlohmann::json report = {
        {"photos", photos},
        {"photosPerSecond", perSecond},
        {"stagesAlone",
         {{"decodeSeconds", decodeSeconds},
          {"decodeThreads", threads},
          {"identifySeconds", identifySeconds},
          {"copySeconds", copySeconds},
          {"sumSeconds", sum},
          {"photosPerSecond", limit},
          {"slowestStagePhotosPerSecond", photos / std::max({decodeSeconds, identifySeconds, copySeconds})}}},
        {"ratioToStageSum", perSecond / limit},
        {"runStages", full.summary["ms"]},
        {"maxRSSMiB",
         {{"photos50", fifty.maxRSSKiB / 1024.0},
          {"photos" + std::to_string(count), full.maxRSSKiB / 1024.0},
          {"photos" + std::to_string(3 * count), triple.maxRSSKiB / 1024.0}}},
    };
    std::cout << report.dump(2) << "\n";
    return 0;
}
