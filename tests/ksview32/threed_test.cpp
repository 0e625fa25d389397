// The 3D isometric view: settings, grid sizing, turning and tilting,
// colour bands and the drawing of the mesh.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ksview32/View3D.h"
#include "ksview32/ViewState.h"
#include "view_harness.h"

namespace {

using viewtest::Harness;

// Commands take their records as plain integers, so a record's address passes through intptr_t.
intptr_t P(void* p) { return reinterpret_cast<intptr_t>(p); }

// The beam is centred with a sigma of an eighth of each side: 640 x 480 gives 80 and 60. The edges
// lie four sigmas out, so one frame holds samples close to zero as well as samples close to 50000,
// and the lowest and the upper colour bands both have something to show.
sim::Frame Beam(int width, int height) {
    sim::BeamSpec bs;
    bs.Width = width;
    bs.Height = height;
    bs.CenterX = width / 2.0;
    bs.CenterY = height / 2.0;
    bs.SigmaX = width / 8.0;
    bs.SigmaY = height / 8.0;
    bs.Peak = 50000;
    bs.Supersample = 1;
    return sim::Generate(bs);
}

// The record starts zeroed, so ColorScale is 0 unless a test sets it afterwards. The parameters
// are plain ints and are stored without a check, which lets a test pass values such as 400 or -5
// on purpose.
PlotSpec Plot3D(int lines = 20, int colors = 16, int phi = 60, int theta = 30, int type = 0, int rotate = 0) {
    PlotSpec p{};
    p.Type = kPlotThreeD;
    p.NumberOfLines = int16_t(lines);
    p.NumberOfColors = int16_t(colors);
    p.Phi = int16_t(phi);
    p.Theta = int16_t(theta);
    p.Type3D = int16_t(type);
    p.Rotate = int16_t(rotate);
    return p;
}

class ThreeDTest : public ::testing::Test {
protected:
    // The settings file and the working directory are in place before the view opens. A fatal
    // failure here keeps the test body from running.
    void SetUp() override {
        viewtest::UseSettings(1280);
        ASSERT_EQ(h.Open(), kViewOk);
        h.ApplyDefaults();
    }
    // The image record has to be filled by LoadFrame before ViewInit hands it over. The zoom comes
    // last because it is centred on the image just loaded.
    void Load(int width, int height, float pixel = 5.0f) {
        ASSERT_EQ(h.LoadFrame(Beam(width, height), pixel, pixel), kViewOk);
        ASSERT_EQ(h.ViewInit(kPlotThreeD), kViewOk);
        ASSERT_EQ(h.SetZoom(100, width / 2, height / 2), kViewOk);
    }
    // Reads back what the library stored, which can be checked apart from what SET wrote into the
    // caller's record. It uses EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    PlotSpec Get() {
        PlotSpec p{};
        EXPECT_EQ(h.Command(gnVM_PLOT_CONFIG, gnCONFIG_GET, 0, P(&p)), kViewOk);
        return p;
    }
    // Counts the view pixels that hold one palette index. It reads the view buffer as it stands,
    // so call Show first to count the current plot.
    int Count(uint8_t index) {
        int n = 0;
        for (int y = 0; y < h.ViewHeight(); ++y)
            for (int x = 0; x < h.ViewWidth(); ++x) n += h.ViewIndex(x, y) == index;
        return n;
    }
    Harness h;
};

TEST_F(ThreeDTest, SettingsAreClampedExceptRotate) {
    Load(640, 480);
    // Each field but Rotate is beyond one end of its range: 5 lines rise to 20, 0 colours to 1,
    // 100 degrees drop to 90, 400 to 359, type 7 to 2. SET writes the corrected values into p
    // itself, so p is checked before the stored copy.
    PlotSpec p = Plot3D(5, 0, 100, 400, 7, 9);
    p.ColorScale = 9;
    ASSERT_EQ(h.Command(gnVM_PLOT_CONFIG, gnCONFIG_SET, 0, P(&p)), kViewOk);
    EXPECT_EQ(p.NumberOfLines, 20);
    EXPECT_EQ(p.NumberOfColors, 1);
    EXPECT_EQ(p.Phi, 90);
    EXPECT_EQ(p.Theta, 359);
    EXPECT_EQ(p.Type3D, 2);
    EXPECT_EQ(p.ColorScale, 3);
    EXPECT_EQ(p.Rotate, 9);
    PlotSpec got = Get();
    EXPECT_EQ(got.NumberOfLines, 20);
    EXPECT_EQ(got.Rotate, 9);
    // The same fields from the opposite ends: 300 lines drop to 100 and 99 colours to 64, and the
    // negative angles and type rise to 0.
    p = Plot3D(300, 99, -5, -1, -3, 0);
    ASSERT_EQ(h.Command(gnVM_PLOT_CONFIG, gnCONFIG_SET, 0, P(&p)), kViewOk);
    EXPECT_EQ(p.NumberOfLines, 100);
    EXPECT_EQ(p.NumberOfColors, 64);
    EXPECT_EQ(p.Phi, 0);
    EXPECT_EQ(p.Theta, 0);
    EXPECT_EQ(p.Type3D, 0);
    // Entering the 3D view clamps Rotate as well.
    p.Rotate = 7;
    ASSERT_EQ(h.SetPlot(p), kViewOk);
    // Going through the contour view makes the next ViewInit a real change into 3D. There the 7
    // that SET accepted becomes 2.
    ASSERT_EQ(h.ViewInit(kPlotContour), kViewOk);
    ASSERT_EQ(h.ViewInit(kPlotThreeD), kViewOk);
    EXPECT_EQ(Get().Rotate, 2);
}

