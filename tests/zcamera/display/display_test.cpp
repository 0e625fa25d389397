// The display frame, its palettes and colour profiles.
#include <gtest/gtest.h>

#include <unistd.h>
#include <wx/image.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <string>
#include <vector>

#include "VectorTargets.h"
#include "zcamera/ZDisplay.h"
#include "zcamera.h"

namespace {

namespace fs = std::filesystem;
using zcam::ZDisplay;

// The conversion against the plain rule written out, on every vector
// target the build made and the processor runs, seen to run on it.
uint8_t Rule(uint16_t pixel, uint32_t shift) { return shift >= 16 ? 0 : uint8_t(std::min<uint32_t>(pixel >> shift, 255)); }

// Runs the check once for each vector target. The ASSERT returns from the inner lambda only, so a
// target that is not the one in effect skips its check instead of testing another target under the
// wrong name.
template <class Check>
void OnEveryTarget(Check&& check) {
    kstest::ForEachVectorTarget([&](const std::string& target) {
        ASSERT_EQ(std::string(zcam::ConvertTo8Target()), target);
        SCOPED_TRACE(target);
        check();
    });
}

// The cases sit on the clamp's edges: 4079 >> 4 is 254, 4080 >> 4 is exactly 255, and 16384 >> 6
// is 256, which must clamp rather than wrap to 0. Pixels from 0x8000 up would come out as 0 if a
// saturating step took them as signed.
TEST(Conversion, GivesMinOfTheShiftedPixelAnd255) {
    struct Case {
        uint16_t Pixel;
        uint32_t Shift;
        uint8_t Expected;
    } cases[] = {{16383, 6, 255}, {64, 6, 1},     {63, 6, 0},       {16384, 6, 255}, {65535, 6, 255},
                 {300, 0, 255},   {0x8000, 0, 255}, {0xFFFF, 0, 255}, {200, 0, 200},   {4095, 4, 255},
                 {4080, 4, 255},  {4079, 4, 254},  {65535, 16, 0},   {65535, 40, 0},  {512, 1, 255}};
    OnEveryTarget([&] {
        // The lengths lie on and around multiples of 16, so whole blocks, tails and frames shorter
        // than a block all occur. At n = 1 the first and last pixel are the same element.
        for (size_t n : {1u, 7u, 15u, 16u, 17u, 31u, 33u, 63u, 65u, 321u}) {
            for (const Case& c : cases) {
                SCOPED_TRACE("n=" + std::to_string(n) + " pixel=" + std::to_string(c.Pixel) +
                             " shift=" + std::to_string(c.Shift));
                std::vector<uint16_t> src(n, 1);
                src[n - 1] = c.Pixel;  // the last pixel lies in the tail on every odd size
                src[0] = c.Pixel;
                // One guard byte follows the frame; a conversion that rounds its length up to a
                // whole block overwrites it.
                std::vector<uint8_t> dst(n + 1, 0xEE);
                zcam::ConvertTo8(src.data(), dst.data(), n, c.Shift);
                EXPECT_EQ(dst[0], c.Expected);
                EXPECT_EQ(dst[n - 1], c.Expected);
                EXPECT_EQ(dst[n], 0xEE) << "nothing written past the frame";
            }
        }
    });
}

TEST(Conversion, EveryValueByThePlainRule) {
    std::vector<uint16_t> all(65536 + 5);
    // 7919 is odd, so the products modulo 65536 run through every 16-bit value once in the first
    // 65536 elements, in scattered order. The five extra elements repeat the first five and leave
    // a tail.
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint16_t>(i * 7919);
    OnEveryTarget([&] {
        // Up to shift 7 a pixel can exceed 255 and the clamp matters; from 8 on the shifted value
        // always fits. Shifts 16 and 17 must give zeros.
        for (uint32_t shift = 0; shift <= 17; ++shift) {
            std::vector<uint8_t> converted(all.size()), expected(all.size());
            zcam::ConvertTo8(all.data(), converted.data(), all.size(), shift);
            for (size_t i = 0; i < all.size(); ++i) expected[i] = Rule(all[i], shift);
            EXPECT_EQ(converted, expected) << shift;
        }
    });
}

TEST(Display, DescriptionForTheFrameSize) {
    ZDisplay d;
    // The last argument is the largest pixel value. The negative height expected below marks a
    // bitmap whose first row is the top one.
    d.Build(320, 256, 16383);
    EXPECT_EQ(d.Header().Size, 40u);
    EXPECT_EQ(d.Header().Width, 320);
    EXPECT_EQ(d.Header().Height, -256);
    EXPECT_EQ(d.Header().Planes, 1);
    EXPECT_EQ(d.Header().BitCount, 8);
    EXPECT_EQ(d.Header().SizeImage, 320u * 256u);
    EXPECT_EQ(d.PaletteLength(), 256u);
    for (uint32_t i : {0u, 77u, 255u}) {
        const uint8_t* e = d.Entry(i);
        EXPECT_EQ(e[0], i);
        EXPECT_EQ(e[1], i);
        EXPECT_EQ(e[2], i);
        EXPECT_EQ(e[3], 0);
    }
}

// The palette holds one entry per pixel value, 16383 + 1, and index i stands for i * 360 / 16384
// degrees. 240 degrees falls at 10922.67, so 10923 is the first index of sector 4.
TEST(Display, HuePaletteOfA14BitCamera) {
    ZDisplay d;
    d.Build(320, 256, 16383);
    d.SetColourMode(zcam::ZColourHue, 16383);
    EXPECT_EQ(d.ColourMode(), 1u);
    EXPECT_EQ(d.Header().BitCount, 32);
    EXPECT_EQ(d.PaletteLength(), 16384u);
    EXPECT_EQ(std::vector<uint8_t>(d.Entry(0), d.Entry(0) + 4), (std::vector<uint8_t>{255, 0, 0, 0}));
    // 4096 of 16384: 90 degrees, sector 1 at one half: (0.5, 1, 0)
    EXPECT_EQ(std::vector<uint8_t>(d.Entry(4096), d.Entry(4096) + 4), (std::vector<uint8_t>{127, 255, 0, 0}));
    // 10923: just past 240 degrees, sector 4: (f, 0, 1)
    EXPECT_EQ(d.Entry(10923)[1], 0);
    EXPECT_EQ(d.Entry(10923)[2], 255);
    // A rebuild for another size keeps the mode.
    d.Build(160, 128, 16383);
    EXPECT_EQ(d.Header().BitCount, 32);
    EXPECT_EQ(d.PaletteLength(), 16384u);
}

TEST(Display, AnUnknownModeOnlyPutsBack256ColoursOf8Bits) {
    ZDisplay d;
    d.Build(32, 16, 16383);
    d.SetColourMode(zcam::ZColourHue, 16383);
    // Copied out, because Entry points into the palette that the next mode change may rewrite.
    const std::vector<uint8_t> entry5(d.Entry(5), d.Entry(5) + 4);
    // Mode 7 resets depth and length only: the mode number stays at hue and the entries keep their
    // hue bytes. Grey comes back only when a known grey mode is set, as below.
    d.SetColourMode(7, 16383);
    EXPECT_EQ(d.ColourMode(), 1u);
    EXPECT_EQ(d.Header().BitCount, 8);
    EXPECT_EQ(d.PaletteLength(), 256u);
    EXPECT_EQ(std::vector<uint8_t>(d.Entry(5), d.Entry(5) + 4), entry5);
    d.SetColourMode(zcam::ZColourGrey2, 16383);
    EXPECT_EQ(d.ColourMode(), 2u);
    EXPECT_EQ(d.Entry(5)[0], 5);
}

class Profiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The handler list is shared by the whole process and SetUp runs before each test, so the
        // handler is added only once. wxImage takes ownership of it.
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
        folder_ = fs::temp_directory_path() / ("zcam-profile-" + std::to_string(getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    // Column 0 encodes its row: red is the low byte, green its complement, blue the high byte. Row
    // 300 gives red 44, green 211, blue 1, which the palette stores in the order blue, green, red,
    // 0.
    std::string Png(const char* name, int height) {
        wxImage image(2, height);
        for (int y = 0; y < height; ++y) {
            image.SetRGB(0, y, static_cast<unsigned char>(y), static_cast<unsigned char>(255 - (y & 255)),
                         static_cast<unsigned char>(y >> 8));
            // A constant second column, so that a palette read from the wrong column shows.
            image.SetRGB(1, y, 1, 2, 3);
        }
        std::string path = (folder_ / name).string();
        EXPECT_TRUE(image.SaveFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG));
        return path;
    }
    fs::path folder_;
};

TEST_F(Profiles, ColumnZeroOfTheImageGivesThePalette) {
    ZDisplay d;
    d.Build(32, 16, 16383);
    d.SetProfilePath(Png("ramp.png", 256));
    d.SetColourMode(zcam::ZColourProfile, 16383);
    EXPECT_EQ(d.ColourMode(), 3u);
    EXPECT_EQ(d.PaletteLength(), 256u);
    EXPECT_EQ(std::vector<uint8_t>(d.Entry(10), d.Entry(10) + 4), (std::vector<uint8_t>{0, 245, 10, 0}));

    d.SetProfilePath(Png("large.png", 16384));
    // The mode number is already 3, yet the palette must follow the new image. Its 16384 rows
    // match the 14-bit range, which selects the 32-bit form.
    d.SetColourMode(zcam::ZColourProfile, 16383);
    EXPECT_EQ(d.Header().BitCount, 32);
    EXPECT_EQ(d.PaletteLength(), 16384u);
    EXPECT_EQ(std::vector<uint8_t>(d.Entry(300), d.Entry(300) + 4), (std::vector<uint8_t>{1, 255 - 44, 44, 0}));

    d.SetProfilePath(Png("odd.png", 100));
    d.SetColourMode(zcam::ZColourProfile, 16383);
    EXPECT_EQ(d.PaletteLength(), 256u);
    EXPECT_EQ(d.Entry(10)[0], 10) << "another height leaves the grey entries";
}

TEST_F(Profiles, AMissingOrUnreadableProfileGivesTheRedRamp) {
    std::ofstream(folder_ / "junk.png") << "not an image";
    for (std::string path : {(folder_ / "missing.png").string(), (folder_ / "junk.png").string()}) {
        // A new display for each path, so the second result cannot be left over from the first.
        ZDisplay d;
        d.Build(32, 16, 16383);
        d.SetProfilePath(path);
        d.SetColourMode(zcam::ZColourProfile, 16383);
        EXPECT_EQ(d.ColourMode(), 3u);
        EXPECT_EQ(std::vector<uint8_t>(d.Entry(200), d.Entry(200) + 4), (std::vector<uint8_t>{0, 0, 200, 0}));
    }
}

TEST(Display, PaletteLookup) {
    ZDisplay d;
    d.Build(32, 16, 16383);
    zcam::ZTrace trace;
    std::vector<std::string> lines;
    // The sink holds a reference to the local lines, so it must be removed before the test ends.
    zcam::SetTraceSink([&](const char* line) { lines.push_back(line); });
    uint8_t r = 1, g = 1, b = 1;
    d.GetPaletteNdx(16383, 6, &r, &g, &b, trace);  // 8-bit modes shift first
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 255);
    EXPECT_EQ(b, 255);
    d.GetPaletteNdx(16384, 6, &r, nullptr, nullptr, trace);  // 256 after the shift: past the palette
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "This isn't right\n");
    EXPECT_EQ(r, 255);
    d.SetColourMode(zcam::ZColourHue, 16383);
    d.GetPaletteNdx(0, 6, &r, &g, &b, trace);  // no shift in the large palette; bytes 2, 1, 0
    EXPECT_EQ(r, 0);
    EXPECT_EQ(b, 255);
    r = 9;
    // 16384 is one past the last entry. Shifted by 6 it would be 256 and found, so the trace also
    // proves that no shift is applied here.
    d.GetPaletteNdx(16384, 6, &r, &g, &b, trace);
    EXPECT_EQ(r, 9);
    EXPECT_EQ(lines.size(), 2u);
    zcam::SetTraceSink(nullptr);
}

