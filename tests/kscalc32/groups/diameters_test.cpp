// Second-moment, clip-level, enclosed-power, knife-edge and slit diameters
// against the analytic answers of synthetic beams.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <utility>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "beam_answers.h"
#include "calc_fixture.h"
#include "group_frame.h"
#include "kscalc32/calc_stats.h"
#include "kscalc32/groups/diameters.h"
#include "kscalc32/groups/enclosed_power.h"
#include "kscalc32/groups/knife_edge.h"

using calctest::GaussianBeam;
using grouptest::GroupFrame;
using namespace kscalc;

namespace {

constexpr float kInvalid = float(kInvalidValue);

// The line through a pixel at an angle, as the profile lines describe it:
// y = s x + b in micrometres, rows growing downwards.
ProfileLine LineThrough(double px, double py, double angle, double pitch) {
    ProfileLine l{};
    l.Slope = float(-std::tan(angle * 3.1415927 / 180.0));
    l.Intercept = float(py * pitch - l.Slope * px * pitch);
    return l;
}

// The crosshair turned about a pixel, with its two profile lines (5
// micrometre pixels), as the preparation of group 1 leaves them.
void TurnCrosshair(GroupFrame& f, double px, double py, double angle) {
    f.crosshair.Angle = float(angle);
    f.image.HorzLine = LineThrough(px, py, angle, 5);
    f.image.VertLine = LineThrough(px, py, angle + 90, 5);
}

// ---------------------------------------------------------------------------
// Second moments

TEST(SecondMoments, RoundGaussianIsFourSigma) {
    const auto bs = GaussianBeam(320, 240, 161.3, 118.6, 20, 20);
    GroupFrame f(sim::Generate(bs));
    const SecondMoments m = calcSecondMoments(f.ctx);
    EXPECT_NEAR(m.Width0, 4 * 20 * 5, 4.0);
    EXPECT_NEAR(m.Width1, 4 * 20 * 5, 4.0);
    EXPECT_NEAR(m.Diameter, 4 * 20 * 5, 4.0);
}

struct PrincipalCase {
    double angle;     // beam's major axis, degrees
    bool majorFirst;  // the major axis is the one nearer x
};

class SecondMomentsRotated : public ::testing::TestWithParam<PrincipalCase> {};

TEST_P(SecondMomentsRotated, WidthOfTheAxisNearerXComesFirst) {
    const auto bs = GaussianBeam(400, 400, 200.4, 199.7, 30, 12, GetParam().angle);
    const sim::Frame frame = sim::Generate(bs);
    GroupFrame f(frame);
    const SecondMoments m = calcSecondMoments(f.ctx);
    const double major = frame.Answer.D4SigmaMajor * 5, minor = frame.Answer.D4SigmaMinor * 5;
    const double first = GetParam().majorFirst ? major : minor, second = GetParam().majorFirst ? minor : major;
    EXPECT_NEAR(m.Width0, first, 0.01 * first);
    EXPECT_NEAR(m.Width1, second, 0.01 * second);
    EXPECT_NEAR(m.Diameter, 2 * std::sqrt(2.0) * std::hypot(30.0, 12.0) * 5, 0.01 * m.Diameter);
}

INSTANTIATE_TEST_SUITE_P(Angles, SecondMomentsRotated,
                         ::testing::Values(PrincipalCase{0, true}, PrincipalCase{30, true}, PrincipalCase{60, false},
                                           PrincipalCase{90, false}, PrincipalCase{120, false},
                                           PrincipalCase{160, true}));

TEST(SecondMoments, PrincipalAxesAtExactly45DegreesReportTheLargerFirst) {
    // A cross of pixels along the two diagonals, longer along (1, -1):
    // Sxx = Syy exactly, so neither axis is nearer x.
    GroupFrame f(41, 41);
    for (int i = -8; i <= 8; ++i) f.SetPixel(20 + i, 20 - i, 1000);
    for (int i = -2; i <= 2; ++i) f.SetPixel(20 + i, 20 + i, 1000);
    f.Update();
    const SecondMoments m = calcSecondMoments(f.ctx);
    // Second moments along the diagonals, by brute force, with offsets from
    // the centroid (100, 100) micrometres.
    const auto offset = [](int i) { return i * 5.0 - 100; };
    double p = 0, major = 0, minor = 0;
    for (int y = 0; y < 41; ++y)
        for (int x = 0; x < 41; ++x) {
            const double v = f.pixels[size_t(y) * 41 + x];
            const double u = (offset(x) - offset(y)) / std::sqrt(2.0), w = (offset(x) + offset(y)) / std::sqrt(2.0);
            p += v;
            major += v * u * u;
            minor += v * w * w;
        }
    EXPECT_GT(m.Width0, m.Width1);
    EXPECT_NEAR(m.Width0, 4 * std::sqrt(major / p), 1e-3 * m.Width0);
    EXPECT_NEAR(m.Width1, 4 * std::sqrt(minor / p), 1e-3 * m.Width1);
}

TEST(SecondMoments, EmptyRegionOrNoCountsGiveZero) {
    GroupFrame dark(64, 48);
    const SecondMoments m = calcSecondMoments(dark.ctx);
    EXPECT_EQ(m.Width0, 0);
    EXPECT_EQ(m.Width1, 0);
    EXPECT_EQ(m.Diameter, 0);

    GroupFrame f(sim::Generate(GaussianBeam(64, 48, 32, 24, 5, 5)));
    f.SetRegion(10, 10, 9, 20);  // x1 < x0
    const SecondMoments e = calcSecondMoments(f.ctx);
    EXPECT_EQ(e.Width0, 0);
    EXPECT_EQ(e.Diameter, 0);
}

// Small beams, one point sample per pixel, on the pitches of small-pixel
// cameras: negative offsets from the centroid must weigh as much as positive
// ones, or the diameter comes out short by about 0.4 micrometres per sigma.
struct SmallBeamCase {
    double pitch, sigmaX, sigmaY, angle;
};

sim::Frame PointSampled(const SmallBeamCase& c) {
    auto bs = GaussianBeam(96, 80, 47.37, 40.81, c.sigmaX, c.sigmaY, c.angle);
    bs.Supersample = 1;
    return sim::Generate(bs);
}

class SmallBeams : public ::testing::TestWithParam<SmallBeamCase> {};

TEST_P(SmallBeams, SecondMomentDiameterWithinHalfAPercent) {
    const SmallBeamCase c = GetParam();
    const float pitch = float(c.pitch);
    GroupFrame f(PointSampled(c), pitch, pitch);
    const SecondMoments m = calcSecondMoments(f.ctx);
    const double diameter = 2 * std::sqrt(2.0) * std::hypot(c.sigmaX, c.sigmaY) * c.pitch;
    EXPECT_NEAR(m.Diameter, diameter, 0.005 * diameter);
    // At 60 degrees the minor axis is the one nearer x.
    const double first = (c.angle == 60 ? c.sigmaY : c.sigmaX) * 4 * c.pitch;
    const double second = (c.angle == 60 ? c.sigmaX : c.sigmaY) * 4 * c.pitch;
    EXPECT_NEAR(m.Width0, first, 0.005 * first);
    EXPECT_NEAR(m.Width1, second, 0.005 * second);
}

INSTANTIATE_TEST_SUITE_P(Pitches, SmallBeams,
                         ::testing::Values(SmallBeamCase{2.2, 3, 3, 0}, SmallBeamCase{5, 3, 3, 0},
                                           SmallBeamCase{2.2, 3, 2, 60}, SmallBeamCase{5, 3, 2, 60}));

TEST(SecondMoments, LargePixelPitchDoesNotOverflow) {
    // Imported images may carry millimetre pixels: offsets of millions of
    // micrometres, squares far beyond 32 bits.
    const float pitch = 2500.0f;
    GroupFrame f(sim::Generate(GaussianBeam(640, 480, 320, 240, 60, 40)), pitch, pitch);
    const SecondMoments m = calcSecondMoments(f.ctx);
    EXPECT_NEAR(m.Width0, 4 * 60 * pitch, 0.01 * 4 * 60 * pitch);
    EXPECT_NEAR(m.Width1, 4 * 40 * pitch, 0.01 * 4 * 40 * pitch);
}

// ---------------------------------------------------------------------------
// Percent-of-peak diameter

TEST(ClipDiameter, EllipticalGaussianAtTheDefaultClip) {
    GroupFrame f(sim::Generate(GaussianBeam(400, 300, 200, 150, 30, 20, 25)));
    const int level = calcClipLevel(f.ctx.PeakValue, 0.865f);
    EXPECT_EQ(level, f.ctx.PeakValue - int(std::trunc(f.ctx.PeakValue * 0.865f + 0.5)));
    const double expected = sim::GaussianClipDiameter(30, 20, 0.865) * 5;
    EXPECT_NEAR(calcClipDiameter(f.ctx, level), expected, 0.01 * expected);
    // Other clip fractions: half maximum and 95 % below the peak.
    for (const float clip : {0.5f, 0.95f}) {
        const double d = sim::GaussianClipDiameter(30, 20, clip) * 5;
        EXPECT_NEAR(calcClipDiameter(f.ctx, calcClipLevel(f.ctx.PeakValue, clip)), d, 0.01 * d) << clip;
    }
}

TEST(ClipDiameter, LevelNeverGoesBelowZero) {
    EXPECT_EQ(calcClipLevel(1000, 1.5f), 0);
    EXPECT_EQ(calcClipLevel(1000, 0.0f), 1000);
    EXPECT_EQ(calcClipLevel(0, 0.865f), 0);
}

TEST(ClipDiameter, ACircleAsWideAsTheImageIsInvalid) {
    GroupFrame f(200, 100);
    // Level 0 counts every pixel: the circle of the whole frame's area is
    // wider than the frame.
    EXPECT_EQ(calcClipDiameter(f.ctx, 0), kInvalid);

    // 400 pixels of 5 x 5: d = 2 sqrt(10000 / pi), about 112.8 micrometres.
    GroupFrame g(400, 400);
    for (int i = 0; i < 400; ++i) g.SetPixel(i % 20, i / 20, 100);
    g.Update();
    const double d = 2 * std::sqrt(400 * 25.0 / double(3.1415927f));
    float below = float(d), above = float(d);
    while (double(below) > d) below = std::nextafter(below, 0.0f);
    while (double(above) <= d) above = std::nextafter(above, 1e9f);
    g.image.SizeX = below;
    EXPECT_EQ(calcClipDiameter(g.ctx, 1), kInvalid) << "equal to or above the width";
    g.image.SizeX = above;
    EXPECT_NEAR(calcClipDiameter(g.ctx, 1), d, 1e-3);
    g.image.SizeY = float(d) / 2;
    EXPECT_EQ(calcClipDiameter(g.ctx, 1), kInvalid) << "not smaller than the height";
}

// ---------------------------------------------------------------------------
// Enclosed power

// Circles the halving search evaluates for a start height, as the search
// steps them (for choosing test beams on either side of the 15-circle limit).
int SearchTrials(int64_t lower, int64_t upper) {
    int trials = 0;
    for (int64_t t = (upper - lower) / 2;;) {
        ++trials;
        if (t <= 1) break;
        t = (t + 1) / 2;
        if (t < 10) break;
    }
    return trials;
}

TEST(EnclosedPower, GaussianEncloses865PercentInsideItsOneOverESquaredDiameter) {
    const auto bs = GaussianBeam(400, 400, 200.3, 199.6, 25, 25);
    GroupFrame f(sim::Generate(bs));
    EnclosedPowerWork work;
    const float d = calcEnclosedPower(f.ctx, 0.865f, work);
    const double expected = sim::GaussianEnclosedDiameter(25, 0.865) * 5;
    EXPECT_NEAR(expected, 4 * 25 * 5, 0.5);  // 86.5 % is the 1/e^2 diameter
    EXPECT_NEAR(d, expected, 5.0);            // within one pixel
    EXPECT_EQ(d, std::trunc(d)) << "whole physical units";
    // The circle found holds the fraction asked for.
    const double held = double(calcCircleSum(f.ctx, int64_t(d) * 10)) / f.ctx.Total;
    EXPECT_NEAR(held, 0.865, 0.01);
}

// The fraction of an elliptical Gaussian's power inside the circle of
// radius r about its centre: the radial integral done in closed form, the
// angular one numerically.
double EllipticalGaussianEnclosed(double sx, double sy, double r) {
    constexpr int n = 4096;
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        const double t = (i + 0.5) * 2 * M_PI / n;
        const double a = std::cos(t) * std::cos(t) / (2 * sx * sx) + std::sin(t) * std::sin(t) / (2 * sy * sy);
        sum += (1 - std::exp(-r * r * a)) / (2 * a);
    }
    return sum * (2 * M_PI / n) / (2 * M_PI * sx * sy);
}

