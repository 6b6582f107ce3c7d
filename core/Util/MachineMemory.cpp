#include "Util/MachineMemory.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

namespace talonby::MachineMemory {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> textOf(const fs::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::optional<std::uint64_t> number(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The value of a "Key:   N kB" line of /proc/meminfo or /proc/self/status, or of a "key N" line
// of memory.stat, in bytes.
std::optional<std::uint64_t> keyedValue(const std::string& text, std::string_view key) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name, unit;
        std::uint64_t value = 0;
        if (!(fields >> name >> value)) continue;
        if (!name.empty() && name.back() == ':') name.pop_back();
        if (name != key) continue;
        fields >> unit;
        return unit == "kB" ? value * 1024 : value;
    }
    return std::nullopt;
}

// The file cache a group holds, which the kernel drops before the group reaches its limit
// (v1 counts it for the group and those under it as "total_…", v2 as the plain names).
std::uint64_t fileCache(const std::string& stat) {
    std::uint64_t bytes = 0;
    for (std::string_view key : {"active_file", "inactive_file"}) {
        auto value = keyedValue(stat, "total_" + std::string(key));
        if (!value) value = keyedValue(stat, key);
        bytes += value.value_or(0);
    }
    return bytes;
}

// A limit this large is v1's way of saying there is none.
constexpr std::uint64_t noLimit = std::uint64_t{1} << 62;

struct Group {
    fs::path folder;  // where its memory files are
    bool v2 = false;
};

// The control groups of this process, its own first, then those above it.
std::vector<Group> memoryGroups() {
    std::vector<Group> out;
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    while (std::getline(in, line)) {
        // "0::/path" (v2) or "N:memory:/path" (v1, perhaps among other controllers).
        const auto first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const bool v2 = controllers.empty();
        if (!v2 && (',' + controllers + ',').find(",memory,") == std::string::npos) continue;
        const fs::path root = v2 ? "/sys/fs/cgroup" : "/sys/fs/cgroup/memory";
        // Inside a namespace the path may not exist under the mount: the mount is the group.
        fs::path group = fs::path(line.substr(second + 1)).relative_path();
        std::error_code ec;
        while (!group.empty() && !fs::is_directory(root / group, ec)) group = group.parent_path();
        for (;;) {
            out.push_back({root / group, v2});
            if (group.empty()) break;
            group = group.parent_path();
        }
    }
    return out;
}

}  // namespace

std::optional<std::uint64_t> availableFrom(const Readings& readings) {
    const std::uint64_t held = keyedValue(readings.status, "VmRSS").value_or(0);
    std::optional<std::uint64_t> room = keyedValue(readings.meminfo, "MemAvailable");
    if (!room)
        if (const auto total = keyedValue(readings.meminfo, "MemTotal")) room = *total > held ? *total - held : 0;
    for (const auto& group : readings.groups) {
        if (!group.limit) continue;
        const auto limit = number(*group.limit);  // "max" reads as none
        if (!limit || *limit >= noLimit) continue;
        std::uint64_t used = group.usage ? number(*group.usage).value_or(0) : 0;
        const std::uint64_t cache = group.stat ? fileCache(*group.stat) : 0;
        used = std::max(used > cache ? used - cache : 0, held);
        const std::uint64_t left = *limit > used ? *limit - used : 0;
        room = room ? std::min(*room, left) : left;
    }
    return room;
}

std::optional<std::uint64_t> available() {
    Readings readings;
    readings.meminfo = textOf("/proc/meminfo").value_or("");
    readings.status = textOf("/proc/self/status").value_or("");
    for (const Group& group : memoryGroups())
        readings.groups.push_back({textOf(group.folder / (group.v2 ? "memory.max" : "memory.limit_in_bytes")),
                                   textOf(group.folder / (group.v2 ? "memory.current" : "memory.usage_in_bytes")),
                                   textOf(group.folder / "memory.stat")});
    return availableFrom(readings);
}

}  // namespace talonby::MachineMemory
