// bench_claimed_size: the peak memory and processor time of photo_probe (one process for each
// file, the classifier included as it is bundled) on stills whose headers claim far more than
// their data hold: progressive JPEGs of about 60 KB claiming 16384 x 16384 and 18500 x 18500, and
// a real photograph's PNG (1174 x 783) claiming 40000 x 40000, 100000 x 100000, 1000000 x 800 and
// 300000 x 300000; beside a real photograph of 24 megapixels (6000 x 4000, progressive and
// baseline) and the whole PNG, in the same run.
//
// Target: a file whose header claims more than its data hold is refused, and costs no more than
// the real photograph, and at most 512 MB at its peak and 8 s of processor time.
//
// The fixtures are made at start in a temporary folder from shared bird photographs (a plasma
// picture stands in when there are none) and removed at the end.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/ProcessCost.h"
#include "support/RunCommand.h"
#include "support/StillFixtures.h"

namespace {

namespace fs = std::filesystem;
using talonby::test::ProcessCost;

struct Cost {
    bool ran = false;
    bool read = false;  // photo_probe's answer was "ok": true
    double peakMiB = 0;
    double cpuSeconds = 0;
};

// photo_probe on `file` in a process of its own: what it answered, its peak resident memory and
// the processor time it took (user and system).
Cost probe(const fs::path& file) {
    const ProcessCost c = talonby::test::runMeasured({std::string(TALONBY_BINARY_DIR) + "/bench/photo_probe", file.string()});
    return {c.exited, c.output.find("\"ok\":true") != std::string::npos, c.peakMiB, c.cpuSeconds};
}

bool run(const std::vector<std::string>& argv) { return talonby::test::runCommand(argv).ok(); }

// A shared bird photograph, or a plasma picture of `size` made in `dir` when there is none.
fs::path sharedOr(const fs::path& dir, const char* name, const char* size) {
    const fs::path shared = fs::path(TALONBY_SHARED_DIR) / "photos" / "birds-large" / name;
    if (fs::exists(shared)) return shared;
    std::printf("No shared photograph at %s: a plasma picture stands in for it.\n", shared.c_str());
    const fs::path standIn = dir / (std::string(name) + ".png");
    run({"convert", "-size", size, "plasma:", standIn.string()});
    return standIn;
}

}  // namespace

int main() {
    std::string templ = (fs::temp_directory_path() / "talonby-bench-XXXXXX").string();
    if (!mkdtemp(templ.data())) return 1;
    const fs::path dir = templ;

    const fs::path source = sharedOr(dir, "birdguess_Buteo_swainsoni.jpg", "1500x1000");
    const fs::path owl = sharedOr(dir, "birdguess_Aegolius_acadicus.jpg", "1174x783");
    std::printf("Making fixtures in %s ...\n", dir.c_str());
    std::fflush(stdout);
    const fs::path progressive = dir / "photo24-progressive.jpg", baseline = dir / "photo24-baseline.jpg",
                   small = dir / "small.jpg", claims16 = dir / "claims-16384.jpg", claims18 = dir / "claims-18500.jpg",
                   png = dir / "photo.png";
    bool ok = run({"convert", source.string(), "-resize", "6000x4000!", "-quality", "92", "-interlace", "JPEG", progressive.string()}) &&
              run({"convert", source.string(), "-resize", "6000x4000!", "-quality", "92", baseline.string()}) &&
              run({"convert", source.string(), "-resize", "700x525!", "-quality", "85", "-interlace", "JPEG", small.string()}) &&
              run({"convert", owl.string(), png.string()});
    ok = ok && fs::copy_file(small, claims16) && fs::copy_file(small, claims18) &&
         talonby::test::claimJpegSize(claims16, 16384, 16384) && talonby::test::claimJpegSize(claims18, 18500, 18500);

    struct Row {
        std::string label;
        fs::path file;
        bool claims;  // its header claims more than its data hold
    };
    std::vector<Row> rows = {
        {"JPEG progressive, claims 16384x16384", claims16, true},
        {"JPEG progressive, claims 18500x18500", claims18, true},
    };
    for (const auto& [width, height] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
             {40000, 40000}, {100000, 100000}, {1000000, 800}, {300000, 300000}}) {
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        const fs::path file = dir / ("claims-" + size + ".png");
        ok = ok && fs::copy_file(png, file) && talonby::test::claimPngSize(file, width, height);
        rows.push_back({"PNG, claims " + size, file, true});
    }
    rows.push_back({"real 6000x4000, progressive", progressive, false});
    rows.push_back({"real 6000x4000, baseline", baseline, false});
    rows.push_back({"real PNG, whole", png, false});
    if (!ok) {
        std::fprintf(stderr, "could not make the fixtures\n");
        fs::remove_all(dir);
        return 1;
    }

    std::printf("\nphoto_probe, one process for each file\n");
    std::printf("%-38s %10s %-8s %9s %7s\n", "file", "bytes", "answer", "peak MiB", "CPU s");
    std::vector<Cost> costs;
    for (const Row& r : rows) {
        const Cost c = probe(r.file);
        costs.push_back(c);
        std::printf("%-38s %10ju %-8s %9.0f %7.2f\n", r.label.c_str(), static_cast<std::uintmax_t>(fs::file_size(r.file)),
                    !c.ran ? "FAILED" : c.read ? "read" : "refused", c.peakMiB, c.cpuSeconds);
    }
    const Cost& real = costs[rows.size() - 3];  // the real progressive photograph
    bool met = true;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Cost& c = costs[i];
        if (!rows[i].claims) {
            met = met && c.ran && c.read;
            continue;
        }
        const bool rowMet = c.ran && !c.read && c.peakMiB <= 512 && c.cpuSeconds <= 8 && c.peakMiB <= real.peakMiB &&
                            c.cpuSeconds <= real.cpuSeconds;
        std::printf("%s: %s (at most 512 MiB, 8 s, and the real progressive photograph's %.0f MiB, %.2f s)\n",
                    rows[i].label.c_str(), rowMet ? "target met" : "TARGET MISSED", real.peakMiB, real.cpuSeconds);
        met = met && rowMet;
    }
    fs::remove_all(dir);
    return met ? 0 : 1;
}
