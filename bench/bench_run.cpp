// bench_run: the sort engine's speed and memory on real runs, beside references measured in the
// same run.
//
// Speed, on a source of noisy 24-megapixel JPEGs (made once from the shared bird photographs and
// kept in the build tree): run_probe sorts it with the real classifier. Its photographs per
// second are counted two ways: over the whole process (start-up, loading the media libraries and
// the classifier, the scan and the run), and over the run alone (from the engine's start to its
// finished event; the libraries and the classifier loaded, as they are for the stages alone
// below, though each worker's network is still made within it). They are printed beside
//   - the stage limit: photographs divided by the longest of decoding alone, identifying alone and
//     copying alone, each with every usable processor busy (the most any pipeline of these stages
//     can do on this machine; where every stage keeps the processors busy, a pipeline can reach
//     at most the slowest stage's share of the three, printed beside it), and
//   - the batched peer: the same work done by standard tools, one batch per processor
//     (bench/peer/sort_batches.sh: vipsthumbnail, a bare OpenCV forward pass in python3, cp).
// The figures come from `--repeat` rounds, each timing the stages alone and then the run and the
// peer, so that a round's figures share the machine's speed of the moment (on a shared host it
// drifts). The stage-limit ratio is the median of the rounds' own ratios; the best of each figure
// is printed too, and the peer comparison uses the best run and the best peer.
//
// Beside the times, the processor seconds per photograph of decoding alone and of the run (the
// whole process, less its start-up): while the stages share the processors, their quotient is
// the most the stage-limit ratio can reach with every processor busy for the whole run.
//
// Memory, on mixed sources (JPEGs, RAW+JPEG pairs, stills with a clip, lone clips): the peak
// resident memory of whole runs over 50, 200 and 600 photographs, and 1,500 with --large (flat
// memory: the peaks stay within 10% of the one at 50).
//
//   bench_run [--photos N] [--repeat R] [--large] [--no-memory]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "Files/FileNames.h"
#include "Files/FileScanner.h"
#include "Files/SafeFileOps.h"
#include "Identification/BirdIdentifier.h"
#include "Identification/BirdIdentifierProvider.h"
#include "Identification/SeasonTable.h"
#include "Media/ImageDecoder.h"
#include "Media/MediaModule.h"
#include "Util/MachineCores.h"
#include "Util/ThreadShare.h"

using namespace talonby;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

int sh(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

std::string shellQuoted(const fs::path& p) { return "'" + p.string() + "'"; }

const fs::path sourcesRoot = fs::path(TALONBY_BINARY_DIR) / "bench-run-source";

std::vector<fs::path> sharedOriginals() {
    std::vector<fs::path> originals;
    const fs::path folder = fs::path(TALONBY_SHARED_DIR) / "photos/birds-large";
    std::error_code ec;
    for (auto& e : fs::directory_iterator(folder, ec))
        if (e.path().extension() == ".jpg") originals.push_back(e.path());
    std::sort(originals.begin(), originals.end());
    if (originals.empty()) {
        std::cerr << "bench_run: no shared photographs in " << folder << "\n";
        std::exit(1);
    }
    return originals;
}

// 6000 x 4000 JPEGs of the shared photographs in `folder`, made with ImageMagick (`extra`
// options before the quality), several at a time.
std::vector<fs::path> largeJPEGs(const fs::path& folder, const std::string& extra) {
    fs::create_directories(folder);
    std::vector<fs::path> made;
    std::string jobs;
    for (const auto& o : sharedOriginals()) {
        const fs::path out = folder / o.filename();
        made.push_back(out);
        if (!fs::exists(out))
            jobs += "convert " + shellQuoted(o) + " -resize 6000x4000! " + extra + " -quality 92 " +
                    shellQuoted(out.string() + ".part") + " && mv " + shellQuoted(out.string() + ".part") + " " +
                    shellQuoted(out) + "\n";
    }
    if (!jobs.empty()) {
        const fs::path list = folder / "jobs.txt";
        std::ofstream(list) << jobs;
        sh("xargs -P " + std::to_string(MachineCores::usable()) + " -d '\\n' -I{} sh -c {} < " + shellQuoted(list));
    }
    for (const auto& p : made)
        if (!fs::exists(p)) {
            std::cerr << "bench_run: could not make " << p << "\n";
            std::exit(1);
        }
    return made;
}

// `count` noisy 24-megapixel JPEGs (hard links to a few dozen distinct ones).
fs::path jpegSource(int count) {
    const fs::path root = sourcesRoot / ("jpeg-" + std::to_string(count));
    if (fs::exists(root / ".complete")) return root / "photos";
    fs::remove_all(root);
    const auto large = largeJPEGs(sourcesRoot / "24mp-noisy", "-attenuate 0.5 +noise Gaussian");
    fs::create_directories(root / "photos");
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.JPG", i);
        fs::create_hard_link(large[static_cast<std::size_t>(i) % large.size()], root / "photos" / name);
    }
    std::ofstream(root / ".complete") << "ok\n";
    return root / "photos";
}

