// The program's colours in the logical palette: resampling to 220 colours,
// the look-up tables that follow, the system palette copy and the device
// context commands.
#include <gtest/gtest.h>

#include <vector>

#include "ksview32/ViewState.h"
#include "view_harness.h"

namespace {

using viewtest::Harness;

// Command takes its arguments as integers, so buffers and counts travel as addresses and must
// outlive the call.
intptr_t P(void* p) { return reinterpret_cast<intptr_t>(p); }

// A list whose colour i is (i, 255 - i, i / 2), so any colour names its source.
std::vector<uint8_t> Numbered(int count) {
    // Always room for 256 colours of three bytes; entries from count on stay black.
    std::vector<uint8_t> rgb(768, 0);
    for (int i = 0; i < count; ++i) {
        rgb[3 * i] = uint8_t(i);
        rgb[3 * i + 1] = uint8_t(255 - i);
        rgb[3 * i + 2] = uint8_t(i / 2);
    }
    return rgb;
}

// GoogleTest builds a new fixture for each test, so each one starts with a freshly opened view.
class PaletteTest : public ::testing::Test {
protected:
    void SetUp() override {
        viewtest::UseSettings(1280);
        ASSERT_EQ(h.Open(), kViewOk);
    }

    // count is a reference because the command writes the number of colours kept back through its
    // address: 256 goes in, 220 comes out.
    uint16_t SetColors(std::vector<uint8_t>& rgb, int16_t& count) {
        return h.Command(gnVM_PALETTE_CONFIG, gnCONFIG_SET, P(rgb.data()), P(&count));
    }
    // The 0xEE filler shows which bytes the get left alone.
    std::vector<uint8_t> GetColors(int16_t count) {
        std::vector<uint8_t> out(768, 0xEE);
        EXPECT_EQ(h.Command(gnVM_PALETTE_CONFIG, gnCONFIG_GET, P(out.data()), P(&count)), kViewOk);
        return out;
    }

