// Group 1 through calcHandler on beams of the generator: centroid, peak,
// levels, power calibration, formatting, tracking and statistics.
#include <cmath>
#include <cstring>

#include "calc_fixture.h"

namespace calctest {
namespace {

using CentroidGroup = CalcTest;

sim::BeamSpec Gaussian(double cx, double cy, double sx, double sy, double angle = 0) {
    return GaussianBeam(320, 256, cx, cy, sx, sy, angle, 30000);
}

// The first-moment centroid of a frame whose flat background adds
// `level` counts to every pixel of the region: the beam's centre pulled
// towards the region's centre by the background's share of the total.
void ExpectedWithBackground(const sim::Frame& f, double level, int x0, int y0, int x1, int y1, double& cx,
                            double& cy) {
    // The region's bounds are inclusive, hence the + 1: 20 to 259 is 240 pixels.
    const double n = double(x1 - x0 + 1) * (y1 - y0 + 1);
    const double b = level * n, p = f.Answer.Power;
    // The centroid is the mean of the beam's centre and the region's middle, weighted by their
    // counts. For the first noisy beam below, 40 counts on 240 x 210 pixels add about 2.0 million
    // to the beam's 47.5 million, so a centre at x = 121.4 moves by about 4 per cent of its
    // distance to the middle at 139.5, some 0.7 pixels.
    cx = (p * f.Answer.CentroidX + b * 0.5 * (x0 + x1)) / (p + b);
    cy = (p * f.Answer.CentroidY + b * 0.5 * (y0 + y1)) / (p + b);
}

TEST_F(CentroidGroup, NoiselessGaussiansWithinTwoHundredthsOfAPixel) {
    const sim::BeamSpec cases[] = {Gaussian(150.3, 131.7, 20, 20), Gaussian(160.55, 128.2, 30, 12, 0),
                                   Gaussian(170.8, 120.4, 25, 10, 30), Gaussian(160.25, 128.75, 8, 8)};
    for (const auto& beam : cases) {
        const sim::Frame f = sim::Generate(beam);
        // Unequal pixel sizes of 5 and 4 would expose a mix-up of the axes. The record holds the
        // centroid in micrometres and the generator's answer is in pixels, so each axis is divided
        // by its own size below.
        TestImage img(beam.Width, beam.Height, 5.0f, 4.0f);
        img.Load(f);
        ASSERT_EQ(Call(gnCM_GROUP_CALC, 0, 256, &img.rec), 0);
        EXPECT_NEAR(img.rec.CentroidX / 5.0, f.Answer.CentroidX, 0.02) << beam.CenterX;
        EXPECT_NEAR(img.rec.CentroidY / 4.0, f.Answer.CentroidY, 0.02) << beam.CenterY;
        EXPECT_NEAR(img.rec.TotalCounts, f.Answer.Power, f.Answer.Power * 2e-4);
        const CalcResult c = GetResult(258);
        EXPECT_EQ(c.Position.X, img.rec.CentroidX);
        EXPECT_EQ(c.Position.Y, img.rec.CentroidY);
        EXPECT_FLOAT_EQ(c.Position.R, std::hypot(img.rec.CentroidX, img.rec.CentroidY));
    }
}

TEST_F(CentroidGroup, NoisyGaussianWithBackgroundWithinATenthOfAPixel) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        sim::BeamSpec beam = Gaussian(120.4 + seed, 141.9 - seed, 18, 14, 20);
        beam.Offset = 40;
        beam.GaussianNoise = 6;
        beam.PoissonNoise = true;
        beam.Seed = seed;
        const sim::Frame f = sim::Generate(beam);
        TestImage img(beam.Width, beam.Height, 5.0f, 5.0f);
        img.Load(f);
        // The region's middle, (139.5, 134.5), is away from the frame's, (159.5, 127.5), so a sum
        // over the whole frame would miss the expected centroid by more than the 0.1 allowed.
        img.rec.InclusionX0 = 20;
        img.rec.InclusionY0 = 30;
        img.rec.InclusionX1 = 259;
        img.rec.InclusionY1 = 239;
        ASSERT_EQ(Call(gnCM_GROUP_CALC, 0, 256, &img.rec), 0);
        double cx, cy;
        ExpectedWithBackground(f, beam.Offset, 20, 30, 259, 239, cx, cy);
        EXPECT_NEAR(img.rec.CentroidX / 5.0, cx, 0.1) << seed;
        EXPECT_NEAR(img.rec.CentroidY / 5.0, cy, 0.1) << seed;
        // The background really moved it: the test would see a wrong region.
        EXPECT_GT(std::hypot(cx - f.Answer.CentroidX, cy - f.Answer.CentroidY), 0.5);
    }
}

