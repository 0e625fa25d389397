// The centroid scatter plot: the point list and its restart, pass and fail
// against the target, the markers of the polar statistics and the pick.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ksview32/Overlays.h"
#include "ksview32/View2D.h"
#include "ksview32/ViewState.h"
#include "view_harness.h"

namespace {

using viewtest::Harness;

intptr_t P(void* p) { return reinterpret_cast<intptr_t>(p); }

constexpr uint8_t kPass = 250, kFail = 249, kActive = 254, kMean = 251, kCenter = 252;

// 640 x 480 image of 5 um pixels in an 800 x 600 view: 4 um a view pixel.
class ScatterTest : public ::testing::Test {
protected:
    void SetUp() override {
        viewtest::UseSettings(1280);
        ASSERT_EQ(h.Open(), kViewOk);
        h.ApplyDefaults();
        sim::Frame f;
        f.Width = 640;
        f.Height = 480;
        f.Pixels.assign(640 * 480, 0);
        ASSERT_EQ(h.LoadFrame(f), kViewOk);
        ASSERT_EQ(h.ViewInit(kPlotPolar), kViewOk);
        ASSERT_EQ(h.SetPlot(viewtest::ScatterPlot()), kViewOk);
        ScatterTargetSpec off{};
        ASSERT_EQ(h.Command(gnVM_SCATTER_CONFIG, gnCONFIG_SET, 0, P(&off)), kViewOk);
    }
    uint16_t Frame(int counter, float x, float y) {
        h.Image.SampleNumber = int16_t(counter);
        h.Image.CentroidX = x;
        h.Image.CentroidY = y;
        return h.Show();
    }
    uint16_t SetTarget(float x, float y, float width, bool on = true) {
        ScatterTargetSpec t{};
        t.On = on ? kTrue16 : 0;
        t.Color = 3;
        t.X = x;
        t.Y = y;
        t.ShapeBlock.Width = width;
        t.ShapeBlock.Height = width;
        return h.Command(gnVM_SCATTER_CONFIG, gnCONFIG_SET, 0, P(&t));
    }
    uint16_t SetPoints(std::vector<ScatterPoint> pts) {
        return h.Command(gnVM_SCATTER_DATA, gnCONFIG_SET, intptr_t(pts.size()), P(pts.data()));
    }
    // The colour of the lower right arm of the cross at a physical position.
    uint8_t ArmColor(float x, float y) { return h.ViewIndex(ksview::PhysToViewX(x) + 3, ksview::PhysToViewY(y) + 3); }
    int Count(uint8_t index) {
        int n = 0;
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x) n += h.ViewIndex(x, y) == index;
        return n;
    }
    const ksview::ScatterState& Sc() { return ksview::State().Scatter; }
    Harness h;
};

TEST_F(ScatterTest, FrameCountersBuildAndRestartTheList) {
    ASSERT_EQ(Frame(1, 400, 400), kViewOk);
    ASSERT_EQ(Frame(2, 800, 400), kViewOk);
    ASSERT_EQ(Frame(3, 1200, 400), kViewOk);
    EXPECT_EQ(Sc().Count, 3);
    EXPECT_FLOAT_EQ(Sc().Points[2].X, 1200);
    EXPECT_EQ(Sc().Selected, 2);
    EXPECT_EQ(ArmColor(1200, 400), kActive);
    EXPECT_EQ(ArmColor(800, 400), kPass);
    EXPECT_EQ(ArmColor(400, 400), kPass);
    ASSERT_EQ(Frame(1, 2000, 2000), kViewOk);
    EXPECT_EQ(Sc().Count, 1);
    EXPECT_EQ(ArmColor(2000, 2000), kActive);
    EXPECT_EQ(ArmColor(800, 400), 10);  // cleared to the colour of intensity 0
    // No sample (counter 0) draws nothing new.
    const uint64_t before = h.IndexChecksum();
    ASSERT_EQ(Frame(0, 100, 100), kViewOk);
    EXPECT_EQ(h.IndexChecksum(), before);
    EXPECT_EQ(Sc().Count, 1);
}