// A mixed source of `count` files: 24-megapixel JPEGs, some with a RAW partner, some with a clip
// beside them, and a few lone clips.
fs::path mixedSource(int count) {
    const fs::path root = sourcesRoot / std::to_string(count);
    const fs::path done = root / ".complete";
    if (fs::exists(done)) return root / "photos";
    fs::remove_all(root);
    const fs::path big = sourcesRoot / "24mp";
    const auto large = largeJPEGs(big, "");
    const fs::path rawBytes = big / "raw.bin";
    if (!fs::exists(rawBytes)) sh("head -c 24000000 /dev/urandom > " + shellQuoted(rawBytes));
    const fs::path clip = big / "clip.mov";
    if (!fs::exists(clip))
        sh("ffmpeg -y -loop 1 -i " + shellQuoted(large[0]) + " -t 4 -vf scale=1920:-2 -pix_fmt yuv420p -c:v libx264 " +
           shellQuoted(clip));

    const fs::path photos = root / "photos";
    fs::create_directories(photos);
    int made = 0;
    for (int i = 0; made < count; ++i) {
        char stem[32];
        std::snprintf(stem, sizeof stem, "IMG_%04d", i);
        if (i % 40 == 39) {  // a lone clip
            fs::create_hard_link(clip, photos / (std::string(stem) + ".MOV"));
            ++made;
            continue;
        }
        fs::create_hard_link(large[static_cast<std::size_t>(i) % large.size()], photos / (std::string(stem) + ".JPG"));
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

double processorSeconds(const struct rusage& u) {
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Child {
    double seconds = 0;
    double processorSeconds = 0;
    long maxRSSKiB = 0;
    int status = 0;
};

// Runs `argv` as a whole process with its output in `out` (or discarded).
Child runProcess(const std::vector<std::string>& argv, const fs::path& out = "/dev/null") {
    const auto started = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!std::freopen(out.c_str(), "w", stdout)) ::_exit(126);
        if (!std::freopen("/dev/null", "w", stderr)) ::_exit(126);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    Child child;
    struct rusage usage {};
    ::wait4(pid, &child.status, 0, &usage);
    child.seconds = since(started);
    child.maxRSSKiB = usage.ru_maxrss;
    child.processorSeconds = processorSeconds(usage);
    return child;
}

struct ProbeRun {
    nlohmann::json summary;
    double seconds = 0;
    double processorSeconds = 0;
    long maxRSSKiB = 0;
};

ProbeRun runProbe(const fs::path& source, const fs::path& dest) {
    const fs::path probe = fs::path(TALONBY_BINARY_DIR) / "bench" / "run_probe";
    const fs::path out = dest.parent_path() / (dest.filename().string() + ".jsonl");
    const Child child = runProcess({probe.string(), "--source", source.string(), "--dest", dest.string(), "--rename"}, out);
    std::ifstream in(out);
    std::string line, last;
    while (std::getline(in, line)) last = line;
    if (!WIFEXITED(child.status) || WEXITSTATUS(child.status) != 0 || last.empty()) {
        std::cerr << "bench_run: run_probe failed (" << probe << ")\n";
        std::exit(1);
    }
    return ProbeRun{nlohmann::json::parse(last), child.seconds, child.processorSeconds, child.maxRSSKiB};
}

// Runs `task(i)` for i in 0 ..< count on `threads` threads; returns the seconds it took.
double onAllThreads(std::size_t count, int threads, const std::function<void(std::size_t)>& task) {
    std::atomic<std::size_t> next{0};
    const auto started = Clock::now();
    std::vector<std::thread> pool;
    for (int k = 0; k < threads; ++k)
        pool.emplace_back([&] {
            for (std::size_t i; (i = next++) < count;) task(i);
        });
    for (auto& t : pool) t.join();
    return since(started);
}

double processorSecondsNow() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return processorSeconds(usage);
}

}  // namespace

