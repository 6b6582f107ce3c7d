/*
 * Checks MachineMemory::availableFrom against fixed readings, each case giving the byte count it
 * should produce or none. Each reading holds the system's meminfo text, a list of control groups
 * (limit, usage and stat texts) and the process's status text. The last check reads this machine's
 * own files through available().
 */
#include <gtest/gtest.h>

#include "Util/MachineMemory.h"

using namespace talonby;

TEST(MachineMemory, TheSystemsAvailableMemoryOrLessUnderAControlGroupsLimit) {
    constexpr std::uint64_t GiB = std::uint64_t{1} << 30;
    // MemAvailable of 16777216 kB is 16 GiB, which is the answer wherever no group's limit is
    // tighter.
    const std::string meminfo = "MemTotal:       24682084 kB\nMemFree:        1000000 kB\nMemAvailable:   16777216 kB\n";
    // VmRSS of 524288 kB is half a GiB. The no-MemAvailable case gives 8 GiB less it, and the
    // one-GiB group with 4096 bytes used gives GiB / 2, so the resident size, not VmHWM, is what
    // counts as held.
    const std::string holdsHalfAGiB = "Name:\ttalonby\nVmHWM:\t  900000 kB\nVmRSS:\t  524288 kB\nThreads:\t9\n";
    using Group = MachineMemory::Readings::Group;
    using Readings = MachineMemory::Readings;
    struct Case {
        const char* name;
        Readings readings;
        std::optional<std::uint64_t> expected;
    };
    // In the file-cache case, usage of 3 GiB less the 2 GiB of file cache leaves 1 GiB used, so 4
    // − 1 = 3 GiB. In the v1 case only the total_ fields are taken off, 2 − 1 = 1 GiB. Usage over
    // the limit gives 0 rather than wrapping.
    const Case cases[] = {
        {"no group", {meminfo, {}, holdsHalfAGiB}, 16 * GiB},
        {"no MemAvailable line: the total less what the process holds",
         {"MemTotal:        8388608 kB\nMemFree: 1 kB\n", {}, holdsHalfAGiB}, 8 * GiB - GiB / 2},
        {"v2 without a limit", {meminfo, {Group{"max\n", "123456\n", std::nullopt}}, ""}, 16 * GiB},
        {"v2 limit, its usage taken off", {meminfo, {Group{"4294967296\n", "1073741824\n", std::nullopt}}, ""}, 3 * GiB},
        {"v2 limit, the file cache it may drop not counted as used",
         {meminfo, {Group{"4294967296\n", "3221225472\n", "anon 1073741824\nfile 2147483648\nactive_file 1073741824\ninactive_file 1073741824\n"}}, ""},
         3 * GiB},
        {"v1 limit, the cache of its whole subtree not counted as used",
         {meminfo, {Group{"2147483648\n", "2147483648\n", "cache 5\nactive_file 1\ninactive_file 1\ntotal_active_file 536870912\ntotal_inactive_file 536870912\n"}}, ""},
         GiB},
        {"a group counts at least what the process holds",
         {meminfo, {Group{"1073741824\n", "4096\n", std::nullopt}}, holdsHalfAGiB}, GiB / 2},
        {"v1 without a limit", {meminfo, {Group{"9223372036854771712\n", "5000\n", std::nullopt}}, ""}, 16 * GiB},
        {"v1 limit above the system's", {meminfo, {Group{"68719476736\n", "0\n", std::nullopt}}, ""}, 16 * GiB},
        {"the tightest of the groups",
         {meminfo, {Group{"max\n", "1\n", std::nullopt}, Group{"8589934592\n", "2147483648\n", std::nullopt},
                    Group{"4294967296\n", "0\n", std::nullopt}}, ""},
         4 * GiB},
        {"usage over the limit", {meminfo, {Group{"1073741824\n", "2147483648\n", std::nullopt}}, ""}, 0},
        {"usage unreadable", {meminfo, {Group{"2147483648\n", std::nullopt, std::nullopt}}, ""}, 2 * GiB},
        {"limit unreadable", {meminfo, {Group{std::nullopt, "1\n", std::nullopt}}, ""}, 16 * GiB},
        {"nothing readable but a limit", {"", {Group{"2147483648\n", "0\n", std::nullopt}}, ""}, 2 * GiB},
        {"nothing readable", {"", {}, ""}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(MachineMemory::availableFrom(c.readings), c.expected) << c.name;
    EXPECT_GT(MachineMemory::available().value_or(0), 0u);  // this machine's
}
