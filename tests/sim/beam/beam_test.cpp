// The generator's analytic answers must agree with brute-force moments of
// the frames it renders, or every measurement test built on it is void.
#include <gtest/gtest.h>

#include <cmath>

#include "beam.h"

namespace {

// Centroid in pixels, variances and covariance about it in square pixels, and the sum of the
// levels once the offset is taken off.
struct Measured {
    double cx, cy, sxx, syy, sxy, power;
};

// Takes two passes, because the second moments are measured about the centroid that the first pass
// finds. The levels left after the offset must not sum to zero, as that sum is the divisor of
// every moment.
Measured Moments(const sim::Frame& f, double offset) {
    double s = 0, sx = 0, sy = 0;
    for (int y = 0; y < f.Height; ++y)
        for (int x = 0; x < f.Width; ++x) {
            // The subtraction is done in double, so a pixel below the offset counts as negative
            // instead of wrapping round. Pixels are stored row by row, hence y * Width + x.
            const double v = f.Pixels[size_t(y) * f.Width + x] - offset;
            s += v;
            sx += v * x;
            sy += v * y;
        }
    // Filled in member order: the three second moments start at zero for the pass below, and the
    // sum s becomes the power.
    Measured m{sx / s, sy / s, 0, 0, 0, s};
    for (int y = 0; y < f.Height; ++y)
        for (int x = 0; x < f.Width; ++x) {
            const double v = f.Pixels[size_t(y) * f.Width + x] - offset;
            m.sxx += v * (x - m.cx) * (x - m.cx);
            m.syy += v * (y - m.cy) * (y - m.cy);
            m.sxy += v * (x - m.cx) * (y - m.cy);
        }
    m.sxx /= s;
    m.syy /= s;
    m.sxy /= s;
    return m;
}

struct Case {
    const char* name;
    sim::BeamSpec bs;
};

class BeamAnswers : public ::testing::TestWithParam<Case> {};

TEST_P(BeamAnswers, FrameMomentsMatchAnalyticAnswer) {
    const auto& bs = GetParam().bs;
    const sim::Frame f = sim::Generate(bs);
    // The offset has to go before measuring: a flat level under the whole frame would pull the
    // centroid to the middle and widen the moments.
    const Measured m = Moments(f, bs.Offset);
    const auto& a = f.Answer;
    EXPECT_NEAR(m.cx, a.CentroidX, 0.02);
    EXPECT_NEAR(m.cy, a.CentroidY, 0.02);
    // D4Sigma is four standard deviations, so a sigma of 25 pixels along x gives 100, allowed to
    // be off by 1.
    EXPECT_NEAR(4 * std::sqrt(m.sxx), a.D4SigmaX, 0.01 * a.D4SigmaX);
    EXPECT_NEAR(4 * std::sqrt(m.syy), a.D4SigmaY, 0.01 * a.D4SigmaY);
    EXPECT_NEAR(m.power, a.Power, 0.01 * a.Power);
    const double mean = 0.5 * (m.sxx + m.syy);
    // mean + d and mean - d are the eigenvalues of the covariance matrix, the variances along the
    // beam's own axes. For sigmas 25 and 12 turned by 30 degrees, sxx is 504.75, syy 264.25 and
    // sxy about 208.3 in size; mean is 384.5 and d 240.5, which gives back 625 and 144. The sign
    // of sxy drops out.
    const double d = std::sqrt(0.25 * (m.sxx - m.syy) * (m.sxx - m.syy) + m.sxy * m.sxy);
    EXPECT_NEAR(4 * std::sqrt(mean + d), a.D4SigmaMajor, 0.01 * a.D4SigmaMajor);
    EXPECT_NEAR(4 * std::sqrt(mean - d), a.D4SigmaMinor, 0.01 * a.D4SigmaMinor);
}

sim::BeamSpec Gaussian(double sx, double sy, double angle, double offset = 0) {
    sim::BeamSpec s;
    s.Width = 320;
    s.Height = 256;
    // The centre lies between pixels, so a centroid rounded to whole pixels would be 0.3 off and
    // miss the 0.02 tolerance.
    s.CenterX = 150.3;
    s.CenterY = 131.7;
    s.SigmaX = sx;
    s.SigmaY = sy;
    s.Angle = angle;
    s.Offset = offset;
    return s;
}

sim::BeamSpec TopHat() {
    sim::BeamSpec s;
    s.Width = 320;
    s.Height = 256;
    s.Shape = sim::BeamShape::TopHat;
    s.CenterX = 160;
    s.CenterY = 128;
    // A uniform disc has a variance of r * r / 4 along any axis, so four sigma equal its diameter,
    // here 120 pixels.
    s.RadiusX = s.RadiusY = 60;
    s.Supersample = 8;
    s.Peak = 30000;
    return s;
}

sim::BeamSpec Multimode() {
    sim::BeamSpec s;
    s.Width = 320;
    s.Height = 256;
    s.Shape = sim::BeamShape::Multimode;
    s.Modes = {{120, 120, 12, 12, 0, 20000}, {190, 140, 18, 9, 30, 12000}};
    return s;
}

// The lambda turns the case name into the test's suffix, so names must be unique and hold just
// letters, digits and underscores. At 120 degrees the long axis lies nearer the columns, so the y
// width exceeds the x width, the reverse of the 30 degree case.
INSTANTIATE_TEST_SUITE_P(Shapes, BeamAnswers,
                         ::testing::Values(Case{"round", Gaussian(20, 20, 0)},
                                           Case{"elliptical", Gaussian(25, 12, 0, 100)},
                                           Case{"rotated", Gaussian(25, 12, 30)},
                                           Case{"rotated_steep", Gaussian(25, 12, 120)},
                                           Case{"tophat", TopHat()},
                                           Case{"multimode", Multimode()}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BeamGenerator, OrientationFollowsAngleCounterClockwise) {
    // Elongated along rows: 0 degrees; along columns: 90 degrees.
    EXPECT_NEAR(sim::Analyse(Gaussian(25, 10, 0)).Orientation, 0.0, 1e-6);
    EXPECT_NEAR(sim::Analyse(Gaussian(25, 10, 90)).Orientation, 90.0, 1e-6);
    EXPECT_NEAR(sim::Analyse(Gaussian(25, 10, 30)).Orientation, 30.0, 1e-6);
    // The beam turned 30 degrees counter-clockwise rises to the right (towards smaller y).
    const auto f = sim::Generate(Gaussian(25, 5, 30));
    const auto at = [&](int x, int y) { return f.Pixels[size_t(y) * f.Width + x]; };
    // At 30 degrees the axis rises 20 * tan(30), about 11.5 rows, over 20 columns. The first point
    // therefore lies almost on the axis, while its mirror image below lies far off the narrow
    // beam.
    EXPECT_GT(at(150 + 20, 132 - 12), at(150 + 20, 132 + 12));
}

TEST(BeamGenerator, NoiseAndSaturationStayInRange) {
    auto s = Gaussian(20, 20, 0, 50);
    s.GaussianNoise = 30;
    s.PoissonNoise = true;
    s.Peak = 80000;
    s.MaxLevel = 4095;
    const auto f = sim::Generate(s);
    uint16_t hi = 0;
    for (auto v : f.Pixels) hi = std::max(hi, v);
    // Equality checks both sides: the peak of 80000 does reach the limit, and no pixel passes it.
    EXPECT_EQ(hi, 4095);
    // Same seed, same frame.
    EXPECT_EQ(sim::Generate(s).Pixels, f.Pixels);
}

}  // namespace
