// Overlays over the 2D view and their mouse editing: what is drawn where,
// the hit tests with their tolerances, and the drags with their limits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "ksview32/Overlays.h"
#include "ksview32/View2D.h"
#include "ksview32/ViewState.h"
#include "view_harness.h"

namespace {

using viewtest::Harness;

intptr_t P(void* p) { return reinterpret_cast<intptr_t>(p); }

sim::Frame Flat(int width, int height, uint16_t level = 0) {
    sim::Frame f;
    f.Width = width;
    f.Height = height;
    f.Pixels.assign(size_t(width) * height, level);
    return f;
}

// A 640 x 480 image of 5 um pixels in an 800 x 600 view: 1.25 view pixels
// per image pixel, 0.025 view pixels per tenth of a micrometre.
class OverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        viewtest::UseSettings(1280);
        ASSERT_EQ(h.Open(), kViewOk);
        h.ApplyDefaults();
        ASSERT_EQ(h.LoadFrame(Flat(640, 480)), kViewOk);
        ASSERT_EQ(h.ViewInit(kPlotContour), kViewOk);
        h.Crosshair.On = kTrue16;
        h.Crosshair.X = 2000;  // view x 500
        h.Crosshair.Y = 1200;  // view y 300
        h.Crosshair.Color = 6;
        // The library keeps its inclusion region through a reset, as the
        // program sends every view object again at power-up.
        ApertureSpec none{};
        ASSERT_EQ(h.Command(gnVM_INCL_CONFIG, gnCONFIG_SET, 0, P(&none)), kViewOk);
    }

    uint16_t SendCrosshair(bool on, bool selected = false, int color = 6) {
        CrosshairSpec c = h.Crosshair;
        c.On = on ? kTrue16 : 0;
        c.Selected = selected ? kTrue16 : 0;
        c.Color = int16_t(color);
        return h.Command(gnVM_XHAIR_CONFIG, gnCONFIG_SET, 0, P(&c));
    }
    uint16_t SendAperture(int shape, float width, float height, bool on = true) {
        ApertureSpec a = h.Aperture;
        a.On = on ? kTrue16 : 0;
        a.Shape = int16_t(shape);
        a.Color = 4;
        a.ShapeBlock.Width = width;
        a.ShapeBlock.Height = height;
        h.Aperture.Shape = int16_t(shape);
        h.Aperture.ShapeBlock.Width = width;
        h.Aperture.ShapeBlock.Height = height;
        return h.Command(gnVM_APER_CONFIG, gnCONFIG_SET, 0, P(&a));
    }
    uint16_t SendRefPoint(float x, float y, bool selected = false) {
        RefPointSpec r{};
        r.On = kTrue16;
        r.Selected = selected ? kTrue16 : 0;
        r.Color = 1;
        r.X = x;
        r.Y = y;
        return h.Command(gnVM_REFPT_CONFIG, gnCONFIG_SET, 0, P(&r));
    }
    uint16_t SendInclusion(float x, float y, float w, float hgt, bool selected = false) {
        ApertureSpec r{};
        r.On = kTrue16;
        r.Selected = selected ? kTrue16 : 0;
        r.Color = 2;
        r.X = x;
        r.Y = y;
        r.ShapeBlock.Width = w;
        r.ShapeBlock.Height = hgt;
        h.Image.InclusionX0 = int16_t(std::lround(x - w / 2));
        h.Image.InclusionX1 = int16_t(h.Image.InclusionX0 + w);
        h.Image.InclusionY0 = int16_t(std::lround(y - hgt / 2));
        h.Image.InclusionY1 = int16_t(h.Image.InclusionY0 + hgt);
        return h.Command(gnVM_INCL_CONFIG, gnCONFIG_SET, 0, P(&r));
    }
    int Count(uint8_t index, int x0 = 0, int y0 = 0, int x1 = 799, int y1 = 599) {
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) n += h.ViewIndex(x, y) == index;
        return n;
    }
    uint16_t Hit(int kind, int vx, int vy) { return h.Command(gnVM_HIT_OBJECT, kind, vx + 16, vy); }

    Harness h;
};

TEST(OverlayCodes, ColoursAndLineStyles) {
    const int expected[] = {255, 249, 250, 253, 251, 252, 254, 0, 255, 255};
    for (int code = 0; code < 10; ++code) EXPECT_EQ(ksview::OverlayColor(code), expected[code]) << code;
    EXPECT_EQ(ksview::OverlayColor(-1), 255);
    EXPECT_EQ(ksview::LinePattern(0), 0xFFFF);
    EXPECT_EQ(ksview::LinePattern(1), 0x3333);
    EXPECT_EQ(ksview::LinePattern(2), 0x5555);
    EXPECT_EQ(ksview::LinePattern(3), 0xFFFF);
}