TEST_F(CentroidGroup, PeakPositionAndValue) {
    sim::BeamSpec beam = Gaussian(200, 100, 6, 6);
    beam.Peak = 52000;
    const sim::Frame f = sim::Generate(beam);
    TestImage img(beam.Width, beam.Height, 5.0f, 5.0f);
    img.Load(f);
    // A second, dimmer beam and a same-valued pixel later in raster order.
    const uint16_t top = img.Pixel(200, 100);
    // The equal pixel comes later in raster order, so the first one found must win: x = 200 * 5 =
    // 1000, y = 100 * 5 = 500.
    img.SetPixel(250, 200, top);
    ASSERT_EQ(Call(gnCM_GROUP_CALC, 0, 256, &img.rec), 0);
    EXPECT_EQ(img.rec.PeakX, 1000.0f);
    EXPECT_EQ(img.rec.PeakY, 500.0f);
    EXPECT_EQ(img.rec.PeakValue, top);
    EXPECT_EQ(img.rec.MaxLevel, top);
    EXPECT_EQ(img.rec.MinLevel, 0);
    EXPECT_EQ(GetResult(259).Scalar.Raw, float(top));
    EXPECT_EQ(GetResult(257).Position.X, 1000.0f);
    // The expected top is the Gaussian averaged over the pixel's area, a little under the peak:
    // the factor is 0.99884 for each axis, squared 0.9977, which makes 52000 about 51,880. A value
    // sampled at the pixel's centre would miss the tolerance of 20.
    EXPECT_NEAR(top, 52000 * std::pow(std::erf(0.5 / (6 * std::sqrt(2.0))) * 6 * std::sqrt(2 * M_PI), 2), 20);
}

// The example frame: one pixel of 1000 at (10, 20), pitch 5 micrometres.
TEST_F(CentroidGroup, SinglePixelFrameResultsAndTexts) {
    TestImage img(64, 48, 5.0f, 5.0f);
    img.SetPixel(10, 20, 1000);
    ASSERT_EQ(Call(gnCM_GROUP_CALC, 0, 256, &img.rec), 0);
    for (int16_t key : {int16_t(257), int16_t(258)}) {
        const CalcResult r = GetResult(key);
        EXPECT_EQ(r.Kind, 4);
        EXPECT_EQ(r.Position.X, 50.0f);
        EXPECT_EQ(r.Position.Y, 100.0f);
        EXPECT_NEAR(r.Position.R, 111.8, 0.05);
        EXPECT_STREQ(r.Position.Text, "(50000.0, 100000.0) 111803.4");  // default factor 1000
        // Limits are off for the two positions by default, so they pass. With them on, (50, 100)
        // would fail, being about 2418 from the centre (1785, 1785) with a limit of 1000.
        EXPECT_EQ(r.Position.Pass, 1);
    }
    const CalcResult v = GetResult(259);
    EXPECT_EQ(v.Scalar.Raw, 1000.0f);
    EXPECT_STREQ(v.Scalar.Text, "1.5");
    EXPECT_EQ(v.Scalar.Pass, 0);  // default limits 166..252 counts
    // The mean is a whole number: 1000 counts over 64 * 48 = 3072 pixels are 0.33, which gives 0.
    EXPECT_EQ(img.rec.MeanLevel, 0);
    EXPECT_EQ(img.rec.MinLevel, 0);
    EXPECT_EQ(img.rec.MaxLevel, 1000);

    // With the reference point on at (50, 0) and a unit factor of 1.
    CalcItem c = GetItem(258);
    c.Unit.FactorX = c.Unit.FactorY = 1.0f;
    Call(gnCM_CALC_CONFIG, gnCONFIG_SET, 258, &c);
    img.refPoint.On = -1;
    img.refPoint.X = 50;
    img.refPoint.Y = 0;
    ASSERT_EQ(Call(gnCM_GROUP_CALC, 0, 256, &img.rec), 0);
    const CalcResult r = GetResult(258);
    EXPECT_EQ(r.Position.R, 100.0f);
    // The text is relative to the reference point: x is 50 - 50 = 0, and y is taken as 0 - 100, so
    // it comes out negative while R stays 100.
    EXPECT_STREQ(r.Position.Text, "(0.0, -100.0) 100.0");
}