TEST(Display, ConvertFrameByPaletteAndByShift) {
    ZDisplay d;
    d.Build(5, 3, 16383);
    const std::vector<uint16_t> frame = {0, 63, 64, 16383, 20000, 1, 2, 3, 4, 5, 6, 7, 8, 9, 100};
    std::vector<uint8_t> f8(15), f32(60, 0xAB);
    d.ConvertFrame(frame.data(), frame.size(), 6, f8.data(), f32.data());
    EXPECT_EQ(f8[1], 0);
    EXPECT_EQ(f8[2], 1);
    EXPECT_EQ(f8[3], 255);
    EXPECT_EQ(f8[4], 255);
    // In an 8-bit mode the 32-bit frame is a second step, which looks up each 8-bit value in the
    // palette.
    d.Fill32From8(f8.data(), f8.size(), f32.data());
    EXPECT_EQ(f32[3 * 4], 255);
    EXPECT_EQ(f32[3 * 4 + 3], 0xAB) << "byte 3 is left";
    d.SetColourMode(zcam::ZColourHue, 16383);
    // Both buffers get fresh fill values, so that bytes left from the grey pass cannot pass for
    // output of the hue pass.
    std::fill(f32.begin(), f32.end(), 0xAB);
    std::fill(f8.begin(), f8.end(), 0x11);
    d.ConvertFrame(frame.data(), frame.size(), 6, f8.data(), f32.data());
    EXPECT_EQ(std::vector<uint8_t>(f32.begin(), f32.begin() + 4), (std::vector<uint8_t>{255, 0, 0, 0xAB}));
    // Bytes 16 to 19 are pixel 4, value 20000, beyond the last index 16383.
    EXPECT_EQ(std::vector<uint8_t>(f32.begin() + 16, f32.begin() + 20), std::vector<uint8_t>(4, 0xAB))
        << "a value the palette does not hold is left";
    EXPECT_EQ(f8, std::vector<uint8_t>(15, 0x11)) << "the 8-bit frame is not touched";
}

}  // namespace