TEST_F(OverlayTest, CrosshairAtZeroSpansTheZoomWindow) {
    ASSERT_EQ(h.SetZoom(200, 320, 240), kViewOk);  // edges 8000..24000 tenths across
    ASSERT_EQ(SendCrosshair(true), kViewOk);
    ASSERT_EQ(h.Show(), kViewOk);
    // x = (20000 - 8000) x 0.05 = 600, y = (12000 - 6000) x 0.05 = 300.
    EXPECT_EQ(Count(254, 0, 300, 799, 300), 800);
    EXPECT_EQ(Count(254, 600, 0, 600, 599), 600);
    EXPECT_EQ(Count(254), 800 + 600 - 1);
    // Off in the library's copy: nothing.
    ASSERT_EQ(SendCrosshair(false), kViewOk);
    ASSERT_EQ(h.Show(), kViewOk);
    EXPECT_EQ(Count(254), 0);
}

TEST_F(OverlayTest, CrosshairAt45IsClippedToTheWindowEdges) {
    h.Crosshair.X = 1600;
    h.Crosshair.Angle = 45;
    ASSERT_EQ(SendCrosshair(true), kViewOk);
    ASSERT_EQ(h.Show(), kViewOk);
    // The first line runs from the bottom edge at view x 100 up to the top
    // edge at x 700 (counter-clockwise with y down); the second crosses it.
    EXPECT_EQ(h.ViewIndex(700, 0), 254);
    EXPECT_EQ(h.ViewIndex(101, 599), 254);
    EXPECT_EQ(h.ViewIndex(400, 300), 254);
    EXPECT_EQ(h.ViewIndex(100, 0), 254);
    EXPECT_EQ(h.ViewIndex(699, 599), 254);
    ASSERT_EQ(SendCrosshair(true, true), kViewOk);
    ASSERT_EQ(h.Show(), kViewOk);
    const ksview::Handles& hd = ksview::State().Handle;
    EXPECT_EQ(hd.Kind, kViewObjectCrosshair);
    // Point 0 is the top end of the second line, 1 the right end of the
    // first, 2 and 3 the other ends; those on the edge are moved inward.
    EXPECT_EQ(hd.X[0], 100);
    EXPECT_EQ(hd.Y[0], 4);
    EXPECT_EQ(hd.X[1], 700);
    EXPECT_EQ(hd.Y[1], 4);
    EXPECT_EQ(hd.X[2], 700);
    EXPECT_EQ(hd.Y[2], 595);
    EXPECT_EQ(hd.X[3], 100);
    EXPECT_EQ(hd.Y[3], 595);
    // Handles are white 9 x 9 squares.
    EXPECT_EQ(Count(255, 96, 0, 104, 8), 81);
}

TEST_F(OverlayTest, HitHandleTolerance) {
    ksview::Handles& hd = ksview::State().Handle;
    const int pts[4][2] = {{100, 50}, {150, 100}, {100, 150}, {50, 100}};
    for (int i = 0; i < 4; ++i) {
        hd.X[i] = pts[i][0];
        hd.Y[i] = pts[i][1];
    }
    hd.Kind = kViewObjectCrosshair;
    EXPECT_EQ(h.Command(gnVM_HIT_HANDLE, 0, 119, 53), 1);
    EXPECT_EQ(h.Command(gnVM_HIT_HANDLE, 0, 66, 100), 3);
    EXPECT_EQ(h.Command(gnVM_HIT_HANDLE, 0, 120, 100), 0);
    EXPECT_EQ(h.Command(gnVM_HIT_HANDLE, 0, 16 + 150, 103), 4);
    EXPECT_EQ(h.Command(gnVM_HIT_HANDLE, 0, 16 + 150, 104), 0);
    EXPECT_EQ(h.Command(gnVM_HIT_HANDLE, 0, 16 + 97, 150), 2);
    hd.Kind = kViewObjectNone;
    EXPECT_EQ(h.Command(gnVM_HIT_HANDLE, 0, 119, 53), 0);
}

TEST_F(OverlayTest, ReferencePointAndCrosshairHitWithin19Pixels) {
    ASSERT_EQ(SendRefPoint(1600, 1200), kViewOk);  // view (400, 300)
    ASSERT_EQ(h.Show(), kViewOk);
    EXPECT_EQ(Count(249, 380, 300, 420, 300), 41);
    EXPECT_EQ(Count(249, 400, 280, 400, 320), 41);
    struct Case {
        int dx, dy;
        uint16_t hit;
    } cases[] = {{19, 0, 1}, {20, 0, 0}, {-19, 19, 1}, {0, -20, 0}, {-20, 0, 0}};
    for (const Case& c : cases) EXPECT_EQ(Hit(kViewObjectRefPoint, 400 + c.dx, 300 + c.dy), c.hit) << c.dx << "," << c.dy;
    // The crosshair at (500, 300) by its record in the program.
    for (const Case& c : cases) EXPECT_EQ(Hit(kViewObjectCrosshair, 500 + c.dx, 300 + c.dy), c.hit) << c.dx;
    h.Crosshair.On = 0;
    EXPECT_EQ(Hit(kViewObjectCrosshair, 500, 300), 0);
    EXPECT_EQ(Hit(99, 500, 300), 0);
}