TEST_F(ScatterTest, OlderCounterAddsNothingAndBecomesActive) {
    for (int k = 1; k <= 5; ++k) ASSERT_EQ(Frame(k, 400.0f * k, 800), kViewOk);
    ASSERT_EQ(Frame(2, 3000, 2000), kViewOk);
    EXPECT_EQ(Sc().Count, 5);
    EXPECT_EQ(Sc().Selected, 1);
    EXPECT_EQ(ArmColor(800, 800), kActive);
    EXPECT_EQ(ArmColor(2000, 800), kPass);
}

TEST_F(ScatterTest, PeakPositionsWhenAskedFor) {
    PlotSpec plot{};
    plot.Type = kPlotPolar;
    plot.PolarPoints = 1;
    plot.PolarActiveColor = 6;
    ASSERT_EQ(h.SetPlot(plot), kViewOk);
    h.Image.PeakX = 1600;
    h.Image.PeakY = 1000;
    ASSERT_EQ(Frame(1, 400, 400), kViewOk);
    EXPECT_FLOAT_EQ(Sc().Points[0].X, 1600);
    EXPECT_FLOAT_EQ(Sc().Points[0].Y, 1000);
}

TEST_F(ScatterTest, PassAndFailAgainstTheTarget) {
    // Target off: even a far point passes.
    ASSERT_EQ(SetPoints({{3000, 100}}), kViewOk);
    ASSERT_EQ(Frame(2, 400, 2000), kViewOk);
    EXPECT_EQ(ArmColor(3000, 100), kPass);
    // Target of width 100 at (1000, 1000): 50 um away passes, 50.1 fails.
    ASSERT_EQ(SetTarget(1000, 1000, 100), kViewOk);
    for (auto [x, color] : {std::pair{1050.0f, kPass}, {1050.1f, kFail}, {950.0f, kPass}}) {
        ASSERT_EQ(SetPoints({{x, 1000}}), kViewOk);
        ASSERT_EQ(Frame(2, 400, 2000), kViewOk);
        EXPECT_EQ(ArmColor(x, 1000), color) << x;
    }
    // The target is drawn in its own colour: radius 50 um is 12.5 view pixels.
    EXPECT_EQ(h.ViewIndex(ksview::PhysToViewX(1000), ksview::PhysToViewY(1000) - 13), 253);
    // Off again: nothing of it is drawn.
    ASSERT_EQ(SetTarget(1000, 1000, 100, false), kViewOk);
    ASSERT_EQ(Frame(2, 400, 2000), kViewOk);
    EXPECT_EQ(Count(253), 0);
}

TEST_F(ScatterTest, DataGetAndSet) {
    ASSERT_EQ(SetPoints({{1, 2}, {3, 4}, {5, 6}, {7, 8}}), kViewOk);
    std::vector<ScatterPoint> out(10, ScatterPoint{9, 9});
    ASSERT_EQ(h.Command(gnVM_SCATTER_DATA, gnCONFIG_GET, 10, P(out.data())), kViewOk);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(out[size_t(i)].X, 2 * i + 1);
    for (int i = 4; i < 10; ++i) {
        EXPECT_FLOAT_EQ(out[size_t(i)].X, 0) << i;
        EXPECT_FLOAT_EQ(out[size_t(i)].Y, 0) << i;
    }
    std::vector<ScatterPoint> two(2, ScatterPoint{9, 9});
    ASSERT_EQ(h.Command(gnVM_SCATTER_DATA, gnCONFIG_GET, 2, P(two.data())), kViewOk);
    EXPECT_FLOAT_EQ(two[1].Y, 4);
    // Other selectors do nothing and succeed.
    EXPECT_EQ(h.Command(gnVM_SCATTER_DATA, 7, 2, P(two.data())), kViewOk);
    EXPECT_EQ(h.Command(gnVM_SCATTER_DATA, gnCONFIG_SET, -5, P(two.data())), kViewOk);
    EXPECT_EQ(Sc().Count, 0);
    ScatterTargetSpec t{};
    EXPECT_EQ(h.Command(gnVM_SCATTER_CONFIG, 9, 0, P(&t)), kViewBadParam1);
    EXPECT_EQ(h.Command(gnVM_SCATTER_CONFIG, gnCONFIG_QUERY, 0, P(&t)), kViewOk);
    ASSERT_EQ(SetTarget(5, 6, 7), kViewOk);
    ASSERT_EQ(h.Command(gnVM_SCATTER_CONFIG, gnCONFIG_GET, 0, P(&t)), kViewOk);
    EXPECT_FLOAT_EQ(t.ShapeBlock.Width, 7);
}