double EllipticalGaussianEnclosedDiameter(double sx, double sy, double fraction) {
    double lo = 0, hi = 10 * std::max(sx, sy);
    for (int i = 0; i < 100; ++i) {
        const double mid = (lo + hi) / 2;
        (EllipticalGaussianEnclosed(sx, sy, mid) < fraction ? lo : hi) = mid;
    }
    return lo + hi;
}

// The search works in whole micrometres: fine enough for 2 % on 5 micrometre
// pixels, too coarse on smaller ones.
TEST(EnclosedPower, SmallBeamsWithinTwoPercentOnFiveMicrometrePixels) {
    for (const SmallBeamCase c : {SmallBeamCase{5, 3, 3, 0}, SmallBeamCase{5, 3, 2, 60}}) {
        GroupFrame f(PointSampled(c), 5.0f, 5.0f);
        EnclosedPowerWork work;
        const double expected = EllipticalGaussianEnclosedDiameter(c.sigmaX, c.sigmaY, 0.865) * 5;
        EXPECT_NEAR(calcEnclosedPower(f.ctx, 0.865f, work), expected, 0.02 * expected) << c.sigmaY;
    }
}

TEST(EnclosedPower, OtherFractionsFollowTheGaussian) {
    GroupFrame f(sim::Generate(GaussianBeam(400, 400, 200, 200, 30, 30)));
    EnclosedPowerWork work;
    for (float fraction : {0.5f, 0.7f, 0.95f}) {
        const double expected = sim::GaussianEnclosedDiameter(30, fraction) * 5;
        EXPECT_NEAR(calcEnclosedPower(f.ctx, fraction, work), expected, 5.0) << fraction;
    }
}

