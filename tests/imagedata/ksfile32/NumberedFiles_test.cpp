/*
 * Checks the numbered file calls, which hand out small integers from a fixed set of five and
 * report a bad handle as -1. The set outlives a single test, so each test closes what it opened.
 */
#include <gtest/gtest.h>

#include "imagedata/TestFiles.h"
#include "ksfile32.h"

namespace {

TEST(NumberedFiles, FiveHandlesThenNone) {
    testfiles::TempDir dir;
    const std::string path = dir.File("map.map");
    int16_t handles[6];
    // All six opens name the same file, so the sixth fails because the handles have run out, not
    // because of the path.
    for (int i = 0; i < 6; ++i) handles[i] = fileOpen(path.c_str(), "w+b");
    EXPECT_EQ(handles[0], 0);
    EXPECT_EQ(handles[4], 4);
    EXPECT_EQ(handles[5], -1);
    EXPECT_EQ(fileClose(2), 0);
    EXPECT_EQ(fileOpen(path.c_str(), "r+b"), 2);  // the first free handle
    for (int h = 0; h < 5; ++h) EXPECT_EQ(fileClose(int16_t(h)), 0);
    // Handle 0 was closed in the loop, so a second close is refused, as are 5 and -1, which lie
    // outside 0 to 4.
    EXPECT_EQ(fileClose(0), -1);
    EXPECT_EQ(fileClose(5), -1);
    EXPECT_EQ(fileClose(-1), -1);
    EXPECT_EQ(fileOpen(dir.File("missing").c_str(), "r+b"), -1);
}

TEST(NumberedFiles, WholeItemsAreReadAndWritten) {
    testfiles::TempDir dir;
    const std::string path = dir.File("data.bin");
    const int16_t w = fileOpen(path.c_str(), "w+b");
    ASSERT_GE(w, 0);
    const uint16_t data[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(fileWriteByteData(w, data, 2, 5), 5);
    EXPECT_EQ(fileClose(w), 0);
    EXPECT_EQ(testfiles::ReadAll(path).size(), 10u);

    const int16_t r = fileOpen(path.c_str(), "r+b");
    ASSERT_GE(r, 0);
    uint16_t back[4] = {};
    EXPECT_EQ(fileReadByteData(r, back, 4, 4), 2);  // 10 bytes hold two whole 4-byte items
    EXPECT_EQ(back[0], 1);
    EXPECT_EQ(back[3], 4);
    EXPECT_EQ(fileClose(r), 0);

    // Handle 3 is in range but not open, and 7 is out of range; both give -1, which differs from a
    // count of 0 items.
    EXPECT_EQ(fileReadByteData(3, back, 2, 1), -1);
    EXPECT_EQ(fileWriteByteData(7, data, 2, 1), -1);
}

}  // namespace
