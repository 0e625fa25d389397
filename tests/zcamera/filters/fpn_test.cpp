// Fixed-pattern-noise removal: offsets in sensor order, following the
// window and the flips, renewed from a three-term dark polynomial when the
// integration time changes, and a line sensor's pixel selection.
#include <gtest/gtest.h>

#include <wx/image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "FilterRig.h"
#include "zcamera/ZUiThread.h"
#include "zcamera/filters/ZFPNRemoval.h"

namespace {

using Frame = std::vector<uint16_t>;
using ftest::WriteText;

// Writes one row of coefficients per pixel, the same row for each, as raw doubles with the
// constant term first. Terms past the end of perPixel become 0, and no header is written, so the
// file is pixels x terms x 8 bytes long: 8 pixels of 3 terms make 192.
void WritePoly(size_t pixels, size_t terms, const std::vector<double>& perPixel) {
    std::string bytes;
    for (size_t i = 0; i < pixels; ++i)
        for (size_t k = 0; k < terms; ++k) {
            const double v = k < perPixel.size() ? perPixel[k] : 0.0;
            char b[8];
            std::memcpy(b, &v, 8);  // the host is little-endian, as the file
            bytes.append(b, 8);
        }
    WriteText("data/darkpoly.bin", bytes);
}

// The offsets table has to be on disk before a filter is queued, so the constructor writes it. A
// test that needs other levels overwrites the file first and queues afterwards.
class Fpn : public ::testing::Test {
protected:
    Fpn() : rig_("zcam-fpn", 4, 2) {
        WriteText("data/rej2_average.csv", "200.6;0.5;10;20\n30;40;50;60\n");
    }
    ZCamera* C() { return rig_.Camera(); }
    ftest::SensorCamera rig_;
};

TEST_F(Fpn, OffsetsInSensorOrderAndDarkerPixelsAtZero) {
    const uint32_t id = QueueFPNRemoval(C());
    char name[zcam::kFilterTextSize];
    C()->MsgImageFilter(id, FltGetName, reinterpret_cast<intptr_t>(name));
    EXPECT_STREQ(name, "FPN Removal");
    // The difference is cut, not rounded: 1000 - 200.6 = 799.4 gives 799, and 1000 - 0.5 = 999.5
    // gives 999.
    EXPECT_EQ(rig_.Run(id, Frame(8, 1000)), (Frame{799, 999, 990, 980, 970, 960, 950, 940}));
    // Samples around their own offsets: 200 lies below 200.6 and gives 0, 10 equals its offset and
    // gives 0, 21 - 20 leaves 1, and 65535 - 50 leaves 65485.
    EXPECT_EQ(rig_.Run(id, {200, 0, 10, 21, 29, 40, 65535, 60}), (Frame{0, 0, 0, 1, 0, 0, 65485, 0}));
}

// WholeDarkLevel may replace a fractional offset by an integer only if the cut difference stays
// the same for all 65536 samples. For 200.6 that integer is 201: a sample of 1000 gives 799 either
// way, and 201 gives 0 either way. Offsets above 65535 are accepted too, since every sample then
// ends at 0.
TEST(FpnWholeLevels, TheWholeLevelGivesTheSameResultForEverySample) {
    auto plain = [](uint32_t r, double offset) -> uint16_t {
        const double v = r - offset;
        return v > 0 ? static_cast<uint16_t>(std::min(v, 65535.0)) : 0;
    };
    // Fractions this close to a whole number are refused, because the subtraction in double can
    // lose them: 65535 - 1e-12 rounds back to 65535, while a whole level of 1 would give 65534.
    // The cases sit on both sides of the limit.
    const double kTiny = 1.0 / (1 << 30);
    struct Case {
        double Offset;
        bool Whole;
    };
    const Case cases[] = {
        {0, true},         {0.5, true},          {200.6, true},           {100, true},
        {12345.678, true}, {65534.5, true},      {65535, true},           {65535.25, true},
        {70000, true},     {HUGE_VAL, true},     {0.999999, true},        {2 * kTiny, true},
        {100 + 1e-9, true},
        {kTiny, false},    {1e-12, false},       {100 + 1e-10, false},    {100 - 1e-10, false},
        {1e-300, false},   {-0.5, false},        {-1e-300, false},        {std::nan(""), false},
    };
    for (const Case& c : cases) {
        uint16_t whole = 0;
        ASSERT_EQ(zcam::WholeDarkLevel(c.Offset, whole), c.Whole) << c.Offset;
        if (!c.Whole) continue;
        // The counter is wider than a sample: a uint16_t would wrap from 65535 to 0 and the loop
        // would not end.
        for (uint32_t r = 0; r <= 65535; ++r)
            ASSERT_EQ(uint16_t(std::max(int32_t(r) - whole, 0)), plain(r, c.Offset)) << c.Offset << " " << r;
    }
}

TEST_F(Fpn, LevelsWithoutWholeNumbersAreSubtractedAsTheyAre) {
    // a negative level raises the pixel; a fraction of 1e-12 below 1 is not a whole 1
    WriteText("data/rej2_average.csv", "-0.5;-10;0.999999999999;1\n2;3;200.6;65535\n");
    const uint32_t id = QueueFPNRemoval(C());
    // 1000 + 0.5 is cut back to 1000, 65530 + 10 is limited to 65535, and 201 - 200.6 leaves 0.4,
    // which is cut to 0.
    EXPECT_EQ(rig_.Run(id, {1000, 65530, 1, 1, 2, 3, 201, 65535}), (Frame{1000, 65535, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(rig_.Run(id, Frame(8, 1000)), (Frame{1000, 1010, 999, 999, 998, 997, 799, 0}));
}

TEST_F(Fpn, FlipsAndWindowsLayTheOffsetsOut) {
    const uint32_t id = ZC_FLT_QueueFPNRemoval(C());
    EXPECT_EQ(C()->SetXInvert(1), 0u);  // message 7 reloads
    // Each row of offsets is read from its right end: 20, 10, 0.5, 200.6, then 60, 50, 40, 30.
    EXPECT_EQ(rig_.Run(id, Frame(8, 1000)), (Frame{980, 990, 999, 799, 940, 950, 960, 970}));
    C()->SetYInvert(1);
    // With both flips the rows change places as well, so the frame starts with the sensor's last
    // offset, 60, and ends with 200.6.
    EXPECT_EQ(rig_.Run(id, Frame(8, 1000)), (Frame{940, 950, 960, 970, 980, 990, 999, 799}));
    C()->SetXInvert(0);
    C()->SetYInvert(0);
    // a window partly outside the stored frame: frames pass until a reload
    rig_.BetweenFrames([](ZCamera* c) { c->SetWindowOfInterest(2, 0, 4, 2); });
    EXPECT_EQ(rig_.Run(id, Frame(8, 1000)), Frame(8, 1000));
    rig_.BetweenFrames([](ZCamera* c) { c->SetWindowOfInterest(1, 1, 2, 1); });
    // The window covers columns 1 and 2 of the second row, whose offsets are 40 and 50.
    EXPECT_EQ(rig_.Run(id, {1000, 1000}), (Frame{960, 950}));
}

// The level is c0 + c1 x + c2 x², evaluated once the integration time differs from the one the
// offsets were loaded at. All pixels share the same coefficients, so one number describes the
// whole expected frame.
TEST_F(Fpn, AThreeTermPolynomialFollowsTheIntegrationTime) {
    WritePoly(8, 3, {100, 10, 1});
    const uint32_t id = QueueFPNRemoval(C());
    // the same integration time: the averaged offsets
    EXPECT_EQ(rig_.Run(id, Frame(8, 1000))[0], 799);
    C()->SetIntegrationTime(3125);  // x = 10: 100 + 100 + 100
    EXPECT_EQ(rig_.Run(id, Frame(8, 1000)), Frame(8, 700));
    C()->SetLowGain(1);
    C()->SetIntegrationTime(6250);  // x = 2: 100 + 20 + 4
    EXPECT_EQ(rig_.Run(id, Frame(8, 1000)), Frame(8, 876));
    WritePoly(8, 3, {1e9, 0, 0});
    // The flip is here for its reload, which picks up the file just rewritten; with equal
    // coefficients everywhere it does not alter the result.
    C()->SetXInvert(1);
    C()->SetIntegrationTime(100);
    EXPECT_EQ(rig_.Run(id, Frame(8, 1000)), Frame(8, 0));  // limited to the largest value
}

// The file's length tells the two models apart: six terms for 8 pixels take 384 bytes, three take
// 192. Read as three terms, the second pixel would get 5, 5, 5 as its coefficients. The averaged
// offsets must therefore stay in use after the time changes.
TEST_F(Fpn, TheDarkAnalysissSixTermFileIsNotMisread) {
    WritePoly(8, 6, {100, 10, 1, 5, 5, 5});
    const uint32_t id = QueueFPNRemoval(C());
    C()->SetIntegrationTime(3125);
    EXPECT_EQ(rig_.Run(id, Frame(8, 1000)), (Frame{799, 999, 990, 980, 970, 960, 950, 940}));
    WritePoly(7, 3, {100, 10, 1});  // short: not used either
    C()->SetXInvert(0);
    // Asks for the reload directly, as the flip above is given the value it already had.
    C()->MsgImageFilter(id, FltGeometryChanged, 0);
    C()->SetIntegrationTime(6250);
    EXPECT_EQ(rig_.Run(id, Frame(8, 1000))[0], 799);
}

TEST(FpnFrames, AWholeFrameOfAnOddSizeIsCorrectedPixelByPixel) {
    // levels with whole numbers (the wide path) and with one that has none
    // (every pixel by the plain rule), frames of 1073 pixels
    std::mt19937 random(146);
    for (bool exact : {true, false}) {
        ftest::SensorCamera rig("zcam-fpn-frame", 37, 29);
        const size_t n = 37 * 29;
        std::vector<double> levels(n);
        std::string text;
        for (size_t i = 0; i < n; ++i) {
            levels[i] = random() % 4 == 0 ? 0.0 : double(random() % 3000) + (random() % 2 ? 0.5 : 0.0);
            // One negative level in the middle is enough to leave the table without whole numbers.
            if (!exact && i == n / 2) levels[i] = -0.5;
            char cell[32];
            // One decimal holds these levels exactly, as they end in .0 or .5, so the filter reads
            // the same values that expect is computed from.
            std::snprintf(cell, sizeof cell, "%.1f%c", levels[i], i % 37 == 36 ? '\n' : ';');
            text += cell;
        }
        WriteText("data/rej2_average.csv", text);
        const uint32_t id = QueueFPNRemoval(rig.Camera());
        Frame frame(n), expect(n);
        for (size_t i = 0; i < n; ++i) {
            // Full-scale and zero samples are mixed in, and the rest overlap the levels' range, so
            // both positive differences and ones held at 0 occur.
            frame[i] = random() % 9 == 0 ? 65535 : random() % 7 == 0 ? 0 : uint16_t(random() % 5000);
            const double v = frame[i] - levels[i];
            expect[i] = v > 0 ? static_cast<uint16_t>(std::min(v, 65535.0)) : 0;
        }
        EXPECT_EQ(rig.Run(id, frame), expect) << exact;
    }
}

TEST(FpnLine, TheTapsOfTheCurrentSelection) {
    ftest::Sensor line;
    line.Line = true;
    line.WindowReadable = false;
    ftest::SensorCamera rig("zcam-fpn-line", 8, 1, 14, line);
    WriteText("data/rej2_average.csv", "1;2;3;4;5;6;7;8\n");
    WriteText("data/rej3_greylevel.csv", "1000;0;0;0;0;4369\n");  // 0x1111: every phase stored
    zcam::EnsureImageHandlers();
    ASSERT_TRUE(wxImage(8, 1).SaveFile("data/rej2_noisy.png", wxBITMAP_TYPE_PNG));
    const uint32_t id = QueueFPNRemoval(rig.Camera());
    EXPECT_EQ(rig.Run(id, Frame(8, 100)), (Frame{99, 98, 97, 96, 95, 94, 93, 92}));
    // phases 0 and 2 read now, four pixels: sensor pixels 0, 2, 4 and 6
    rig.Sense().Selection[1] = rig.Sense().Selection[3] = 0;
    rig.BetweenFrames([](ZCamera* c) { c->SetWindowOfInterest(0, 0, 4, 1); });
    // The selection was written straight into the simulated sensor, so this message makes the
    // filter lay out its offsets for the new phases: 1, 3, 5 and 7.
    rig.Camera()->MsgImageFilter(id, FltGeometryChanged, 0);
    EXPECT_EQ(rig.Run(id, Frame(4, 100)), (Frame{99, 97, 95, 93}));
}

}  // namespace