TEST(EnclosedPower, SinglePixelBeamSearchesOneCircleFromOnePixel) {
    GroupFrame f(64, 64);
    f.SetPixel(30, 30, 1000);
    f.Update();
    EXPECT_EQ(calcPowerSearchStart(f.ctx, 865.5), 1);
    EnclosedPowerWork work;
    // L = 50, U = trunc(sqrt(2) * 50 + 0.5) = 71 tenths: one circle, 7 units.
    EXPECT_EQ(calcEnclosedPowerDiameter(f.ctx, 865.5, 1, work), 7);
    EXPECT_EQ(calcEnclosedPower(f.ctx, 0.865f, work), 7.0f);
}

TEST(EnclosedPower, BeamTouchingTheRegionEdgeGivesZero) {
    // The region cuts the beam through its middle: the box about the
    // region's centroid reaches the cut before it holds 86.5 %.
    GroupFrame f(sim::Generate(GaussianBeam(200, 200, 100, 100, 25, 25)));
    f.SetRegion(100, 0, 199, 199);
    EXPECT_EQ(calcPowerSearchStart(f.ctx, f.ctx.Total * 0.865 + 0.5), 0);
    EnclosedPowerWork work;
    EXPECT_EQ(calcEnclosedPower(f.ctx, 0.865f, work), 0.0f);
}

TEST(EnclosedPower, CentroidTooNearTheImageEdgeGivesZero) {
    GroupFrame f(sim::Generate(GaussianBeam(200, 200, 100, 100, 10, 10)));
    EnclosedPowerWork work;
    const double target = f.ctx.Total * 0.865 + 0.5;
    const int h = calcPowerSearchStart(f.ctx, target);
    ASSERT_GT(h, 0);
    EXPECT_GT(calcEnclosedPowerDiameter(f.ctx, target, h, work), 0);
    // A start box wider than the room to the edges: U < L.
    EXPECT_EQ(calcEnclosedPowerDiameter(f.ctx, target, 2 * 100 + 2, work), 0);
}

TEST(EnclosedPower, EmptyRegionGivesZeroAndUnusablePitchIsInvalid) {
    GroupFrame dark(64, 64);
    EnclosedPowerWork work;
    EXPECT_EQ(calcEnclosedPower(dark.ctx, 0.865f, work), 0.0f);
    // Below a twentieth of a unit; beyond the search's lengths (an imported
    // file may carry any pitch); not a number.
    const sim::Frame beam = sim::Generate(GaussianBeam(64, 64, 32, 32, 5, 5));
    for (const float pitch : {0.01f, 1.1e8f, 3e16f, std::numeric_limits<float>::max(),
                              std::numeric_limits<float>::quiet_NaN()}) {
        GroupFrame unusable(beam, pitch, pitch);
        EXPECT_EQ(calcEnclosedPower(unusable.ctx, 0.865f, work), kInvalid) << pitch;
    }
}

