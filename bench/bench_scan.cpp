// Choosing a source folder against find(1), as whole processes on the same tree in the same run:
// a tree of 100,000 files in 1,000 folders (photographs, RAW files, videos, sidecars and other
// files), page cache warm for all. The processes:
//   - `find ROOT -type f` (names only, from the directory listings);
//   - `find ROOT -type f -printf '%p %b'` (names and sizes on disk, the facts the scan gathers,
//     which needs one stat per file);
//   - `scan_probe --source ROOT` (the application's scan);
//   - `scan_probe --source ROOT --set-up` (the scan, then a run set up over it).
// Prints the median times, each scan's ratio to both finds and whether it is within 1.5 times.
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

    const fs::path probe = fs::path(TALONBY_BINARY_DIR) / "bench" / "scan_probe";
    const std::vector<std::pair<const char*, std::string>> commands{
        {"find", "find " + quoted(root) + " -type f"},
        {"findWithSizes", "find " + quoted(root) + " -type f -printf '%p %b\\n'"},
        {"scan", quoted(probe) + " --source " + quoted(root)},
        {"scanAndSetUp", quoted(probe) + " --source " + quoted(root) + " --set-up"},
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
    std::printf("}");
    for (std::size_t c = 2; c < commands.size(); ++c) {
        const double toFind = m[c] / m[0], toSizes = m[c] / m[1];
        std::printf(", \"%s\": {\"ratioToFind\": %.2f, \"withinTarget\": %s, \"ratioToFindWithSizes\": %.2f, "
                    "\"withinTargetWithSizes\": %s}",
                    commands[c].first, toFind, toFind <= 1.5 ? "true" : "false", toSizes,
                    toSizes <= 1.5 ? "true" : "false");
    }
    std::printf(", \"target\": 1.5}\n");
    return 0;
}
