// Choosing a source folder against find(1), as whole processes on the same tree in the same run:
// a tree of 100,000 files in 1,000 folders (photographs, RAW files, videos, sidecars and other
// files), page cache warm for all, every process writing its list to /dev/null. The processes:
//   - find:           `find ROOT -type f` (every file's path, from the folder listings alone);
//   - scan:           `scan_probe --source ROOT`, the listing the window makes when a folder is
//                     chosen: the photographs and videos in walk order, one path a line; a
//                     process that loads only what the scan needs (no media library);
//   - findWithSizes:  `find ROOT -type f -printf '%p %b\n'` (paths and sizes on disk: a stat
//                     per file);
//   - scanWithSizes:  `scan_probe --source ROOT --sizes`, the listing and then the summed size
//                     on disk of what it found (the window's space estimate);
//   - startUp:        `setup_probe`, the start-up of a process holding the sort engine (its
//                     libraries loaded, an engine made; not the media module, which neither
//                     the listing nor the set-up needs), which the window has done, with the
//                     media module, before any folder can be chosen;
//   - scanAndSetUp:   `setup_probe --source ROOT`, that start-up, the listing, and a run set up
//                     over it through the engine and closed (nothing left to file).
// Prints the median times and the ratios: scan / find, scanWithSizes / findWithSizes,
// scanAndSetUp / find as whole processes, and (scanAndSetUp - startUp) / find, the scan and the
// set-up beyond the start-up; each beside the 1.5 target.
//
//   bench_scan [--files N] [--folders N] [--runs N] [--keep DIR]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

double seconds(const std::chrono::steady_clock::time_point& start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void makeTree(const fs::path& root, int files, int folders) {
    static const char* const extensions[] = {"JPG", "CR2", "jpg", "xmp", "heic", "MOV", "NEF", "txt", "dng", "png"};
    const int perFolder = files / folders;
    const int top = 10;
    for (int f = 0; f < folders; ++f) {
        fs::path folder = root / ("day-" + std::to_string(f % top)) / ("card-" + std::to_string(f));
        fs::create_directories(folder);
        for (int i = 0; i < perFolder; ++i) {
            std::string name = "IMG_" + std::to_string(f * perFolder + i) + "." + extensions[i % 10];
            int fd = ::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd >= 0) {
                if (::write(fd, "photo", 5) < 0) std::perror("write");
                ::close(fd);
            }
        }
    }
}

double timeCommand(const std::string& command) {
    auto start = std::chrono::steady_clock::now();
    if (std::system((command + " > /dev/null").c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
    return seconds(start);
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int files = 100000, folders = 1000, runs = 7;
    std::string keep;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        if (flag == "--files") files = std::atoi(argv[i + 1]);
        else if (flag == "--folders") folders = std::atoi(argv[i + 1]);
        else if (flag == "--runs") runs = std::atoi(argv[i + 1]);
        else if (flag == "--keep") keep = argv[i + 1];
    }
    fs::path root = keep.empty() ? fs::temp_directory_path() / ("talonby-bench-scan-" + std::to_string(::getpid()))
                                 : fs::path(keep);
    bool made = !fs::exists(root);
    if (made) makeTree(root, files, folders);

    const fs::path bench = fs::path(TALONBY_BINARY_DIR) / "bench";
    const std::string scanProbe = quoted(bench / "scan_probe"), setupProbe = quoted(bench / "setup_probe");
    const std::vector<std::pair<const char*, std::string>> commands{
        {"find", "find " + quoted(root) + " -type f"},
        {"scan", scanProbe + " --source " + quoted(root)},
        {"findWithSizes", "find " + quoted(root) + " -type f -printf '%p %b\\n'"},
        {"scanWithSizes", scanProbe + " --source " + quoted(root) + " --sizes"},
        {"startUp", setupProbe},
        {"scanAndSetUp", setupProbe + " --source " + quoted(root)},
    };
    std::vector<std::vector<double>> times(commands.size());
    for (const auto& c : commands) timeCommand(c.second);  // warm the cache and the binaries
    for (int r = 0; r < runs; ++r)
        for (std::size_t c = 0; c < commands.size(); ++c) times[c].push_back(timeCommand(commands[c].second));
    if (made && keep.empty()) fs::remove_all(root);

    std::vector<double> m;
    for (auto& t : times) m.push_back(median(t));
    std::printf("{\"files\": %d, \"folders\": %d, \"runs\": %d, \"seconds\": {", files, folders, runs);
    for (std::size_t c = 0; c < commands.size(); ++c)
        std::printf("%s\"%s\": %.4f", c ? ", " : "", commands[c].first, m[c]);
    std::printf("}, \"ratios\": {");
    const std::vector<std::pair<const char*, double>> ratios{
        {"scanToFind", m[1] / m[0]},
        {"scanWithSizesToFindWithSizes", m[3] / m[2]},
        {"scanAndSetUpToFind", m[5] / m[0]},
        {"scanAndSetUpBeyondStartUpToFind", (m[5] - m[4]) / m[0]},
    };
    for (std::size_t r = 0; r < ratios.size(); ++r)
        std::printf("%s\"%s\": {\"ratio\": %.2f, \"withinTarget\": %s}", r ? ", " : "", ratios[r].first,
                    ratios[r].second, ratios[r].second <= 1.5 ? "true" : "false");
    std::printf("}, \"target\": 1.5}\n");
    return 0;
}