TEST(EnclosedPower, CirclesBeyondTheSearchsLengthsGiveZero) {
    // Ten-metre pixels: the start box's side alone lies beyond the longest
    // circle searched.
    GroupFrame f(sim::Generate(GaussianBeam(400, 400, 200, 200, 60, 60)), 1e7f, 1e7f);
    EnclosedPowerWork work;
    const double target = double(float(f.ctx.Total * 0.865 + 0.5));
    const int h = calcPowerSearchStart(f.ctx, target);
    ASSERT_GT(h, 2);
    EXPECT_GT(int64_t(h - 2) * int64_t(1e8), int64_t(1) << 30);
    EXPECT_EQ(calcEnclosedPowerDiameter(f.ctx, target, h, work), 0);
    EXPECT_EQ(calcEnclosedPower(f.ctx, 0.865f, work), 0.0f);
}

TEST(EnclosedPower, LargeBeamsKeepTheirRealSizeUntilTheSearchNeedsFifteenCircles) {
    // Millimetre pixels make diameters beyond 65,535 micrometres; a 16-bit
    // result would wrap.
    const sim::Frame frame = sim::Generate(GaussianBeam(160, 160, 80, 80, 24, 24));
    for (const float pitch : {700.0f, 1000.0f}) {
        GroupFrame f(frame, pitch, pitch);
        EnclosedPowerWork work;
        const double target = double(float(f.ctx.Total * 0.865 + 0.5));
        const int h = calcPowerSearchStart(f.ctx, target);
        ASSERT_GT(h, 0);
        // The search starts from the box before the one that holds the target.
        const int64_t lower = int64_t(h - 2) * int64_t(pitch * 10), upper = int64_t(std::sqrt(2.0) * lower + 0.5);
        const int trials = SearchTrials(lower, upper);
        const float d = calcEnclosedPower(f.ctx, 0.865f, work);
        if (trials >= 15) {
            EXPECT_EQ(d, 0.0f) << pitch;
        } else {
            const double expected = sim::GaussianEnclosedDiameter(24, 0.865) * pitch;
            EXPECT_GT(expected, 65535.0);
            EXPECT_NEAR(d, expected, pitch) << pitch;
        }
        if (pitch == 700.0f) {
            EXPECT_LT(trials, 15);
        } else {
            EXPECT_GE(trials, 15);
        }
    }
}

TEST(EnclosedPower, SearchMatchesCirclesSummedPixelByPixel) {
    // The prefix sums must give each trial circle exactly the counts its
    // spans hold, including circles clipped by the region.
    GroupFrame f(sim::Generate(GaussianBeam(300, 200, 140, 90, 30, 18, 20)), 4.65f, 5.3f);
    f.SetRegion(20, 15, 260, 180);
    EnclosedPowerWork work;
    const float fraction = 0.8f;
    const double target = double(float(f.ctx.Total * fraction + 0.5));
    const int h = calcPowerSearchStart(f.ctx, target);
    ASSERT_GT(h, 0);
    const int64_t d = calcEnclosedPowerDiameter(f.ctx, target, h, work);
    // Reference search with per-pixel circle sums.
    const int64_t ph10 = int64_t(5.3 * 10 + 0.5);
    const int64_t lower = int64_t(h - 2) * ph10, upper = int64_t(std::trunc(std::sqrt(2.0) * lower + 0.5));
    int64_t r = upper, t = (upper - lower) / 2, best10 = 0;
    double best = 1000;
    for (;;) {
        const double a = double(calcCircleSum(f.ctx, r));
        const double err = std::fabs(target - a) / target;
        if (err < best) best = err, best10 = r;
        if (t > 10) r = a > target ? r - t : r + t;
        if (t <= 1) break;
        t = (t + 1) / 2;
        if (t < 10) break;
    }
    EXPECT_EQ(d, (best10 + 5) / 10);
}

// The start boxes as the search grows them, each summed pixel by pixel (two
// rows a step, then columns in pairs up to the rows times the aspect ratio),
// until a box would leave the region: their heights and counts.
std::vector<std::pair<int, double>> StartBoxesPixelByPixel(const GroupFrame& f) {
    int16_t cx = 0, cy = 0;
    calcPhysToPixel(f.ctx.CentroidX, f.ctx.CentroidY, f.ctx.PixelWidth, f.ctx.PixelHeight, f.ctx.Width,
                    f.ctx.Height, cx, cy);
    int xlo = cx, xhi = cx, ylo = cy, yhi = cy;
    std::vector<std::pair<int, double>> boxes;
    for (;;) {
        double s = 0;
        for (int y = ylo; y <= yhi; ++y)
            for (int x = xlo; x <= xhi; ++x) s += f.pixels[size_t(y) * f.image.Stride + x];
        boxes.emplace_back(yhi - ylo + 1, s);
        --ylo, ++yhi;
        if (ylo < f.ctx.Y0 || yhi > f.ctx.Y1) return boxes;
        for (int64_t n = int64_t((yhi - ylo + 1) * double(f.image.AspectRatio)) - (xhi - xlo + 1); n > 0; n -= 2) {
            --xlo, ++xhi;
            if (xlo < f.ctx.X0 || xhi > f.ctx.X1) return boxes;
        }
    }
}