// Each Show moves Theta by one degree, down for Rotate 1 and up for Rotate 2. The starting angles
// 0 and 359 put the wrap into the very first step.
TEST_F(ThreeDTest, AutoRotationWraps) {
    Load(640, 480);
    ASSERT_EQ(h.SetPlot(Plot3D(20, 8, 60, 0, 0, 1)), kViewOk);
    ASSERT_EQ(h.Show(), kViewOk);
    EXPECT_EQ(Get().Theta, 359);
    ASSERT_EQ(h.Show(), kViewOk);
    EXPECT_EQ(Get().Theta, 358);
    ASSERT_EQ(h.SetPlot(Plot3D(20, 8, 60, 359, 0, 2)), kViewOk);
    ASSERT_EQ(h.Show(), kViewOk);
    EXPECT_EQ(Get().Theta, 0);
    ASSERT_EQ(h.Show(), kViewOk);
    EXPECT_EQ(Get().Theta, 1);
}

TEST_F(ThreeDTest, ClickTurnsAndTilts) {
    Load(640, 480);
    ASSERT_EQ(h.SetPlot(Plot3D(20, 8, 40, 100)), kViewOk);
    const int vw = h.ViewWidth(), vh = h.ViewHeight();
    // Mouse positions are window positions, and the view begins at x = 16, right of the colour
    // bar. Inside the view a click sets the angles outright: Theta falls from 359 at the left edge
    // to 0 at the right, and Phi rises from 0 at the top to 90 at the bottom.
    struct Case {
        int x, y;
        int theta, phi;
    } cases[] = {
        {16, 0, 359, 0},
        {16 + vw, vh, 0, 90},
        {16 + vw / 2, vh / 2, 180, 45},
        {16 + vw + 1, vh + 1, 170, 55},  // right of and below the view: -10 and +10
        {10, -1, 180, 45},               // left of and above it: +10 and -10
        {16 + vw, 0, 0, 0},
        {16 + vw + 5, -1, 0, 0},         // clamped at 0
        {10, vh + 1, 10, 10},
    };
    // The cases depend on their order, because a click outside the view steps from the angles the
    // previous one left: 180/45 becomes 170/55 and then 180/45 again. Such steps stop at 0 and do
    // not wrap as the automatic rotation does.
    for (const Case& c : cases) {
        EXPECT_EQ(h.Command(gnVM_MOUSE_EVENT, 1, c.x, c.y), kViewOk);
        const PlotSpec p = Get();
        EXPECT_EQ(p.Theta, c.theta) << c.x << "," << c.y;
        EXPECT_EQ(p.Phi, c.phi) << c.x << "," << c.y;
    }
    // Event 2 at the top left corner leaves the angles alone; event 1 there would have set Theta
    // to 359.
    EXPECT_EQ(h.Command(gnVM_MOUSE_EVENT, 2, 16, 0), kViewOk);
    EXPECT_EQ(Get().Theta, 10);
}

TEST_F(ThreeDTest, GridSizing) {
    // The shorter side gets lines - 1 points and the longer one follows the aspect: 40 lines on
    // 640 x 480 give 39 rows and 39 x 640 / 480 = 52 columns. Neither count may exceed the image
    // pixels, so 30 x 20 stays 30 x 20.
    struct Case {
        int width, height, lines;
        float pixel;
        int nx, ny;
    } cases[] = {
        {480, 480, 20, 5.0f, 19, 19},       // square window, square pixels
        {640, 480, 40, 5.0f, 52, 39},       // wider than tall
        {480, 640, 40, 5.0f, 39, 52},
        {30, 20, 40, 5.0f, 30, 20},         // fewer pixels than lines
        {640, 480, 40, 0.05f, 52, 39},      // steps under a micrometre
    };
    for (const Case& c : cases) {
        Load(c.width, c.height, c.pixel);
        ASSERT_EQ(h.SetPlot(Plot3D(c.lines)), kViewOk);
        const ksview::ThreeDState& t = ksview::State().ThreeD;
        // Setting the plot is enough to set the grid up; Show has not run yet for this case.
        EXPECT_TRUE(t.SetUp);
        EXPECT_EQ(t.Nx, c.nx) << c.width << "x" << c.height;
        EXPECT_EQ(t.Ny, c.ny) << c.width << "x" << c.height;
        ASSERT_EQ(h.Show(), kViewOk);
        EXPECT_GT(Count(ksview::State().ThreeD.BandColor[0]), 0);
    }
}