TEST_F(CentroidGroup, PassFailOnLimits) {
    TestImage img(32, 32, 10.0f, 10.0f);
    img.SetPixel(12, 8, 200);
    ASSERT_EQ(Call(gnCM_GROUP_CALC, 0, 256, &img.rec), 0);
    EXPECT_EQ(GetResult(259).Scalar.Pass, 1);  // 200 in 166..252
    img.SetPixel(12, 8, 253);
    Call(gnCM_GROUP_CALC, 0, 256, &img.rec);
    EXPECT_EQ(GetResult(259).Scalar.Pass, 0);
    img.SetPixel(12, 8, 166);
    Call(gnCM_GROUP_CALC, 0, 256, &img.rec);
    EXPECT_EQ(GetResult(259).Scalar.Pass, 1);

    // The centroid within 50 micrometres of (100, 100): (120, 80) passes.
    CalcItem c = GetItem(258);
    c.PFOn = 1;
    c.PFCenterX = 100;
    c.PFCenterY = 100;
    c.PFMax[0] = 50;
    // The distance is measured from the centre set here: (120, 80) lies 28.3 from (100, 100),
    // inside 50. The pixel at (20, 20) further down stands at (200, 200), 141.4 away.
    Call(gnCM_CALC_CONFIG, gnCONFIG_SET, 258, &c);
    Call(gnCM_GROUP_CALC, 0, 256, &img.rec);
    EXPECT_EQ(GetResult(258).Position.Pass, 1);
    img.SetPixel(12, 8, 0);
    img.SetPixel(20, 20, 200);
    Call(gnCM_GROUP_CALC, 0, 256, &img.rec);
    EXPECT_EQ(GetResult(258).Position.Pass, 0);
}

TEST_F(CentroidGroup, PowerCalibration) {
    TestImage img(16, 16);
    img.SetPixel(1, 1, 1500);
    img.SetPixel(2, 3, 2500);
    img.rec.Recalibrate = -1;
    img.rec.PowerCal = 2.0f;
    img.rec.PowerPerCount = 7.0f;
    ASSERT_EQ(Call(gnCM_GROUP_CALC, 0, 256, &img.rec), 0);
    // 2.0 spread over 1500 + 2500 = 4000 counts is 0.0005 per count, which replaces the 7; the
    // request flag is cleared once it has been served.
    EXPECT_FLOAT_EQ(img.rec.PowerPerCount, 0.0005f);
    EXPECT_EQ(img.rec.Recalibrate, 0);
    // No counts: 1.0 and the flag stays, so the next image tries again.
    TestImage black(16, 16);
    black.rec.Recalibrate = -1;
    black.rec.PowerCal = 2.0f;
    ASSERT_EQ(Call(gnCM_GROUP_CALC, 0, 256, &black.rec), 0);
    EXPECT_EQ(black.rec.PowerPerCount, 1.0f);
    EXPECT_NE(black.rec.Recalibrate, 0);
    // Without the flag nothing changes.
    img.rec.PowerPerCount = 3.0f;
    Call(gnCM_GROUP_CALC, 0, 256, &img.rec);
    EXPECT_EQ(img.rec.PowerPerCount, 3.0f);
}

TEST_F(CentroidGroup, EmptyRegionKeepsTheLastResults) {
    TestImage img(16, 16);
    img.SetPixel(4, 4, 300);
    ASSERT_EQ(Call(gnCM_GROUP_CALC, 0, 256, &img.rec), 0);
    // X1 below X0 makes the region empty. The call still answers 0, but the peak of 300 stays in
    // the results and in the record although the pixel then holds 900.
    img.rec.InclusionX0 = 10;
    img.rec.InclusionX1 = 9;
    img.SetPixel(4, 4, 900);
    ASSERT_EQ(Call(gnCM_GROUP_CALC, 0, 256, &img.rec), 0);
    EXPECT_EQ(GetResult(259).Scalar.Raw, 300.0f);
    EXPECT_EQ(img.rec.PeakValue, 300);
}

