// Replays the colour-profile fuzz target's seed corpus in every build.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// Hands the bytes of each corpus file to the fuzz target's entry point, which ends the process by
// abort() when one of its checks fails.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

TEST(ColourProfileFuzzCorpus, EveryInputRunsThrough) {
    const char* source = std::getenv("KS_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    int inputs = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(source) / "tests/zcamera/profile_fuzz/corpus")) {
        std::ifstream f(entry.path(), std::ios::binary);
        std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
        SCOPED_TRACE(entry.path().string());
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
        ++inputs;
    }
    // Without a lower bound an empty corpus folder would pass with nothing replayed.
    EXPECT_GE(inputs, 4);
}