TEST_F(ThreeDTest, LongNarrowWindowStaysWithinThePointArrays) {
    Load(1280, 16);
    ASSERT_EQ(h.SetPlot(Plot3D(100)), kViewOk);
    const ksview::ThreeDState& t = ksview::State().ThreeD;
    // The image has only 16 rows, so 100 lines cannot be met in height. The column count is then
    // limited by the product, since the arrays hold kMax3DPoints for the whole grid and not per
    // side.
    EXPECT_EQ(t.Ny, 16);
    EXPECT_EQ(t.Nx, ksview::kMax3DPoints / 16);
    EXPECT_LE(t.Nx * t.Ny, ksview::kMax3DPoints);
    ASSERT_EQ(h.Show(), kViewOk);
}

TEST_F(ThreeDTest, HeightScale) {
    Load(640, 480);
    // The height follows sin(Phi): seen at Phi 0 the surface is flat, and going from 60 to 90
    // degrees divides the scale by sin 60, about 0.866.
    ASSERT_EQ(h.SetPlot(Plot3D(20, 8, 0)), kViewOk);
    EXPECT_EQ(ksview::State().ThreeD.HeightScale, 0.0f);
    ASSERT_EQ(h.SetPlot(Plot3D(20, 8, 60)), kViewOk);
    const float scale60 = ksview::State().ThreeD.HeightScale;
    EXPECT_LT(scale60, 0.0f);
    ASSERT_EQ(h.SetPlot(Plot3D(20, 8, 90)), kViewOk);
    EXPECT_NEAR(ksview::State().ThreeD.HeightScale / scale60, 1.0 / std::sin(60 * 3.14159265 / 180), 0.02);
    // Scaled to the peak, the peak reaches the same height as 65535 would.
    PlotSpec p = Plot3D(20, 8, 90);
    p.ColorScale = 1;
    // The peak goes into the image record and Show passes that record on before SetPlot computes
    // the new scale.
    h.Image.PeakValue = 5000;
    ASSERT_EQ(h.Show(), kViewOk);
    ASSERT_EQ(h.SetPlot(p), kViewOk);
    EXPECT_EQ(ksview::State().ThreeD.Peak, 5000);
    EXPECT_NEAR(ksview::State().ThreeD.HeightScale * 5000, scale60 / std::sin(60 * 3.14159265 / 180) * 65535, 1.0);
}

TEST_F(ThreeDTest, ColourBands) {
    Load(640, 480);
    PlotSpec p = Plot3D(20, 64);
    p.ColorScale = 1;
    h.Image.PeakValue = 30;
    ASSERT_EQ(h.Show(), kViewOk);
    ASSERT_EQ(h.SetPlot(p), kViewOk);
    // A reference to the live state, so it also shows the result of the later SetPlot.
    const ksview::ThreeDState& t = ksview::State().ThreeD;
    // A peak of 30 has only the 31 levels 0 to 30, so the 64 colours asked for shrink to 31 bands
    // of one level each. Samples above the peak share the last band.
    EXPECT_EQ(t.BandCount, 31);
    for (int k = 0; k < 31; ++k) EXPECT_EQ(t.BandThreshold[k], k + 1) << k;
    EXPECT_EQ(t.BandOf[0], 0);
    EXPECT_EQ(t.BandOf[30], 30);
    EXPECT_EQ(t.BandOf[65535], 30);
    // Band k takes the colour of the table 16 colours up, at the band's top.
    const auto& lut = ksview::State().ImageLut;
    EXPECT_EQ(t.BandColor[0], uint8_t(lut[0]));
    EXPECT_EQ(t.BandColor[30], uint8_t(lut[30]));
    EXPECT_EQ(lut[0], 26);
    EXPECT_EQ(lut[30], 229);
    // Four bands over the full range.
    p = Plot3D(20, 4);
    ASSERT_EQ(h.SetPlot(p), kViewOk);
    EXPECT_EQ(t.BandCount, 4);
    // A threshold is the first value of the next band: 65536 / 4 = 16384, so 16383 is still in
    // band 0. The last threshold is held at 65535.
    EXPECT_EQ(t.BandThreshold[0], 16384);
    EXPECT_EQ(t.BandThreshold[3], 65535);
    EXPECT_EQ(t.BandOf[16383], 0);
    EXPECT_EQ(t.BandOf[16384], 1);
}

