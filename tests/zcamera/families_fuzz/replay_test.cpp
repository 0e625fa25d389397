// Replays the camera families' fuzz target over its seed corpus and over
// inputs of a fixed pseudo-random sequence, in every build.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

// A broken property traps inside the target and ends the whole test process; the return value is 0
// on every path that gets through.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

TEST(CameraFamiliesFuzzCorpus, EveryInputRunsThrough) {
    const char* source = std::getenv("KS_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    int inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(source) /
                                                                 "tests/zcamera/families_fuzz/corpus")) {
        std::ifstream f(entry.path(), std::ios::binary);
        std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
        SCOPED_TRACE(entry.path().string());
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
        ++inputs;
    }
    // Without a minimum, an empty corpus folder would pass with nothing replayed.
    EXPECT_GE(inputs, 3);
    // The standard fixes the output of mt19937 for a given seed, so a failing input comes back on
    // the next run.
    std::mt19937 random(46);
    for (int i = 0; i < 300; ++i) {
        // Sizes run from 0 to 2999. A raw line takes at least 1024 bytes, so from three lines up
        // the samples use up the input and later values read as 0.
        std::vector<uint8_t> bytes(random() % 3000);
        for (auto& b : bytes) b = static_cast<uint8_t>(random());
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
    }
}
