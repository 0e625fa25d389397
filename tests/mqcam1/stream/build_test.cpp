// The pins' range lists built from the simulated camera's registers.
#include <gtest/gtest.h>

#include <vector>

#include "mqcam1/stream/FormatRanges.h"
#include "mqcam1/stream/Formats.h"
#include "mqcam1/DriverRig.h"

using namespace mqcam1;
using namespace streamclass;
using namespace kernel;

namespace {

// Each test attaches one or more cameras by description. What a build allocated hangs off the
// context, so it must be freed before the next camera is attached and before the base's teardown.
class BuildRangesTest : public drivertest::DriverTest {
   protected:
    void TearDown() override {
        Release();
        DriverTest::TearDown();
    }
    // Without a context there is nothing to free, so this may run before the first Use.
    void Release() {
        if (!context) return;
        FreeFormatRanges(context.get());
        if (context->videoRates.allowed) kernel::FreePool(context->videoRates.allowed);
        // Clearing the struct drops the freed pointer, so the next Release, at the latest the one
        // in TearDown, does not free the rate table twice.
        context->videoRates = VideoRates{};
    }
    void Use(const std::string& description) {
        Release();
        Attach(description);
    }
    // A missing list and a list of no entries both give an empty vector. Tests that must tell them
    // apart ask PinRanges itself.
    std::vector<uint32_t> Codes(uint32_t pin) {
        std::vector<uint32_t> codes;
        if (RangeList* list = PinRanges(context.get(), pin))
            for (uint32_t i = 0; i < list->count; ++i) codes.push_back(RangeOf(list->formats[i])->code);
        return codes;
    }
    // Has no check of its own: the pin needs a list with at least one entry.
    FormatRange* First(uint32_t pin) { return RangeOf(PinRanges(context.get(), pin)->formats[0]); }
    // The limits share one word, maximum in the high half: 0x00C8 is 200 and 0x0010 is 16. Tests
    // append their own "code" line.
    static constexpr const char* kDataRates =
        "sensor = 1280 x 1024\ncodes = 12\nreg.0x1040 = 0x00C80010\nreg.0x1048 = 100\n";
};

TEST_F(BuildRangesTest, CurrentCodeFirst) {
    Use(std::string(kDataRates) + "code = 12\n");
    ASSERT_EQ(BuildFormatRanges(context.get()), STATUS_SUCCESS);
    // Code 8 is offered although the description's codes value is 12; only the order depends on
    // the current code.
    EXPECT_EQ(Codes(0), (std::vector<uint32_t>{12, 8}));
    EXPECT_EQ(PinRanges(context.get(), 1), nullptr);
    Use(std::string(kDataRates) + "code = 8\n");
    ASSERT_EQ(BuildFormatRanges(context.get()), STATUS_SUCCESS);
    EXPECT_EQ(Codes(0), (std::vector<uint32_t>{8, 12}));
    FormatRange* r = First(0);
    EXPECT_EQ(r->video.DataRange.FormatSize, 1336u);
    EXPECT_EQ(r->video.ConfigCaps.InputSize.cx, 1280);
    EXPECT_EQ(r->video.ConfigCaps.InputSize.cy, 1024);
    EXPECT_EQ(r->video.ConfigCaps.MinOutputSize.cx, 16);
    EXPECT_EQ(r->video.ConfigCaps.MaxOutputSize.cy, 1024);
    // Data rates 16..200 KiB/s, current 100.
    EXPECT_EQ(r->video.ConfigCaps.MinBitsPerSecond, 16 * 8192);
    EXPECT_EQ(r->video.ConfigCaps.MaxBitsPerSecond, 200 * 8192);
    EXPECT_EQ(r->video.VideoInfoHeader.dwBitRate, 100u * 8192u);
    // A frame is 1280 KiB at 8 bits a pixel; at 100 KiB/s that is 12.8 s, or 128000000 units of
    // 100 ns. The ll keeps the product, about 10^12, from overflowing 32 bits.
    EXPECT_EQ(r->video.VideoInfoHeader.AvgTimePerFrame, 1280ll * 1024 * 8 * (10000000 / 100) / 8192);
    EXPECT_EQ(context->videoFormatCaps, 12u);
}

TEST_F(BuildRangesTest, CurrentRateOutsideTheLimitsIsTheMaximum) {
    Use("sensor = 64 x 8\ncode = 5\ncodes = 5\nreg.0x1040 = 0x00C80010\nreg.0x1048 = 500\n");
    ASSERT_EQ(BuildFormatRanges(context.get()), STATUS_SUCCESS);
    EXPECT_EQ(Codes(0), (std::vector<uint32_t>{5, 0}));
    // The current 500 lies above the limit of 200, so the bit rate is built from 200.
    EXPECT_EQ(First(0)->video.VideoInfoHeader.dwBitRate, 200u * 8192u);
}

TEST_F(BuildRangesTest, PixelRatesFromTheRateTable) {
    Use("sensor = 64 x 8\ncode = 6\ncodes = 6\nrates = 10, 20, 40\nreg.640 = 0x20\n");
    ASSERT_EQ(BuildFormatRanges(context.get()), STATUS_SUCCESS);
    EXPECT_EQ(Codes(0), (std::vector<uint32_t>{6, 0}));
    EXPECT_EQ(context->videoRates.count, 3u);
    EXPECT_EQ(context->videoRates.minimum, 10u);
    EXPECT_EQ(context->videoRates.maximum, 40u);
    // The description sets no current rate, and the lowest entry of the table is expected.
    EXPECT_EQ(context->videoRates.current, 10u);
    const KS_DATARANGE_VIDEO& v = First(0)->video;
    // Rates count 1024 pixels a second, and a frame has 64 x 8 = 512 pixels. The fastest rate
    // gives the shortest interval: 512 / 40960 s is 12.5 ms, or 125000 units; rate 10 gives
    // 500000.
    EXPECT_EQ(v.ConfigCaps.MinFrameInterval, 512ll * (10000000 / 40) / 1024);
    EXPECT_EQ(v.ConfigCaps.MaxFrameInterval, 512ll * (10000000 / 10) / 1024);
    EXPECT_EQ(v.VideoInfoHeader.AvgTimePerFrame, 512ll * (10000000 / 10) / 1024);
    // 10 x 1024 pixels a second at 16 bits each.
    EXPECT_EQ(v.VideoInfoHeader.dwBitRate, 160u * 1024u);
}

TEST_F(BuildRangesTest, PinsWithoutRanges) {
    // No data-rate limits: the video pin offers nothing, and that is no failure.
    Use("sensor = 64 x 8\ncode = 6\ncodes = 6\n");
    ASSERT_EQ(BuildFormatRanges(context.get()), STATUS_SUCCESS);
    EXPECT_TRUE(Codes(0).empty());
    // A rate count of 0 with pixel rates.
    Use("sensor = 64 x 8\ncode = 6\ncodes = 6\nreg.640 = 0x20\nreg.0x104C = 0\n");
    ASSERT_EQ(BuildFormatRanges(context.get()), STATUS_SUCCESS);
    EXPECT_TRUE(Codes(0).empty());
    // A current word without bits per pixel.
    Use(std::string(kDataRates) + "code = 7\n");
    ASSERT_EQ(BuildFormatRanges(context.get()), STATUS_SUCCESS);
    // One unusable current code empties the whole pin, even though the codes value is still 12.
    EXPECT_TRUE(Codes(0).empty());
    // No pins at all: no lists.
    Use(std::string(kDataRates) + "reg.412 = 0\n");
    ASSERT_EQ(BuildFormatRanges(context.get()), STATUS_SUCCESS);
    // Asked of PinRanges because Codes would also be empty for a list without entries.
    EXPECT_EQ(PinRanges(context.get(), 0), nullptr);
}

// A bad code among the capabilities fails the whole build, while a bad current code only leaves
// the pin empty and succeeds.
TEST_F(BuildRangesTest, CapabilityCodeWithoutBitsIsNotSupported) {
    Use(std::string(kDataRates) + "reg.0x1014 = 3\n");
    EXPECT_EQ(BuildFormatRanges(context.get()), kernel::STATUS_NOT_SUPPORTED);
    EXPECT_EQ(PinRanges(context.get(), 0), nullptr);
}

TEST_F(BuildRangesTest, StillPinTakesTheLargestWindow) {
    // Register 0x100C packs the window as height over width: 0x0100 is 256 rows, 0x0200 is 512
    // columns.
    Use(std::string(kDataRates) + "code = 12\npins = 2\nreg.0x4010 = 8\nreg.0x100C = 0x01000200\n");
    ASSERT_EQ(BuildFormatRanges(context.get()), STATUS_SUCCESS);
    EXPECT_EQ(context->streamCount, 2u);
    EXPECT_EQ(Codes(0), (std::vector<uint32_t>{12, 8}));
    // Each pin puts its own current code first: 12 for video, 8 for the still pin from register
    // 0x4010.
    EXPECT_EQ(Codes(1), (std::vector<uint32_t>{8, 12}));
    EXPECT_EQ(First(0)->video.ConfigCaps.InputSize.cx, 512);
    EXPECT_EQ(First(1)->video.ConfigCaps.InputSize.cx, 1280);
    EXPECT_EQ(First(1)->video.ConfigCaps.InputSize.cy, 1024);
    // The still range shows the full sensor, but the build leaves the pin's own geometry unset.
    EXPECT_EQ(context->pins[1].width, 0u);
}

// Moves a single point of failure through the build, one allocation later on each pass, until the
// build gets through untouched.
TEST_F(BuildRangesTest, PoolFailuresLeaveNoListOrDropOneCode) {
    const std::string description = std::string(kDataRates) + "code = 12\npins = 2\nreg.0x4010 = 8\n";
    bool sawFailure = false, sawShortList = false, sawWhole = false;
    for (int64_t skip = 0; skip < 40; ++skip) {
        Use(description);
        kernel::pool::FailAfter(skip);
        NTSTATUS status = BuildFormatRanges(context.get());
        // Failures are switched off before anything else runs, so that the next Use can attach its
        // camera.
        kernel::pool::FailAfter(-1);
        if (!NT_SUCCESS(status)) {
            // A register read without pool fails as the read does.
            sawFailure |= status == STATUS_INSUFFICIENT_RESOURCES;
            EXPECT_EQ(PinRanges(context.get(), 0), nullptr);
            EXPECT_EQ(PinRanges(context.get(), 1), nullptr);
        } else {
            size_t n = Codes(0).size() + Codes(1).size();
            // A read that fails after the lists exist leaves that pin empty.
            EXPECT_NE(PinRanges(context.get(), 0), nullptr) << skip;
            // Two pins with two codes each make 4; a total of 3 means that one code was dropped
            // and the rest kept.
            EXPECT_LE(n, 4u) << skip;
            sawShortList |= n == 3;
            sawWhole |= n == 4;
        }
        FreeFormatRanges(context.get());
    }
    // These flags show that the sweep really met each outcome; without them, passes that all
    // succeeded would satisfy the loop.
    EXPECT_TRUE(sawFailure);
    EXPECT_TRUE(sawShortList);
    EXPECT_TRUE(sawWhole);
}

}  // namespace
