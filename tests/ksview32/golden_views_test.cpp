// Golden renders of the overlays, the 3D view and the scatter plot: palette
// index checksums, and a PNG of each window picture for a person to look at.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "ksview32/ViewState.h"
#include "view_harness.h"

namespace {

using viewtest::Harness;

// Draws fixed scenes through the harness and compares each finished view with a recorded checksum.
// A test loads a prepared frame, picks the plot type with ViewInit, sends settings records through
// Command, with P turning their addresses into the integer argument, and calls Show before
// ExpectGolden reads the picture. The fixture gives each test the same window size and defaults,
// since the library keeps state from one test to the next. The 3D cases come from a table, while
// the scatter test builds up its picture over many Show calls.
intptr_t P(void* p) { return reinterpret_cast<intptr_t>(p); }

// Micrometres per image pixel. Crosshair, aperture size, reference point and scatter positions are
// in micrometres, so pixel 610 becomes 610 x 6.7 = 4087.
constexpr float kPixel = 6.7f;

const sim::Frame& GaussianFrame() { return viewtest::GoldenGaussianFrame(); }

const sim::Frame& MultimodeFrame() { return viewtest::GoldenMultimodeFrame(false); }

// The PNG is saved before the comparison, so a mismatch still leaves a picture to look at. The
// message repeats the sum in hex, the form in which the expected values are written here.
void ExpectGolden(Harness& h, const char* name, uint64_t expected) {
    const std::string png = h.SavePicture(std::string("ksview32_") + name + ".png");
    const uint64_t sum = h.IndexChecksum();
    EXPECT_EQ(sum, expected) << name << ": 0x" << std::hex << sum << " (" << png << ")";
}

class GoldenViews : public ::testing::Test {
protected:
    void SetUp() override {
        viewtest::UseSettings(1280);
        ASSERT_EQ(h.Open(818, 602), kViewOk);
        h.ApplyDefaults();
        // A zeroed record has On = 0. Without this, an inclusion region set by an earlier test
        // would be drawn into this one's picture and change its checksum.
        ApertureSpec none{};
        h.Command(gnVM_INCL_CONFIG, gnCONFIG_SET, 0, P(&none));
        RefPointSpec noRef{};
        h.Command(gnVM_REFPT_CONFIG, gnCONFIG_SET, 0, P(&noRef));
    }
    Harness h;
};

// Crosshair, ellipse aperture, inclusion region, reference point, and the
// current, reference and fitted profiles through the crosshair.
TEST_F(GoldenViews, OverlaysOnTheBeam) {
    const sim::Frame& f = GaussianFrame();
    ASSERT_EQ(h.LoadFrame(f, kPixel, kPixel), kViewOk);
    ASSERT_EQ(h.ViewInit(kPlotContour), kViewOk);
    PlotSpec plot{};
    plot.ColorScale = 1;
    ASSERT_EQ(h.SetPlot(plot), kViewOk);
    ASSERT_EQ(h.SetTitle("Crosshair, aperture, inclusion, profiles", 0, -1, 1), kViewOk);
    // The library takes no reference profile while the shown image's highest level is 0, so the
    // level is set before the first Show.
    h.Image.MaxLevel = h.Image.PeakValue;

    const int cx = 610, cy = 530;
    h.Crosshair.On = kTrue16;
    h.Crosshair.X = cx * kPixel;
    h.Crosshair.Y = cy * kPixel;
    h.Crosshair.Angle = 30;
    h.Crosshair.Color = 6;
    // Command clamps the record it is given in place, so a copy is sent and the harness's own
    // record keeps the values set here.
    CrosshairSpec xh = h.Crosshair;
    ASSERT_EQ(h.Command(gnVM_XHAIR_CONFIG, gnCONFIG_SET, 0, P(&xh)), kViewOk);
    h.Aperture = ApertureSpec{};
    h.Aperture.On = kTrue16;
    h.Aperture.Shape = 1;
    h.Aperture.Color = 2;
    h.Aperture.ShapeBlock.Width = 4 * 110 * kPixel;
    h.Aperture.ShapeBlock.Height = 4 * 70 * kPixel;
    ApertureSpec ap = h.Aperture;
    ASSERT_EQ(h.Command(gnVM_APER_CONFIG, gnCONFIG_SET, 0, P(&ap)), kViewOk);
    ApertureSpec inc{};
    inc.On = kTrue16;
    inc.Color = 1;
    inc.ShapeBlock.LineStyle = 1;
    // The inclusion region is in image pixels, not micrometres. Its edges below are centre plus or
    // minus half the size: 640 - 450 = 190 to 1090 across, 520 - 350 = 170 to 870 down.
    inc.X = 640;
    inc.Y = 520;
    inc.ShapeBlock.Width = 900;
    inc.ShapeBlock.Height = 700;
    ASSERT_EQ(h.Command(gnVM_INCL_CONFIG, gnCONFIG_SET, 0, P(&inc)), kViewOk);
    h.Image.InclusionX0 = 190;
    h.Image.InclusionY0 = 170;
    h.Image.InclusionX1 = 1090;
    h.Image.InclusionY1 = 870;
    RefPointSpec ref{};
    ref.On = kTrue16;
    ref.Color = 4;
    ref.X = 300 * kPixel;
    ref.Y = 250 * kPixel;
    ASSERT_EQ(h.Command(gnVM_REFPT_CONFIG, gnCONFIG_SET, 0, P(&ref)), kViewOk);

    // A reference taken from a dimmer frame, then the frame's own profiles.
    for (int x = 0; x < f.Width; ++x) h.ProfileValues[0][size_t(x)] = uint16_t(f.Pixels[size_t(cy) * f.Width + x] * 0.7);
    for (int y = 0; y < f.Height; ++y) h.ProfileValues[1][size_t(y)] = uint16_t(f.Pixels[size_t(y) * f.Width + cx] * 0.7);
    // This Show has to come before the reference profile is switched on, because the snapshot is
    // taken by that command. The curve then stays while it is on, so the full-level values written
    // afterwards change only the current profile.
    ASSERT_EQ(h.Show(), kViewOk);
    ProfileSpec refProfile{};
    refProfile.On = kTrue16;
    refProfile.Color = 5;
    refProfile.LineStyle = 2;
    ASSERT_EQ(h.Command(gnVM_REFPROF_CONFIG, gnCONFIG_SET, 0, P(&refProfile)), kViewOk);
    for (int x = 0; x < f.Width; ++x) h.ProfileValues[0][size_t(x)] = f.Pixels[size_t(cy) * f.Width + x];
    for (int y = 0; y < f.Height; ++y) h.ProfileValues[1][size_t(y)] = f.Pixels[size_t(y) * f.Width + cx];
    std::vector<uint16_t> fitX(size_t(f.Width)), fitY(size_t(f.Height));
    // Peaks at 300 + 50000 = 50300, which fits 16 bits, and falls to 30626 at 100 pixels from the
    // centre.
    for (int x = 0; x < f.Width; ++x) fitX[size_t(x)] = uint16_t(300 + 50000 * std::exp(-0.5 * std::pow((x - cx) / 100.0, 2)));
    for (int y = 0; y < f.Height; ++y) fitY[size_t(y)] = uint16_t(300 + 50000 * std::exp(-0.5 * std::pow((y - cy) / 80.0, 2)));
    ProfileSpec fit{};
    fit.On = kTrue16;
    fit.Type = 1;
    fit.Color = 1;
    fit.LineStyle = 1;
    fit.CountX = int16_t(f.Width);
    fit.CountY = int16_t(f.Height);
    fit.ValuesX = fitX.data();
    fit.ValuesY = fitY.data();
    ASSERT_EQ(h.Command(gnVM_FITPROF_CONFIG, gnCONFIG_SET, 0, P(&fit)), kViewOk);
    // The fitted curves are drawn only together with the current profile, so this one must be on
    // for both to appear.
    ProfileSpec prof{};
    prof.On = kTrue16;
    prof.Type = 0;
    prof.Color = 2;
    ASSERT_EQ(h.Command(gnVM_PROF_CONFIG, gnCONFIG_SET, 0, P(&prof)), kViewOk);
    ASSERT_EQ(h.Show(), kViewOk);
    // The test leaves the aperture's own angle alone; Show copies the crosshair's 30 degrees into
    // the record.
    EXPECT_FLOAT_EQ(h.Aperture.Angle, 30);
    ExpectGolden(h, "overlays", 0x8a5e3a4f8e4ca953ull);
}

TEST_F(GoldenViews, SelectedRectangleApertureZoomed) {
    const sim::Frame& f = GaussianFrame();
    ASSERT_EQ(h.LoadFrame(f, kPixel, kPixel), kViewOk);
    ASSERT_EQ(h.ViewInit(kPlotContour), kViewOk);
    // 200 percent shows half the image each way. The centre is in image pixels, the same point as
    // the crosshair below.
    ASSERT_EQ(h.SetZoom(200, 610, 530), kViewOk);
    ASSERT_EQ(h.SetTitle("Rectangle aperture, selected", 1, 1, 1), kViewOk);
    h.Crosshair.On = kTrue16;
    h.Crosshair.X = 610 * kPixel;
    h.Crosshair.Y = 530 * kPixel;
    h.Crosshair.Angle = -15;
    CrosshairSpec xh = h.Crosshair;
    // Only the library's copy gets this colour; the harness's record keeps its own.
    xh.Color = 7;
    ASSERT_EQ(h.Command(gnVM_XHAIR_CONFIG, gnCONFIG_SET, 0, P(&xh)), kViewOk);
    h.Aperture = ApertureSpec{};
    h.Aperture.On = kTrue16;
    h.Aperture.Selected = kTrue16;
    h.Aperture.Shape = 3;
    h.Aperture.Color = 3;
    h.Aperture.ShapeBlock.LineStyle = 2;
    h.Aperture.ShapeBlock.Width = 1800;
    h.Aperture.ShapeBlock.Height = 1000;
    ApertureSpec ap = h.Aperture;
    ASSERT_EQ(h.Command(gnVM_APER_CONFIG, gnCONFIG_SET, 0, P(&ap)), kViewOk);
    ASSERT_EQ(h.Show(), kViewOk);
    // The crosshair is not selected, so the four handles belong to the aperture.
    EXPECT_EQ(ksview::State().Handle.Kind, kViewObjectAperture);
    ExpectGolden(h, "overlay_rectangle_selected", 0x93870b013035afc6ull);
}

struct View3DCase {
    const char* name;
    bool multimode;
    int theta, phi, type, colors, lines, colorScale;
    uint64_t checksum;
};

// GoogleTest finds this by argument lookup and prints the name instead of the struct's raw bytes.
void PrintTo(const View3DCase& c, std::ostream* os) { *os << c.name; }

const View3DCase k3DCases[] = {
    {"3d_wire_t30_p60", false, 30, 60, 0, 16, 40, 0, 0x4f9b9b506cca0a60ull},
    {"3d_hidden_t135_p45", false, 135, 45, 1, 1, 50, 1, 0xfcf2f85e0e52b7d4ull},
    {"3d_hidden_banded_t200_p55", true, 200, 55, 1, 24, 60, 1, 0x93c356e412a7ee28ull},
    {"3d_solid_t250_p70", false, 250, 70, 2, 24, 40, 1, 0x708ad94dff15e7c9ull},
    {"3d_wire_t315_p30", true, 315, 30, 0, 32, 80, 1, 0x46c8d53091874bdcull},
    {"3d_plan_t0_p0", false, 0, 0, 0, 8, 20, 0, 0xa83f992bd921f68ull},
};

class Golden3D : public GoldenViews, public ::testing::WithParamInterface<View3DCase> {};

TEST_P(Golden3D, MatchesItsChecksum) {
    const View3DCase& c = GetParam();
    ASSERT_EQ(h.LoadFrame(c.multimode ? MultimodeFrame() : GaussianFrame(), kPixel, kPixel), kViewOk);
    ASSERT_EQ(h.ViewInit(kPlotThreeD), kViewOk);
    PlotSpec plot{};
    plot.Type = kPlotThreeD;
    plot.ColorScale = int16_t(c.colorScale);
    plot.NumberOfLines = int16_t(c.lines);
    plot.NumberOfColors = int16_t(c.colors);
    plot.Phi = int16_t(c.phi);
    plot.Theta = int16_t(c.theta);
    plot.Type3D = int16_t(c.type);
    // Draws once with the settings from before SetPlot, so the checksum covers a view redrawn
    // after its settings changed.
    ASSERT_EQ(h.Show(), kViewOk);
    ASSERT_EQ(h.SetPlot(plot), kViewOk);
    ASSERT_EQ(h.SetTitle(c.name, -1, -1, 1), kViewOk);
    ASSERT_EQ(h.Show(), kViewOk);
    ExpectGolden(h, c.name, c.checksum);
}

INSTANTIATE_TEST_SUITE_P(Views, Golden3D, ::testing::ValuesIn(k3DCases),
                         [](const ::testing::TestParamInfo<View3DCase>& info) { return std::string(info.param.name); });

// Two hundred centroids around the target: most pass, some fail.
TEST_F(GoldenViews, ScatterPassAndFail) {
    const sim::Frame& f = GaussianFrame();
    ASSERT_EQ(h.LoadFrame(f, kPixel, kPixel), kViewOk);
    ASSERT_EQ(h.ViewInit(kPlotPolar), kViewOk);
    ASSERT_EQ(h.SetZoom(400, 610, 530), kViewOk);
    ASSERT_EQ(h.SetPlot(viewtest::ScatterPlot()), kViewOk);
    ASSERT_EQ(h.SetTitle("Centroid scatter", 0, -1, 1), kViewOk);
    ScatterTargetSpec target{};
    target.On = kTrue16;
    target.Color = 2;
    target.X = 610 * kPixel;
    target.Y = 530 * kPixel;
    target.ShapeBlock.Width = 300;
    target.ShapeBlock.Height = 300;
    ASSERT_EQ(h.Command(gnVM_SCATTER_CONFIG, gnCONFIG_SET, 0, P(&target)), kViewOk);
    // Show reads the statistics through this pointer, so the values written in the loop must be in
    // place before each call.
    h.Image.PolarStats = &h.Polar;
    // The fixed seed repeats the same points on each run. The standard leaves
    // normal_distribution's method to the library, so the checksum also depends on that, and on x
    // being drawn before y.
    std::mt19937 rng(5);
    std::normal_distribution<double> spread(0.0, 1.0);
    double sx = 0, sy = 0;
    // Starts at 1 because k divides the sums to give the running mean. Each Show adds one point,
    // hence the count of 200 afterwards.
    for (int k = 1; k <= 200; ++k) {
        const float x = float(target.X + 20 + 90 * spread(rng)), y = float(target.Y - 10 + 70 * spread(rng));
        sx += x;
        sy += y;
        h.Image.SampleNumber = int16_t(k);
        h.Image.CentroidX = x;
        h.Image.CentroidY = y;
        h.Polar.MeanX = float(sx / k);
        h.Polar.MeanY = float(sy / k);
        h.Polar.CenterX = target.X;
        h.Polar.CenterY = target.Y;
        h.Polar.MaxRadiusFromCenter = 250;
        ASSERT_EQ(h.Show(), kViewOk);
    }
    EXPECT_EQ(ksview::State().Scatter.Count, 200);
    ASSERT_EQ(h.Command(gnVM_VIEW_PAINT), kViewOk);  // the colour bar, as after a resize
    ExpectGolden(h, "scatter", 0x4fcfabca444b1a1ull);
}

}  // namespace