    Harness h;
};

// The pairs agree with source = colour x (count - 1) / 219, rounded to nearest: for 256 colours,
// 100 x 255 / 219 = 116.4 gives 116 and 218 x 255 / 219 = 253.8 gives 254. Both ends of the list
// survive.
TEST_F(PaletteTest, LongListsAreResampledTo220) {
    struct Case {
        int count;
        std::vector<std::pair<int, int>> taken;  // colour -> source colour
    } cases[] = {
        {256, {{0, 0}, {1, 1}, {100, 116}, {218, 254}, {219, 255}}},
        {221, {{0, 0}, {100, 100}, {218, 219}, {219, 220}}},
        {220, {{0, 0}, {219, 219}}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> rgb = Numbered(c.count);
        int16_t count = int16_t(c.count);
        ASSERT_EQ(SetColors(rgb, count), kViewOk);
        EXPECT_EQ(count, 220);
        const std::vector<uint8_t> back = GetColors(220);
        for (auto [colour, source] : c.taken) {
            EXPECT_EQ(back[3 * colour], uint8_t(source)) << c.count << ": " << colour;
            EXPECT_EQ(back[3 * colour + 1], uint8_t(255 - source));
            // The caller's list was resampled in place.
            EXPECT_EQ(rgb[3 * colour], uint8_t(source));
        }
        // Program colours start at index 10, so the last of 220 sits at 229. Red is in bits 16 to
        // 23, and the last source colour has red count - 1, for example 220 for a list of 221.
        EXPECT_EQ(ksview::State().Pal.Rgb[10 + 219] >> 16, uint32_t(c.count - 1));
    }
}

TEST_F(PaletteTest, ShortListIsKeptAndTheTablesEndAtItsLastColour) {
    sim::BeamSpec bs;
    bs.Supersample = 1;
    h.ApplyDefaults();
    ASSERT_EQ(h.LoadFrame(sim::Generate(bs)), kViewOk);
    ASSERT_EQ(h.ViewInit(), kViewOk);
    std::vector<uint8_t> rgb = Numbered(200);
    int16_t count = 200;
    ASSERT_EQ(SetColors(rgb, count), kViewOk);
    EXPECT_EQ(count, 200);
    EXPECT_EQ(ksview::State().Pal.Count, 200);
    // 200 colours occupy 10..209, so the highest level maps to 10 + 200 - 1 = 209 instead of 229.
    EXPECT_EQ(ksview::State().ImageLut[65535], 209);
    EXPECT_EQ(ksview::State().ImageLut[0], 10);
    EXPECT_EQ(ksview::State().BarLut[65535], 209);
    // The bar is redrawn at once with the new colours.
    EXPECT_EQ(h.BarIndex(3, 0), 209);
    // A get copies as many colours as asked, from the stored list.
    const std::vector<uint8_t> back = GetColors(3);
    EXPECT_EQ(back[3 * 2], 2);
    // Byte 9 is the first one after three colours, so it must still hold the filler.
    EXPECT_EQ(back[3 * 3], 0xEE);
}

TEST_F(PaletteTest, CountsOutsideTheListAreRefused) {
    std::vector<uint8_t> rgb = Numbered(256);
    // 257 is one more than the longest list accepted, 256.
    for (int16_t bad : {int16_t(0), int16_t(-4), int16_t(257), int16_t(3000)}) {
        int16_t count = bad;
        EXPECT_EQ(SetColors(rgb, count), kViewBadParam1) << bad;
        // A refused set leaves the caller's count as it was.
        EXPECT_EQ(count, bad);
    }
    EXPECT_EQ(h.Command(gnVM_PALETTE_CONFIG, gnCONFIG_SET, 0, 0), kViewBadParam1);
    // Unlike a set, a get accepts a count beyond the list; out has room for just 256 colours, so
    // the copy has to end there.
    int16_t big = 5000;
    std::vector<uint8_t> out(768, 0);
    EXPECT_EQ(h.Command(gnVM_PALETTE_CONFIG, gnCONFIG_GET, P(out.data()), P(&big)), kViewOk);
}

TEST_F(PaletteTest, StaticColoursAroundTheProgramColours) {
    const auto& rgb = ksview::State().Pal.Rgb;
    EXPECT_EQ(rgb[0], 0x000000u);
    EXPECT_EQ(rgb[249], 0xFF0000u);
    EXPECT_EQ(rgb[250], 0x00FF00u);
    EXPECT_EQ(rgb[251], 0xFFFF00u);
    EXPECT_EQ(rgb[252], 0x0000FFu);
    EXPECT_EQ(rgb[253], 0xFF00FFu);
    EXPECT_EQ(rgb[254], 0x00FFFFu);
    EXPECT_EQ(rgb[255], 0xFFFFFFu);
    // The built-in colours fill 10..229 until the program sends its own.
    EXPECT_EQ(ksview::State().Pal.Count, 220);
    EXPECT_EQ(rgb[10], 0x000000u);
    EXPECT_EQ(rgb[229], 0xFFFFFFu);
}

TEST_F(PaletteTest, SystemPaletteCarriesTheProgramColours) {
    std::vector<uint8_t> rgb = Numbered(256);
    int16_t count = 256;
    ASSERT_EQ(SetColors(rgb, count), kViewOk);
    SystemPaletteRecord record{};
    EXPECT_EQ(h.Command(gnVM_SYSPALETTE_GET, 0, P(&record)), kViewOk);
    EXPECT_EQ(record.Version, 0x300);
    EXPECT_EQ(record.Count, 256);
    for (int i = 10; i < 230; ++i) EXPECT_EQ(record.Entries[i].Flags, 1) << i;
    // The same resampling shows here: program colour 100 came from source 116.
    EXPECT_EQ(record.Entries[10 + 100].Red, 116);
    EXPECT_EQ(record.Entries[229].Red, 255);
    // Entry 230, one past the program colours, is black but flagged like them; the flags stop at
    // 231.
    EXPECT_EQ(record.Entries[230].Red, 0);
    EXPECT_EQ(record.Entries[230].Green, 0);
    EXPECT_EQ(record.Entries[230].Flags, 1);
    EXPECT_EQ(record.Entries[9].Flags, 0);
    EXPECT_EQ(record.Entries[231].Flags, 0);
    EXPECT_EQ(record.Entries[255].Red, 255);
    // A null record is accepted too.
    EXPECT_EQ(h.Command(gnVM_SYSPALETTE_GET, 0, 0), kViewOk);
}

TEST_F(PaletteTest, OtherDeviceContexts) {
    EXPECT_EQ(h.Command(gnVM_SET_DC, 0), kViewOk);
    int token = 0;
    // Any non-null address serves as the device context here.
    EXPECT_EQ(h.Command(gnVM_SET_DC, P(&token)), kViewOk);
    EXPECT_EQ(h.Command(gnVM_PALETTE_REALIZE), kViewOk);
    h.Close();
    EXPECT_EQ(h.Command(gnVM_SET_DC, P(&token)), kViewOk);
    // Closing the view takes its palette away: setting a context still succeeds, but realizing has
    // nothing to work with.
    EXPECT_EQ(h.Command(gnVM_PALETTE_REALIZE), kViewNoPalette);
}

TEST_F(PaletteTest, DisplaysWithLargePalettesRepaintAtOnce) {
    // SetUp has already opened a view with the default arguments, so it is closed before opening
    // one with 4096.
    h.Close();
    ASSERT_EQ(h.Open(818, 602, 4096), kViewOk);
    h.ApplyDefaults();
    sim::BeamSpec bs;
    bs.Supersample = 1;
    ASSERT_EQ(h.LoadFrame(sim::Generate(bs)), kViewOk);
    ASSERT_EQ(h.ViewInit(), kViewOk);
    ASSERT_EQ(h.Show(), kViewOk);
    // Row 300, view column 400; the view begins 16 pixels into the picture.
    const uint32_t before = h.Picture[size_t(300) * h.PictureWidth + 16 + 400];
    std::vector<uint8_t> gray = viewtest::GrayPalette();
    int16_t count = 256;
    ASSERT_EQ(SetColors(gray, count), kViewOk);
    // No Show comes between the two reads, so a changed pixel proves that setting the colours
    // repainted the picture.
    const uint32_t after = h.Picture[size_t(300) * h.PictureWidth + 16 + 400];
    EXPECT_NE(before, after);
    // Red equals green in a gray; the unmasked shift also requires a clear top byte.
    EXPECT_EQ(after >> 16, (after >> 8) & 0xFF);
}

}  // namespace
