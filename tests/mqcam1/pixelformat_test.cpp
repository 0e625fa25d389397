// Bits per pixel, frame sizes and the geometry clamp.
#include <gtest/gtest.h>

#include "DriverRig.h"
#include "mqcam1/PixelFormat.h"

using namespace mqcam1;

namespace {

TEST(PixelFormatTest, BitsAndSizes) {
    struct Case {
        uint32_t code, width, height, bits, bytes;
    };
    const Case cases[] = {
        {0x105, 10, 10, 16, 200},          {7, 10, 10, 0, 0},        {0, 10, 10, 8, 100},
        {8, 4, 4, 8, 16},                  {19, 4, 4, 8, 16},        {20, 4, 4, 16, 32},
        {31, 4, 4, 16, 32},                {32, 4, 4, 0, 0},         {127, 4, 4, 0, 0},
        {129, 1024, 1024, 8, 262144},      {129, 256, 256, 8, 65536}, {128, 1, 1, 8, 4},
        {128, 5000, 5000, 8, 4},           {130, 2, 2, 24, 12},      {131, 2, 2, 48, 24},
        {132, 2, 2, 0, 0},                 {255, 2, 2, 0, 0},        {6, 0, 100, 16, 0},
        {128, 100, 0, 8, 0},
        // Larger than 32 bits: no size rather than a wrapped one.
        {131, 65536, 65536, 48, 0},        {5, 65535, 32768, 16, 0xFFFE0000u + 0x10000u},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(BitsPerPixel(k.code), k.bits) << k.code;
        EXPECT_EQ(ImageSize(nullptr, k.code, k.width, k.height), k.bytes) << k.code << " " << k.width << "x" << k.height;
    }
}

class GeometryClampTest : public kerneltest::KernelTest {
   protected:
    DeviceContext context;
};

TEST_F(GeometryClampTest, Examples) {
    PinGeometry& video = context.pins[0];
    // Binning 2 for 800 x 600 on 1280 x 1024 would need 1600: back to 1.
    video.savedBinningX = video.savedBinningY = 2;
    video.binningX = video.binningY = 2;
    video.width = 400;
    GeometryClamp(&context, false, 800, 600, 1280, 1024);
    EXPECT_EQ(video.binningX, 1u);
    EXPECT_EQ(video.binningY, 1u);
    EXPECT_EQ(video.width, 0u);
    // Start 700 with a window of 640 at binning 1: 640.
    PinGeometry& still = context.pins[1];
    still.savedBinningX = still.savedBinningY = 1;
    still.savedStartX = 700;
    still.savedStartY = -5;
    GeometryClamp(&context, true, 640, 480, 1280, 1024);
    EXPECT_EQ(still.startX, 640);
    EXPECT_EQ(still.startY, 0);
}

TEST_F(GeometryClampTest, ChangeForgetsWindowAndRatesOnlyWhenSomethingMoves) {
    PinGeometry& video = context.pins[0];
    video.savedBinningX = 0x102;  // factor 2 with a mode bit
    video.savedBinningY = 2;
    video.savedStartX = 100;
    context.videoRates.allowed =
        static_cast<uint32_t*>(kernel::AllocatePool(kernel::PoolType::NonPaged, 12, kPoolTag));
    context.videoRates.count = 3;
    context.videoRates.current = 40;
    video.width = 320;
    GeometryClamp(&context, false, 320, 240, 1280, 1024);
    EXPECT_EQ(video.binningX, 0x102u);  // mode bits kept with the factor
    EXPECT_EQ(video.startX, 100);
    EXPECT_EQ(video.width, 0u);
    EXPECT_EQ(context.videoRates.allowed, nullptr);
    EXPECT_EQ(context.videoRates.count, 0u);
    EXPECT_EQ(context.videoRates.current, 0u);
    // Same again: nothing changes, the window stays.
    video.width = 320;
    context.videoRates.current = 40;
    GeometryClamp(&context, false, 320, 240, 1280, 1024);
    EXPECT_EQ(video.width, 320u);
    EXPECT_EQ(context.videoRates.current, 40u);
    // Window wider than the sensor: start 0.
    GeometryClamp(&context, false, 2000, 240, 1280, 1024);
    EXPECT_EQ(video.startX, 0);
    EXPECT_EQ(video.binningX, 1u);
}

}  // namespace