TEST_F(CentroidGroup, OtherKeysOfTheFamily) {
    TestImage img(16, 16);
    EXPECT_EQ(Call(gnCM_GROUP_CALC, 0, 257, &img.rec), 0);  // the item byte is ignored
    EXPECT_EQ(Call(gnCM_GROUP_CALC, 0, 3328, &img.rec), 3);
}

TEST_F(CentroidGroup, TrackingFollowsForSixNotForTwelve) {
    TestImage img(64, 64, 5.0f, 5.0f);
    // Two equal pixels keep peak and centroid apart: the first in raster order is the peak at (50,
    // 60), the middle of both is the centroid at (100, 130).
    img.SetPixel(10, 12, 800);
    img.SetPixel(30, 40, 800);
    img.crosshair.FixedPosX = 7;
    img.crosshair.FixedPosY = 9;
    img.crosshair.X = 1;
    img.crosshair.Y = 2;
    img.crosshair.Angle = 15;
    struct Case {
        int16_t track;
        float x, y;
    };
    // PosTrack holds the key of the position to follow; 0 sends the crosshair to its fixed
    // position, (7, 9).
    for (const Case& c : {Case{258, 100, 130}, Case{257, 50, 60}, Case{0, 7, 9}}) {
        img.crosshair.PosTrack = c.track;
        img.crosshair.X = 1;
        img.crosshair.Y = 2;
        img.aperture.X = img.aperture.Y = -1;
        // The fixed calculation leaves the crosshair where it is and brings the aperture to it,
        // angle included; the calculation after it moves the crosshair and takes the aperture
        // along.
        ASSERT_EQ(Call(gnCM_GROUP_CALC_FIXED, 0, 256, &img.rec), 0);
        EXPECT_EQ(img.crosshair.X, 1.0f);
        EXPECT_EQ(img.aperture.X, 1.0f);  // the aperture sits on the crosshair
        EXPECT_EQ(img.aperture.Angle, 15.0f);
        ASSERT_EQ(Call(gnCM_GROUP_CALC, 0, 256, &img.rec), 0);
        EXPECT_FLOAT_EQ(img.crosshair.X, c.x) << c.track;
        EXPECT_FLOAT_EQ(img.crosshair.Y, c.y) << c.track;
        EXPECT_EQ(img.aperture.X, img.crosshair.X);
        EXPECT_EQ(img.aperture.Y, img.crosshair.Y);
    }
}

