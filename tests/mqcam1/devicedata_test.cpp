// Damaged variants of the well-formed camera through a camera arrival: no
// crash, no leak, no kernel fault, whatever the camera answers. (The fuzz
// corpus is replayed by fuzz_device_data_corpus.)

#include "DeviceData.h"
#include "platform/kernel/KernelFixture.h"

namespace {

class DeviceDataTest : public kerneltest::KernelTest {};

TEST_F(DeviceDataTest, EveryTruncationAndByteFlipOfAWellFormedCamera) {
    auto seed = devicedata::WellFormedCamera();
    uint32_t record1 = 0;
    ASSERT_TRUE(devicedata::Run(seed.data(), seed.size(), &record1));
    EXPECT_EQ(record1, 6u);
    for (size_t n = 0; n <= seed.size(); ++n) devicedata::Run(seed.data(), n);
    for (size_t i = 0; i < seed.size(); ++i)
        for (uint8_t v : {uint8_t(0), uint8_t(0xFF), uint8_t(seed[i] ^ 0x80)}) {
            auto damaged = seed;
            damaged[i] = v;
            devicedata::Run(damaged.data(), damaged.size());
        }
}

}  // namespace
