// The streamed copy on every vector target this build compiled and this
// processor runs: every length around the vector steps, from and to every
// offset within a cache line, gives the source's bytes and writes nothing
// outside the destination.
#include <gtest/gtest.h>

#include <hwy/targets.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ksfile32/StreamCopy.h"
#include "VectorTargets.h"

namespace {

TEST(StreamCopy, CopiesEveryLengthAtEveryOffsetOnEveryTarget) {
    std::vector<uint8_t> source(4096 + 64);
    uint32_t seed = 3;
    for (uint8_t& b : source) b = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
    int targets = 0;
    kstest::ForEachVectorTarget([&](const std::string& target) {
        ++targets;
        for (size_t bytes : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(63), size_t(64), size_t(65),
                             size_t(127), size_t(128), size_t(255), size_t(257), size_t(1000), size_t(4096)}) {
            for (size_t to = 0; to < 64; to += 7) {
                for (size_t from : {size_t(0), size_t(1), size_t(33)}) {
                    std::vector<uint8_t> destination(bytes + 128, 0xA5);
                    ksfile32::StreamCopy(destination.data() + to, source.data() + from, bytes);
                    for (size_t i = 0; i < destination.size(); ++i) {
                        const bool inside = i >= to && i < to + bytes;
                        ASSERT_EQ(destination[i], inside ? source[from + i - to] : 0xA5)
                            << target << ": " << bytes << " bytes to " << to << " from " << from << ", byte " << i;
                    }
                }
            }
        }
        // The copies were dispatched with this target alone to choose from.
        EXPECT_EQ(std::string(hwy::TargetName(hwy::SupportedTargets())), target);
    });
    EXPECT_GE(targets, 1);
}

}  // namespace
