/*
 * Compares the library's export list as a set, so a missing or an additional name fails.
 */
#include <gtest/gtest.h>

#include "imagedata/Exports.h"

TEST(Ksimg32Library, ExportsExactlyItsTwoHandlersAndTheWholeFrameEntries) {
    EXPECT_EQ(exports::Of("ksimg32"), (std::set<std::string>{"imgHandler", "bgmHandler", "imgAccumulateFrames",
                                                             "imgPixelDigest"}));
}