TEST_F(ThreeDTest, MeshKinds) {
    Load(640, 480);
    // One colour: every line in palette index 1 on index 10.
    ASSERT_EQ(h.SetPlot(Plot3D(20, 1, 60, 30, 0)), kViewOk);
    ASSERT_EQ(h.Show(), kViewOk);
    const int wire = Count(1);
    // The pixel counts are loose lower bounds, so small changes in line drawing do not break them.
    EXPECT_GT(wire, 2000);
    EXPECT_GT(Count(10), 100000);
    // Hidden lines removed: fewer line pixels.
    ASSERT_EQ(h.SetPlot(Plot3D(20, 1, 60, 30, 1)), kViewOk);
    ASSERT_EQ(h.Show(), kViewOk);
    const int hidden = Count(1);
    EXPECT_GT(hidden, 1000);
    EXPECT_LT(hidden, wire);
    // Filled cells: band colours, black lines.
    ASSERT_EQ(h.SetPlot(Plot3D(20, 8, 60, 30, 2)), kViewOk);
    ASSERT_EQ(h.Show(), kViewOk);
    const ksview::ThreeDState& t = ksview::State().ThreeD;
    EXPECT_GT(Count(0), 1000);
    int bands = 0;
    for (int k = 0; k < t.BandCount; ++k) bands += Count(t.BandColor[k]) > 0;
    // Eight bands over the full range are 8192 levels wide, so a peak of 50000 reaches band 6 at
    // most and seven bands can occur. The grid may step over the small top of the beam, hence six.
    EXPECT_GE(bands, 6);
    // Banded wire: more than one band colour on the lines, no index 1.
    ASSERT_EQ(h.SetPlot(Plot3D(20, 8, 60, 30, 0)), kViewOk);
    ASSERT_EQ(h.Show(), kViewOk);
    EXPECT_EQ(Count(1), 0);
    bands = 0;
    for (int k = 0; k < t.BandCount; ++k) bands += Count(t.BandColor[k]) > 0;
    EXPECT_GE(bands, 6);
}

TEST_F(ThreeDTest, WithoutGraphicsOnlyTheTextIsDrawnOverThePreviousPicture) {
    Load(640, 480);
    ASSERT_EQ(h.SetPlot(Plot3D(20, 8)), kViewOk);
    ASSERT_EQ(h.Show(), kViewOk);
    // A copy of the picture with graphics on, to compare with the view after the title switches
    // them off.
    std::vector<uint8_t> before;
    for (int y = 0; y < h.ViewHeight(); ++y)
        for (int x = 0; x < h.ViewWidth(); ++x) before.push_back(h.ViewIndex(x, y));
    ASSERT_EQ(h.SetTitle("Text", -1, -1, 0), kViewOk);
    ASSERT_EQ(h.Show(), kViewOk);
    int changed = 0, outside = 0;
    for (int y = 0; y < h.ViewHeight(); ++y)
        for (int x = 0; x < h.ViewWidth(); ++x) {
            if (h.ViewIndex(x, y) == before[size_t(y) * h.ViewWidth() + x]) continue;
            ++changed;
            // Four characters of 8 x 13 pixels in the top left corner cover x below 32 and y below
            // 13. A changed pixel elsewhere means that more than the text was drawn.
            outside += x >= 32 || y >= 13;
        }
    EXPECT_GT(changed, 10);
    EXPECT_EQ(outside, 0);
}

TEST_F(ThreeDTest, SetUpIsReusedWhileNothingChanges) {
    Load(640, 480);
    ASSERT_EQ(h.SetPlot(Plot3D(20, 8)), kViewOk);
    ksview::ThreeDState& t = ksview::State().ThreeD;
    ASSERT_EQ(h.Show(), kViewOk);
    const int16_t real = t.BaseX[5];
    // A marker that a fresh set-up would overwrite. If it outlives the next Show, the grid was
    // reused.
    t.BaseX[5] = 12345;
    ASSERT_EQ(h.Show(), kViewOk);
    EXPECT_EQ(t.BaseX[5], 12345);
    // A new zoom sets the grid up again.
    ASSERT_EQ(h.SetZoom(200, 320, 240), kViewOk);
    ASSERT_EQ(h.Show(), kViewOk);
    EXPECT_NE(t.BaseX[5], 12345);
    ASSERT_EQ(h.SetZoom(100, 320, 240), kViewOk);
    ASSERT_EQ(h.Show(), kViewOk);
    // Back at the first zoom, the set-up has to give the first value again.
    EXPECT_EQ(t.BaseX[5], real);
}

}  // namespace