// Statistics over a sequence of frames: command 16 adds every item whether
// it is on or not; commands 9, 10 and 8 rebuild and re-test.
TEST_F(CentroidGroup, RunningStatisticsOverASequence) {
    for (int16_t key : {int16_t(257), int16_t(258), int16_t(259)}) {
        CalcItem it = GetItem(key);
        it.CalcOn = 0;
        Call(gnCM_CALC_CONFIG, gnCONFIG_SET, key, &it);
    }
    std::vector<double> xs, values;
    for (int i = 0; i < 6; ++i) {
        sim::BeamSpec beam = Gaussian(100 + 7.3 * i, 120 - 3.1 * i, 10, 10);
        // (i * 5) % 6 runs 0, 5, 4, 3, 2, 1, so the dimmest frame comes first and the brightest
        // second: the latest value is neither minimum nor maximum.
        beam.Peak = 20000 + 3000 * ((i * 5) % 6);
        const sim::Frame f = sim::Generate(beam);
        TestImage img(beam.Width, beam.Height, 5.0f, 5.0f);
        img.Load(f);
        ASSERT_EQ(Call(gnCM_GROUP_CALC, 0, 256, &img.rec), 0);
        ASSERT_EQ(Call(gnCM_GROUP_STATS, 0, 256), 0);
        xs.push_back(img.rec.CentroidX);
        values.push_back(img.rec.PeakValue);
    }
    const CalcResult c = GetResult(258);
    EXPECT_EQ(c.Position.Count, 6);
    double sum = 0, sumSq = 0;
    for (double x : xs) sum += x, sumSq += x * x;
    EXPECT_NEAR(double(c.Position.SumX), sum, 1e-3);
    EXPECT_NEAR(double(c.Position.SumSqX), sumSq, 1e-1);
    const double mean = c.Position.SumX / c.Position.Count;
    const double sigma = std::sqrt(c.Position.SumSqX / c.Position.Count - mean * mean);
    // The frame numbers 0 to 5 have the mean 2.5 and the variance 35/12, and each step is 7.3
    // pixels of 5 micrometres: mean 591.25, sigma about 62.3.
    EXPECT_NEAR(mean, 5.0 * (100 + 7.3 * 2.5), 0.1);
    EXPECT_NEAR(sigma, 5.0 * 7.3 * std::sqrt(35.0 / 12.0), 0.1);
    const CalcResult v = GetResult(259);
    EXPECT_EQ(v.Scalar.Count, 6);
    EXPECT_EQ(v.Scalar.Min, float(*std::min_element(values.begin(), values.end())));
    EXPECT_EQ(v.Scalar.Max, float(*std::max_element(values.begin(), values.end())));
    EXPECT_EQ(GetResult(257).Position.Count, 6);

    // Rebuilding: reset, then add stored values with command 10.
    ASSERT_EQ(Call(gnCM_RESET_STATS, 0, 259), 0);
    EXPECT_EQ(GetResult(259).Scalar.Count, 0);
    // Taken after the reset and before the add: the 7 must enter the statistics and leave the
    // item's last value and text alone.
    const CalcResult latest = GetResult(259);
    CalcResult add{};
    add.Kind = 1;
    add.Scalar.Raw = 7;
    // The record works both ways: it brings the value in Raw and goes back with the item's updated
    // statistics.
    ASSERT_EQ(Call(gnCM_ADD_STATS, 0, 259, &add), 0);
    EXPECT_EQ(add.Scalar.Count, 1);
    EXPECT_EQ(add.Scalar.Min, 7.0f);
    EXPECT_EQ(add.Scalar.Max, 7.0f);
    EXPECT_EQ(double(add.Scalar.Sum), 7.0);
    const CalcResult after = GetResult(259);
    EXPECT_EQ(after.Scalar.Count, 1);
    EXPECT_EQ(after.Scalar.Raw, latest.Scalar.Raw);
    EXPECT_STREQ(after.Scalar.Text, latest.Scalar.Text);

    // Kinds: a position record for the scalar item is refused; a pair
    // record is of no kind this group uses and is ignored.
    CalcResult pos{};
    pos.Kind = 4;
    EXPECT_EQ(Call(gnCM_ADD_STATS, 0, 259, &pos), 2);
    CalcResult pair{};
    pair.Kind = 2;
    EXPECT_EQ(Call(gnCM_ADD_STATS, 0, 258, &pair), 0);
    EXPECT_EQ(GetResult(258).Position.Count, 6);
    pos.Position.X = 3;
    pos.Position.Y = 4;
    pos.Position.R = 5;
    EXPECT_EQ(Call(gnCM_ADD_STATS, 0, 258, &pos), 0);
    EXPECT_EQ(GetResult(258).Position.Count, 7);
}

TEST_F(CentroidGroup, RetestKeepsTheGivenRadius) {
    TestImage img(16, 16);
    CalcItem c = GetItem(258);
    c.Unit.FactorX = c.Unit.FactorY = 1.0f;
    Call(gnCM_CALC_CONFIG, gnCONFIG_SET, 258, &c);
    CalcResult r{};
    r.Kind = 4;
    r.Position.X = 100;
    r.Position.Y = 200;
    // Deliberately not the distance to (100, 200), which is 223.6: the record must keep the 7
    // while the text shows the radius worked out from the coordinates.
    r.Position.R = 7;
    ASSERT_EQ(Call(gnCM_RECALC_RESULT, reinterpret_cast<intptr_t>(&img.rec), 258, &r), 0);
    EXPECT_EQ(r.Position.R, 7.0f);
    EXPECT_STREQ(r.Position.Text, "(100.0, 200.0) 223.6");
    // The item now holds the re-tested values.
    EXPECT_EQ(GetResult(258).Position.X, 100.0f);
    // Re-testing a scalar.
    CalcResult s{};
    s.Scalar.Raw = 65535;
    ASSERT_EQ(Call(gnCM_RECALC_RESULT, 0, 259, &s), 0);
    // Kind was 0 in the record passed in, and the library fills it in for the item. The text is
    // full scale, 100 per cent, and the test fails the value as 65535 lies above 252.
    EXPECT_EQ(s.Kind, 1);
    EXPECT_STREQ(s.Scalar.Text, "100.0");
    EXPECT_EQ(s.Scalar.Pass, 0);
}

}  // namespace
}  // namespace calctest