int main(int argc, char** argv) {
    int count = 200, repeat = 2;
    bool large = false, memory = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--photos" && i + 1 < argc) count = std::atoi(argv[++i]);
        else if (a == "--repeat" && i + 1 < argc) repeat = std::max(1, std::atoi(argv[++i]));
        else if (a == "--large") large = true;
        else if (a == "--no-memory") memory = false;
        else {
            std::cerr << "usage: bench_run [--photos N] [--repeat R] [--large] [--no-memory]\n";
            return 2;
        }
    }
    const auto packages = fs::path(TALONBY_BINARY_DIR) / "resources" / "BirdClassifier.onnxpkg";
    if (!BirdIdentifierProvider::isModelBundled() || !fs::is_directory(packages)) {
        std::cerr << "bench_run: the classifier is not in the build's resources\n";
        return 1;
    }
    const fs::path peerScript = fs::path(TALONBY_SOURCE_DIR) / "bench" / "peer" / "sort_batches.sh";
    const int cores = MachineCores::usable();
    const fs::path source = jpegSource(count);
    const fs::path work = fs::temp_directory_path() / ("talonby-bench-run-" + std::to_string(::getpid()));
    fs::create_directories(work);
    const auto paths = FileScanner::scan(source).images;

    auto identifier = BirdIdentifier::make(ConfidencePolicy::defaultPolicy(),
                                           SeasonTable::bundledCombinedPrior(std::nullopt));
    if (!identifier) {
        std::cerr << "bench_run: " << identifier.error().localizedDescription() << "\n";
        return 1;
    }
    const fs::path emptySource = work / "empty";
    fs::create_directories(emptySource);

    // ---- Rounds: each stage alone with every processor busy, then the sort and its batched
    // peer. A round's stages and run are timed close together, so that the machine's speed,
    // which drifts on a shared host, is much the same for both.
    struct Round {
        double decode = 0, identify = 0, copy = 0, runAlone = 0, run = 0, peer = 0;
        double ratio() const { return std::max({decode, identify, copy}) / runAlone; }
    };
    std::vector<Round> rounds;
    std::vector<Image> images(paths.size());
    std::vector<std::uint32_t> orientations(paths.size(), 1);
    double decodeProcessorSeconds = 0, startupProcessorSeconds = 1e30;
    Round best{1e30, 1e30, 1e30, 1e30, 1e30, 1e30};
    double runProcessorSeconds = 0;
    nlohmann::json runStages;
    for (int r = 0; r < repeat; ++r) {
        Round round;
        // Each timing starts with nothing left for the disk to write: the write-back of what an
        // earlier step copied would otherwise take processors from the next one.
        ::sync();
        {
            // Each thread's images get their share of the processors, as in a run.
            const ThreadShare threads(stillDecoderThreads(), cores, cores);
            const double before = processorSecondsNow();
            round.decode = onAllThreads(paths.size(), cores, [&](std::size_t i) {
                if (auto d = ImageDecoder::decode(paths[i], 640, false)) {
                    images[i] = std::move(d->image);
                    orientations[i] = d->metadata.orientation;
                }
            });
            decodeProcessorSeconds += (processorSecondsNow() - before) / repeat;
        }
        {
            const ThreadShare threads(classifierThreads(), cores, cores);
            // One identification per thread first, so every thread's network is loaded.
            if (r == 0)
                onAllThreads(static_cast<std::size_t>(cores), cores, [&](std::size_t) {
                    (void)(*identifier)->identify(images[0], orientations[0], IdentificationContext{});
                });
            round.identify = onAllThreads(paths.size(), cores, [&](std::size_t i) {
                (void)(*identifier)->identify(images[i], orientations[i], IdentificationContext{});
            });
        }
        ::sync();
        fs::create_directories(work / "copies");
        round.copy = onAllThreads(paths.size(), cores, [&](std::size_t i) {
            (void)SafeFileOps::copyItem(paths[i], work / "copies" / paths[i].filename(),
                                        SafeFileOps::Durability::written);
        });
        fs::remove_all(work / "copies");

        // A process that starts, loads the media libraries and the classifier and scans, but
        // runs nothing: the start-up taken off the run's processor seconds.
        const ProbeRun idle = runProbe(emptySource, work / "idle");
        fs::remove_all(work / "idle");
        startupProcessorSeconds = std::min(startupProcessorSeconds, idle.processorSeconds);

        ::sync();
        const ProbeRun run = runProbe(source, work / "sorted");
        fs::remove_all(work / "sorted");
        round.run = run.seconds;
        round.runAlone = run.summary["seconds"].get<double>();
        if (round.run < best.run) {
            runStages = run.summary["ms"];
            runProcessorSeconds = run.processorSeconds;
        }
        ::sync();
        const Child peer = runProcess({"/bin/sh", peerScript.string(), packages.string(), source.string(),
                                       (work / "peer").string()});
        if (!WIFEXITED(peer.status) || WEXITSTATUS(peer.status) != 0) {
            std::cerr << "bench_run: the batched peer failed (" << peerScript << ")\n";
            return 1;
        }
        fs::remove_all(work / "peer");
        round.peer = peer.seconds;

        best.decode = std::min(best.decode, round.decode);
        best.identify = std::min(best.identify, round.identify);
        best.copy = std::min(best.copy, round.copy);
        best.run = std::min(best.run, round.run);
        best.runAlone = std::min(best.runAlone, round.runAlone);
        best.peer = std::min(best.peer, round.peer);
        rounds.push_back(round);
    }
    images.clear();
    images.shrink_to_fit();
    runProcessorSeconds -= startupProcessorSeconds;
    const double decodeSeconds = best.decode, identifySeconds = best.identify, copySeconds = best.copy;
    const double bestRun = best.run, bestRunAlone = best.runAlone, bestPeer = best.peer;
    std::vector<double> ratios;
    nlohmann::json roundsJSON = nlohmann::json::array();
    for (const Round& round : rounds) {
        ratios.push_back(round.ratio());
        roundsJSON.push_back({{"decodeSeconds", round.decode},
                              {"identifySeconds", round.identify},
                              {"copySeconds", round.copy},
                              {"runAloneSeconds", round.runAlone},
                              {"runSeconds", round.run},
                              {"peerSeconds", round.peer},
                              {"ratioToStageLimit", round.ratio()}});
    }
    std::sort(ratios.begin(), ratios.end());
    const double medianRatio = ratios.size() % 2 ? ratios[ratios.size() / 2]
                                                 : (ratios[ratios.size() / 2 - 1] + ratios[ratios.size() / 2]) / 2;

    const double photos = static_cast<double>(paths.size());
    const double slowest = std::max({decodeSeconds, identifySeconds, copySeconds});
    const double perSecond = photos / bestRun, limit = photos / slowest, peer = photos / bestPeer;
    const double runPerSecond = photos / bestRunAlone;
    const double decodeCost = decodeProcessorSeconds / photos, runCost = runProcessorSeconds / photos;
    nlohmann::json report = {
        {"photos", photos},
        {"processors", cores},
        {"photosPerSecond", perSecond},
        {"runSeconds", bestRun},
        {"runAlonePhotosPerSecond", runPerSecond},
        {"runAloneSeconds", bestRunAlone},
        {"runStages", runStages},
        {"stagesAlone",
         {{"threads", cores},
          {"decodeSeconds", decodeSeconds},
          {"identifySeconds", identifySeconds},
          {"copySeconds", copySeconds},
          {"limitPhotosPerSecond", limit}}},
        // The run alone against the stages alone, both with the libraries and the classifier loaded:
        // the median over the rounds of each round's ratio, and the best run against the best
        // stages; the whole process against the best stages.
        {"ratioToStageLimit", medianRatio},
        {"ratioToStageLimitOfTheBest", runPerSecond / limit},
        {"ratioToStageLimitWholeProcess", perSecond / limit},
        {"rounds", roundsJSON},
        // The most the ratio can be while the stages need the same processors (each stage alone
        // keeps them all busy): the slowest stage over the sum of the three.
        {"stageLimitCeilingWhenStagesShareProcessors", slowest / (decodeSeconds + identifySeconds + copySeconds)},
        {"stageLimitTarget", 0.85},
        // Processor seconds per photograph: decoding alone, and the run (its process less the
        // start-up of one that runs nothing). Their quotient bounds the ratio while the stages
        // share the processors, however well the run keeps them busy.
        {"processorSecondsPerPhoto", {{"decodeAlone", decodeCost}, {"run", runCost}}},
        {"stageLimitCeilingFromProcessorSeconds", decodeCost / runCost},
        {"peer", {{"batches", cores}, {"seconds", bestPeer}, {"photosPerSecond", peer}}},
        {"ratioToPeer", perSecond / peer},
        {"peerTarget", 1.0},
    };

    // ---- Peak memory of whole runs.
    if (memory) {
        std::vector<int> sizes{50, 200, 600};
        if (large) sizes.push_back(1500);
        nlohmann::json peaks = nlohmann::json::object();
        double first = 0, highest = 0;
        for (int size : sizes) {
            const ProbeRun run = runProbe(mixedSource(size), work / "memory");
            fs::remove_all(work / "memory");
            const double mib = static_cast<double>(run.maxRSSKiB) / 1024.0;
            peaks["photos" + std::to_string(size)] = mib;
            if (first == 0) first = mib;
            highest = std::max(highest, mib);
        }
        report["maxRSSMiB"] = peaks;
        report["maxRSSGrowth"] = highest / first;
        report["maxRSSGrowthTarget"] = 1.10;
    }
    fs::remove_all(work);
    std::cout << report.dump(2) << "\n";
    return 0;
}
