// FourCCs, SubFormats and the codes a camera's capability word offers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mqcam1/stream/Formats.h"

using namespace mqcam1;

namespace {

// Turns a FourCC into text so that a failed comparison prints letters. The low byte is the first
// character: 0x42474752 reads "RGGB". Both special values are tested first, because 0 would
// otherwise become a string of four NUL characters.
std::string Text(uint32_t fourcc) {
    if (fourcc == 0) return "0";
    // kNoFourCC is kept apart from 0: code 5 has an answer, which is 0, while code 7 has none.
    if (fourcc == kNoFourCC) return "none";
    return std::string{char(fourcc), char(fourcc >> 8), char(fourcc >> 16), char(fourcc >> 24)};
}

// Only the first count entries are copied, so whatever the fixed list holds behind them takes no
// part in the comparison.
std::vector<int> Codes(uint32_t capabilities) {
    OfferedCodeList list = OfferedCodes(capabilities);
    return std::vector<int>(list.codes, list.codes + list.count);
}

TEST(FormatsTest, FourCCOfPinWords) {
    struct Case {
        uint32_t word;
        const char* plain;
        const char* split;
    };
    // The rows pick the ends of each run of codes. The four letter orders repeat every four codes,
    // so 12 answers like 8 and 23 like 19. With the split bit the first two letters are doubled,
    // RGGB to RGRG and CYYM to CYCY, while codes 0, 5, 6 and 128 to 131 all become "Intr". Codes
    // without an answer stay without one either way.
    const Case cases[] = {
        {0, "0", "Intr"},          {5, "0", "Intr"},          {6, "0", "Intr"},
        {8, "RGGB", "RGRG"},       {9, "GRBG", "GRGR"},       {10, "GBRG", "GBGB"},
        {11, "BGGR", "BGBG"},      {12, "RGGB", "RGRG"},      {15, "BGGR", "BGBG"},
        {16, "CYYM", "CYCY"},      {17, "YCMY", "YCYC"},      {18, "YMCY", "YMYM"},
        {19, "MYYC", "MYMY"},      {23, "MYYC", "MYMY"},      {24, "RGGB", "RGRG"},
        {27, "BGGR", "BGBG"},      {28, "CYYM", "CYCY"},      {31, "MYYC", "MYMY"},
        {128, "Cnt ", "Intr"},     {129, "Fltr", "Intr"},     {130, "0", "Intr"},
        {131, "0", "Intr"},        {1, "none", "none"},       {4, "none", "none"},
        {7, "none", "none"},       {32, "none", "none"},      {127, "none", "none"},
        {132, "none", "none"},     {255, "none", "none"},
    };
    for (const Case& k : cases) {
        // The bottom-up and tap bits never change the answer.
        EXPECT_EQ(Text(PixelFormatFourCC(k.word | kFormatBottomUp | kFormatHasTaps)), k.plain) << k.word;
        EXPECT_EQ(Text(PixelFormatFourCC(k.word | kFormatSplitFrame)), k.split) << k.word;
    }
}

// The code comes from the range and the split bit from the capability word. Code 128 shows the
// difference from a pin's word: there the split bit turns it into "Intr", here it stays "Cnt ".
TEST(FormatsTest, RangeFourCCFollowsTheCapabilitySplitBitOnlyBelow128) {
    const uint32_t split = kFormatSplitFrame | 12;
    EXPECT_EQ(Text(RangeFourCC(8, split)), "RGRG");
    EXPECT_EQ(Text(RangeFourCC(0, split)), "Intr");
    EXPECT_EQ(Text(RangeFourCC(5, split)), "Intr");
    EXPECT_EQ(Text(RangeFourCC(128, split)), "Cnt ");
    EXPECT_EQ(Text(RangeFourCC(129, split)), "Fltr");
    EXPECT_EQ(Text(RangeFourCC(130, split)), "0");
    EXPECT_EQ(Text(RangeFourCC(8, 12)), "RGGB");
    EXPECT_EQ(Text(RangeFourCC(0, 12)), "0");
}

TEST(FormatsTest, SubFormatsByCode) {
    const streamclass::GUID* grey8 = PixelFormatSubFormat(0);
    const streamclass::GUID* big16 = PixelFormatSubFormat(5);
    const streamclass::GUID* little16 = PixelFormatSubFormat(6);
    // The pointers are dereferenced next, so a missing one has to end the test here.
    ASSERT_TRUE(grey8 && big16 && little16);
    EXPECT_EQ(grey8->Data1, 0xF6E72551u);
    EXPECT_EQ(big16->Data1, 0x53723BDEu);
    EXPECT_EQ(little16->Data1, 0x65FC077Cu);
    // These comparisons are by address: codes of one depth must return the very same GUID object,
    // not just an equal one.
    for (uint32_t code : {8u, 11u, 16u, 19u}) EXPECT_EQ(PixelFormatSubFormat(code), grey8) << code;
    for (uint32_t code : {12u, 15u, 20u, 23u}) EXPECT_EQ(PixelFormatSubFormat(code), big16) << code;
    for (uint32_t code : {24u, 27u, 28u, 31u}) EXPECT_EQ(PixelFormatSubFormat(code), little16) << code;
    const uint32_t special[][2] = {{128, 0x0ACE3A01}, {129, 0xDD14F0E3}, {130, 0xE436EB7D}, {131, 0x742CF155}};
    for (const auto& s : special) {
        ASSERT_NE(PixelFormatSubFormat(s[0]), nullptr) << s[0];
        EXPECT_EQ(PixelFormatSubFormat(s[0])->Data1, s[1]) << s[0];
    }
    // The same codes have no FourCC in the table of the first test, so both lookups must agree on
    // which codes exist.
    for (uint32_t code : {1u, 7u, 32u, 127u, 132u, 255u}) EXPECT_EQ(PixelFormatSubFormat(code), nullptr) << code;
    // Only the low byte names the code.
    EXPECT_EQ(PixelFormatSubFormat(0x1000005), big16);
}

TEST(FormatsTest, OfferedCodesOfCapabilityWords) {
    struct Case {
        uint32_t capabilities;
        std::vector<int> codes;
    };
    // The low byte is the camera's own code, and deeper formats bring their 8-bit partner along in
    // front: 12 adds 8, 23 adds 19, 30 adds 18. Bit 8 + n offers code 128 + n, so 0x0200 is bit 9
    // and gives 129. A code named both ways, such as 130 in 0xFFFF00 | 130, is listed once. A low
    // byte that is not offered empties the whole list, high codes included, as 0x0F00 | 200 shows.
    const Case cases[] = {
        {0, {0}},
        {5, {0, 5}},
        {6, {0, 6}},
        {9, {9}},
        {18, {18}},
        {12, {8, 12}},
        {23, {19, 23}},
        {25, {9, 25}},
        {30, {18, 30}},
        {130, {130}},
        // High codes from bits 8..23; those without bits per pixel are left out.
        {0x0F00 | 12, {8, 12, 128, 129, 130, 131}},
        {0xFFFF00 | 130, {128, 129, 130, 131}},
        {0x0200 | 0, {0, 129}},
        // Bits above 23 (split, bottom-up, taps) offer nothing more.
        {0x0B000000u | 5, {0, 5}},
        // Camera formats the driver offers no ranges for.
        {128, {}},
        {129, {}},
        {131, {}},
        {0x0F00 | 200, {}},
        {7, {}},
    };
    for (const Case& k : cases) EXPECT_EQ(Codes(k.capabilities), k.codes) << std::hex << k.capabilities;
}

TEST(FormatsTest, CurrentCodeComesFirst) {
    // The vector is taken by value because CurrentFirst reorders it in place. The last argument
    // maps an element to its code and is the identity here, since the elements are the codes
    // themselves.
    auto order = [](std::vector<int> codes, uint32_t current) {
        CurrentFirst(codes.data(), uint32_t(codes.size()), current, [](int c) { return uint32_t(c); });
        return codes;
    };
    EXPECT_EQ(order({8, 12}, 12), (std::vector<int>{12, 8}));
    EXPECT_EQ(order({8, 12}, 8), (std::vector<int>{8, 12}));
    EXPECT_EQ(order({8, 12}, 0x0300000C), (std::vector<int>{12, 8}));  // word bits above the code
    // The current code swaps places with the first one and the rest do not shift: 129 and 0 trade
    // ends while 5 and 128 keep their places.
    EXPECT_EQ(order({0, 5, 128, 129}, 129), (std::vector<int>{129, 5, 128, 0}));
    // A current code that is not in the list leaves the order alone.
    EXPECT_EQ(order({0, 5}, 6), (std::vector<int>{0, 5}));
    EXPECT_EQ(order({}, 5), (std::vector<int>{}));
}

}  // namespace