TEST(EnclosedPower, StartBoxStopsAtTheFirstBoxHoldingTheTarget) {
    // Unequal pitches (aspect 1.14) and regions not at the frame's corner;
    // one work area for every search, the widest region first. A target of
    // exactly a box's counts stops at that box, one count more at the next.
    GroupFrame f(sim::Generate(GaussianBeam(300, 200, 140, 90, 30, 18, 20)), 4.65f, 5.3f);
    EnclosedPowerWork work;
    for (const auto& region : {std::array{0, 0, 299, 199}, std::array{20, 15, 260, 180},
                               std::array{100, 40, 180, 140}}) {
        f.SetRegion(region[0], region[1], region[2], region[3]);
        const auto boxes = StartBoxesPixelByPixel(f);
        ASSERT_GT(boxes.size(), 20u);
        for (size_t i = 0; i < boxes.size(); ++i) {
            const auto [height, counts] = boxes[i];
            const int next = i + 1 < boxes.size() ? boxes[i + 1].first : 0;
            EXPECT_EQ(calcPowerSearchStart(f.ctx, counts, work), height) << region[0] << " " << i;
            EXPECT_EQ(calcPowerSearchStart(f.ctx, counts + 1, work), next) << region[0] << " " << i;
        }
        EXPECT_EQ(calcPowerSearchStart(f.ctx, boxes.back().second), boxes.back().first);
    }
}

// ---------------------------------------------------------------------------
// Knife edge and slit on the summed profiles

TEST(KnifeEdgeWidth, CrossingsInterpolateInsideTheirSamples) {
    const uint32_t sums[] = {10, 20, 40, 20, 10};
    EXPECT_NEAR(calcKnifeEdgeWidth(sums, 0, 5, 100, 0.84), 2.4, 1e-9);
    EXPECT_NEAR(calcKnifeEdgeWidth(sums, 0, 5, 100, 0.16), 2.4, 1e-9);
}

TEST(KnifeEdgeWidth, TheLastSampleIsNotSummed) {
    const uint32_t sums[] = {0, 0, 50, 50};
    // The upper crossing lies in the excluded sample: upper = lower.
    EXPECT_EQ(calcKnifeEdgeWidth(sums, 0, 3, 100, 0.84), 0);
    EXPECT_NEAR(calcKnifeEdgeWidth(sums, 0, 4, 100, 0.84), (84.0 - 100 + 50) / 50 + 2 - ((16.0 - 50 + 50) / 50 + 1),
                1e-9);
}

TEST(KnifeEdgeWidth, EmptyProfileGivesZero) {
    const uint32_t sums[] = {0, 0, 0, 0};
    EXPECT_EQ(calcKnifeEdgeWidth(sums, 0, 4, 0, 0.84), 0);
}

TEST(KnifeEdge, GaussianAlongTheImageAxes) {
    const auto bs = GaussianBeam(400, 300, 201, 148, 30, 20);
    GroupFrame f(sim::Generate(bs));
    KnifeEdgeWork work;
    float d[2];
    calcKnifeEdge(f.ctx, 0.84, work, d);
    const double h = sim::GaussianKnifeEdgeDiameter(30, 0.84) * 5, v = sim::GaussianKnifeEdgeDiameter(20, 0.84) * 5;
    EXPECT_NEAR(d[0], h, 0.005 * h);
    EXPECT_NEAR(d[1], v, 0.005 * v);
    float e[2];
    calcKnifeEdge(f.ctx, 0.16, work, e);
    EXPECT_NEAR(d[0], e[0], 1e-3);
    EXPECT_NEAR(d[1], e[1], 1e-3);
}

struct TurnedCase {
    double beamAngle, crosshairAngle;
};

class KnifeEdgeTurned : public ::testing::TestWithParam<TurnedCase> {};

TEST_P(KnifeEdgeTurned, SweepMeasuresAlongTheCrosshairLines) {
    const auto [beamAngle, crossAngle] = GetParam();
    const auto bs = GaussianBeam(400, 400, 200, 200, 30, 15, beamAngle);
    GroupFrame f(sim::Generate(bs));
    TurnCrosshair(f, 200, 200, crossAngle);
    KnifeEdgeWork work;
    float d[2];
    calcKnifeEdge(f.ctx, 0.84, work, d);
    const double along1 = sim::GaussianKnifeEdgeDiameter(sim::ProjectedSigma(bs, crossAngle), 0.84) * 5;
    const double along2 = sim::GaussianKnifeEdgeDiameter(sim::ProjectedSigma(bs, crossAngle + 90), 0.84) * 5;
    // Crossing points are whole pixels: about two pixels of the diameter.
    EXPECT_NEAR(d[0], along1, 12.0);
    EXPECT_NEAR(d[1], along2, 12.0);
}

INSTANTIATE_TEST_SUITE_P(Angles, KnifeEdgeTurned,
                         ::testing::Values(TurnedCase{30, 30}, TurnedCase{30, 10}, TurnedCase{120, 120},
                                           TurnedCase{0, 45}, TurnedCase{70, -20}, TurnedCase{0, 180}));

struct SweepCase {
    int width, height, x0, y0, x1, y1;
    double angle;
};

class KnifeEdgeSweepSums : public ::testing::TestWithParam<SweepCase> {};

