// bench_claimed_size: the peak memory and processor time of photo_probe (one process for each
// file, the classifier included as it is bundled) on progressive JPEGs of about 60 KB whose
// headers claim 16384 x 16384 and 18500 x 18500, beside a real photograph of 24 megapixels
// (6000 x 4000, progressive and baseline) in the same run.
//
// Target: a file whose header claims more than its data hold costs no more than the real
// photograph, and at most 512 MB at its peak and 8 s of processor time.
//
// The fixtures are made at start in a temporary folder from a shared bird photograph (a plasma
// picture stands in when there is none) and removed at the end.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../tests/support/RunCommand.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Cost {
    bool ran = false;
    bool read = false;  // photo_probe's answer was "ok": true
    double peakMiB = 0;
    double cpuSeconds = 0;
};

// photo_probe on `file` in a process of its own: what it answered, its peak resident memory and
// the processor time it took (user and system).
Cost probe(const fs::path& file) {
    const std::string program = std::string(TALONBY_BINARY_DIR) + "/bench/photo_probe";
    const fs::path answer = fs::path(file).replace_extension(".answer");
    std::vector<std::string> argv = {program, file.string()};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, answer.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    Cost cost;
    if (rc != 0) return cost;
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {}
    cost.ran = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    cost.peakMiB = usage.ru_maxrss / 1024.0;
    cost.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::ifstream in(answer);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    cost.read = text.find("\"ok\":true") != std::string::npos;
    return cost;
}

bool run(const std::vector<std::string>& argv) { return talonby::test::runCommand(argv).ok(); }

// Makes the frame header of the JPEG at `path` claim `side` x `side`, its data left as they are.
bool claimSize(const fs::path& path, unsigned side) {
    std::string b;
    {
        std::ifstream in(path, std::ios::binary);
        b.assign(std::istreambuf_iterator<char>(in), {});
    }
    for (std::size_t at = 2; at + 9 < b.size();) {
        if (static_cast<unsigned char>(b[at]) != 0xFF) return false;
        const unsigned marker = static_cast<unsigned char>(b[at + 1]);
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            for (std::size_t field : {at + 5, at + 7}) {
                b[field] = static_cast<char>(side >> 8);
                b[field + 1] = static_cast<char>(side & 0xFF);
            }
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << b;
            return static_cast<bool>(out);
        }
        at += 2 + (static_cast<unsigned>(static_cast<unsigned char>(b[at + 2])) << 8 | static_cast<unsigned char>(b[at + 3]));
    }
    return false;
}

}  // namespace

int main() {
    std::string templ = (fs::temp_directory_path() / "talonby-bench-XXXXXX").string();
    if (!mkdtemp(templ.data())) return 1;
    const fs::path dir = templ;

    fs::path source = fs::path(TALONBY_SHARED_DIR) / "photos" / "birds-large" / "birdguess_Buteo_swainsoni.jpg";
    if (!fs::exists(source)) {
        std::printf("No shared photograph at %s: a plasma picture stands in for it.\n", source.c_str());
        source = dir / "source.png";
        run({"convert", "-size", "1500x1000", "plasma:", source.string()});
    }
    std::printf("Making fixtures in %s ...\n", dir.c_str());
    std::fflush(stdout);
    const fs::path progressive = dir / "photo24-progressive.jpg", baseline = dir / "photo24-baseline.jpg",
                   small = dir / "small.jpg", claims16 = dir / "claims-16384.jpg", claims18 = dir / "claims-18500.jpg";
    bool ok = run({"convert", source.string(), "-resize", "6000x4000!", "-quality", "92", "-interlace", "JPEG", progressive.string()}) &&
              run({"convert", source.string(), "-resize", "6000x4000!", "-quality", "92", baseline.string()}) &&
              run({"convert", source.string(), "-resize", "700x525!", "-quality", "85", "-interlace", "JPEG", small.string()});
    ok = ok && fs::copy_file(small, claims16) && fs::copy_file(small, claims18) && claimSize(claims16, 16384) && claimSize(claims18, 18500);
    if (!ok) {
        std::fprintf(stderr, "could not make the fixtures\n");
        fs::remove_all(dir);
        return 1;
    }

    struct Row {
        const char* label;
        fs::path file;
        bool claims;  // its header claims more than its data hold
    };
    const Row rows[] = {
        {"progressive, claims 16384x16384", claims16, true},
        {"progressive, claims 18500x18500", claims18, true},
        {"real 6000x4000, progressive", progressive, false},
        {"real 6000x4000, baseline", baseline, false},
    };
    std::printf("\nphoto_probe, one process for each file\n");
    std::printf("%-34s %10s %-8s %9s %7s\n", "file", "bytes", "answer", "peak MiB", "CPU s");
    std::vector<Cost> costs;
    for (const Row& r : rows) {
        const Cost c = probe(r.file);
        costs.push_back(c);
        std::printf("%-34s %10ju %-8s %9.0f %7.2f\n", r.label, static_cast<std::uintmax_t>(fs::file_size(r.file)),
                    !c.ran ? "FAILED" : c.read ? "read" : "refused", c.peakMiB, c.cpuSeconds);
    }
    const Cost& real = costs[2];
    bool met = real.ran && real.read;
    for (std::size_t i = 0; i < 2; ++i) {
        const Cost& c = costs[i];
        const bool rowMet = c.ran && !c.read && c.peakMiB <= 512 && c.cpuSeconds <= 8 && c.peakMiB <= real.peakMiB &&
                            c.cpuSeconds <= real.cpuSeconds;
        std::printf("%s: %s (at most 512 MiB, 8 s, and the real progressive photograph's %.0f MiB, %.2f s)\n", rows[i].label,
                    rowMet ? "target met" : "TARGET MISSED", real.peakMiB, real.cpuSeconds);
        met = met && rowMet;
    }
    fs::remove_all(dir);
    return met ? 0 : 1;
}
