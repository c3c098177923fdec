// The memory a measurement needs against what the system can give: the figures a refusal
// names, what the need counts, the seam tests use, and the bound of the process's own
// address-space limit.
#include "app/MemoryBudget.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <fstream>
#include <limits>
#include <optional>
#include <string>

using namespace Tervane3;

namespace {

TEST(MemoryBudgetTest, SizesReadAsTheBoxesNameThem)
{
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 bytes"},         {999, "999 bytes"},          {1000, "1 kB"},         {424'000'000, "424 MB"},
        {999'499'999, "999 MB"}, {4'300'000'000, "4.3 GB"}, {1'000'000'000, "1.0 GB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(formatBytes(bytes).toStdString(), text) << bytes;
}

// Catches an estimate that left out what caching holds besides the columns, and thread stacks
// counted where they take no memory (or left out where the address space is what runs out).
TEST(MemoryBudgetTest, TheNeedCountsTheWorkingMemoryAndUnderAnAddressSpaceLimitTheStacks)
{
    RTDCReader::CachingCost cost;
    cost.cachedBytes = 424'000'000;
    cost.workingBytes = 60'000'000;
    cost.threadStackBytes = 58'000'000;
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &before), 0);
    rlimit unlimited = before;
    unlimited.rlim_cur = RLIM_INFINITY;
    if (before.rlim_max == RLIM_INFINITY && setrlimit(RLIMIT_AS, &unlimited) == 0) {
        EXPECT_EQ(cachingNeedBytes(cost), 484'000'000u);
    }
    rlimit limited = before;
    limited.rlim_cur = before.rlim_max == RLIM_INFINITY ? (std::uint64_t(1) << 44) : before.rlim_max;
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limited), 0);
    EXPECT_EQ(cachingNeedBytes(cost), 542'000'000u);
    // No overflow for claims no file could make true.
    cost.cachedBytes = std::numeric_limits<std::uint64_t>::max() - 1;
    EXPECT_EQ(cachingNeedBytes(cost), std::numeric_limits<std::uint64_t>::max());
    ASSERT_EQ(setrlimit(RLIMIT_AS, &before), 0);
}

TEST(MemoryBudgetTest, AShortfallNamesBothFigures)
{
    setAvailableMemoryProbe([] { return std::optional<std::uint64_t>(300'000'000); });
    EXPECT_TRUE(memoryShortfall(500'000, 53, 290'000'000).isEmpty());
    EXPECT_EQ(memoryShortfall(1'000'000, 53, 542'000'000).toStdString(),
              "There is not enough memory to load it: its 53 features of 1000000 events need about 542 MB, but only "
              "300 MB are available.");
    // Where nothing is known of the memory, nothing is refused.
    setAvailableMemoryProbe([] { return std::optional<std::uint64_t>(); });
    EXPECT_TRUE(memoryShortfall(1'000'000'000, 53, std::uint64_t(1) << 50).isEmpty());
    setAvailableMemoryProbe(nullptr);
}

// Regression: the box of a caching that ran out of memory named neither figure.
TEST(MemoryBudgetTest, MemoryThatRanOutIsToldInFigures)
{
    EXPECT_EQ(memoryRanOutReason(1'000'000, 53, 542'000'000, 600'000'000).toStdString(),
              "There is not enough memory to load it: the memory ran out while its features were read (its 53 "
              "features of 1000000 events need about 542 MB; 600 MB were available when the reading began)");
    EXPECT_EQ(memoryRanOutReason(1'000, 8, 70'000, std::nullopt).toStdString(),
              "There is not enough memory to load it: the memory ran out while its features were read (its 8 "
              "features of 1000 events need about 70 kB)");
}

// The address space the process may still map bounds what it can be given, whatever the
// machine has free.
TEST(MemoryBudgetTest, TheAddressSpaceLimitBoundsTheAvailableMemory)
{
    const std::optional<std::uint64_t> unbounded = availableMemoryBytes();
    ASSERT_TRUE(unbounded.has_value());
    ASSERT_GT(*unbounded, 200u << 20) << "the machine has too little memory for this test";
    std::ifstream status("/proc/self/status");
    std::string line;
    std::uint64_t mappedKiB = 0;
    while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0)
            mappedKiB = std::stoull(line.substr(7));
    }
    ASSERT_GT(mappedKiB, 0u);
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &before), 0);
    rlimit limited = before;
    limited.rlim_cur = mappedKiB * 1024 + (100u << 20);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limited), 0);
    const std::optional<std::uint64_t> bounded = availableMemoryBytes();
    ASSERT_EQ(setrlimit(RLIMIT_AS, &before), 0);
    ASSERT_TRUE(bounded.has_value());
    EXPECT_LE(*bounded, 100u << 20);
    EXPECT_GT(*bounded, 50u << 20);
}

} // namespace