// Both sweeps put each pixel of the region on the line its row's (or
// column's) sweep index gives it: the sums agree with a pixel-by-pixel
// count over every sweep position that holds a pixel.
TEST_P(KnifeEdgeSweepSums, EveryPixelCountedOnItsLine) {
    const SweepCase c = GetParam();
    GroupFrame f(c.width, c.height);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) f.SetPixel(x, y, uint16_t((x * 7919 + y * 104729) % 4093 + 1));
    f.SetRegion(c.x0, c.y0, c.x1, c.y1);
    TurnCrosshair(f, (c.x0 + c.x1) / 2.0, (c.y0 + c.y1) / 2.0, c.angle);
    for (int direction : {1, 2}) {
        KnifeEdgeWork work;
        calcKnifeEdgeRotated(f.ctx, direction, 0.5, work);
        std::vector<uint64_t> expected(work.LineSums.size());
        for (int y = c.y0; y <= c.y1; ++y)
            for (int x = c.x0; x <= c.x1; ++x) {
                const int64_t o = direction == 1 ? x - work.Index[size_t(y)] : y - work.Index[size_t(x)];
                if (o >= 0 && o < int64_t(expected.size())) expected[size_t(o)] += f.pixels[size_t(y) * c.width + x];
            }
        // Sums past the sweep's last position stay 0 in a fresh work.
        size_t positions = work.LineSums.size();
        while (positions > 0 && work.LineSums[positions - 1] == 0) --positions;
        ASSERT_GT(positions, size_t(std::min(c.x1 - c.x0, c.y1 - c.y0))) << direction;
        for (size_t o = 0; o < positions; ++o)
            ASSERT_EQ(work.LineSums[o], expected[o]) << "direction " << direction << ", position " << o;
    }
}

INSTANTIATE_TEST_SUITE_P(Regions, KnifeEdgeSweepSums,
                         ::testing::Values(SweepCase{403, 301, 0, 0, 402, 300, 30},
                                           SweepCase{403, 301, 5, 3, 390, 290, 30},
                                           SweepCase{403, 301, 17, 9, 402, 280, -20},
                                           SweepCase{320, 256, 0, 0, 319, 255, 60},
                                           SweepCase{320, 256, 3, 70, 300, 200, 135},
                                           SweepCase{320, 256, 0, 0, 319, 255, 10},
                                           SweepCase{96, 80, 0, 0, 95, 79, 170}));

std::string SweepPathName(SweepPath path) {
    switch (path) {
    case SweepPath::Plain: return "Plain";
    case SweepPath::Avx2: return "Avx2";
    case SweepPath::Avx512: return "Avx512";
    case SweepPath::Widest: break;
    }
    return "Widest";
}

const auto kSweepPaths = ::testing::Values(SweepPath::Plain, SweepPath::Avx2, SweepPath::Avx512);

// A test of one sweep path on one case, named after the path; a path this
// processor cannot run (or this build left out) is skipped under its name.
template <class Case>
class OnSweepPath : public ::testing::TestWithParam<std::tuple<SweepPath, Case>> {
public:
    static std::string Name(const ::testing::TestParamInfo<std::tuple<SweepPath, Case>>& info) {
        return SweepPathName(std::get<0>(info.param)) + "_" + std::to_string(info.index);
    }

protected:
    void SetUp() override {
        if (!calcUseSweepPath(Path()))
            GTEST_SKIP() << SweepPathName(Path()) << ": not run by this processor or left out of this build";
    }
    void TearDown() override { EXPECT_TRUE(calcUseSweepPath(SweepPath::Widest)); }
    SweepPath Path() const { return std::get<0>(this->GetParam()); }
    const Case& TheCase() const { return std::get<1>(this->GetParam()); }
};

class KnifeEdgeSweepPaths : public OnSweepPath<SweepCase> {};

// Whichever instructions add the sweep's whole tiles, the sums are those of
// the plain loops, pixels up to the largest 16-bit value included; both
// directions swept in one pass give the diameters of each swept alone.
TEST_P(KnifeEdgeSweepPaths, EveryPathGivesThePlainSums) {
    const SweepCase c = TheCase();
    GroupFrame f(c.width, c.height);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) f.SetPixel(x, y, uint16_t(65535 - (x * 7919 + y * 104729) % 2039));
    f.SetRegion(c.x0, c.y0, c.x1, c.y1);
    TurnCrosshair(f, (c.x0 + c.x1) / 2.0, (c.y0 + c.y1) / 2.0, c.angle);
    const auto sweep = [&](int direction, float& width) {
        KnifeEdgeWork work;
        width = calcKnifeEdgeRotated(f.ctx, direction, 0.84, work);
        return work.LineSums;
    };
    ASSERT_TRUE(calcUseSweepPath(SweepPath::Plain));
    float plainWidth[2];
    const std::vector<uint64_t> plain[2] = {sweep(1, plainWidth[0]), sweep(2, plainWidth[1])};
    ASSERT_GT(plain[1][size_t(c.y1 - c.y0) / 2], uint64_t(65535) * 4);
    ASSERT_NE(plainWidth[0], kInvalid);
    ASSERT_NE(plainWidth[1], kInvalid);
    ASSERT_TRUE(calcUseSweepPath(Path()));
    for (int direction : {1, 2}) {
        float width = 0;
        const std::vector<uint64_t> sums = sweep(direction, width);
        EXPECT_EQ(sums, plain[direction - 1]) << "direction " << direction;
        EXPECT_EQ(width, plainWidth[direction - 1]) << "direction " << direction;
    }
    KnifeEdgeWork work;
    float both[2];
    calcKnifeEdge(f.ctx, 0.84, work, both);
    EXPECT_EQ(both[0], plainWidth[0]);
    EXPECT_EQ(both[1], plainWidth[1]);
}

INSTANTIATE_TEST_SUITE_P(Regions, KnifeEdgeSweepPaths,
                         ::testing::Combine(kSweepPaths, ::testing::Values(SweepCase{403, 301, 0, 0, 402, 300, 30},
                                                                           SweepCase{403, 301, 5, 3, 390, 290, -20},
                                                                           SweepCase{640, 512, 0, 0, 639, 511, 10},
                                                                           SweepCase{320, 256, 3, 70, 300, 200, 135},
                                                                           SweepCase{320, 256, 0, 0, 319, 255, 60})),
                         KnifeEdgeSweepPaths::Name);

