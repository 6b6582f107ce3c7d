#include <gtest/gtest.h>

#include "Util/MachineMemory.h"

using namespace talonby;

TEST(MachineMemory, TheSystemsAvailableMemoryOrLessUnderAControlGroupsLimit) {
    constexpr std::uint64_t GiB = std::uint64_t{1} << 30;
    const std::string meminfo = "MemTotal:       24682084 kB\nMemFree:        1000000 kB\nMemAvailable:   16777216 kB\n";
    using Group = MachineMemory::Readings::Group;
    struct Case {
        const char* name;
        MachineMemory::Readings readings;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {"no group", {meminfo, {}}, 16 * GiB},
        {"no MemAvailable line", {"MemTotal:        8388608 kB\nMemFree: 1 kB\n", {}}, 8 * GiB},
        {"v2 without a limit", {meminfo, {Group{"max\n", "123456\n"}}}, 16 * GiB},
        {"v2 limit, its usage taken off", {meminfo, {Group{"4294967296\n", "1073741824\n"}}}, 3 * GiB},
        {"v1 without a limit", {meminfo, {Group{"9223372036854771712\n", "5000\n"}}}, 16 * GiB},
        {"v1 limit above the system's", {meminfo, {Group{"68719476736\n", "0\n"}}}, 16 * GiB},
        {"the tightest of the groups",
         {meminfo, {Group{"max\n", "1\n"}, Group{"8589934592\n", "2147483648\n"}, Group{"4294967296\n", "0\n"}}},
         4 * GiB},
        {"usage over the limit", {meminfo, {Group{"1073741824\n", "2147483648\n"}}}, 0},
        {"usage unreadable", {meminfo, {Group{"2147483648\n", std::nullopt}}}, 2 * GiB},
        {"limit unreadable", {meminfo, {Group{std::nullopt, "1\n"}}}, 16 * GiB},
        {"nothing readable but a limit", {"", {Group{"2147483648\n", "0\n"}}}, 2 * GiB},
        {"nothing readable", {"", {}}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(MachineMemory::availableFrom(c.readings), c.expected) << c.name;
    EXPECT_GT(MachineMemory::available(), 0u);  // this machine's
}
