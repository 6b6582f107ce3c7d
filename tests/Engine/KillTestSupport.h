#pragma once
// Helpers for the tests that kill run_probe at chosen system calls (strace's fault injection) and
// finish the run in a new process: the source folder, what a destination holds, the run's
// finished line, and the choice of the call to kill at from a traced run.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Identification/BirdIdentifierProvider.h"
#include "support/RunCommand.h"
#include "support/TempDir.h"
#include "support/TestData.h"

namespace talonby::test::kill {

inline std::string probePath() { return std::string(TALONBY_BINARY_DIR) + "/bench/run_probe"; }

// Why runs of run_probe cannot be traced and killed here, "" when they can: strace's fault
// injection needs root here (as may what the test does besides, `rootFor`), strace itself, the
// bundled classifier and a built run_probe.
inline std::string whyTracedRunsCannotRun(const std::string& rootFor = "strace's fault injection in this environment") {
    if (::geteuid() != 0) return "needs root for " + rootFor;
    if (!runCommand({"strace", "-V"}).ok()) return "strace is not installed";
    if (!BirdIdentifierProvider::isModelBundled()) return "the classifier is not in the build's resources";
    if (!std::filesystem::exists(probePath())) return "run_probe is not built";
    return {};
}

inline std::string contents(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Six shots in `src`: two copies of one bird (renamed copies number 001 and 002), two other
// birds, two noise pictures that go to _Uncertain, a RAW partner and sidecars of both kinds. The
// birds are photographs the classifier is sure of (tests/data/photos).
inline void makeSource(const std::filesystem::path& src) {
    namespace fs = std::filesystem;
    fs::create_directories(src);
    const auto noise = [&](const fs::path& to, int width) {
        const std::string command = "convert -size " + std::to_string(width) + "x300 xc: +noise Random -quality 90 '" +
                                    to.string() + "'";
        if (std::system(command.c_str()) != 0) ADD_FAILURE() << "could not make " << to;
    };
    fs::copy_file(testPhoto("Bombycilla_cedrorum"), src / "IMG_0001.jpg");
    writeFile(src, "IMG_0001.xmp", "<x:xmpmeta>one</x:xmpmeta>");
    noise(src / "IMG_0002.jpg", 402);
    writeFile(src, "IMG_0002.CR3", std::string(3000, 'r'));
    fs::copy_file(testPhoto("Elanoides_forficatus"), src / "IMG_0003.jpg");
    noise(src / "IMG_0004.jpg", 404);
    writeFile(src, "IMG_0004.jpg.xmp", "<x:xmpmeta>four</x:xmpmeta>");
    fs::copy_file(testPhoto("Parabuteo_unicinctus"), src / "IMG_0005.jpg");
    // The same bird again, a byte apart so that its copy can be told from the first one's.
    writeFile(src, "IMG_0006.jpg", contents(testPhoto("Bombycilla_cedrorum")) + '\0');
}

// Three shots in `src`: a bird, a RAW shot (IMG_0002.DNG, a bird in IMG_0002.JPG and the sidecar
// IMG_0002.xmp) and another bird.
inline void makeRawShotCard(const std::filesystem::path& src) {
    namespace fs = std::filesystem;
    fs::create_directories(src);
    fs::copy_file(testPhoto("Bombycilla_cedrorum"), src / "IMG_0001.jpg");
    writeFile(src, "IMG_0002.DNG", std::string(3000, 'r'));
    fs::copy_file(testPhoto("Elanoides_forficatus"), src / "IMG_0002.JPG");
    writeFile(src, "IMG_0002.xmp", "<x:xmpmeta>two</x:xmpmeta>");
    fs::copy_file(testPhoto("Parabuteo_unicinctus"), src / "IMG_0003.jpg");
}

// Every file under `root` (relative path -> its size and a hash of its bytes), hidden files
// included; the files of `leaveOut` (by default the review page, which carries the time it was
// written) are left out.
inline std::map<std::string, std::string> files(const std::filesystem::path& root,
                                                const std::set<std::string>& leaveOut = {"_Uncertain/review.html"}) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        const std::string relative = it->path().lexically_relative(root).string();
        if (leaveOut.count(relative)) continue;
        const std::string bytes = contents(it->path());
        out[relative] = std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>{}(bytes));
    }
    return out;
}