TEST_F(OverlayTest, ReferencePointOutsideTheViewIsNotDrawn) {
    ASSERT_EQ(h.SetZoom(200, 320, 240), kViewOk);
    ASSERT_EQ(SendRefPoint(400, 400), kViewOk);  // left of the zoom window
    ASSERT_EQ(h.Show(), kViewOk);
    EXPECT_EQ(Count(249), 0);
    // Near the edge it is clipped.
    ASSERT_EQ(SendRefPoint(800, 1000), kViewOk);  // view (0, 200)
    ASSERT_EQ(h.Show(), kViewOk);
    EXPECT_EQ(Count(249), 21 + 41 - 1);
}

TEST_F(OverlayTest, ApertureShapesFollowTheCrosshair) {
    ASSERT_EQ(SendCrosshair(false), kViewOk);
    h.Crosshair.Angle = 20;
    struct Case {
        int shape;
        float width, height;
        int inside[2], outside[2];  // view points relative to the centre (500, 300)
    } cases[] = {
        // 4 um a view pixel: a circle of radius 10 view pixels, an ellipse
        // of half axes 20 x 5 turned by 20 degrees, a square of half side
        // 10 and a rectangle of 20 x 5.
        {0, 80, 80, {7, 7}, {8, 7}},
        {1, 160, 40, {18, -5}, {0, 8}},
        {2, 80, 80, {5, -5}, {14, 0}},
        {3, 160, 40, {15, -7}, {0, 9}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(SendAperture(c.shape, c.width, c.height), kViewOk);
        ASSERT_EQ(h.Show(), kViewOk);
        EXPECT_FLOAT_EQ(h.Aperture.X, 2000);
        EXPECT_FLOAT_EQ(h.Aperture.Y, 1200);
        EXPECT_FLOAT_EQ(h.Aperture.Angle, 20);
        const int drawn = Count(251);
        EXPECT_GT(drawn, 30) << c.shape;
        EXPECT_EQ(Count(251, 0, 0, 470, 599), 0) << c.shape;
        EXPECT_EQ(Hit(kViewObjectAperture, 500 + c.inside[0], 300 + c.inside[1]), 1) << c.shape;
        EXPECT_EQ(Hit(kViewObjectAperture, 500 + c.outside[0], 300 + c.outside[1]), 0) << c.shape;
    }
    // The circle passes through its radius on both axes.
    ASSERT_EQ(SendAperture(0, 80, 80), kViewOk);
    h.Crosshair.Angle = 0;
    ASSERT_EQ(h.Show(), kViewOk);
    for (auto [x, y] : {std::pair{510, 300}, {490, 300}, {500, 290}, {500, 310}}) EXPECT_EQ(h.ViewIndex(x, y), 251);
    // Off in the library's copy: neither drawn nor hit.
    ASSERT_EQ(SendAperture(0, 80, 80, false), kViewOk);
    ASSERT_EQ(h.Show(), kViewOk);
    EXPECT_EQ(Count(251), 0);
    EXPECT_EQ(Hit(kViewObjectAperture, 500, 300), 0);
}

TEST_F(OverlayTest, ApertureThatLeavesTheViewIsNotDrawn) {
    ASSERT_EQ(SendCrosshair(false), kViewOk);
    h.Crosshair.X = 100;  // view x 25
    ASSERT_EQ(SendAperture(3, 2400, 400), kViewOk);
    ASSERT_EQ(h.Show(), kViewOk);
    EXPECT_EQ(Count(251), 0);
    // An ellipse whose centre is outside the view, or that is larger than it.
    ASSERT_EQ(h.SetZoom(400, 100, 100), kViewOk);
    h.Crosshair.X = 2000;
    ASSERT_EQ(SendAperture(1, 400, 400), kViewOk);
    ASSERT_EQ(h.Show(), kViewOk);
    EXPECT_EQ(Count(251), 0);
    // The image and the other overlays are still drawn.
    ASSERT_EQ(SendRefPoint(300, 300), kViewOk);
    ASSERT_EQ(h.Show(), kViewOk);
    EXPECT_GT(Count(249), 0);
}

TEST_F(OverlayTest, SelectedApertureHandles) {
    ASSERT_EQ(SendCrosshair(false), kViewOk);
    h.Aperture.Selected = kTrue16;
    ASSERT_EQ(SendAperture(3, 160, 80), kViewOk);  // half sides 20 x 10 view pixels
    ASSERT_EQ(h.Show(), kViewOk);
    const ksview::Handles& hd = ksview::State().Handle;
    EXPECT_EQ(hd.Kind, kViewObjectAperture);
    const int expected[4][2] = {{500, 290}, {520, 300}, {500, 310}, {480, 300}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(hd.X[i], expected[i][0]) << i;
        EXPECT_EQ(hd.Y[i], expected[i][1]) << i;
    }
    ASSERT_EQ(SendAperture(1, 160, 80), kViewOk);
    ASSERT_EQ(h.Show(), kViewOk);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(hd.X[i], expected[i][0]) << i;
        EXPECT_EQ(hd.Y[i], expected[i][1]) << i;
    }
}

