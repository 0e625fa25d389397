// The rules the capture engine applies to each frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "zcamera/ZFrames.h"
#include "zcamera.h"

namespace {

TEST(Frames, BuffersForTheLargestFrameAligned) {
    zcam::ZFrameBuffers b;
    // An odd size, 82497 pixels, so neither the rows nor the total are multiples of 16 that would
    // hide a rounding error.
    ASSERT_TRUE(b.Allocate(321, 257));
    EXPECT_EQ(b.Pixels(), 321u * 257u);
    for (const void* p : {static_cast<const void*>(b.Frame16()), static_cast<const void*>(b.Frame8()),
                          static_cast<const void*>(b.Frame32())})
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    // Writing the last element of a buffer checks its full extent, most usefully under a memory
    // checker.
    b.Frame16()[b.Pixels() - 1] = 7;
    b.Frame32()[b.Pixels() * 4 - 1] = 7;  // the whole 32-bit frame is there
    ASSERT_TRUE(b.Allocate(32, 16));
    EXPECT_EQ(b.Frame16()[32 * 16 - 1], 0) << "new buffers start dark";
}

TEST(Frames, MarkersAreClearedOnlyInPairs) {
    // The first pixel carries its mark in bit 15 and the last pixel in bit 14. Only when both are
    // present is each cleared, and then only its own bit: 0xC000 in both places becomes 0x4000 in
    // front and 0x8000 at the back.
    struct Case {
        uint16_t First, Last;
        uint16_t WantFirst, WantLast;
    } cases[] = {{0x8123, 0x4ABC, 0x0123, 0x0ABC},
                 {0x8123, 0x0ABC, 0x8123, 0x0ABC},
                 {0x0123, 0x4ABC, 0x0123, 0x4ABC},
                 {0xC000, 0xC000, 0x4000, 0x8000}};
    for (const Case& c : cases) {
        std::vector<uint16_t> frame(320 * 256, 5);
        frame.front() = c.First;
        frame.back() = c.Last;
        zcam::ClearFrameMarkers(frame.data(), frame.size());
        EXPECT_EQ(frame.front(), c.WantFirst);
        EXPECT_EQ(frame.back(), c.WantLast);
        EXPECT_EQ(frame[1], 5);
    }
    uint16_t one = 0xC000;  // a one-pixel frame carries both marks in one pixel
    EXPECT_TRUE(zcam::ClearFrameMarkers(&one, 1));
    EXPECT_EQ(one, 0);
}

TEST(Frames, PixelLookupStaysInTheFrame) {
    std::vector<uint16_t> frame(320 * 256);
    // The index is cut to 16 bits, so the values start again at 0 after 65535. The last pixel,
    // 81919, holds 16383.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint16_t>(i);
    EXPECT_EQ(zcam::PixelAt(frame.data(), 320, 256, 319, 255), uint16_t(320 * 256 - 1));
    // Column 320 of row 0 would be the first pixel of row 1, with the value 320, if only the total
    // offset were checked. The 0 shows that each coordinate is checked against its own limit.
    EXPECT_EQ(zcam::PixelAt(frame.data(), 320, 256, 320, 0), 0);
    EXPECT_EQ(zcam::PixelAt(frame.data(), 320, 256, 0, 256), 0);
    EXPECT_EQ(zcam::PixelAt(frame.data(), 320, 256, 5, 1), 325);
}

TEST(Frames, CopiesOfExactlyTheFrameOrLess) {
    std::vector<uint16_t> frame(320 * 256, 0x1234);
    const size_t bytes = frame.size() * 2;
    // The extra byte behind the frame must stay 0, which shows that the copy does not run over.
    std::vector<uint8_t> out(bytes + 1, 0);
    EXPECT_EQ(zcam::CopyFrame(frame.data(), bytes, out.data(), uint32_t(bytes)), 0u);
    EXPECT_EQ(out[bytes - 1], 0x12);
    EXPECT_EQ(out[bytes], 0);
    // A request for one byte too many is refused outright, not shortened to the frame.
    EXPECT_EQ(zcam::CopyFrame(frame.data(), bytes, out.data(), uint32_t(bytes + 1)), uint32_t{ZC_ERR_RANGE});
    EXPECT_EQ(zcam::CopyFrame(frame.data(), bytes, nullptr, 10), uint32_t{ZC_ERR_FAILED});
    EXPECT_EQ(zcam::CopyFrame(frame.data(), bytes, out.data(), 0), 0u);
}

TEST(Frames, CaptureTimeoutClamps) {
    // Zero is kept as the value for no timeout. Everything else is forced into 100 to 65535,
    // negative values included.
    struct Case {
        int32_t Set, Kept;
    } cases[] = {{50, 100}, {-5, 100}, {70000, 65535}, {0, 0}, {100, 100}, {2000, 2000}, {65535, 65535}};
    for (const Case& c : cases) EXPECT_EQ(zcam::ClampCaptureTimeout(c.Set), c.Kept) << c.Set;
}

TEST(Frames, FetchTimeoutFollowsTheCaptureTimeoutOrTheIntegration) {
    // With a capture timeout set, 20 ms are added when it is less than 10 ms above the integration
    // (15 against 9 gives 35, but 19 stays 19), and also at 26 ms of integration, however long the
    // timeout. Without one, mode 0 waits 65535 and the other modes tested 5001.
    struct Case {
        int32_t CaptureTimeout;
        uint32_t IntegrationUs;
        int32_t Mode;
        uint32_t Fetch;
    } cases[] = {
        {2000, 1000, 1, 2000},    // the instrument's 2000 ms, 1 ms integration: in time for message 13
        {2000, 26000, 1, 2020},   // 26 whole ms: the timeout and 20
        {15, 9000, 1, 35},        // 9 ms, but the timeout is not 10 ms more
        {19, 9000, 1, 19},
        {0, 1000, 1, 5001},
        {0, 1000, 4, 5001},
        {0, 1000, 0, 65535},      // external trigger waits
        {100, 1000, 0, 100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zcam::FetchTimeout(c.CaptureTimeout, c.IntegrationUs, c.Mode), c.Fetch)
            << c.CaptureTimeout << " " << c.IntegrationUs << " " << c.Mode;
}

TEST(Frames, RunningAverageOfTheLastN) {
    zcam::ZRunningAverage<6> t;
    EXPECT_DOUBLE_EQ(t.Add(306), 306);
    EXPECT_DOUBLE_EQ(t.Add(300), 303);
    // These four fill the window of six, so the next value pushes out the 306.
    for (int i = 0; i < 4; ++i) t.Add(300);
    EXPECT_DOUBLE_EQ(t.Add(300), 300) << "the first value has left";
    EXPECT_EQ(t.Count(), 6u);
    t.Clear();
    EXPECT_DOUBLE_EQ(t.Add(10), 10);
    zcam::ZRunningAverage<256> rate;
    double last = 0;
    // The 44 high values are followed by exactly 256 low ones. A window even one place too long
    // would still hold a 1000 and raise the mean.
    for (int i = 0; i < 300; ++i) last = rate.Add(i < 44 ? 1000.0 : 100.0);
    EXPECT_DOUBLE_EQ(last, 100.0);
}

}  // namespace
