/*
 * Counts the processors this process may use: its affinity mask, else the online count, capped by
 * a cgroup v2 CPU quota rounded up to whole processors, and never below 1.
 */
#include "Util/MachineCores.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>

namespace talonby::MachineCores {

namespace {

int allowedProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return count;
    }
    // A failed affinity call or an empty mask falls back to the online count, and a failed or
    // non-positive count to 1.
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

// The processors' worth of time the control group's "cpu.max" grants ("max" or no file: none).
int quotaProcessors() {
    std::ifstream in("/sys/fs/cgroup/cpu.max");
    std::string quota;
    long long period = 0;
    if (!(in >> quota >> period) || quota == "max" || period <= 0) return 0;
    try {
        const long long q = std::stoll(quota);
        if (q <= 0) return 0;
        // Rounded up so a partial share still counts, e.g. "150000 100000" gives 1.5 and so 2.
        return static_cast<int>(std::ceil(static_cast<double>(q) / static_cast<double>(period)));
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace

int usable() {
    int cores = allowedProcessors();
    if (int quota = quotaProcessors(); quota > 0) cores = std::min(cores, quota);
    return std::max(cores, 1);
}

}  // namespace talonby::MachineCores