TEST_F(OverlayTest, InclusionRegionSidesAndHandles) {
    ASSERT_EQ(SendInclusion(200, 150, 200, 100), kViewOk);  // columns 100..300, rows 100..200
    ASSERT_EQ(h.Show(), kViewOk);
    const auto& s = ksview::State();
    const int x0 = s.ImageToViewX[100], x1 = s.ImageToViewX[300], y0 = s.ImageToViewY[100], y1 = s.ImageToViewY[200];
    EXPECT_EQ(x0, 126);  // the centre of column 100: trunc(1.25 x 100.5 + 0.5)
    EXPECT_EQ(y1, 251);
    for (int y = y0 + 5; y < y1 - 5; ++y) {
        ASSERT_EQ(h.ViewIndex(x0, y), 250) << y;
        ASSERT_EQ(h.ViewIndex(x1, y), 250) << y;
    }
    for (int x = x0 + 5; x < x1 - 5; ++x) {
        ASSERT_EQ(h.ViewIndex(x, y0), 250) << x;
        ASSERT_EQ(h.ViewIndex(x, y1), 250) << x;
    }
    ASSERT_EQ(SendInclusion(200, 150, 200, 100, true), kViewOk);
    ASSERT_EQ(h.Show(), kViewOk);
    EXPECT_EQ(s.Handle.Kind, kViewObjectInclusion);
    EXPECT_EQ(s.Handle.X[0], (x0 + x1) / 2);
    EXPECT_EQ(s.Handle.Y[0], y0);
    EXPECT_EQ(s.Handle.X[3], x0);
    // Hit strictly inside in image pixels.
    EXPECT_EQ(Hit(kViewObjectInclusion, 200 * 5 / 4, 150 * 5 / 4), 1);
    EXPECT_EQ(Hit(kViewObjectInclusion, x0 - 2, 150 * 5 / 4), 0);
    // Zoomed so that its left side lies outside the window: that side is
    // not drawn, the others run to the view's edge.
    ASSERT_EQ(SendInclusion(200, 150, 200, 100), kViewOk);
    ASSERT_EQ(h.SetZoom(400, 200, 150), kViewOk);  // columns 120..279, rows 90..209
    ASSERT_EQ(h.Show(), kViewOk);
    const int top = s.ImageToViewY[100], bottom = s.ImageToViewY[200];
    EXPECT_EQ(top, 53);
    EXPECT_EQ(Count(250, 0, top + 1, 0, bottom - 1), 0);
    EXPECT_EQ(Count(250, 799, top + 1, 799, bottom - 1), 0);
    EXPECT_EQ(Count(250, 0, top, 799, top), 800);
    EXPECT_EQ(Count(250, 0, bottom, 799, bottom), 800);
    // Wholly outside: nothing.
    ASSERT_EQ(SendInclusion(600, 50, 40, 40), kViewOk);
    ASSERT_EQ(h.Show(), kViewOk);
    EXPECT_EQ(Count(250), 0);
}

TEST_F(OverlayTest, ProfilesAlongTheZoomWindow) {
    for (int i = 0; i < 640; ++i) h.ProfileValues[0][i] = 32768;
    for (int i = 0; i < 480; ++i) h.ProfileValues[1][i] = 16384;
    ProfileSpec prof{};
    prof.On = kTrue16;
    prof.Color = 5;
    ASSERT_EQ(h.Command(gnVM_PROF_CONFIG, gnCONFIG_SET, 0, P(&prof)), kViewOk);
    ASSERT_EQ(h.Show(), kViewOk);
    // Full scale: amplitudes 800 / 4 x value / 65535 from the bottom and the
    // left, from the centre of the first column (row) to the last.
    EXPECT_EQ(Count(252, 1, 499, 799, 499), 799);
    EXPECT_EQ(Count(252, 50, 1, 50, 599), 599);
    // Each curve to its own largest value.
    prof.Type = 1;
    ASSERT_EQ(h.Command(gnVM_PROF_CONFIG, gnCONFIG_SET, 0, P(&prof)), kViewOk);
    ASSERT_EQ(h.Show(), kViewOk);
    EXPECT_EQ(Count(252, 1, 399, 799, 399), 799);
    EXPECT_EQ(Count(252, 200, 1, 200, 599), 599);
    // Another scale type draws nothing.
    prof.Type = 2;
    ASSERT_EQ(h.Command(gnVM_PROF_CONFIG, gnCONFIG_SET, 0, P(&prof)), kViewOk);
    ASSERT_EQ(h.Show(), kViewOk);
    EXPECT_EQ(Count(252), 0);
    // A profile shorter than the zoom window is not drawn; the other is.
    prof.Type = 0;
    ASSERT_EQ(h.Command(gnVM_PROF_CONFIG, gnCONFIG_SET, 0, P(&prof)), kViewOk);
    h.Image.HorzProfile.Count = 600;
    ASSERT_EQ(h.Show(), kViewOk);
    EXPECT_EQ(Count(252, 100, 499, 799, 499), 0);
    EXPECT_EQ(Count(252, 50, 1, 50, 599), 599);
}