// The names the review page lists ("f" of its embedded rows).
inline std::multiset<std::string> reviewPageNames(const std::filesystem::path& page) {
    std::multiset<std::string> names;
    const std::string text = contents(page);
    const std::string key = "\"f\":\"";
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        const std::size_t start = at + key.size(), end = text.find('"', start);
        names.insert(text.substr(start, end - start));
    }
    return names;
}

// The finished line of a run_probe output, or null.
inline nlohmann::json finishedLine(const std::string& output) {
    nlohmann::json last;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        auto j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_object() && (j.value("event", "") == "sortFinished" || j.value("event", "") == "findFinished"))
            last = j;
    }
    return last;
}

// Items in the Trash (files/ of `trash`) without their record in info/, which no file manager
// can show or restore.
inline std::vector<std::string> unrecordedInTrash(const std::filesystem::path& trash) {
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::directory_iterator it(trash / "files", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!fs::exists(trash / "info" / (name + ".trashinfo"))) found.push_back(name);
    }
    return found;
}

// Records in the Trash (info/ of `trash`) with no item under their name in files/: a file that
// stayed where it was, its record left behind.
inline std::vector<std::string> recordsOfNothingInTrash(const std::filesystem::path& trash) {
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::directory_iterator it(trash / "info", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.ends_with(".trashinfo") && !fs::exists(fs::symlink_status(trash / "files" / name.substr(0, name.size() - 10))))
            found.push_back(name);
    }
    return found;
}

// What a finished run in `dir` (src, dest, and the Trash under data) left: its destination, its
// source, its Trash, its review rows and, from its output, its totals.
struct Outcome {
    std::map<std::string, std::string> destination, source, trash;
    std::multiset<std::string> reviewRows;
    nlohmann::json result;
};

inline Outcome outcomeOf(const std::filesystem::path& dir, const std::string& output) {
    Outcome o;
    o.destination = files(dir / "dest");
    o.source = files(dir / "src");
    o.trash = files(dir / "data/Trash/files", {});
    o.reviewRows = reviewPageNames(dir / "dest/_Uncertain/review.html");
    const auto finished = finishedLine(output);
    if (finished.is_object()) {
        o.result = finished.at("result");
        o.result.erase("elapsedSeconds");
        o.result["stopReason"] = finished.at("stopReason");
    }
    return o;
}

// Where to kill a traced run: the `occurrence`-th call of `syscall` (on its thread) whose strace
// line `matches`. `calls` counts, per thread, the calls of that system call up to it: strace
// counts a fault injection's `when` per thread.
struct Call {
    long thread = 0;
    int when = 0;          // the call's number among its thread's calls of the system call
    bool unique = true;    // no other thread makes that many calls of it
    std::string line;
};

inline std::optional<Call> pickCall(const std::string& log, const std::string& syscall,
                                    const std::function<bool(const std::string&)>& matches, int occurrence) {
    std::map<long, int> perThread;
    std::optional<Call> picked;
    int seen = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        // "<thread>  <call>(<arguments>) = <result>"
        const std::size_t space = line.find(' ');
        const std::size_t call = line.find_first_not_of(' ', space);
        if (space == 0 || space == std::string::npos || call == std::string::npos) continue;
        if (line.compare(call, syscall.size() + 1, syscall + "(") != 0) continue;
        const long thread = std::stol(line.substr(0, space));
        const int n = ++perThread[thread];
        if (!picked && matches(line) && ++seen == occurrence) picked = Call{thread, n, true, line};
    }
    if (picked)
        for (const auto& [thread, n] : perThread)
            if (thread != picked->thread && n >= picked->when) picked->unique = false;
    return picked;
}

// `probe` run under strace (following its threads) with `straceOptions`.
inline std::vector<std::string> traced(std::vector<std::string> probe, std::vector<std::string> straceOptions) {
    std::vector<std::string> args = {"strace", "-f", "-qq"};
    args.insert(args.end(), straceOptions.begin(), straceOptions.end());
    args.insert(args.end(), probe.begin(), probe.end());
    return args;
}

// Names of every file under `root` that is a copy in progress or a temporary.
inline std::vector<std::string> temporaries(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(".talonby-") || name.ends_with(".partial") || name.ends_with(".journal") ||
            name.ends_with(".run.json") || name == ".resume.json.spare")
            found.push_back(it->path().lexically_relative(root).string());
    }
    return found;
}

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace talonby::test::kill
