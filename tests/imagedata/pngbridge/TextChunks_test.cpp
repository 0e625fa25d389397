/*
 * Checks how text chunks are looked up in a PNG by keyword, first for their length and then for
 * their content. The fixture makes a small image with the library's own mark in it and has
 * pngcheck approve it, so later failures concern the reading side. The two lookups must agree on
 * the result code for files they cannot search, and a failed call must leave the caller's variable
 * or buffer alone. Files with odd chunk orders or false lengths are put together by hand from
 * parts of the fixture's image.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "PngFile.h"
#include "imagedata/TestFiles.h"
#include "pngbridge.h"

namespace {

class TextChunkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Eight bytes are the four 16-bit samples of a 2 x 2 image.
        testfiles::WriteAll(raw_, std::string(8, '\0'));
        ASSERT_EQ(PNGBRIDGE_with_tEXt_Chunk(2, 2, 16, 1, raw_.c_str(), png_.c_str(), kPngMarkKeyword, kPngMarkText),
                  kPngOk);
        std::string report;
        ASSERT_TRUE(pngfile::PngcheckPasses(png_, &report)) << report;
    }
    testfiles::TempDir dir_;
    std::string raw_ = dir_.File("Temp.dat");
    std::string png_ = dir_.File("mark.png");
};

// "Depth: 16" has nine characters and is reported as 10, so a caller can use the length directly
// as a buffer size.
TEST_F(TextChunkTest, LengthCountsTheTerminatingZero) {
    int32_t length = 0;
    ASSERT_EQ(GetPNG_tEXt_ChunkLength(png_.c_str(), "Marquell", &length), kPngOk);
    EXPECT_EQ(length, 10);
    ASSERT_EQ(GetPNG_tEXt_ChunkLength(png_.c_str(), "Software", &length), kPngOk);
    EXPECT_EQ(length, 37);
    // A value no lookup would give, to show that a search without a match does not write to it. A
    // mere prefix of the keyword and a different case both count as no match.
    length = -3;
    EXPECT_EQ(GetPNG_tEXt_ChunkLength(png_.c_str(), "Marq", &length), kPngNoTextChunk);
    EXPECT_EQ(GetPNG_tEXt_ChunkLength(png_.c_str(), "marquell", &length), kPngNoTextChunk);
    EXPECT_EQ(length, -3);
    EXPECT_EQ(GetPNG_tEXt_ChunkLength(png_.c_str(), "Marquell", nullptr), kPngNoMemory);
}

// The size counts the terminating zero: 5 leaves room for "Dept", 1 for the zero alone, and 10 is
// an exact fit.
TEST_F(TextChunkTest, CopyIsCutToTheBuffer) {
    const struct {
        int32_t n;
        const char* want;
    } cases[] = {{5, "Dept"}, {1, ""}, {10, "Depth: 16"}, {64, "Depth: 16"}};
    for (const auto& c : cases) {
        char buf[64];
        std::memset(buf, 'x', sizeof(buf));
        ASSERT_EQ(GetPNG_tEXt_Chunk(png_.c_str(), "Marquell", buf, c.n), kPngOk) << c.n;
        EXPECT_STREQ(buf, c.want) << c.n;
        // The byte after the zero must still be the filler, so the rest of a larger buffer is not
        // padded either.
        EXPECT_EQ(buf[std::strlen(c.want) + 1], 'x') << "wrote past the text at " << c.n;
    }
}

// Without room for even the terminating zero there is no valid result, so the call fails and the
// buffer keeps its filler.
TEST_F(TextChunkTest, ABufferWithoutRoomTakesNothing) {
    char buf[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(GetPNG_tEXt_Chunk(png_.c_str(), "Marquell", buf, 0), kPngNoMemory);
    EXPECT_EQ(GetPNG_tEXt_Chunk(png_.c_str(), "Marquell", buf, -1), kPngNoMemory);
    EXPECT_EQ(GetPNG_tEXt_Chunk(png_.c_str(), "Marquell", nullptr, 10), kPngNoMemory);
    EXPECT_EQ(std::string(buf, 4), "xxxx");
}

TEST_F(TextChunkTest, FilesThatCannotBeSearched) {
    int32_t length = 0;
    char buf[8];
    EXPECT_EQ(GetPNG_tEXt_ChunkLength(dir_.File("none.png").c_str(), "Marquell", &length), kPngInputFailed);
    EXPECT_EQ(GetPNG_tEXt_Chunk(dir_.File("none.png").c_str(), "Marquell", buf, 8), kPngInputFailed);
    const std::string bad = dir_.File("bad.png");
    testfiles::WriteAll(bad, "GIF89a.....");
    EXPECT_EQ(GetPNG_tEXt_ChunkLength(bad.c_str(), "Marquell", &length), kPngBadData);
    // A chunk whose length runs past the end of the file.
    std::string cut = testfiles::ReadAll(png_).substr(0, 8) + pngfile::BE32Bytes(1000) + "tEXtMarq";
    testfiles::WriteAll(bad, cut);
    EXPECT_EQ(GetPNG_tEXt_ChunkLength(bad.c_str(), "Marquell", &length), kPngBadData);
    // The largest length a chunk may claim, over a file of 20 bytes: refused
    // before a buffer of 2 GB is made for it.
    cut = testfiles::ReadAll(png_).substr(0, 8) + pngfile::BE32Bytes(0x7FFFFFFF) + "tEXtMarq";
    testfiles::WriteAll(bad, cut);
    const long before = testfiles::PeakKilobytes();
    EXPECT_EQ(GetPNG_tEXt_ChunkLength(bad.c_str(), "Marquell", &length), kPngBadData);
    EXPECT_EQ(GetPNG_tEXt_Chunk(bad.c_str(), "Marquell", buf, 8), kPngBadData);
    // The difference is taken across both calls, so neither may size a buffer by the claimed 2 GB.
    EXPECT_LT(testfiles::PeakKilobytes() - before, 100 * 1024);
}

// Two chunks share the keyword "Key", one on each side of the image data, and the earlier must
// win. "Late" lies behind the IDAT alone, so it is found only if the search goes on past the
// image.
TEST_F(TextChunkTest, TheFirstChunkInFileOrderWinsWhereverItLies) {
    // Text chunks before and after the image data, made by hand.
    const auto own = pngfile::Chunks(testfiles::ReadAll(png_));
    // The indices used below depend on this sequence: 0 is the IHDR and 4 the IDAT.
    ASSERT_EQ(own.size(), 6u);
    std::string file = pngfile::Signature() + pngfile::MakeChunk("IHDR", own[0].data) +
                       pngfile::MakeChunk("tEXt", std::string("Key\0first", 9)) +
                       pngfile::MakeChunk("IDAT", own[4].data) +
                       pngfile::MakeChunk("tEXt", std::string("Key\0second", 10)) +
                       pngfile::MakeChunk("tEXt", std::string("Late\0after the image", 20)) +
                       pngfile::MakeChunk("IEND", "");
    const std::string path = dir_.File("order.png");
    testfiles::WriteAll(path, file);
    char buf[32];
    ASSERT_EQ(GetPNG_tEXt_Chunk(path.c_str(), "Key", buf, sizeof(buf)), kPngOk);
    EXPECT_STREQ(buf, "first");
    ASSERT_EQ(GetPNG_tEXt_Chunk(path.c_str(), "Late", buf, sizeof(buf)), kPngOk);
    EXPECT_STREQ(buf, "after the image");
    int32_t length = 0;
    // An empty keyword is answered as not found; it does not match the first chunk it meets.
    EXPECT_EQ(GetPNG_tEXt_ChunkLength(path.c_str(), "", &length), kPngNoTextChunk);
}

}  // namespace