TEST_F(OverlayTest, ReferenceProfileSnapshot) {
    ProfileSpec prof{};
    prof.On = kTrue16;
    prof.Color = 5;
    ASSERT_EQ(h.Command(gnVM_PROF_CONFIG, gnCONFIG_SET, 0, P(&prof)), kViewOk);
    for (int i = 0; i < 640; ++i) h.ProfileValues[0][i] = 32768;
    ProfileSpec ref{};
    ref.On = kTrue16;
    ref.Color = 4;
    ref.LineStyle = 0;
    // Not analysed yet (highest level 0): nothing is taken, still armed.
    h.Image.MaxLevel = 0;
    ASSERT_EQ(h.Show(), kViewOk);
    ASSERT_EQ(h.Command(gnVM_REFPROF_CONFIG, gnCONFIG_SET, 0, P(&ref)), kViewOk);
    EXPECT_TRUE(ksview::State().RefSnapshotArmed);
    EXPECT_EQ(ksview::State().ProfileArrays[0][10], 0);
    h.Image.MaxLevel = 100;
    ASSERT_EQ(h.Show(), kViewOk);
    ASSERT_EQ(h.Command(gnVM_REFPROF_CONFIG, gnCONFIG_SET, 0, P(&ref)), kViewOk);
    EXPECT_FALSE(ksview::State().RefSnapshotArmed);
    EXPECT_EQ(ksview::State().ProfileArrays[0][10], 32768);
    // Sent again while on: the old curve stays.
    for (int i = 0; i < 640; ++i) h.ProfileValues[0][i] = 1000;
    ASSERT_EQ(h.Show(), kViewOk);
    ASSERT_EQ(h.Command(gnVM_REFPROF_CONFIG, gnCONFIG_SET, 0, P(&ref)), kViewOk);
    EXPECT_EQ(ksview::State().ProfileArrays[0][10], 32768);
    ASSERT_EQ(h.Show(), kViewOk);
    EXPECT_EQ(Count(251, 100, 499, 700, 499), 601);
    // Off and on again takes the new one.
    ref.On = 0;
    ASSERT_EQ(h.Command(gnVM_REFPROF_CONFIG, gnCONFIG_SET, 0, P(&ref)), kViewOk);
    ref.On = kTrue16;
    ASSERT_EQ(h.Command(gnVM_REFPROF_CONFIG, gnCONFIG_SET, 0, P(&ref)), kViewOk);
    EXPECT_EQ(ksview::State().ProfileArrays[0][10], 1000);
    // Drawn on its own when the current profile is off.
    prof.On = 0;
    ASSERT_EQ(h.Command(gnVM_PROF_CONFIG, gnCONFIG_SET, 0, P(&prof)), kViewOk);
    ASSERT_EQ(h.Show(), kViewOk);
    EXPECT_EQ(Count(251, 100, 596, 700, 596), 601);
    EXPECT_EQ(Count(252), 0);
}

TEST_F(OverlayTest, FittedProfilesAreCopiedWithinTheLibrarysArrays) {
    std::vector<uint16_t> fitX(5000, 20000), fitY(5000, 20000);
    ProfileSpec fit{};
    fit.On = kTrue16;
    fit.Type = 1;
    fit.Color = 1;
    fit.CountX = 5000;  // more than the library's arrays hold
    fit.CountY = 5000;
    fit.ValuesX = fitX.data();
    fit.ValuesY = fitY.data();
    ASSERT_EQ(h.Command(gnVM_FITPROF_CONFIG, gnCONFIG_SET, 0, P(&fit)), kViewOk);
    EXPECT_EQ(ksview::State().ProfileArrays[4][1279], 20000);
    ProfileSpec back{};
    ASSERT_EQ(h.Command(gnVM_FITPROF_CONFIG, gnCONFIG_GET, 0, P(&back)), kViewOk);
    EXPECT_EQ(back.CountX, 5000);
    // Drawn only together with the current profile.
    ASSERT_EQ(h.Show(), kViewOk);
    EXPECT_EQ(Count(249), 0);
    ProfileSpec prof{};
    prof.On = kTrue16;
    ASSERT_EQ(h.Command(gnVM_PROF_CONFIG, gnCONFIG_SET, 0, P(&prof)), kViewOk);
    ASSERT_EQ(h.Show(), kViewOk);
    EXPECT_EQ(Count(249, 100, 599 - 61, 700, 599 - 61), 601);
    // A reference profile of fitted data, also bounded.
    ProfileSpec ref = fit;
    ref.Color = 3;
    ASSERT_EQ(h.Command(gnVM_REFPROF_CONFIG, gnCONFIG_SET, 0, P(&ref)), kViewOk);
    EXPECT_EQ(ksview::State().ProfileArrays[0][100], 20000);
}

TEST_F(OverlayTest, ClickPlacesCrosshairAndAperture) {
    h.Crosshair.Angle = 12;
    EXPECT_EQ(h.Command(gnVM_MOUSE_EVENT, 1, 16 + 100, 50), kViewOk);
    EXPECT_FLOAT_EQ(h.Crosshair.X, 400);
    EXPECT_FLOAT_EQ(h.Crosshair.Y, 200);
    EXPECT_FLOAT_EQ(h.Crosshair.FixedPosX, 400);
    EXPECT_FLOAT_EQ(h.Crosshair.FixedPosY, 200);
    EXPECT_FLOAT_EQ(h.Aperture.X, 400);
    EXPECT_FLOAT_EQ(h.Aperture.Angle, 12);
    // Outside the view the point is taken at the view's edge.
    EXPECT_EQ(h.Command(28, 1, 5000, -30), kViewOk);
    EXPECT_FLOAT_EQ(h.Crosshair.X, 799 / 1.25f * 5);
    EXPECT_FLOAT_EQ(h.Crosshair.Y, 0);
    // Other buttons do nothing.
    EXPECT_EQ(h.Command(27, 2, 16 + 100, 50), kViewOk);
    EXPECT_FLOAT_EQ(h.Crosshair.Y, 0);
}

