// The pins' formats as the stream class sees them after a camera arrives.
#include <gtest/gtest.h>

#include "mqcam1/stream/FormatRanges.h"
#include "mqcam1/DeviceRig.h"

using namespace mqcam1;
using namespace streamclass;

namespace {

// Starts a simulated camera from a text description and checks which format ranges its pins offer
// in the adapter's stream descriptor. Arrival has to succeed before the descriptor can be read;
// when it is refused there is no adapter at all.
class PinFormatsTest : public drivertest::DeviceTest {};

TEST_F(PinFormatsTest, ArrivalOffersEachPinsRanges) {
    ASSERT_EQ(Arrive("sensor = 1280 x 1024\ncode = 12\ncodes = 12\npins = 2\nreg.0x4010 = 8\n"
                     "reg.0x1040 = 0x00C80010\nreg.0x1048 = 100\n"),
              kernel::STATUS_SUCCESS);
    const HW_STREAM_DESCRIPTOR* d = adapter->Descriptor();
    ASSERT_EQ(d->StreamHeader.NumberOfStreams, 2u);
    // Both pins offer the same two codes in opposite order: 12 comes first on pin 0, 8 on pin 1.
    const uint32_t expected[2][2] = {{12, 8}, {8, 12}};
    for (uint32_t pin = 0; pin < 2; ++pin) {
        const HW_STREAM_INFORMATION& info = d->StreamInfo[pin];
        ASSERT_EQ(info.NumberOfFormatArrayEntries, 2u) << pin;
        for (uint32_t i = 0; i < 2; ++i) {
            FormatRange* range = RangeOf(info.StreamFormatsArray[i]);
            EXPECT_EQ(range->code, expected[pin][i]) << pin << " " << i;
            EXPECT_EQ(info.StreamFormatsArray[i]->FormatSize, expected[pin][i] == 8 ? 1336u : 296u);
        }
    }
}

TEST_F(PinFormatsTest, APinWithoutRangesOffersNoFormats) {
    // No rate limits: the video pin cannot state its rates.
    ASSERT_EQ(Arrive("sensor = 64 x 8\ncode = 6\ncodes = 6\n"), kernel::STATUS_SUCCESS);
    // Missing rates empty the pin's list but do not fail the arrival.
    EXPECT_EQ(adapter->Descriptor()->StreamInfo[0].NumberOfFormatArrayEntries, 0u);
}

TEST_F(PinFormatsTest, ACapabilityCodeWithoutBitsRefusesTheCamera) {
    // Unlike missing rates, a bad value in register 0x1014 fails the arrival itself.
    EXPECT_EQ(Arrive("sensor = 64 x 8\ncode = 6\nreg.0x1014 = 3\n"), kernel::STATUS_NOT_SUPPORTED);
    EXPECT_EQ(adapter, nullptr);
}

}  // namespace
