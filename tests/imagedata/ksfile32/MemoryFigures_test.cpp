/*
 * Checks how memory figures are parsed and turned into frame counts, first with fixed inputs and
 * then with the running machine's values, where only relations between the figures can be tested.
 */
#include "ksfile32/MemoryFigures.h"

#include <gtest/gtest.h>

#include "ksfile32/FrameStore.h"
#include "ksfile32.h"

namespace {

TEST(MemoryFigures, ParsesMemInfo) {
    const auto m = ksfile32::ParseMemInfo(
        "MemTotal:       16318480 kB\nMemFree:          512000 kB\nMemAvailable:    8000000 kB\nBuffers: 1 kB\n");
    EXPECT_EQ(m.totalPhysicalKb, 16318480u);
    EXPECT_EQ(m.availPhysicalKb, 8000000u);
    // Older kernels have no MemAvailable.
    EXPECT_EQ(ksfile32::ParseMemInfo("MemTotal: 100 kB\nMemFree: 40 kB\n").availPhysicalKb, 40u);
    EXPECT_EQ(ksfile32::ParseMemInfo("").totalPhysicalKb, 0u);
}

TEST(MemoryFigures, MemorySlotLimitFollowsTheAvailableMemory) {
    const struct {
        uint64_t kb;
        int32_t slots;
    } cases[] = {{0, 0}, {3533, 0}, {3534, 1}, {1000000, 283}, {1808000, 511}, {1809067, 512}, {100000000, 512}};
    for (const auto& c : cases) EXPECT_EQ(ksfile32::MemorySlotLimit(c.kb), c.slots) << c.kb;
}

TEST(MemoryFigures, FramesThatFit) {
    EXPECT_EQ(ksfile32::FramesThatFit(1023, 1u << 30, 100), 0);
    // The frame size is in bytes and the memory in kB: 25600 * 1024 / 2621440 = 10. The third
    // argument and a ceiling of 1024 limit the result further.
    EXPECT_EQ(ksfile32::FramesThatFit(2621440, 25600, 100), 10);
    EXPECT_EQ(ksfile32::FramesThatFit(2621440, 25600, 5), 5);
    EXPECT_EQ(ksfile32::FramesThatFit(2621440, 1ull << 40, 2000), 1024);
    EXPECT_EQ(ksfile32::FramesThatFit(2621440, 0, 5), 0);
}

TEST(MemoryFigures, MachineFiguresAreConsistent) {
    const uint32_t total = getTotalPhysicalMemory();
    const uint32_t avail = getAvailPhysicalMemory();
    EXPECT_GT(total, 0u);
    EXPECT_GT(avail, 0u);
    EXPECT_LE(avail, total);
    EXPECT_LE(getMemoryLoad(), 100u);
    EXPECT_EQ(ksfile32::Store().MemorySlotLimit(), ksfile32::MemorySlotLimit(avail));
    EXPECT_GT(getMaxAddress(), uint64_t(1) << 30);
    EXPECT_GT(getAvailVirtualMemory(), 0u);
    EXPECT_LE(getAvailVirtualMemory(), getMaxAddress() + 1);
    // The store is shared by the whole program, so the limit is cleared for later tests.
    ksfile32::Store().SetMemorySlotLimit(0);
}

}  // namespace