TEST_F(OverlayTest, DragMovesTheSelectedObject) {
    // Crosshair with the aperture.
    ASSERT_EQ(SendCrosshair(true, true), kViewOk);
    ASSERT_EQ(SendAperture(0, 400, 400), kViewOk);
    ASSERT_EQ(h.Show(), kViewOk);
    ASSERT_EQ(h.Command(gnVM_DRAG_MOVE, 0, 50, -100), kViewOk);
    EXPECT_FLOAT_EQ(h.Crosshair.X, 2200);
    EXPECT_FLOAT_EQ(h.Crosshair.Y, 800);
    EXPECT_FLOAT_EQ(h.Crosshair.FixedPosX, 2200);
    EXPECT_FLOAT_EQ(h.Aperture.X, 2200);
    EXPECT_FLOAT_EQ(h.Aperture.Y, 800);
    ASSERT_EQ(h.Command(gnVM_DRAG_MOVE, 0, 5000, 5000), kViewOk);
    EXPECT_FLOAT_EQ(h.Crosshair.X, 799 / 1.25f * 5);
    EXPECT_FLOAT_EQ(h.Crosshair.Y, 599 / 1.25f * 5);
    // Reference point.
    ASSERT_EQ(SendCrosshair(true, false), kViewOk);
    ASSERT_EQ(SendRefPoint(1600, 1200, true), kViewOk);
    ASSERT_EQ(h.Show(), kViewOk);
    ASSERT_EQ(h.Command(gnVM_DRAG_MOVE, 0, -100, 25), kViewOk);
    RefPointSpec r{};
    ASSERT_EQ(h.Command(gnVM_REFPT_CONFIG, gnCONFIG_GET, 0, P(&r)), kViewOk);
    EXPECT_FLOAT_EQ(r.X, 1200);
    EXPECT_FLOAT_EQ(r.Y, 1300);
    EXPECT_FLOAT_EQ(r.FixedWidth, 20);
}

TEST_F(OverlayTest, InclusionDragStopsAtTheImageEdge) {
    ASSERT_EQ(SendInclusion(200, 150, 200, 100, true), kViewOk);
    ASSERT_EQ(h.Show(), kViewOk);
    ASSERT_EQ(h.Command(gnVM_DRAG_MOVE, 0, 25, -5), kViewOk);  // 20 and -4 image pixels
    ApertureSpec inc{};
    ASSERT_EQ(h.Command(gnVM_INCL_CONFIG, gnCONFIG_GET, 0, P(&inc)), kViewOk);
    EXPECT_FLOAT_EQ(inc.X, 220);
    EXPECT_FLOAT_EQ(inc.Y, 146);
    const ImageRecord& copy = ksview::State().Image.Copy;
    EXPECT_EQ(copy.InclusionX0, 120);
    EXPECT_EQ(copy.InclusionX1, 320);
    EXPECT_EQ(copy.InclusionY0, 96);
    ASSERT_EQ(h.Command(gnVM_DRAG_MOVE, 0, 5000, -5000), kViewOk);
    EXPECT_EQ(copy.InclusionX1, 639);
    EXPECT_EQ(copy.InclusionX0, 439);
    EXPECT_EQ(copy.InclusionY0, 0);
    // The right handle past the last column stops there; the top handle
    // stops one row above the bottom.
    ASSERT_EQ(SendInclusion(200, 150, 200, 100, true), kViewOk);
    ASSERT_EQ(h.Show(), kViewOk);
    ASSERT_EQ(h.Command(gnVM_DRAG_RESIZE, 4, 9000, 0), kViewOk);
    EXPECT_EQ(copy.InclusionX1, 639);
    EXPECT_EQ(copy.InclusionX0, 100);
    ASSERT_EQ(h.Command(gnVM_INCL_CONFIG, gnCONFIG_GET, 0, P(&inc)), kViewOk);
    EXPECT_FLOAT_EQ(inc.ShapeBlock.Width, 539);
    EXPECT_FLOAT_EQ(inc.X, 369.5f);
    ASSERT_EQ(h.Command(gnVM_DRAG_RESIZE, 1, 0, 9000), kViewOk);
    EXPECT_EQ(copy.InclusionY0, 199);
    ASSERT_EQ(h.Command(gnVM_DRAG_RESIZE, 3, -9000, 0), kViewOk);
    EXPECT_EQ(copy.InclusionX0, 0);
    ASSERT_EQ(h.Command(gnVM_DRAG_RESIZE, 2, 0, -9000), kViewOk);
    EXPECT_EQ(copy.InclusionY1, 200);
}