TEST_F(ScatterTest, MoreThan1024PointsAreBounded) {
    std::vector<ScatterPoint> many(2000);
    for (size_t i = 0; i < many.size(); ++i) many[i] = {float(100 + i % 700 * 4), float(100 + i / 700 * 400)};
    ASSERT_EQ(SetPoints(many), kViewOk);
    EXPECT_EQ(Sc().Count, 1024);
    ASSERT_EQ(Frame(1500, 1600, 2200), kViewOk);
    EXPECT_EQ(Sc().Count, 1024);
    EXPECT_EQ(ArmColor(1600, 2200), kActive);
    for (int k = 1020; k <= 1030; ++k) ASSERT_EQ(Frame(k, 1000, 1000), kViewOk);
    EXPECT_EQ(Sc().Count, 1024);
    std::vector<ScatterPoint> out(1100);
    ASSERT_EQ(h.Command(gnVM_SCATTER_DATA, gnCONFIG_GET, 1100, P(out.data())), kViewOk);
    EXPECT_FLOAT_EQ(out[1023].X, many[1023].X);
    EXPECT_FLOAT_EQ(out[1024].X, 0);
}

TEST_F(ScatterTest, FarOffAndUndefinedPositionsDrawNothingOfThemselves) {
    // Zoomed in away from the origin, so that the view's left and top edges
    // lie well inside the image: positions far beyond 32 bits of tenths
    // less those edges must still convert without overflowing.
    ZoomSpec z{};
    ASSERT_EQ(h.SetZoom(400, 400, 300, &z), kViewOk);
    ASSERT_GT(z.PosLeft, 0);
    const float inf = std::numeric_limits<float>::infinity();
    ASSERT_EQ(SetPoints({{-1e12f, 1500}, {1e12f, -1e12f}, {std::nanf(""), 1500}, {-inf, inf}, {2000, 1500}}), kViewOk);
    ASSERT_EQ(Frame(6, 2100, 1500), kViewOk);
    EXPECT_EQ(ArmColor(2000, 1500), kPass);
    EXPECT_EQ(ArmColor(2100, 1500), kActive);
    // A click near the point in the view picks it, not one of the far-off ones.
    const int x = ksview::PhysToViewX(2000) + 16, y = ksview::PhysToViewY(1500);
    EXPECT_EQ(h.Command(gnVM_MOUSE_EVENT, 1, x, y), 5);
}

TEST_F(ScatterTest, MarkersOfThePolarStatistics) {
    h.Image.PolarStats = &h.Polar;
    h.Polar.MeanX = 1000;
    h.Polar.MeanY = 1200;
    h.Polar.CenterX = 1600;
    h.Polar.CenterY = 1200;
    h.Polar.MaxRadiusFromCenter = 200;  // 50 view pixels
    ASSERT_EQ(Frame(1, 2800, 400), kViewOk);
    // Mean: upright cross, 10 view pixels each way.
    EXPECT_EQ(h.ViewIndex(250 + 10, 300), kMean);
    EXPECT_EQ(h.ViewIndex(250, 300 - 10), kMean);
    EXPECT_NE(h.ViewIndex(250 + 11, 301), kMean);
    // Reference centre: a cross through the whole view; circle of radius 50.
    EXPECT_EQ(h.ViewIndex(400, 5), kCenter);
    EXPECT_EQ(h.ViewIndex(795, 300), kCenter);
    EXPECT_EQ(h.ViewIndex(400, 250), kCenter);
    EXPECT_EQ(h.ViewIndex(435, 265), kCenter);
    // Centred on the mean (PolarCenter 1) the circle takes the mean colour.
    PlotSpec plot{};
    plot.Type = kPlotPolar;
    plot.PolarCenter = 1;
    plot.PolarMeanColor = 4;
    plot.PolarCenterColor = 5;
    plot.PolarActiveColor = 6;
    ASSERT_EQ(h.SetPlot(plot), kViewOk);
    ASSERT_EQ(Frame(1, 2800, 400), kViewOk);
    EXPECT_EQ(h.ViewIndex(435, 265), kMean);
    EXPECT_EQ(h.ViewIndex(450, 300), kCenter);
    // Without a radius only the mean is drawn.
    h.Polar.MaxRadiusFromCenter = 0;
    ASSERT_EQ(Frame(1, 2800, 400), kViewOk);
    EXPECT_EQ(Count(kCenter), 0);
    EXPECT_EQ(h.ViewIndex(260, 300), kMean);
}

