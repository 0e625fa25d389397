// Peak to average, aperture and image level statistics and the flat-top
// measures, on top hats and on hand-made histograms.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "beam_answers.h"
#include "calc_fixture.h"
#include "group_frame.h"
#include "kscalc32/groups/histogram_sums.h"
#include "kscalc32/groups/uniformity.h"
#include "VectorTargets.h"

using grouptest::GroupFrame;
using namespace kscalc;

namespace {

constexpr float kInvalid = float(kInvalidValue);

sim::BeamSpec TopHat(double radius, double peak, double noise = 0) {
    sim::BeamSpec s = calctest::TopHatBeam(240, 200, 120.3, 99.8, radius, peak);
    s.GaussianNoise = noise;
    return s;
}

std::vector<uint32_t> Histogram(std::initializer_list<std::pair<int, uint32_t>> counts) {
    std::vector<uint32_t> h(65536);
    for (auto [level, n] : counts) h[size_t(level)] = n;
    return h;
}

TEST(PeakToAverage, PeakOverMeanAboveThirteenAndAHalfPercent) {
    // level = (100 * 135 + 500) / 1000 = 14: levels 50 and 100 count, 10 not.
    const auto h = Histogram({{10, 50}, {50, 10}, {100, 10}});
    EXPECT_NEAR(calcPeakToAverage(h.data(), 100), 20.0 * 100 / 1500, 1e-6);
    EXPECT_EQ(calcPeakToAverage(nullptr, 100), 0.0f);
    EXPECT_EQ(calcPeakToAverage(Histogram({{0, 100}}).data(), 0), 0.0f);
}

TEST(PeakToAverage, FlatTopIsOne) {
    GroupFrame f(sim::Generate(TopHat(50, 30000)));
    EXPECT_FLOAT_EQ(calcPeakToAverage(f.ctx.Histogram, f.ctx.PeakValue), 1.0f);
}

TEST(AperUniformity, LevelsSigmaRmsAndPower) {
    const auto h = Histogram({{10, 2}, {20, 2}});
    const AperUniformity a = calcAperUniformity(h.data(), 100);
    EXPECT_EQ(a.Min, 10);
    EXPECT_EQ(a.Mean, 15);
    EXPECT_EQ(a.Max, 20);
    EXPECT_NEAR(a.Sigma, std::sqrt((4.0 * 1000 - 3600) / 12), 1e-5);
    EXPECT_NEAR(a.Rms, std::sqrt(1000.0 / 4), 1e-4);
    EXPECT_FLOAT_EQ(a.Power, 0.6f);
    EXPECT_EQ(calcAperUniformity(h.data(), 0).Power, kInvalid);
    // Told the occupied levels, the walk keeps to them with the same figures.
    const AperUniformity told = calcAperUniformity(h.data(), OccupiedLevels{10, 20}, 100);
    const auto figures = [](const AperUniformity& u) { return std::tuple(u.Min, u.Mean, u.Max, u.Sigma, u.Rms, u.Power); };
    EXPECT_EQ(figures(told), figures(a));

    const AperUniformity one = calcAperUniformity(Histogram({{7, 1}}).data(), 7);
    EXPECT_EQ(one.Sigma, 0);  // a single pixel has no spread
    EXPECT_EQ(one.Rms, 7);
    const AperUniformity none = calcAperUniformity(Histogram({}).data(), 7);
    EXPECT_EQ(none.Rms, 0);
    EXPECT_EQ(none.Power, 0);
}

TEST(AperUniformity, SumsAreExactForLargeApertures) {
    // A million pixels near full scale with a small spread: single
    // precision sums would lose the spread entirely.
    const auto h = Histogram({{60000, 500000}, {60010, 500000}});
    const AperUniformity a = calcAperUniformity(h.data(), 6.0005e10);
    EXPECT_NEAR(a.Sigma, 5.0, 1e-3);
    EXPECT_EQ(a.Mean, 60005);
}

// A million pixels near full scale with a small spread: the squares of the
// levels pass 32 bits, their sums are taken whole.
TEST(FlatTop, BeamUniformityOfALargePlateauNearFullScale) {
    const auto h = Histogram({{60000, 500000}, {60010, 500000}, {65535, 1}});
    const float u = calcFlatTopBeamUniformity(h.data(), 60010, 0.5f);
    EXPECT_FLOAT_EQ(u, float(5.0 / 60005.0));
    // With the top level: every level's square still fits.
    const double n = 1000001, mean = (60005.0 * 1000000 + 65535) / n;
    const double spread = (500000 * (60000 - mean) * (60000 - mean) + 500000 * (60010 - mean) * (60010 - mean) +
                           (65535 - mean) * (65535 - mean)) / n;
    EXPECT_FLOAT_EQ(calcFlatTopBeamUniformity(h.data(), 65535, 0.5f), float(std::sqrt(spread) / mean));
}

TEST(FlatTop, CleanTopHat) {
    GroupFrame f(sim::Generate(TopHat(60, 30000)));
    FlatTop ft;
    calcFlatTopArea(f.ctx.Histogram, f.ctx.PeakValue, 5, 5, 0.14f, ft);
    const double area = sim::TopHatArea(TopHat(60, 30000)) * 25;
    EXPECT_NEAR(ft.IrradiationArea, area, 0.01 * area);
    EXPECT_EQ(ft.AveragePowerDensity, 30000);
    EXPECT_EQ(ft.FlatnessFactor, 1);
    EXPECT_EQ(calcFlatTopBeamUniformity(f.ctx.Histogram, f.ctx.PeakValue, 0.14f), 0);
    EXPECT_EQ(calcFlatTopEdgeSteepness(f.ctx.Histogram, f.ctx.PeakValue), 0);
    // Every lit pixel sits in the top bin.
    EXPECT_FLOAT_EQ(calcFlatTopPlateauUniformity(f.ctx.Histogram, f.ctx.PeakValue), 1.0f / 255);
}

TEST(FlatTop, NoisyTopHatUniformityIsTheRelativeNoise) {
    const auto bs = TopHat(60, 20000, 200);
    GroupFrame f(sim::Generate(bs));
    const float u = calcFlatTopBeamUniformity(f.ctx.Histogram, f.ctx.PeakValue, 0.14f);
    EXPECT_NEAR(u, 200.0 / 20000, 0.001);
    FlatTop ft;
    calcFlatTopArea(f.ctx.Histogram, f.ctx.PeakValue, 5, 5, 0.14f, ft);
    EXPECT_NEAR(ft.AveragePowerDensity, 20000, 20);
    EXPECT_NEAR(ft.FlatnessFactor, 20000.0 / f.ctx.PeakValue, 1e-3);
    const double area = sim::TopHatArea(bs) * 25;
    EXPECT_NEAR(ft.IrradiationArea, area, 0.01 * area);
}

TEST(FlatTop, ThresholdOutsideZeroToOne) {
    GroupFrame f(sim::Generate(TopHat(40, 30000)));
    FlatTop ft;
    calcFlatTopArea(f.ctx.Histogram, f.ctx.PeakValue, 5, 5, 1.01f, ft);
    EXPECT_EQ(ft.IrradiationArea, 0);
    EXPECT_EQ(ft.AveragePowerDensity, 0);
    EXPECT_EQ(ft.FlatnessFactor, 0);
    EXPECT_EQ(calcFlatTopBeamUniformity(f.ctx.Histogram, f.ctx.PeakValue, 1.01f), 0);
    calcFlatTopArea(f.ctx.Histogram, f.ctx.PeakValue, 5, 5, -0.1f, ft);
    EXPECT_EQ(ft.IrradiationArea, 0);
    // A threshold of 0 takes in the dark pixels: the whole frame.
    calcFlatTopArea(f.ctx.Histogram, f.ctx.PeakValue, 5, 5, 0.0f, ft);
    EXPECT_EQ(ft.IrradiationArea, 240.0f * 200 * 25);
}

// The figures taken together are those taken one by one, for plateaus
// clean and noisy, thresholds inside and outside 0..1, a black frame and
// no histogram.
TEST(FlatTop, AreaAndUniformityTogetherAsApart) {
    const auto figures = [](const FlatTop& ft) {
        return std::tuple(ft.IrradiationArea, ft.AveragePowerDensity, ft.FlatnessFactor, ft.BeamUniformity);
    };
    const auto compare = [&](const uint32_t* histogram, int32_t peak) {
        for (const float t : {0.0f, 0.14f, 0.5f, 1.0f, 1.01f, -0.1f}) {
            FlatTop apart;
            calcFlatTopArea(histogram, peak, 5, 4, t, apart);
            apart.BeamUniformity = calcFlatTopBeamUniformity(histogram, peak, t);
            FlatTop together;
            together.BeamUniformity = -1;
            calcFlatTopAreaAndUniformity(histogram, peak, 5, 4, t, together);
            EXPECT_EQ(figures(together), figures(apart)) << peak << " " << t;
        }
    };
    for (const sim::BeamSpec& beam :
         {TopHat(60, 30000), TopHat(60, 20000, 200), calctest::GaussianBeam(240, 200, 120, 100, 30, 20)}) {
        const GroupFrame f(sim::Generate(beam));
        compare(f.ctx.Histogram, f.ctx.PeakValue);
    }
    compare(Histogram({{0, 50}}).data(), 0);
    compare(nullptr, 100);
}

// The sums are those of a level-by-level count in wide integers, ranges
// clamped to the levels (of any length and start: the vector steps' ends),
// empty when reversed, nothing without a histogram; counting alone gives
// the same count. On every vector target this build has and the processor
// runs, each checked to be the one that runs.
TEST(HistogramSums, LevelByLevelSumsAndCountAlone) {
    std::vector<uint32_t> h(65536);
    for (size_t i = 0; i < h.size(); ++i) h[i] = uint32_t((i * 2654435761u) >> 20) % 7 == 0 ? uint32_t(i % 1000 + 1) : 0;
    h[0] = 4000000000u;
    h[65535] = 3000000000u;
    h[3] = 70000;
    h[12] = 12;
    int targets = 0;
    kstest::ForEachVectorTarget([&](const std::string& target) {
        SCOPED_TRACE(target);
        ++targets;
        EXPECT_EQ(hwy::TargetName(calcHistogramSumsTarget()), target);
        for (const auto& [first, last] : {std::pair{0, 65535},
                                          {-5, 70000},
                                          {1, 65534},
                                          {100, 99},
                                          {777, 777},
                                          {3, 12},
                                          {1, 8},
                                          {30000, 65535},
                                          {0, 15},
                                          {65520, 65535},
                                          {65529, 65535},
                                          {5, 37},
                                          {9, 25},
                                          {2, 18}}) {
            unsigned __int128 count = 0, moment = 0, square = 0;
            for (int level = std::max(first, 0); level <= std::min(last, 65535); ++level) {
                count += h[size_t(level)];
                moment += (unsigned __int128)h[size_t(level)] * unsigned(level);
                square += (unsigned __int128)h[size_t(level)] * unsigned(level) * unsigned(level);
            }
            const HistogramRange sums = SumHistogramRange(h.data(), first, last);
            const HistogramRange squares = SumHistogramSquares(h.data(), first, last);
            EXPECT_EQ(sums.Count, uint64_t(count)) << first << " " << last;
            EXPECT_EQ(sums.Moment, uint64_t(moment)) << first << " " << last;
            EXPECT_EQ(squares.Count, uint64_t(count)) << first << " " << last;
            EXPECT_EQ(squares.Moment, uint64_t(moment)) << first << " " << last;
            EXPECT_EQ(squares.Square, uint64_t(square)) << first << " " << last;
            EXPECT_EQ(CountHistogramRange(h.data(), first, last), sums.Count) << first << " " << last;
        }
        EXPECT_EQ(CountHistogramRange(nullptr, 0, 65535), 0u);
        EXPECT_EQ(SumHistogramSquares(nullptr, 0, 65535).Square, 0u);
    });
    EXPECT_GE(targets, 1);
}

TEST(FlatTop, EdgeSteepness) {
    // All pixels above 90 % of the peak: none on the edge.
    EXPECT_EQ(calcFlatTopEdgeSteepness(Histogram({{95, 10}, {100, 5}}).data(), 100), 0);
    // A black frame: every pixel lies in [0, 0].
    EXPECT_EQ(calcFlatTopEdgeSteepness(Histogram({{0, 50}}).data(), 0), 1);
    // lo = 10, hi = 90: C = 30 (levels 10..90), G = 10 (91..100).
    EXPECT_FLOAT_EQ(calcFlatTopEdgeSteepness(Histogram({{5, 99}, {10, 10}, {90, 20}, {91, 4}, {100, 6}}).data(), 100),
                    0.75f);
}

TEST(FlatTop, ZeroPeakHasNoFlatnessOrPlateau) {
    const auto h = Histogram({{0, 100}});
    FlatTop ft;
    calcFlatTopArea(h.data(), 0, 5, 5, 0.14f, ft);
    EXPECT_EQ(ft.FlatnessFactor, kInvalid);
    EXPECT_EQ(ft.IrradiationArea, 2500);
    EXPECT_EQ(calcFlatTopPlateauUniformity(h.data(), 0), kInvalid);
    EXPECT_EQ(calcFlatTopPlateauUniformity(Histogram({}).data(), 100), kInvalid);
}

TEST(FlatTop, PlateauWidthAtHalfHeight) {
    // With top 255 each level is its own bin.
    auto h = Histogram({{0, 1000}, {200, 10}, {201, 20}, {202, 40}, {203, 20}, {204, 10}, {255, 1}});
    // Peak bin 202, half height 20: crossings at 200 + 1 and 204 - 1.
    EXPECT_FLOAT_EQ(calcFlatTopPlateauUniformity(h.data(), 255), 2.0f / 255);
    // A local peak in the top range wins over a higher middle one.
    h[240] = 30;
    EXPECT_FLOAT_EQ(calcFlatTopPlateauUniformity(h.data(), 255), 1.0f / 255);
}

TEST(Rebin256, LevelsIntoBinsUpToTheTop) {
    auto h = Histogram({{0, 1}, {1, 2}, {999, 3}, {1000, 4}, {1001, 1000}});
    uint64_t bins[256];
    calcRebin256(h.data(), 1000, bins);
    EXPECT_EQ(bins[0], 3u);    // levels 0 and 1
    EXPECT_EQ(bins[254], 3u);  // 999 * 255 / 1000 = 254.7
    EXPECT_EQ(bins[255], 4u);  // levels above the top are left out
    uint64_t total = 0;
    for (uint64_t b : bins) total += b;
    EXPECT_EQ(total, 10u);
}

TEST(Rebin256, EveryLevelInTheBinOfItsQuotient) {
    // Each level counted once with its own count, so a level put into a
    // neighbouring bin shows in the sums.
    std::vector<uint32_t> h(65536);
    for (size_t v = 0; v < h.size(); ++v) h[v] = uint32_t(v % 97 + 1);
    for (int top : {1, 2, 7, 254, 255, 256, 257, 1000, 4095, 40000, 65534, 65535}) {
        uint64_t expected[256] = {};
        for (int v = 0; v <= top; ++v) expected[int64_t(v) * 255 / top] += h[size_t(v)];
        uint64_t bins[256];
        calcRebin256(h.data(), top, bins);
        for (int b = 0; b < 256; ++b) ASSERT_EQ(bins[b], expected[b]) << "top " << top << ", bin " << b;
    }
}

TEST(OccupiedLevels, LowestAndHighestCountedLevel) {
    struct Case {
        std::vector<std::pair<int, uint32_t>> counts;
        int lo, hi;
    };
    const Case cases[] = {{{}, 65536, -1},         {{{0, 1}}, 0, 0},          {{{65535, 2}}, 65535, 65535},
                          {{{15, 1}, {16, 1}}, 15, 16}, {{{17, 3}, {40000, 1}}, 17, 40000}};
    for (const Case& c : cases) {
        std::vector<uint32_t> h(65536);
        for (auto [level, n] : c.counts) h[size_t(level)] = n;
        const OccupiedLevels o = calcOccupiedLevels(h.data());
        EXPECT_EQ(o.Lo, c.lo);
        EXPECT_EQ(o.Hi, c.hi);
    }
}

}  // namespace