struct BlockCase {
    int width, height, x0, y0, x1, y1;
    double beamX, beamY, sigmaX, sigmaY, beamAngle;
    double crossX, crossY, crossAngle;
    float totalScale;  // the region's total as the statistics give it, scaled
};

class KnifeEdgeFromBlocks : public OnSweepPath<BlockCase> {};

// Both diameters found from the region's block counts are those of each
// direction's full sweep, on every path, for thresholds near and far from
// the beam's edges: beams cut by the region, lines that leave it, turns
// that put neighbouring rows or columns more than a block apart, a total
// that some crossings never reach.
TEST_P(KnifeEdgeFromBlocks, EachDirectionAsItsFullSweep) {
    const BlockCase c = TheCase();
    GroupFrame f(sim::Generate(GaussianBeam(c.width, c.height, c.beamX, c.beamY, c.sigmaX, c.sigmaY, c.beamAngle)));
    // A floor of small counts everywhere, up to the largest sample at the peak.
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const uint32_t v = f.pixels[size_t(y) * c.width + x] + uint32_t((x * 7 + y * 13) % 5);
            f.SetPixel(x, y, uint16_t(std::min<uint32_t>(v * 16, 65535)));
        }
    f.SetRegion(c.x0, c.y0, c.x1, c.y1);
    f.ctx.Total *= c.totalScale;
    TurnCrosshair(f, c.crossX, c.crossY, c.crossAngle);
    int valid = 0;
    // One work area for every measurement, as the program keeps one.
    KnifeEdgeWork full, work;
    for (const double p : {0.84, 0.16, 0.5, 0.99, 0.02}) {
        ASSERT_TRUE(calcUseSweepPath(SweepPath::Plain));
        const float expected[2] = {calcKnifeEdgeRotated(f.ctx, 1, p, full), calcKnifeEdgeRotated(f.ctx, 2, p, full)};
        valid += (expected[0] != kInvalid) + (expected[1] != kInvalid);
        ASSERT_TRUE(calcUseSweepPath(Path()));
        float d[2];
        calcKnifeEdge(f.ctx, p, work, d);
        EXPECT_EQ(d[0], expected[0]) << "p " << p;
        EXPECT_EQ(d[1], expected[1]) << "p " << p;
    }
    if (c.totalScale <= 1) {
        EXPECT_GE(valid, 6);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KnifeEdgeFromBlocks,
    ::testing::Combine(
        kSweepPaths,
        ::testing::Values(BlockCase{400, 300, 0, 0, 399, 299, 200, 150, 30, 20, 25, 200, 150, 30, 1},
                          BlockCase{403, 301, 5, 3, 390, 290, 180, 170, 40, 25, 70, 190, 150, -20, 1},
                          BlockCase{320, 256, 0, 0, 319, 255, 160, 128, 25, 25, 0, 160, 128, 60, 1},
                          BlockCase{320, 256, 3, 70, 300, 200, 150, 140, 30, 15, 120, 150, 135, 135, 1},
                          BlockCase{320, 256, 0, 0, 319, 255, 160, 128, 20, 35, 10, 160, 128, 10, 1},
                          BlockCase{320, 256, 0, 0, 319, 255, 160, 128, 20, 35, 10, 160, 128, 80, 1},
                          BlockCase{320, 256, 0, 0, 319, 255, 160, 128, 30, 30, 0, 160, 128, 170, 1},
                          BlockCase{320, 256, 0, 0, 319, 255, 160, 128, 30, 30, 0, 160, 128, 45, 1},
                          BlockCase{320, 256, 0, 0, 319, 255, 160, 128, 30, 30, 0, 160, 128, -45, 1},
                          // The beam in a corner, the crosshair far from the region's centre.
                          BlockCase{300, 240, 0, 0, 299, 239, 30, 25, 25, 20, 30, 40, 30, 30, 1},
                          BlockCase{300, 240, 17, 9, 283, 231, 270, 215, 25, 20, 0, 260, 200, -30, 1},
                          BlockCase{97, 81, 0, 0, 96, 80, 48, 40, 10, 8, 20, 48, 40, 33, 1},
                          // The statistics' total above or below the pixels' sum.
                          BlockCase{320, 256, 0, 0, 319, 255, 160, 128, 30, 20, 30, 160, 128, 30, 1.5f},
                          BlockCase{320, 256, 0, 0, 319, 255, 160, 128, 30, 20, 30, 160, 128, 30, 0.7f})),
    KnifeEdgeFromBlocks::Name);

class KnifeEdgeSteppedSums : public ::testing::TestWithParam<SweepPath> {
protected:
    void SetUp() override {
        if (!calcUseSweepPath(GetParam()))
            GTEST_SKIP() << SweepPathName(GetParam()) << ": not run by this processor or left out of this build";
    }
    void TearDown() override { EXPECT_TRUE(calcUseSweepPath(SweepPath::Widest)); }
};