TEST_F(OverlayTest, CrosshairTurnsWithinLimits) {
    ASSERT_EQ(SendCrosshair(true, true), kViewOk);
    ASSERT_EQ(h.Show(), kViewOk);
    // Right end (handle 4, at x 795) raised by 295 pixels over 295: +45.
    ASSERT_EQ(h.Command(gnVM_DRAG_RESIZE, 4, 0, -295), kViewOk);
    EXPECT_NEAR(h.Crosshair.Angle, 45.0f, 0.01f);
    EXPECT_FLOAT_EQ(h.Crosshair.FixedAngle, h.Crosshair.Angle);
    ASSERT_EQ(h.Command(gnVM_DRAG_RESIZE, 4, 0, -100), kViewOk);
    EXPECT_FLOAT_EQ(h.Crosshair.Angle, 45.0f);
    h.Crosshair.Angle = 0;
    ASSERT_EQ(h.Show(), kViewOk);
    // Top end (handle 1) moved right: clockwise.
    ASSERT_EQ(h.Command(gnVM_DRAG_RESIZE, 1, 30, 0), kViewOk);
    EXPECT_LT(h.Crosshair.Angle, 0.0f);
    EXPECT_NEAR(h.Crosshair.Angle, -std::atan(30.0 / 296.0) * 180 / std::numbers::pi, 0.01);
    // Dragging a handle across the centre changes nothing.
    const float before = h.Crosshair.Angle;
    ASSERT_EQ(h.Command(gnVM_DRAG_RESIZE, 1, 30, 400), kViewOk);
    EXPECT_FLOAT_EQ(h.Crosshair.Angle, before);
}

TEST_F(OverlayTest, ApertureResizeAndItsLimits) {
    ASSERT_EQ(SendCrosshair(false), kViewOk);
    h.Aperture.Selected = kTrue16;
    h.Aperture.ShapeBlock.EqualSides = 0;
    ASSERT_EQ(SendAperture(3, 800, 400), kViewOk);  // 200 x 100 view pixels
    ASSERT_EQ(h.Show(), kViewOk);
    // Handle 4 right by 5: width + 10 view pixels = 40 um.
    ASSERT_EQ(h.Command(gnVM_DRAG_RESIZE, 4, 5, 0), kViewOk);
    EXPECT_FLOAT_EQ(h.Aperture.ShapeBlock.Width, 840);
    EXPECT_FLOAT_EQ(h.Aperture.ShapeBlock.Height, 400);
    // Handle 1 (top) up by 5: height grows.
    ASSERT_EQ(h.Command(gnVM_DRAG_RESIZE, 1, 0, -5), kViewOk);
    EXPECT_FLOAT_EQ(h.Aperture.ShapeBlock.Width, 840);
    EXPECT_FLOAT_EQ(h.Aperture.ShapeBlock.Height, 440);
    // Equal sides: both change.
    h.Aperture.ShapeBlock.EqualSides = kTrue16;
    ASSERT_EQ(h.Command(gnVM_DRAG_RESIZE, 3, -5, 0), kViewOk);
    EXPECT_FLOAT_EQ(h.Aperture.ShapeBlock.Width, 880);
    EXPECT_FLOAT_EQ(h.Aperture.ShapeBlock.Height, 480);
    // Never wider than the image in the view, never beyond the limits,
    // never below 10 pixels.
    ASSERT_EQ(h.Command(gnVM_DRAG_RESIZE, 4, 5000, 0), kViewOk);
    EXPECT_FLOAT_EQ(h.Aperture.ShapeBlock.Width, 3200);
    EXPECT_FLOAT_EQ(h.Aperture.ShapeBlock.Height, 2400);
    ASSERT_EQ(h.Command(gnVM_DRAG_RESIZE, 4, -5000, 0), kViewOk);
    EXPECT_FLOAT_EQ(h.Aperture.ShapeBlock.Width, 50);
    EXPECT_FLOAT_EQ(h.Aperture.ShapeBlock.Height, 50);
}

