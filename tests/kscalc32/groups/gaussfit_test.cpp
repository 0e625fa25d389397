// Gaussian fit of one profile: recovered centre, diameter and amplitude,
// goodness and roughness, the fitted curve, and the profiles it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "kscalc32/groups/gaussfit.h"

using namespace kscalc;

namespace {

constexpr float kInvalid = float(kInvalidValue);

// A table for frames of the working size.
struct Table {
    // The initialiser of `table` takes the address of `buffer`, and members are built in
    // declaration order, so `buffer` has to stay declared first.
    Table() : buffer(1 << 17), table(calcBuildTables(buffer.data(), buffer.size() * sizeof(double), 1310720)) {}
    std::vector<double> buffer;
    GaussTable table;
};

// A sampled Gaussian profile: peak A at `centre` (pixels), 1/e^2 radius w
// (pixels), with read noise.
std::vector<uint16_t> Profile(int count, double centre, double w, double a, double noise = 0, unsigned seed = 7) {
    std::vector<uint16_t> p(static_cast<size_t>(count));
    std::mt19937 rng(seed);
    // A normal distribution needs a positive deviation, so without noise 1 stands in; no value is
    // then drawn from it.
    std::normal_distribution<double> n(0, noise > 0 ? noise : 1);
    for (int i = 0; i < count; ++i) {
        double v = a * std::exp(-2 * (i - centre) * (i - centre) / (w * w));
        if (noise > 0) v += n(rng);
        // Clamped before the cast because converting a double outside the 16-bit range is
        // undefined; noise that dips below zero in the tails is therefore cut to 0.
        p[size_t(i)] = uint16_t(std::clamp(std::round(v), 0.0, 65535.0));
    }
    return p;
}

int PeakOf(const std::vector<uint16_t>& p) { return *std::max_element(p.begin(), p.end()); }

// Fixes the table as exp(-x² / 400) scaled by an amplitude: position 20 gives exp(-1), so 1000
// counts become 367.88, rounded to 368.
TEST(GaussTable, ValuesAndLimits) {
    Table t;
    EXPECT_EQ(calcGaussTableValue(t.table, 0, 1000), 1000);
    EXPECT_EQ(calcGaussTableValue(t.table, 20, 1000), uint16_t(std::trunc(std::exp(-1.0) * 1000 + 0.5)));
    // Between whole positions the value is interpolated linearly: 0.36788 at 20 and 0.33204 at 21
    // meet at 0.34996, or 350 counts.
    const double mid = (std::exp(-400.0 / 400) + std::exp(-441.0 / 400)) / 2 * 1000;
    EXPECT_EQ(calcGaussTableValue(t.table, 20.5, 1000), uint16_t(std::trunc(mid + 0.5)));
    EXPECT_EQ(calcGaussTableValue(t.table, 0, 100000), 65535);  // limited to the 16-bit range
    EXPECT_EQ(calcGaussTableValue(t.table, 5000, 65535), 0);
    EXPECT_EQ(calcGaussTableValue(t.table, 2e9, 65535), 0);
    // Positions at or beyond MaxFrameSize - 1 give 0.
    std::vector<double> small(64);
    const GaussTable tiny = calcBuildTables(small.data(), small.size() * sizeof(double), 10);
    EXPECT_GT(calcGaussTableValue(tiny, 8.5, 60000), 0);
    // The zero comes from the limit, not from decay: the Gaussian at 9 is still exp(-81 / 400),
    // about 49,000 counts for this amplitude.
    EXPECT_EQ(calcGaussTableValue(tiny, 9.0, 60000), 0);
}

TEST(GaussFit, NoisyGaussianRecoversCentreAndDiameterWithinOnePercent) {
    Table t;
    const double centre = 311.4, w = 80;  // 1/e^2 radius in pixels
    const auto p = Profile(640, centre, w, 42000, 300);
    std::vector<uint16_t> fitted(p.size());
    GaussFit fit;
    ASSERT_EQ(calcGaussFitProfile(p.data(), int(p.size()), fitted.data(), 5, 0, PeakOf(p), 0.865f, t.table, fit),
              GaussFitted);
    EXPECT_NEAR(fit.Centroid, centre * 5, 0.01 * centre * 5);
    EXPECT_NEAR(fit.Diameter, 2 * w * 5, 0.01 * 2 * w * 5);
    EXPECT_NEAR(fit.Peak, 42000, 0.01 * 42000);
    // Deviations of the noise: the largest a few sigma of 300 counts.
    EXPECT_GT(fit.Roughness, 2 * 300.0 / PeakOf(p));
    EXPECT_LT(fit.Roughness, 6 * 300.0 / PeakOf(p));
    EXPECT_LT(fit.Coefficient, 1.0f);
    EXPECT_GT(fit.Coefficient, 0.9f);
    // Both follow from the deviations at every second sample: the roughness
    // is the largest over the peak value, the coefficient one less the
    // spread of the deviations scaled by 2h / P, over h.
    const int h = int(p.size()) / 2;
    const double peak = PeakOf(p);
    double sr = 0, sr2 = 0, maxdev = 0;
    for (int j = 0; j < h; ++j) {
        const double dev = double(p[size_t(2 * j)]) - double(fitted[size_t(2 * j)]);
        // Example: a deviation spread of 300 counts under a peak of 42,500 scales to 300 / 42,500
        // * 640, about 4.5, and the coefficient becomes 1 - 4.5 / 320, about 0.986.
        const double r = dev / peak * (2 * h);
        sr += r;
        sr2 += r * r;
        maxdev = std::max(maxdev, std::fabs(dev));
    }
    const double mean = sr / h, v = sr2 - 2 * mean * sr + h * mean * mean;
    EXPECT_NEAR(fit.Coefficient, 1 - std::sqrt(v / h) / h, 1e-6);
    EXPECT_NEAR(fit.Roughness, maxdev / peak, 1e-7);
    // The odd samples (and any outlier there) take no part.
    std::vector<uint16_t> spiked = p;
    // Index 321 lies close to the centre at 311.4, well inside the fitted part of the profile. The
    // call below still passes the clean profile's peak, since a peak of 65535 would change the
    // roughness scale by itself.
    spiked[size_t(2 * (h / 2) + 1)] = 65535;
    GaussFit again;
    ASSERT_EQ(calcGaussFitProfile(spiked.data(), int(spiked.size()), fitted.data(), 5, 0, PeakOf(p), 0.865f, t.table,
                                  again),
              GaussFitted);
    EXPECT_EQ(again.Roughness, fit.Roughness);
    EXPECT_EQ(again.Coefficient, fit.Coefficient);
    EXPECT_EQ(again.Diameter, fit.Diameter);
}

TEST(GaussFit, CleanGaussianFitsAlmostExactly) {
    Table t;
    const auto p = Profile(1280, 640.2, 150, 50000);
    std::vector<uint16_t> fitted(p.size());
    GaussFit fit;
    ASSERT_EQ(calcGaussFitProfile(p.data(), 1280, fitted.data(), 4.65f, 0, PeakOf(p), 0.865f, t.table, fit), 0);
    // Rounding to whole counts is the only disturbance in the input, half a count in 50,000, so
    // the limits can be much tighter than for the noisy profile.
    EXPECT_NEAR(fit.Centroid, 640.2 * 4.65, 0.002 * 640 * 4.65);
    EXPECT_NEAR(fit.Diameter, 300 * 4.65, 0.002 * 300 * 4.65);
    EXPECT_GT(fit.Coefficient, 0.999f);
    EXPECT_LT(fit.Roughness, 0.002f);
}

TEST(GaussFit, FittedCurveOddSamplesAreMeansOfTheirNeighbours) {
    Table t;
    const auto p = Profile(101, 50, 20, 30000);  // odd count: the last sample stays 0
    std::vector<uint16_t> fitted(p.size(), 7);
    GaussFit fit;
    ASSERT_EQ(calcGaussFitProfile(p.data(), 101, fitted.data(), 5, 0, PeakOf(p), 0.865f, t.table, fit), 0);
    const int h = 50;
    // The 101 samples make 50 pairs, indices 0 to 99. Integer division rounds the means down, so
    // neighbours 3 and 6 give 4.
    for (int j = 1; j < h; ++j) EXPECT_EQ(fitted[2 * j - 1], (fitted[2 * j - 2] + fitted[2 * j]) / 2) << j;
    // Sample 99 has no even neighbour to its right within the pairs, so the line through 97 and 98
    // is extended and limited to 16 bits.
    EXPECT_EQ(fitted[2 * h - 1], std::clamp(2 * fitted[2 * h - 2] - fitted[2 * h - 3], 0, 65535));
    EXPECT_EQ(fitted[100], 0);
    for (int j = 0; j < h; ++j) EXPECT_NEAR(fitted[2 * j], p[2 * j], 0.005 * 30000) << j;
}

// 1 / cos 30° is 1.1547, so the expected diameter of 600 grows to about 693. Centre and peak are
// compared exactly because the turn must not enter them.
TEST(GaussFit, TurnedProfileWidensTheDiameterOnly) {
    Table t;
    const auto p = Profile(640, 300, 60, 40000);
    std::vector<uint16_t> fitted(p.size());
    GaussFit straight, turned;
    calcGaussFitProfile(p.data(), 640, fitted.data(), 5, 0, PeakOf(p), 0.865f, t.table, straight);
    calcGaussFitProfile(p.data(), 640, fitted.data(), 5, 30, PeakOf(p), 0.865f, t.table, turned);
    EXPECT_NEAR(turned.Diameter, straight.Diameter / std::cos(30 * 3.1415927 / 180), 1e-3 * straight.Diameter);
    EXPECT_EQ(turned.Centroid, straight.Centroid);
    EXPECT_EQ(turned.Peak, straight.Peak);
}

// A quarter of 65535 is 16383.75, and the limit is its whole part: a peak of 16383 is fitted,
// 16382 is refused. The centre lies on a whole sample, so the profile's highest value is exactly
// `top`.
TEST(GaussFit, ProfileMustReachAQuarterOfTheRange) {
    Table t;
    for (const int top : {16382, 16383}) {
        const auto p = Profile(400, 200, 50, top);
        ASSERT_EQ(PeakOf(p), top);
        std::vector<uint16_t> fitted(p.size());
        GaussFit fit;
        const int status = calcGaussFitProfile(p.data(), 400, fitted.data(), 5, 0, top, 0.865f, t.table, fit);
        if (top == 16382) {
            EXPECT_EQ(status, GaussNoData);
            EXPECT_EQ(fit.Diameter, kInvalid);
            EXPECT_EQ(std::count(fitted.begin(), fitted.end(), 0), 400);
        } else {
            EXPECT_EQ(status, GaussFitted);
            EXPECT_NEAR(fit.Diameter, 500, 5);
        }
    }
}

TEST(GaussFit, ProfilesThatCannotBeFittedAreInvalid) {
    Table t;
    std::vector<uint16_t> fitted(400, 9);
    GaussFit fit;
    const auto p = Profile(400, 200, 50, 30000);
    struct Case {
        const char* name;
        std::vector<uint16_t> profile;
        int peak;
        float clip;
        int status;
    };
    std::vector<uint16_t> flanks(400);
    // A saturated beam with its core cut out: only the flanks of a
    // Gaussian of amplitude 500,000 take part.
    for (int i = 0; i < 400; ++i) {
        const double v = 500000 * std::exp(-2.0 * (i - 200) * (i - 200) / (30.0 * 30));
        // With radius 30 the samples up to 30 away from the centre exceed 65535 and are cut; the
        // first one kept, 31 away, is about 59,100.
        flanks[size_t(i)] = v > 65535 ? 0 : uint16_t(v);
    }
    // The last three cases carry enough signal to get past the no-data checks. The upward parabola
    // runs from 20000 in the middle to 40000 at the edge, so only its curvature is wrong; the
    // Gaussian centred at 470 still reaches about 29,800 at the last sample, 399, so only its
    // centre is.
    const std::vector<Case> cases = {
        {"zero peak", p, 0, 0.865f, GaussNoData},
        {"no sample above the clip level", p, 65535, 0.4f, GaussNoData},
        {"empty", std::vector<uint16_t>(400, 0), 30000, 0.865f, GaussNoData},
        {"opening upwards", [] {
             std::vector<uint16_t> u(400);
             for (int i = 0; i < 400; ++i) u[size_t(i)] = uint16_t(20000 + (i - 200) * (i - 200) / 2);
             return u;
         }(), 40000, 0.865f, GaussNotPeaked},
        {"centre beyond the profile", Profile(400, 470, 120, 60000), 60000, 0.865f, GaussCentreOutside},
        {"amplitude above 131070", flanks, 65535, 0.7f, GaussTooBright},
    };
    for (const auto& c : cases) {
        // Refilled before each case, so that 400 zeros afterwards can only come from that call
        // clearing the curve.
        std::fill(fitted.begin(), fitted.end(), uint16_t(9));
        EXPECT_EQ(calcGaussFitProfile(c.profile.data(), 400, fitted.data(), 5, 0, c.peak, c.clip, t.table, fit),
                  c.status)
            << c.name;
        EXPECT_EQ(fit.Coefficient, kInvalid) << c.name;
        EXPECT_EQ(fit.Centroid, kInvalid) << c.name;
        EXPECT_EQ(fit.Peak, kInvalid) << c.name;
        EXPECT_EQ(fit.Diameter, kInvalid) << c.name;
        EXPECT_EQ(fit.Roughness, kInvalid) << c.name;
        EXPECT_EQ(std::count(fitted.begin(), fitted.end(), 0), 400) << c.name;
    }
}

}  // namespace
