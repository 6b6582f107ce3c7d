#pragma once
// How much more memory this process may count on taking: what the system says it has available
// for new work (MemAvailable in /proc/meminfo; else MemTotal less what this process holds), or
// less when the process's control group, or a group above it, has a memory limit (cgroup v2 or
// v1) that leaves less room under it: the limit less what the group holds beyond the file cache
// it may drop, and never less than what this process itself holds (its resident memory: the
// libraries, the classifier, the window).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace talonby::MachineMemory {

// Bytes; nothing when none of it can be read.
std::optional<std::uint64_t> available();

// What `available` reads, given as the files' text: /proc/meminfo, /proc/self/status (whose
// VmRSS is what the process holds), and for each control group from the process's own up to the
// top the text of its limit ("max", or a byte count; v1 states no limit as a count near 2^63),
// of its usage and of its memory.stat (absent when a file could not be read).
struct Readings {
    std::string meminfo;
    struct Group {
        std::optional<std::string> limit;
        std::optional<std::string> usage;
        std::optional<std::string> stat;
    };
    std::vector<Group> groups;
    std::string status;
};
std::optional<std::uint64_t> availableFrom(const Readings& readings);

}  // namespace talonby::MachineMemory
