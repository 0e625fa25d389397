// Ellipse fitted to the beam edge: orientation, axes, circularity, and the
// edge points it is fitted to.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "group_frame.h"
#include "kscalc32/groups/ellipticity.h"

using grouptest::GroupFrame;
using namespace kscalc;

namespace {

// Narrowed to float once, so that the exact comparisons below are made with the value a float can
// hold.
constexpr float kInvalid = float(kInvalidValue);

// The centre lies off the pixel grid by default, so the edge is not symmetric about a pixel; tests
// that want symmetry move it. With 36 as the larger sigma the 2 sigma edge reaches 72 pixels from
// the centre, well inside the 400 by 400 frame.
sim::BeamSpec Ellipse(double angle, double sx = 36, double sy = 14) {
    sim::BeamSpec s;
    s.Width = 400;
    s.Height = 400;
    s.CenterX = 200.3;
    s.CenterY = 199.6;
    s.SigmaX = sx;
    s.SigmaY = sy;
    s.Angle = angle;
    s.Peak = 40000;
    return s;
}

// Smallest difference of two orientations (degrees, modulo 180).
double AngleDiff(double a, double b) {
    // Orientations wrap at 180, so 179.8 against 0 must count as 0.2: fmod leaves 179.8 and the
    // smaller of 179.8 and 0.2 is taken.
    double d = std::fmod(std::fabs(a - b), 180.0);
    return std::min(d, 180 - d);
}

// The parameter is the beam's rotation in degrees.
class EllipseOrientation : public ::testing::TestWithParam<double> {};

TEST_P(EllipseOrientation, RotatedGaussianWithinOneDegree) {
    const double angle = GetParam();
    GroupFrame f(sim::Generate(Ellipse(angle)));
    EllipseWork work;
    const EllipseResult r = calcEllipse(f.ctx, 0.865f, work);
    EXPECT_LT(AngleDiff(r.Angle, angle), 1.0) << r.Angle;
    // AngleDiff treats 180 and 0 as equal, so the half-open range from 0 to 180 needs its own
    // check.
    EXPECT_GE(r.Angle, 0.0f);
    EXPECT_LT(r.Angle, 180.0f);
    // At 13.5 % of the peak the edge is the 1/e^2 contour: semi-axes of 2 sigma.
    EXPECT_NEAR(r.Major, 4 * 36 * 5, 0.03 * 4 * 36 * 5);
    // Full axes are 4 sigma times the factor 5: 720 for the major axis and 280 here, with 14
    // allowed either way. Whole-pixel edges weigh more on the short axis, hence the wider relative
    // tolerance.
    EXPECT_NEAR(r.Minor, 4 * 14 * 5, 0.05 * 4 * 14 * 5);
    // Minor over major, about 0.389, so a round beam would give 1.
    EXPECT_NEAR(r.Circularity, 14.0 / 36.0, 0.03);
}

// Angles above 90 show that the result is not folded into a quarter turn, and 170 lies close to
// the wrap at 180.
INSTANTIATE_TEST_SUITE_P(Angles, EllipseOrientation, ::testing::Values(0.0, 15.0, 30.0, 45.0, 60.0, 90.0, 100.0,
                                                                        135.0, 170.0));

// The angle stays 0 and the sigmas are exchanged, so the 90 degrees must come from the choice of
// the major axis.
TEST(Ellipse, ElongatedAlongRowsIsZeroAlongColumnsNinety) {
    EllipseWork work;
    GroupFrame rows(sim::Generate(Ellipse(0, 40, 15)));
    const EllipseResult r = calcEllipse(rows.ctx, 0.865f, work);
    // A result just below 180 is as good as one just above 0 here, so the wrapped difference is
    // used; near 90 a plain comparison will do.
    EXPECT_LT(AngleDiff(r.Angle, 0), 0.5);
    GroupFrame cols(sim::Generate(Ellipse(0, 15, 40)));
    const EllipseResult c = calcEllipse(cols.ctx, 0.865f, work);
    EXPECT_NEAR(c.Angle, 90, 0.5);
    EXPECT_NEAR(c.Major, r.Major, 0.01 * r.Major);
}

TEST(Ellipse, AxisAlignedSymmetricEdgeTakesTheVerticalSlope) {
    // A beam centred on a pixel gives a symmetric edge: no correlation, the
    // vertical-line slope, and the swap rule picks the right major axis.
    sim::BeamSpec wide = Ellipse(0, 40, 15);
    wide.CenterX = 200;
    wide.CenterY = 200;
    GroupFrame f(sim::Generate(wide));
    EllipseWork work;
    // Level 10000 is a quarter of the peak, not the level calcEllipse works at. That does no harm,
    // since the edge is symmetric at either level.
    const size_t n = calcEllipseEdgePoints(f.ctx, 10000, f.work.EdgePointCapacity, f.work.EdgePoints, work);
    ASSERT_GT(n, 0u);
    EllipseFit fit;
    int64_t sc = 0, sr = 0;
    // Points are stored as column, row pairs, so point i sits at 2 * i and 2 * i + 1. Their
    // rounded mean is put into the fit before the orientation is computed.
    for (size_t i = 0; i < n; ++i) sc += f.work.EdgePoints[2 * i], sr += f.work.EdgePoints[2 * i + 1];
    fit.CenterColumn = int(std::lround(double(sc) / n));
    fit.CenterRow = int(std::lround(double(sr) / n));
    ASSERT_EQ(calcEllipseOrientation(f.work.EdgePoints, n, 5, 5, fit), 1);
    // The float literal widened to double is not the same number as 1.0e32 in double, so the
    // expectation has to go through float too.
    EXPECT_EQ(fit.Slope, double(1.0e32f));
    const EllipseResult r = calcEllipse(f.ctx, 0.865f, work);
    EXPECT_NEAR(r.Angle, 0, 1e-3);
    EXPECT_GT(r.Major, r.Minor);
    // Exchanging the sigmas keeps the edge symmetric, so only the major axis choice can turn the
    // angle to 90.
    wide.SigmaX = 15;
    wide.SigmaY = 40;
    GroupFrame g(sim::Generate(wide));
    EXPECT_NEAR(calcEllipse(g.ctx, 0.865f, work).Angle, 90, 1e-3);
}

TEST(Ellipse, NothingToFitIsInvalid) {
    EllipseWork work;
    GroupFrame dark(64, 64);  // peak 0
    const EllipseResult d = calcEllipse(dark.ctx, 0.865f, work);
    EXPECT_EQ(d.Major, kInvalid);
    EXPECT_EQ(d.Minor, kInvalid);
    EXPECT_EQ(d.Angle, kInvalid);
    EXPECT_EQ(d.Circularity, kInvalid);

    // The row scan finds the same pixel as first and last, and the column scan finds it already
    // listed, so the edge is a single point.
    GroupFrame dot(64, 64);  // one pixel: the axes fit has nothing to fit
    dot.SetPixel(30, 30, 5000);
    dot.Update();
    const EllipseResult p = calcEllipse(dot.ctx, 0.865f, work);
    EXPECT_EQ(p.Major, kInvalid);
    EXPECT_EQ(p.Angle, kInvalid);
}

// The edge points as the definition scans them, one pixel at a time.
std::vector<std::pair<int, int>> ScanEdges(const GroupFrame& f, int level, size_t capacity) {
    std::vector<std::pair<int, int>> pts;
    const auto px = [&](int x, int y) { return f.pixels[size_t(y) * f.image.Stride + x]; };
    // A full list drops further points but the scan goes on, so the result is the first capacity
    // points in scan order.
    const auto add = [&](int x, int y) {
        if (pts.size() < capacity) pts.emplace_back(x, y);
    };
    const auto listed = [&](int x, int y) { return std::find(pts.begin(), pts.end(), std::pair{x, y}) != pts.end(); };
    const int x0 = f.ctx.X0, y0 = f.ctx.Y0, x1 = f.ctx.X1, y1 = f.ctx.Y1;
    // Rows stop before y1, though each row is read up to and including x1. Points on the last row
    // can therefore come only from the column pass, which in turn leaves out column x1.
    for (int y = y0; y < y1; ++y) {
        int first = -1;
        for (int x = x0; x <= x1; ++x)
            if (px(x, y) >= level) {
                first = x;
                break;
            }
        if (first < 0) continue;
        add(first, y);
        // Stopping above first keeps a row with one bright pixel from listing it twice.
        for (int x = x1; x > first; --x)
            if (px(x, y) >= level) {
                add(x, y);
                break;
            }
    }
    for (int x = x0; x < x1; ++x) {
        int first = -1;
        for (int y = y0; y <= y1; ++y)
            if (px(x, y) >= level) {
                first = y;
                break;
            }
        if (first < 0) continue;
        // Column ends often coincide with row ends, and a point may appear only once, at the place
        // where the row pass put it.
        if (!listed(x, first)) add(x, first);
        for (int y = y1; y > first; --y)
            if (px(x, y) >= level) {
                if (!listed(x, y)) add(x, y);
                break;
            }
    }
    return pts;
}

TEST(EllipseEdgePoints, SameListAsAScanPixelByPixel) {
    sim::BeamSpec s = Ellipse(35, 9, 4);
    s.Width = 48;
    s.Height = 40;
    s.CenterX = 23.4;
    s.CenterY = 19.2;
    s.GaussianNoise = 800;  // ragged edges, holes and islands
    GroupFrame f(sim::Generate(s));
    f.SetRegion(3, 2, 44, 37);
    EllipseWork work;
    // The reference is cut at the same capacity, so sizes agree when the list fits, when it is cut
    // short, and at 0, where no point is compared.
    for (size_t capacity : {size_t(1000), size_t(37), size_t(0)}) {
        const auto expected = ScanEdges(f, 6000, capacity);
        const size_t n = calcEllipseEdgePoints(f.ctx, 6000, capacity, f.work.EdgePoints, work);
        ASSERT_EQ(n, expected.size()) << capacity;
        for (size_t i = 0; i < n; ++i) {
            EXPECT_EQ(f.work.EdgePoints[2 * i], expected[i].first) << i;
            EXPECT_EQ(f.work.EdgePoints[2 * i + 1], expected[i].second) << i;
        }
    }
}

// The wide and the plain scan list the same points, on rows long enough
// for many blocks and with regions that cut blocks anywhere.
TEST(EllipseEdgePoints, WideAndPlainScansListTheSame) {
    sim::BeamSpec s = Ellipse(120, 30, 20);
    s.Width = 301;
    s.Height = 60;
    s.CenterX = 150.4;
    s.CenterY = 29.6;
    s.GaussianNoise = 800;
    GroupFrame f(sim::Generate(s));
    f.SetPixel(0, 5, 65535);  // a lone pixel in the first and in the last column
    f.SetPixel(300, 50, 65535);
    f.Update();
    EllipseWork work;
    // Bounds are inclusive, giving widths of 301, 286 and 65. The two narrower regions leave out
    // the lone pixels in columns 0 and 300.
    for (const auto& region : {std::array{0, 0, 300, 59}, std::array{5, 3, 290, 57}, std::array{33, 1, 97, 58}}) {
        f.SetRegion(region[0], region[1], region[2], region[3]);
        // At level 0 each pixel qualifies, so a row's ends are the region's own; at 65535 only
        // saturated pixels remain and a region can have no points.
        for (const int level : {0, 1, 6000, 30000, 65535}) {
            const auto expected = ScanEdges(f, level, 100000);
            for (const bool wide : {false, true}) {
                // The switch stays set across calls, which is why the test puts the wide scan back
                // at its end.
                calcEllipseWideScan(wide);
                const size_t n = calcEllipseEdgePoints(f.ctx, level, 100000, f.work.EdgePoints, work);
                ASSERT_EQ(n, expected.size()) << wide << " " << level << " " << region[0];
                for (size_t i = 0; i < n; ++i) {
                    EXPECT_EQ(f.work.EdgePoints[2 * i], expected[i].first) << i;
                    EXPECT_EQ(f.work.EdgePoints[2 * i + 1], expected[i].second) << i;
                }
            }
        }
    }
    calcEllipseWideScan(true);
}

// Worked case: 45.5 folds to -44.5, which is -4450 hundredths; adding 0.5 and cutting gives -4449,
// so -44.49. An input of 10.006 becomes 1001.1 and is cut to 10.01. 45 itself is not folded, and
// 200, beyond a half turn, gives 0 rather than 20.
TEST(EllipseFold, CrosshairAngleWithinPlusMinus45) {
    // Hundredths are rounded by adding 0.5 and cutting towards zero, so
    // negative angles move towards zero.
    const std::pair<float, float> cases[] = {{0, 0},        {45, 45},   {45.5f, -44.49f}, {100, 10},   {135, 45},
                                             {135.5f, -44.49f}, {180, 0}, {200, 0},        {10.006f, 10.01f}};
    for (const auto& [in, out] : cases) EXPECT_NEAR(calcFoldEllipseAngle(in), out, 1e-4) << in;
}

}  // namespace
