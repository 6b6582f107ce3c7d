// bench_decode: the median time ImageDecoder takes to deliver the 640 px image of a JPEG
// (24 MP), a HEIC (12 MP), a PNG, a TIFF and a WebP (24 MP), and of two DNGs (24 MP: one with
// a camera-sized embedded preview, one that must be developed), each beside the median time of
// the `vipsthumbnail` command on the same file in the same run, and their ratio.
// The fixtures are made at start in a temporary folder (from a shared bird photograph when
// there is one) and removed at the end.
//
// Targets: JPEG within 1.2x of vipsthumbnail, no format slower than 1.5x. The command's time
// includes starting a process (libvips loads its modules); the start-up alone is measured too
// (vipsthumbnail on a 16 x 16 JPEG) and the ratio is also given net of it, for information; the
// target is held against the command's whole time.
//
// Beside them, a bare libvips thumbnail in this process (`vips_thumbnail` of the file to 640 px,
// written to memory), timed in turn with ours so that both see the machine at the same speed: no
// start-up to take off. Target: JPEG within 1.05x of it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <vips/vips.h>

#include "../tests/support/SyntheticDng.h"
#include "Media/ImageDecoder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

template <class F>
double medianMs(int runs, F&& f) {
    std::vector<double> ms;
    f();  // warm-up: page cache, library initialisation
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        f();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// The medians of `a` and `b`, timed in turn (a, b, a, b, ...).
template <class A, class B>
std::pair<double, double> pairedMedianMs(int runs, A&& a, B&& b) {
    std::vector<double> as, bs;
    a();
    b();
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        a();
        as.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        start = Clock::now();
        b();
        bs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(as.begin(), as.end());
    std::sort(bs.begin(), bs.end());
    return {as[as.size() / 2], bs[bs.size() / 2]};
}

// libvips's own thumbnail of the file, 640 px on its longer side, written to memory.
bool bareThumbnail(const fs::path& file) {
    VipsImage* out = nullptr;
    if (vips_thumbnail(file.c_str(), &out, 640, nullptr) != 0) {
        vips_error_clear();
        return false;
    }
    std::size_t size = 0;
    void* pixels = vips_image_write_to_memory(out, &size);
    g_object_unref(out);
    g_free(pixels);
    return pixels != nullptr;
}

struct Fixture {
    std::string label;
    fs::path file;
    double target;  // the largest acceptable ratio
    // The reference command on the same file: vipsthumbnail, or LibRaw's own half-size
    // development for a RAW file that has to be developed (vipsthumbnail only reads its preview).
    bool developReference = false;
};

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::string templ = (fs::temp_directory_path() / "talonby-bench-XXXXXX").string();
    if (!mkdtemp(templ.data())) return 1;
    const fs::path dir = templ;

    // A source picture: a real photograph when the shared set is beside the project.
    fs::path source = fs::path(TALONBY_SHARED_DIR) / "photos" / "birds-large" / "birdguess_Cyanocitta_cristata.jpg";
    if (!fs::exists(source)) {
        std::printf("No shared photograph at %s: a plasma picture stands in for it.\n", source.c_str());
        source = dir / "source.png";
        run({"convert", "-size", "1500x1000", "plasma:", source.string()});
    }
    const fs::path jpeg24 = dir / "photo24.jpg", jpeg12 = dir / "photo12.jpg";
    std::printf("Making fixtures in %s ...\n", dir.c_str());
    std::fflush(stdout);
    bool ok = run({"vips", "thumbnail", source.string(), jpeg24.string() + "[Q=92]", "6000", "--height", "4000", "--size", "force"}) &&
              run({"vips", "thumbnail", source.string(), jpeg12.string() + "[Q=92]", "4032", "--height", "3024", "--size", "force"}) &&
              run({"vips", "copy", jpeg24.string(), (dir / "photo24.png").string()}) &&
              run({"vips", "copy", jpeg24.string(), (dir / "photo24.tif").string()}) &&
              run({"vips", "copy", jpeg24.string(), (dir / "photo24.webp").string() + "[Q=90]"}) &&
              run({"heif-enc", "-q", "80", jpeg12.string(), "-o", (dir / "photo12.heic").string()});
    // The DNGs carry the same scene as their mosaic.
    auto pixels = talonby::ImageDecoder::decode(jpeg24, 6000);
    ok = ok && pixels && pixels->image.width == 6000;
    if (ok) {
        const talonby::Image& img = pixels->image;
        auto scene = [&img](int x, int y, int w, int h, double rgb[3]) {
            const int sx = std::min(img.width - 1, x * img.width / w), sy = std::min(img.height - 1, y * img.height / h);
            const auto* p = &img.rgb[(static_cast<std::size_t>(sy) * img.width + sx) * 3];
            for (int k = 0; k < 3; ++k) rgb[k] = std::pow(p[k] / 255.0, 2.2);
        };
        ok = talonby::test::writeSyntheticDng(dir / "preview24.dng", {6000, 4000, 1620, 1080, true, 1}, scene) &&
             talonby::test::writeSyntheticDng(dir / "develop24.dng", {6000, 4000, 160, 120, true, 1}, scene);
    }
    if (!ok) {
        std::fprintf(stderr, "could not make the fixtures\n");
        fs::remove_all(dir);
        return 1;
    }

    const std::vector<Fixture> fixtures = {
        {"JPEG 6000x4000", jpeg24, 1.2},
        {"HEIC 4032x3024", dir / "photo12.heic", 1.5},
        {"PNG 6000x4000", dir / "photo24.png", 1.5},
        {"TIFF 6000x4000", dir / "photo24.tif", 1.5},
        {"WebP 6000x4000", dir / "photo24.webp", 1.5},
        {"DNG 6000x4000, 1620 px preview", dir / "preview24.dng", 1.5},
        {"DNG 6000x4000, developed", dir / "develop24.dng", 1.5, true},
    };
    const fs::path tiny = dir / "tiny.jpg";
    run({"vips", "black", tiny.string(), "16", "16"});
    const fs::path out = dir / "thumb.jpg";
    const double startup = medianMs(runs, [&] { run({"vipsthumbnail", tiny.string(), "-s", "640", "-o", out.string()}); });
    const double rawStartup = medianMs(runs, [&] { run({"dcraw_emu", "-h", "-Z", "-", tiny.string()}); });
    std::printf("\nMedian of %d runs, to the 640 px image; vipsthumbnail start-up alone: %.0f ms\n", runs, startup);
    std::printf("%-32s %8s %-22s %8s %7s %9s %7s %10s %8s\n", "file", "ours ms", "reference", "ref ms", "ratio",
                "net ratio", "target", "libvips ms", "to it");
    bool allMet = true;
    for (const auto& f : fixtures) {
        bool decoded = true;
        const double ours = medianMs(runs, [&] { decoded = talonby::ImageDecoder::decode(f.file, 640).hasValue() && decoded; });
        bool bare = true;
        const auto [oursPaired, bareMs] = pairedMedianMs(
            runs, [&] { (void)talonby::ImageDecoder::decode(f.file, 640); }, [&] { bare = bareThumbnail(f.file) && bare; });
        const double toBare = oursPaired / bareMs;
        const bool bareMet = !bare || f.label.rfind("JPEG", 0) != 0 || toBare <= 1.05;
        bool referenced = true;
        std::vector<std::string> command =
            f.developReference ? std::vector<std::string>{"dcraw_emu", "-h", "-Z", "-", f.file.string()}
                               : std::vector<std::string>{"vipsthumbnail", f.file.string(), "-s", "640", "-o", out.string()};
        const double theirs = medianMs(runs, [&] { referenced = run(command) && referenced; });
        const double base = f.developReference ? rawStartup : startup;
        const double ratio = ours / theirs, net = ours / std::max(1.0, theirs - base);
        const bool met = decoded && (!referenced || ratio <= f.target) && bareMet;
        allMet = allMet && met;
        char bareText[16] = "-", toBareText[16] = "-";
        if (bare) {
            std::snprintf(bareText, sizeof bareText, "%.1f", bareMs);
            std::snprintf(toBareText, sizeof toBareText, "%.2fx", toBare);
        }
        std::printf("%-32s %8.1f %-22s %8.1f %6.2fx %8.2fx %6.1fx %10s %8s %s\n", f.label.c_str(), ours,
                    f.developReference ? "dcraw_emu -h" : "vipsthumbnail -s 640", theirs, ratio, net, f.target,
                    bareText, toBareText,
                    !decoded ? "DECODE FAILED" : !referenced ? "reference failed" : met ? "" : "SLOWER THAN TARGET");
    }
    fs::remove_all(dir);
    return allMet ? 0 : 1;
}
