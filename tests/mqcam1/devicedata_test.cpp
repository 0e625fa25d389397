// Replays the device-data corpus (and a few damaged variants of the
// well-formed camera) through a camera arrival: no crash, no leak, no
// kernel fault, whatever the camera answers.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "DeviceData.h"
#include "platform/kernel/KernelFixture.h"

namespace {

class DeviceDataTest : public kerneltest::KernelTest {};

std::vector<uint8_t> ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(DeviceDataTest, CorpusReplays) {
    const char* source = std::getenv("KS_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    std::filesystem::path dir = std::filesystem::path(source) / "tests/mqcam1/corpus";
    // KS_WRITE_SEEDS refreshes the seed of the well-formed camera.
    if (std::getenv("KS_WRITE_SEEDS")) {
        auto seed = devicedata::WellFormedCamera();
        std::ofstream(dir / "well_formed", std::ios::binary).write(reinterpret_cast<char*>(seed.data()), seed.size());
    }
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        auto bytes = ReadFile(entry.path());
        devicedata::Run(bytes.data(), bytes.size());
        kerneltest::ExpectNoLeaksOrFaults();
        ++files;
    }
    EXPECT_GE(files, 3);
}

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