TEST_F(OverlayTest, SettingsRecordsAreClampedInPlace) {
    CrosshairSpec c{};
    c.X = 5000;
    c.Y = -3;
    c.FixedPosX = 9999;
    c.Angle = 60;
    c.FixedAngle = -50;
    c.Color = 7;
    c.LineStyle = 5;
    ASSERT_EQ(h.Command(gnVM_XHAIR_CONFIG, gnCONFIG_SET, 0, P(&c)), kViewOk);
    EXPECT_FLOAT_EQ(c.X, 3200);
    EXPECT_FLOAT_EQ(c.Y, 0);
    EXPECT_FLOAT_EQ(c.FixedPosX, 3200);
    EXPECT_FLOAT_EQ(c.Angle, 45);
    EXPECT_FLOAT_EQ(c.FixedAngle, -45);
    EXPECT_EQ(c.Color, 7);
    EXPECT_EQ(c.LineStyle, 2);
    c.Color = 9;
    ASSERT_EQ(h.Command(gnVM_XHAIR_CONFIG, gnCONFIG_SET, 0, P(&c)), kViewOk);
    EXPECT_EQ(c.Color, 7);
    EXPECT_EQ(h.Command(gnVM_XHAIR_CONFIG, 3, 0, P(&c)), kViewBadParam1);

    // Aperture sizes: 0 or less means 10 pixels and the image size.
    ApertureSpec a{};
    a.ShapeBlock.Width = 0;
    a.ShapeBlock.Height = 99999;
    a.Angle = -80;
    a.Color = -2;
    ASSERT_EQ(h.Command(gnVM_APER_CONFIG, gnCONFIG_SET, 0, P(&a)), kViewOk);
    EXPECT_FLOAT_EQ(a.ShapeBlock.Width, 50);
    EXPECT_FLOAT_EQ(a.ShapeBlock.Height, 2400);
    EXPECT_FLOAT_EQ(a.Angle, -45);
    EXPECT_EQ(a.Color, 0);
    a.ShapeBlock.MinWidth = 100;
    a.ShapeBlock.MaxWidth = 300;
    a.ShapeBlock.Width = 1000;
    ASSERT_EQ(h.Command(gnVM_APER_CONFIG, gnCONFIG_SET, 0, P(&a)), kViewOk);
    EXPECT_FLOAT_EQ(a.ShapeBlock.Width, 300);

    // 6.7 um pixels: a width of 1 um becomes 67.
    ASSERT_EQ(h.LoadFrame(Flat(640, 480), 6.7f, 6.7f), kViewOk);
    ASSERT_EQ(h.Show(), kViewOk);
    ApertureSpec b{};
    b.ShapeBlock.Width = 1;
    b.ShapeBlock.Height = 1;
    ASSERT_EQ(h.Command(gnVM_APER_CONFIG, gnCONFIG_SET, 0, P(&b)), kViewOk);
    EXPECT_FLOAT_EQ(b.ShapeBlock.Width, 67);

    RefPointSpec r{};
    r.X = -1;
    r.Y = 1e6f;
    r.Color = 12;
    ASSERT_EQ(h.Command(gnVM_REFPT_CONFIG, gnCONFIG_SET, 0, P(&r)), kViewOk);
    EXPECT_FLOAT_EQ(r.X, 0);
    EXPECT_FLOAT_EQ(r.Y, 480 * 6.7f);
    EXPECT_EQ(r.Color, 7);
    ApertureSpec inc{};
    inc.Color = 8;
    inc.X = -500;
    ASSERT_EQ(h.Command(gnVM_INCL_CONFIG, gnCONFIG_SET, 0, P(&inc)), kViewOk);
    EXPECT_EQ(inc.Color, 7);
    EXPECT_FLOAT_EQ(inc.X, -500);
}

TEST_F(OverlayTest, EditingCommandsActOnlyIn2D) {
    ASSERT_EQ(SendCrosshair(true, true), kViewOk);
    ASSERT_EQ(h.Show(), kViewOk);
    ASSERT_EQ(h.ViewInit(kPlotPlainImage), kViewOk);
    EXPECT_EQ(h.Command(gnVM_HIT_OBJECT, kViewObjectCrosshair, 516, 300), 0);
    EXPECT_EQ(h.Command(gnVM_HIT_HANDLE, 0, 516, 4), 0);
    EXPECT_EQ(h.Command(gnVM_DRAG_MOVE, 0, 10, 10), kViewOk);
    EXPECT_FLOAT_EQ(h.Crosshair.X, 2000);
    // The scatter plot's data stay as they were.
    const float targetX = ksview::State().Scatter.Target.X;
    const int count = ksview::State().Scatter.Count;
    ScatterTargetSpec target{};
    target.X = targetX + 77;
    EXPECT_EQ(h.Command(gnVM_SCATTER_CONFIG, gnCONFIG_SET, 0, P(&target)), kViewOk);
    EXPECT_FLOAT_EQ(ksview::State().Scatter.Target.X, targetX);
    EXPECT_EQ(h.Command(gnVM_SCATTER_CONFIG, gnCONFIG_SET, 0, 0), kViewOk);
    ScatterPoint pts[2] = {{1, 2}, {3, 4}};
    EXPECT_EQ(h.Command(gnVM_SCATTER_DATA, gnCONFIG_SET, count == 2 ? 1 : 2, P(pts)), kViewOk);
    EXPECT_EQ(ksview::State().Scatter.Count, count);
    ASSERT_EQ(h.ViewInit(9), kViewBadPlotType);
    for (uint32_t code = gnVM_HIT_OBJECT; code <= gnVM_SCATTER_CONFIG; ++code)
        EXPECT_EQ(h.Command(code, 1, 2, P(pts)), kViewBadPlotType) << code;
    EXPECT_EQ(h.Command(gnVM_MOUSE_EVENT, 1, 100, 100), kViewBadPlotType);
    ASSERT_EQ(h.ViewInit(kPlotContour), kViewOk);
    ASSERT_EQ(h.Show(), kViewOk);
    EXPECT_EQ(h.Command(gnVM_HIT_OBJECT, kViewObjectCrosshair, 516, 300), 1);
}

}  // namespace
