#pragma once
// How much memory this process may count on: what the system says it has available for new
// work (MemAvailable in /proc/meminfo, else MemTotal), or less when the process's control group
// has a memory limit and leaves less room under it (the limit less what the group uses; the
// tightest of the group and the groups above it, cgroup v2 or v1).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace talonby::MachineMemory {

// Bytes; 0 when none of it can be read.
std::uint64_t available();

// What `available` reads, given as the files' text: /proc/meminfo, and for each control group
// from the process's own up to the top the text of its limit ("max", or a byte count; v1 states
// no limit as a count near 2^63) and of its usage (absent when a file could not be read).
struct Readings {
    std::string meminfo;
    struct Group {
        std::optional<std::string> limit;
        std::optional<std::string> usage;
    };
    std::vector<Group> groups;
};
std::uint64_t availableFrom(const Readings& readings);

}  // namespace talonby::MachineMemory
