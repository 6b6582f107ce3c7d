#pragma once
// A memory control group of a test's own, with a limit, to run a program in as it runs on a small
// machine or in a container: a child of cgroup v2's root whose memory controller is enabled, or of
// v1's memory hierarchy. Making one needs root. The group is removed when this ends; the programs
// run in it have ended by then.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/RunCommand.h"

namespace talonby::test {

class MemoryGroup {
public:
    // A group whose members may hold at most `limit` bytes; `whyNot()` says why none could be
    // made here.
    explicit MemoryGroup(std::uint64_t limit) {
        namespace fs = std::filesystem;
        if (::geteuid() != 0) {
            whyNot_ = "making a memory control group needs root";
            return;
        }
        const std::string name = "talonby-test-" + std::to_string(::getpid()) + "-" + std::to_string(++made());
        std::error_code ec;
        if (contains("/sys/fs/cgroup/cgroup.controllers", "memory")) {
            // v2: the root hands the memory controller to its children.
            if (!contains("/sys/fs/cgroup/cgroup.subtree_control", "memory") &&
                !put("/sys/fs/cgroup/cgroup.subtree_control", "+memory")) {
                whyNot_ = "cgroup v2's root does not hand its memory controller to a group";
                return;
            }
            if (!make(fs::path("/sys/fs/cgroup") / name, "memory.max", limit)) return;
            put(folder_ / "memory.swap.max", "0");  // the limit is not made up by swapping
        } else if (fs::exists("/sys/fs/cgroup/memory/memory.limit_in_bytes", ec)) {
            if (!make(fs::path("/sys/fs/cgroup/memory") / name, "memory.limit_in_bytes", limit)) return;
            if (fs::exists(folder_ / "memory.memsw.limit_in_bytes", ec))
                put(folder_ / "memory.memsw.limit_in_bytes", std::to_string(limit));
        } else {
            whyNot_ = "this system has no memory control groups (neither cgroup v2's memory controller nor v1's)";
        }
    }
    ~MemoryGroup() {
        if (folder_.empty()) return;
        // The group goes once its last member has been reaped; the kernel may take a moment.
        for (int attempt = 0; attempt < 100 && ::rmdir(folder_.c_str()) != 0 && errno == EBUSY; ++attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    MemoryGroup(const MemoryGroup&) = delete;
    MemoryGroup& operator=(const MemoryGroup&) = delete;

    const std::string& whyNot() const { return whyNot_; }

    // `argv` run in the group (through a shell that joins it, then becomes the program).
    CommandResult run(const std::vector<std::string>& argv) const {
        std::vector<std::string> command = {"sh", "-c", "echo $$ > \"$0\" && exec \"$@\"", procs_.string()};
        command.insert(command.end(), argv.begin(), argv.end());
        return runCommand(command);
    }

    // The most its members have held at once, in bytes (0 when the group does not say).
    std::uint64_t peak() const {
        for (const char* file : {"memory.peak", "memory.max_usage_in_bytes"}) {
            std::ifstream in(folder_ / file);
            std::uint64_t bytes = 0;
            if (in >> bytes) return bytes;
        }
        return 0;
    }

private:
    static int& made() {
        static int count = 0;
        return count;
    }
    static bool contains(const std::filesystem::path& file, const std::string& word) {
        std::ifstream in(file);
        std::string w;
        while (in >> w)
            if (w == word) return true;
        return false;
    }
    static bool put(const std::filesystem::path& file, const std::string& text) {
        std::ofstream out(file);
        out << text;
        out.flush();
        return static_cast<bool>(out);
    }
    // Makes the group's folder at `folder` and sets its limit in `limitFile`; whether it could
    // (when not, `whyNot_` says why and no folder is left).
    bool make(const std::filesystem::path& folder, const char* limitFile, std::uint64_t limit) {
        folder_ = folder;
        std::error_code ec;
        if (!std::filesystem::create_directory(folder_, ec)) {
            fail("could not make " + folder_.string());
            return false;
        }
        if (!put(folder_ / limitFile, std::to_string(limit))) {
            fail(std::string("could not set ") + limitFile);
            return false;
        }
        procs_ = folder_ / "cgroup.procs";
        return true;
    }
    void fail(const std::string& why) {
        whyNot_ = why + ": " + std::strerror(errno);
        std::error_code ec;
        if (!folder_.empty()) std::filesystem::remove(folder_, ec);
        folder_.clear();
    }

    std::filesystem::path folder_, procs_;
    std::string whyNot_;
};

}  // namespace talonby::test
