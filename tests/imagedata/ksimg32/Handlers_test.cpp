#include <gtest/gtest.h>

#include "TestImage.h"
#include "ksimg32.h"

namespace {

TEST(ImgHandler, UnknownCommandsAnswerOneAndChangeNothing) {
    TestImage img(3, 3, 3, 7);
    for (int32_t command : {0, 18, 19, 255, -2}) {
        EXPECT_EQ(imgHandler(command, img.addr(), img.addr(), 0, 0), 1) << command;
        EXPECT_EQ(img.px, std::vector<uint16_t>(9, 7)) << command;
    }
    EXPECT_EQ(imgHandler(kImgNop, 0, 0, 0, 0), 0);
    EXPECT_EQ(imgHandler(kImgNop6, 0, 0, 0, 0), 0);
}

TEST(ImgHandler, TheCommandIsTakenAsSixteenBits) {
    TestImage img(3, 3, 3, 7);
    EXPECT_EQ(imgHandler(0x10000 + kImgClear, img.addr(), 0, 0, 0), 0);
    EXPECT_EQ(img.px, std::vector<uint16_t>(9, 0));
}

TEST(ImgHandler, NullRecordsAreIgnored) {
    // Nothing is touched. The import and the palette read refuse (1): they
    // have no bitmap to read; the run-length codec fails (0): nothing was
    // encoded or decoded; every other command answers 0 as always.
    for (int32_t command = 1; command <= 17; ++command) {
        const bool refused = command == kImgImportDib || command == kImgReadPalette;
        EXPECT_EQ(imgHandler(command, 0, 0, 0, 0), refused ? 1 : 0) << command;
    }
    EXPECT_EQ(bgmHandler(kBgmMeasure, 0, 0), 0);
    EXPECT_EQ(bgmHandler(kBgmLoadSettings, 0, 0), 0);
}

}  // namespace
