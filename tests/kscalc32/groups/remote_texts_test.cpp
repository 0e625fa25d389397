// Texts of the remote profile queries and the command line that selects
// them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "kscalc32/groups/remote_texts.h"
#include "kscalc32_remote.h"

using namespace kscalc;

namespace {

// The text of a buffer up to and including its line feed.
std::string TextOf(const char* buffer, size_t size) {
    // The search is bounded and expects no terminating zero, because a full buffer ends in its
    // line feed; without one the result is empty and the comparison fails.
    const void* lf = std::memchr(buffer, '\n', size);
    return lf ? std::string(buffer, static_cast<const char*>(lf) + 1) : std::string();
}

// The command line and the texts live in the library between calls, so each test starts from a
// cleared line and a reply full of 'z', in which untouched bytes can be told from written zeros.
// The 16 bytes past the text size catch an overrun.
class RemoteTexts : public ::testing::Test {
protected:
    void SetUp() override {
        // Leave the command line empty: "BDIPH?" always matches and clears it.
        calcRemoteQuery(reply.data(), 0, "BDIPH?");
        std::fill(reply.begin(), reply.end(), 'z');
    }
    std::vector<char> reply = std::vector<char>(kRemoteTextH + 16, 'z');
};

TEST_F(RemoteTexts, ImageRowAndColumnThroughAPoint) {
    const uint16_t px[] = {1, 2, 3, 4, 5, 6};
    const int16_t dims[] = {3, 2}, point[] = {1, 1};
    EXPECT_EQ(calcImageProfRS232(nullptr, px, dims, 3, point), 1);
    EXPECT_EQ(TextOf(RemoteImageTextH(), kRemoteTextH), "4,5,6\n");
    EXPECT_EQ(TextOf(RemoteImageTextV(), kRemoteTextV), "2,5\n");
}

TEST_F(RemoteTexts, InclusionProfilePadsWithZeros) {
    const uint16_t px[] = {7, 8, 9, 10, 11};
    // Left, top, right, bottom, with right and bottom exclusive: columns 2 and 3 supply 9 and 10,
    // column 4 with its 11 is left out, and columns 0 and 1 are written as zeros, which keeps each
    // value at its image column.
    const int16_t rect[] = {2, 0, 4, 1}, point[] = {3, 0};
    EXPECT_EQ(calcInclusionImageProfRS232(nullptr, px, rect, 5, point), 1);
    EXPECT_EQ(TextOf(RemoteImageTextH(), kRemoteTextH), "0,0,9,10\n");
    EXPECT_EQ(TextOf(RemoteImageTextV(), kRemoteTextV), "10\n");
}

TEST_F(RemoteTexts, ReplyCopiesTheWholeBufferAndAShorterTextLeavesNothingBehind) {
    // Each value takes five digits and a separator, so 1280 of them need 7680 bytes.
    std::vector<uint16_t> row(1280, 65535);
    const int16_t dims[] = {1280, 1}, point[] = {0, 0};
    ASSERT_EQ(calcImageProfRS232(nullptr, row.data(), dims, 1280, point), 1);
    // 1,280 five-digit values fill the buffer exactly, the line feed last.
    EXPECT_EQ(RemoteImageTextH()[kRemoteTextH - 1], '\n');
    const uint16_t small[] = {1, 22, 333};
    const int16_t dims3[] = {3, 1};
    ASSERT_EQ(calcImageProfRS232(nullptr, small, dims3, 3, point), 1);
    EXPECT_EQ(calcRemoteQuery(reply.data(), 1, "BDIPH?"), 1);
    EXPECT_STREQ(reply.data(), "1,22,333\n");
    for (size_t i = 9; i < kRemoteTextH; ++i) ASSERT_EQ(reply[i], 0) << i;
    EXPECT_EQ(reply[kRemoteTextH], 'z') << "nothing written past the buffer's size";
}

TEST_F(RemoteTexts, CommandLineSelectsByItsLastSixCharacters) {
    const uint16_t x[] = {5, 6}, y[] = {7, 8, 9};
    const int16_t counts[] = {2, 3};
    ASSERT_EQ(calcProfRS232(nullptr, x, y, counts, 0), 1);
    EXPECT_EQ(calcRemoteQuery(reply.data(), 1, "xyBDRPV?"), 1);
    EXPECT_STREQ(reply.data(), "7,8,9\n");
    EXPECT_EQ(calcRemoteQuery(reply.data(), 1, "BDGFH?"), 1);
    EXPECT_STREQ(reply.data(), "5,6\n");
    // The line was cleared by the match: three characters are too few.
    EXPECT_EQ(calcRemoteQuery(reply.data(), 1, "BDG"), 0);
    EXPECT_STREQ(RemoteCommandLine(), "BDG");
}

TEST_F(RemoteTexts, RowQueryNeedsNineCharacters) {
    const uint16_t px[] = {1, 2, 3, 4, 5, 6};
    const int16_t dims[] = {3, 2};
    ASSERT_EQ(calcImageRowRS232(nullptr, px, dims, 3, 1), 1);
    // Five characters do not yet select the row. The next text overwrites the line from its start,
    // so the line then holds exactly nine.
    EXPECT_EQ(calcRemoteQuery(reply.data(), 1, "BDIR?"), 0);
    EXPECT_STREQ(RemoteCommandLine(), "BDIR?") << "kept";
    EXPECT_EQ(calcRemoteQuery(reply.data(), 1, "BDIR?xxx;"), 1);
    EXPECT_STREQ(reply.data(), "4,5,6\n");
    EXPECT_STREQ(RemoteCommandLine(), "");
}

TEST_F(RemoteTexts, BackspacesEditTheLine) {
    const uint16_t px[] = {1, 2, 3, 4};
    const int16_t dims[] = {2, 2}, point[] = {0, 1};
    ASSERT_EQ(calcImageProfRS232(nullptr, px, dims, 2, point), 1);
    EXPECT_EQ(calcRemoteQuery(reply.data(), 1, "BDIPX\bH?"), 1);
    EXPECT_STREQ(reply.data(), "3,4\n");
    // A backspace at the start has nothing to remove; the next two take B and A, the last takes C.
    char line[] = "\bAB\b\bC\b";
    calcApplyBackspaces(line);
    EXPECT_STREQ(line, "");
}

TEST_F(RemoteTexts, ZeroFlagCopiesNothingButClearsTheLine) {
    // The query is recognised and its line cleared even though the flag keeps the text from being
    // copied, which is why the result is 0.
    EXPECT_EQ(calcRemoteQuery(reply.data(), 0, "BDIPV?"), 0);
    EXPECT_EQ(reply[0], 0);  // the first 80 bytes are cleared all the same
    EXPECT_EQ(reply[80], 'z');
    EXPECT_STREQ(RemoteCommandLine(), "");
    EXPECT_EQ(calcRemoteQuery(nullptr, 1, "BDIPV?"), 0) << "no reply buffer";
}

TEST_F(RemoteTexts, LongCommandTextsStayInsideTheLine) {
    std::string text(1200, 'A');
    text += "BDIPH?";
    EXPECT_EQ(calcRemoteQuery(reply.data(), 1, text.c_str()), 0) << "cut before its query";
    EXPECT_EQ(std::strlen(RemoteCommandLine()), kRemoteLine - 1);
    // At 900 characters or more the next call starts a fresh line.
    EXPECT_EQ(calcRemoteQuery(reply.data(), 1, "BDIPH?"), 1);
}

TEST_F(RemoteTexts, ShorterTextsOverwriteTheStartOfTheLine) {
    EXPECT_EQ(calcRemoteQuery(reply.data(), 1, std::string(500, 'B').c_str()), 0);
    EXPECT_EQ(calcRemoteQuery(reply.data(), 1, "CD"), 0);
    // Two characters replace the first two and the old tail stays, so the length is still 500.
    EXPECT_EQ(std::string(RemoteCommandLine()), "CD" + std::string(498, 'B'));
    EXPECT_EQ(calcRemoteQuery(reply.data(), 1, std::string(950, 'E').c_str()), 0);
    EXPECT_EQ(std::strlen(RemoteCommandLine()), 950u);
    // The 950 characters passed the limit of 900, so this text starts a new line and its last six
    // characters are the query.
    EXPECT_EQ(calcRemoteQuery(reply.data(), 1, "xBDIPV?"), 1);
}

TEST_F(RemoteTexts, RowExportChecksTheRow) {
    const uint16_t px[] = {1, 2, 3, 4, 5, 6};
    const int16_t dims[] = {3, 2};
    // A good export comes first, so that the final check can show the refused calls left its text
    // alone.
    ASSERT_EQ(calcImageRowRS232(nullptr, px, dims, 3, 0), 1);
    EXPECT_EQ(calcImageRowRS232(nullptr, px, dims, 3, 2), 0) << "row at the height";
    EXPECT_EQ(calcImageRowRS232(nullptr, px, dims, 3, -1), 0);
    EXPECT_EQ(calcImageRowRS232(nullptr, px, dims, 0, 0), 0);
    EXPECT_EQ(calcImageRowRS232(nullptr, nullptr, dims, 3, 0), 0);
    EXPECT_EQ(TextOf(RemoteImageTextH(), kRemoteTextH), "1,2,3\n") << "left as it was";
}

TEST_F(RemoteTexts, ExportsRefusePointsOutsideTheImageAndBoundWideRows) {
    const uint16_t px[] = {1, 2, 3, 4, 5, 6};
    const int16_t dims[] = {3, 2};
    // Width 3 and height 2 make column 3 and row 2 the first ones outside.
    for (const auto& pt : {std::array<int16_t, 2>{3, 0}, {0, 2}, {-1, 0}}) {
        EXPECT_EQ(calcImageProfRS232(nullptr, px, dims, 3, pt.data()), 0);
    }
    const int16_t rect[] = {0, 0, 4, 2}, point[] = {0, 0};
    EXPECT_EQ(calcInclusionImageProfRS232(nullptr, px, rect, 3, point), 0) << "right beyond the stride";

    std::vector<uint16_t> wide(1500, 12345);
    const int16_t counts[] = {1500, 1500};
    ASSERT_EQ(calcProfRS232(nullptr, wide.data(), wide.data(), counts, 0), 1);
    const std::string h = TextOf(RemoteProfileTextH(), kRemoteTextH);
    const std::string v = TextOf(RemoteProfileTextV(), kRemoteTextV);
    EXPECT_EQ(h.size(), kRemoteTextH);
    EXPECT_EQ(v.size(), kRemoteTextV);
    // Of 1500 values 1280 fit, six bytes each, which leaves 1279 commas and the closing line feed.
    EXPECT_EQ(std::count(h.begin(), h.end(), ','), 1279);
}

}  // namespace