// Frames of a few bright pixels on a faint floor: the running sum climbs
// in steps, so that crossings fall on the first or last position a block
// reaches, or a single step passes both thresholds.
TEST_P(KnifeEdgeSteppedSums, AsTheFullSweep) {
    uint32_t seed = 12345;
    const auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    KnifeEdgeWork full, work;
    int compared = 0;
    for (int frame = 0; frame < 400; ++frame) {
        const int width = 40 + int(next() % 60), height = 30 + int(next() % 50);
        GroupFrame f(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) f.SetPixel(x, y, uint16_t(next() % 2 * (next() % 200)));
        for (int k = 0, n = 1 + int(next() % 4); k < n; ++k)
            f.SetPixel(int(next() % uint32_t(width)), int(next() % uint32_t(height)), uint16_t(1000 + next() % 60000));
        f.SetRegion(int(next() % 5), int(next() % 5), width - 1 - int(next() % 5), height - 1 - int(next() % 5));
        // At 0 degrees calcKnifeEdge takes the summed profiles instead.
        const double turn = double(int(next() % 3600) - 1800) / 10.0, angle = turn == 0 ? 0.1 : turn;
        TurnCrosshair(f, width / 2.0 + double(next() % 20) - 10, height / 2.0 + double(next() % 20) - 10, angle);
        for (const double p : {0.5, 0.6, 0.84, 0.9, 0.97, 0.999, 0.3, 0.1, 0.01}) {
            ASSERT_TRUE(calcUseSweepPath(SweepPath::Plain));
            const float expected[2] = {calcKnifeEdgeRotated(f.ctx, 1, p, full),
                                       calcKnifeEdgeRotated(f.ctx, 2, p, full)};
            ASSERT_TRUE(calcUseSweepPath(GetParam()));
            float d[2];
            calcKnifeEdge(f.ctx, p, work, d);
            ASSERT_EQ(d[0], expected[0]) << "frame " << frame << ", angle " << angle << ", p " << p;
            ASSERT_EQ(d[1], expected[1]) << "frame " << frame << ", angle " << angle << ", p " << p;
            compared += (expected[0] != kInvalid) + (expected[1] != kInvalid);
        }
    }
    EXPECT_GT(compared, 500);
}

INSTANTIATE_TEST_SUITE_P(KnifeEdgeFromBlocks, KnifeEdgeSteppedSums, kSweepPaths,
                         [](const ::testing::TestParamInfo<SweepPath>& info) { return SweepPathName(info.param); });

TEST(KnifeEdge, RightAnglesUseTheSummedProfiles) {
    const auto bs = GaussianBeam(400, 300, 201, 148, 30, 20);
    GroupFrame f(sim::Generate(bs));
    KnifeEdgeWork work;
    float axes[2];
    calcKnifeEdge(f.ctx, 0.84, work, axes);
    for (double angle : {90.0, -90.0, 270.0, 89.999}) {
        TurnCrosshair(f, 201, 148, angle);
        float d[2];
        calcKnifeEdge(f.ctx, 0.84, work, d);
        // Line 1 is (nearly) vertical: the "horizontal" diameter lies along the rows' direction.
        EXPECT_NEAR(d[0], axes[1], 0.01 * axes[1]) << angle;
        EXPECT_NEAR(d[1], axes[0], 0.01 * axes[0]) << angle;
    }
}

TEST(KnifeEdge, UnreachedCrossingIsInvalid) {
    GroupFrame f(sim::Generate(GaussianBeam(200, 200, 100, 100, 15, 15)));
    TurnCrosshair(f, 100, 100, 30);
    f.ctx.Total *= 2;  // the upper threshold lies beyond every count
    KnifeEdgeWork work;
    float d[2];
    calcKnifeEdge(f.ctx, 0.84, work, d);
    EXPECT_EQ(d[0], kInvalid);
    EXPECT_EQ(d[1], kInvalid);
}

TEST(LineIntersection, CrossingPixelAndParallelLines) {
    // y = x and y = -x + 100 (micrometres) cross at (50, 50): pixel (10, 10).
    const LinePixel p = calcLineIntersection(1, 0, -1, 100, 5, 5);
    EXPECT_EQ(p.X, 10);
    EXPECT_EQ(p.Y, 10);
    const LinePixel q = calcLineIntersection(0.5, 3, 0.5, 7, 5, 5);
    EXPECT_EQ(q.X, -1);
    EXPECT_EQ(q.Y, -1);
}

struct SlitCase {
    const char* name;
    std::vector<uint32_t> sums;
    int first, last;
    double c, width;
};

class SlitWidth : public ::testing::TestWithParam<SlitCase> {};

TEST_P(SlitWidth, Edges) {
    const auto& c = GetParam();
    EXPECT_NEAR(calcSlitWidth(c.sums.data(), int(c.sums.size()), c.first, c.last, c.c), c.width, 1e-9) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SlitWidth,
    ::testing::Values(
        // Left edge at a sample equal to the level, right edge needs one above it.
        SlitCase{"at or above", {0, 10, 50, 100, 50, 10, 0}, 0, 6, 0.5, 4.0 - 2.0},
        // Neighbours outside the image count as 0.
        SlitCase{"outside neighbours", {80, 100, 80}, 0, 2, 0.5, (3 - 50.0 / 80) - (-1 + 50.0 / 80)},
        // Level 0: width 0.
        SlitCase{"flat", {0, 0, 0, 0}, 0, 3, 0.5, 0},
        // No sample strictly above the level (c = 0): width 0.
        SlitCase{"no right edge", {0, 100, 0}, 0, 2, 0.0, 0}));

TEST(Slit, GaussianAtThirteenAndAHalfPercent) {
    const auto bs = GaussianBeam(400, 300, 200.5, 150.2, 30, 20);
    GroupFrame f(sim::Generate(bs));
    float d[2];
    calcSlit(f.ctx, 0.865, d);
    const double h = sim::GaussianSlitDiameter(30, 0.865) * 5, v = sim::GaussianSlitDiameter(20, 0.865) * 5;
    EXPECT_NEAR(d[0], h, 0.005 * h);
    EXPECT_NEAR(d[1], v, 0.005 * v);
    EXPECT_NEAR(calcSlitAspect(d[0], d[1]), 20.0 / 30.0, 0.01);
}

TEST(SlitAspect, DividesVerticalByHorizontal) {
    EXPECT_FLOAT_EQ(calcSlitAspect(2, 3), 1.5f);
    EXPECT_EQ(calcSlitAspect(0, 3), kInvalid);
    EXPECT_EQ(calcSlitAspect(kInvalid, 3), kInvalid);
    EXPECT_EQ(calcSlitAspect(3, kInvalid), kInvalid);
}

}  // namespace