TEST_F(ScatterTest, PickingAPoint) {
    ASSERT_EQ(SetPoints({{400, 400}, {800, 400}, {1200, 400}, {1600, 400}}), kViewOk);
    ASSERT_EQ(Frame(5, 2000, 2000), kViewOk);
    EXPECT_EQ(Sc().Selected, 4);
    // Point 3 at view (400, 100); within 3 view pixels.
    EXPECT_EQ(h.Command(gnVM_MOUSE_EVENT, 1, 16 + 402, 98), 4);
    EXPECT_EQ(Sc().Selected, 3);
    EXPECT_EQ(ArmColor(1600, 400), kActive);
    EXPECT_EQ(ArmColor(2000, 2000), kPass);  // the old selection in its own colour again
    EXPECT_EQ(h.Command(gnVM_MOUSE_EVENT, 1, 16 + 200, 100), 2);
    EXPECT_EQ(ArmColor(1600, 400), kPass);
    EXPECT_EQ(ArmColor(800, 400), kActive);
    // A miss, or another button, keeps the selection.
    EXPECT_EQ(h.Command(gnVM_MOUSE_EVENT, 1, 16 + 500, 100), 2);
    EXPECT_EQ(h.Command(gnVM_MOUSE_EVENT, 1, 16 + 203, 100), 2);
    EXPECT_EQ(h.Command(27, 2, 16 + 100, 100), 2);
}

TEST_F(ScatterTest, LeavingTheScatterPlotStopsIt) {
    ASSERT_EQ(Frame(1, 400, 400), kViewOk);
    ASSERT_EQ(h.ViewInit(kPlotContour), kViewOk);
    EXPECT_FALSE(Sc().Active);
    ASSERT_EQ(h.ViewInit(kPlotPolar), kViewOk);
    EXPECT_TRUE(Sc().Active);
    EXPECT_EQ(Sc().Selected, 0);
    // The plot settings of the scatter plot come back whole.
    PlotSpec got{};
    ASSERT_EQ(h.Command(gnVM_PLOT_CONFIG, gnCONFIG_GET, 0, P(&got)), kViewOk);
    EXPECT_EQ(got.PolarFailColor, 1);
    EXPECT_EQ(got.PolarActiveColor, 6);
}

TEST_F(ScatterTest, InclusionAndReferencePointAreShown) {
    RefPointSpec r{};
    r.On = kTrue16;
    r.Color = 7;
    r.X = 1600;
    r.Y = 1200;
    ASSERT_EQ(h.Command(gnVM_REFPT_CONFIG, gnCONFIG_SET, 0, P(&r)), kViewOk);
    ASSERT_EQ(Frame(1, 400, 400), kViewOk);
    EXPECT_EQ(h.ViewIndex(415, 300), 0);
    EXPECT_EQ(h.ViewIndex(400, 285), 0);
    r.On = 0;
    ASSERT_EQ(h.Command(gnVM_REFPT_CONFIG, gnCONFIG_SET, 0, P(&r)), kViewOk);
}

}  // namespace
