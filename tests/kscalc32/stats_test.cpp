// Image statistics over the region of interest and the aperture masks.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <tuple>

#include "calc_fixture.h"
#include "kscalc32/calc_stats.h"

namespace calctest {
namespace {

using namespace kscalc;

// Work buffers of the tests' own, sized like command 1 would.
struct Buffers {
    explicit Buffers(int x = 1280, int y = 1024) : cols(x, 0xDEAD), rows(y, 0xBEEF), moments(y, 0xFACE) {
        w.ColumnSums = cols.data();
        w.RowSums = rows.data();
        w.RowMoments = moments.data();
        w.ColumnSumCount = w.ColumnSumsUsed = cols.size();
        w.RowSumCount = w.RowSumsUsed = rows.size();
        w.MaxPixelsX = x;
        w.MaxPixelsY = y;
    }
    std::vector<uint32_t> cols, rows;
    std::vector<uint64_t> moments;
    WorkBuffers w;
};

void SetRegion(TestImage& img, int x0, int y0, int x1, int y1) {
    img.rec.InclusionX0 = int16_t(x0);
    img.rec.InclusionY0 = int16_t(y0);
    img.rec.InclusionX1 = int16_t(x1);
    img.rec.InclusionY1 = int16_t(y1);
}

TEST(ImageStatistics, OnePixelRegion) {
    TestImage img(40, 30, 5.0f, 6.0f);
    img.SetPixel(7, 9, 100);
    img.SetPixel(8, 9, 900);  // outside the region
    SetRegion(img, 7, 9, 7, 9);
    Buffers b;
    ASSERT_EQ(calcImageStatistics(img.rec, b.w), 1);
    calcImageLevels(img.rec);
    EXPECT_EQ(img.rec.TotalCounts, 100.0f);
    EXPECT_FLOAT_EQ(img.rec.CentroidX, 35.0f);
    EXPECT_FLOAT_EQ(img.rec.CentroidY, 54.0f);
    EXPECT_FLOAT_EQ(img.rec.PeakX, 35.0f);
    EXPECT_FLOAT_EQ(img.rec.PeakY, 54.0f);
    EXPECT_EQ(img.rec.PeakValue, 100);
    EXPECT_EQ(img.rec.RoiPixelCount, 1);
    EXPECT_EQ(img.rec.MinLevel, 100);
    EXPECT_EQ(img.rec.MaxLevel, 100);
    EXPECT_EQ(img.rec.MeanLevel, 100);
    EXPECT_EQ(img.rec.Histogram, ImageHistogram());
    EXPECT_EQ(img.rec.Histogram[100], 1u);
    EXPECT_EQ(img.rec.ColumnSums, b.cols.data());
    EXPECT_EQ(img.rec.RowSums, b.rows.data());
    // Every sum outside the region is 0.
    for (int x = 0; x < 1280; ++x) EXPECT_EQ(b.cols[x], x == 7 ? 100u : 0u) << x;
    for (int y = 0; y < 1024; ++y) EXPECT_EQ(b.rows[y], y == 9 ? 100u : 0u) << y;
}

TEST(ImageStatistics, BlackRegion) {
    TestImage img(20, 10);
    img.rec.CentroidX = img.rec.PeakX = 77;
    Buffers b;
    ASSERT_EQ(calcImageStatistics(img.rec, b.w), 1);
    calcImageLevels(img.rec);
    EXPECT_EQ(img.rec.CentroidX, 0.0f);
    EXPECT_EQ(img.rec.PeakX, 0.0f);
    EXPECT_EQ(img.rec.PeakValue, 0);
    EXPECT_EQ(img.rec.MinLevel, 0);
    EXPECT_EQ(img.rec.MaxLevel, 0);
    EXPECT_EQ(img.rec.MeanLevel, 0);
    EXPECT_EQ(img.rec.RoiPixelCount, 200);
    EXPECT_EQ(img.rec.Histogram[0], 200u);
}

TEST(ImageStatistics, FirstBrightestPixelIsThePeak) {
    TestImage img(20, 10);
    img.SetPixel(15, 3, 500);
    img.SetPixel(4, 6, 500);
    img.SetPixel(2, 6, 500);
    Buffers b;
    calcImageStatistics(img.rec, b.w);
    EXPECT_EQ(img.rec.PeakX, 15 * 5.0f);
    EXPECT_EQ(img.rec.PeakY, 3 * 5.0f);
    img.SetPixel(15, 3, 0);
    calcImageStatistics(img.rec, b.w);
    EXPECT_EQ(img.rec.PeakX, 2 * 5.0f);
    EXPECT_EQ(img.rec.PeakY, 6 * 5.0f);
}

TEST(ImageStatistics, EmptyOrUnfitRegionsWriteNothing) {
    TestImage img(20, 10);
    img.SetPixel(1, 1, 9);
    Buffers b;
    SetRegion(img, 5, 0, 4, 9);
    const ImageRecord before = img.rec;
    EXPECT_EQ(calcImageStatistics(img.rec, b.w), 0);
    EXPECT_EQ(std::memcmp(&before, &img.rec, sizeof before), 0);
    SetRegion(img, 0, 5, 19, 4);
    EXPECT_EQ(calcImageStatistics(img.rec, b.w), 0);
    // Sums too short for the region: refused, nothing written.
    SetRegion(img, 0, 0, 19, 9);
    Buffers small(10, 10);
    const ImageRecord whole = img.rec;
    EXPECT_EQ(calcImageStatistics(img.rec, small.w), 0);
    EXPECT_EQ(std::memcmp(&whole, &img.rec, sizeof whole), 0);
    EXPECT_EQ(small.cols[0], 0xDEADu);
    WorkBuffers none;
    EXPECT_EQ(calcImageStatistics(img.rec, none), 0);
}

// The pass against a plain recount: histogram, sums, centroid, peak, on
// random pixels (rows of small levels among them, as a noise floor has
// them), an odd region and a padded stride.
TEST(ImageStatistics, MatchesABruteForceCount) {
    TestImage img(203, 77, 4.0f, 3.0f, 211);
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> level(0, 65535);
    for (int y = 0; y < 77; ++y)
        for (int x = 0; x < 211; ++x)
            img.SetPixel(x, y, uint16_t(level(rng) % (y % 3 == 0 ? 4 : y % 5 == 1 ? 66 : 65536)));
    // Long runs of zeros, as a background-subtracted frame has them, with
    // single bright pixels inside.
    for (int y = 30; y < 50; ++y)
        for (int x = 10; x < 180; ++x) img.SetPixel(x, y, x == y + 60 ? 65535 : 0);
    SetRegion(img, 3, 2, 199, 70);
    Buffers b;
    // A first, larger pass leaves sums behind that the second must clear.
    SetRegion(img, 0, 0, 202, 76);
    calcImageStatistics(img.rec, b.w);
    SetRegion(img, 3, 2, 199, 70);
    ASSERT_EQ(calcImageStatistics(img.rec, b.w), 1);
    std::vector<uint32_t> hist(65536, 0), cols(1280, 0), rows(1024, 0);
    std::vector<uint64_t> moments(1024, 0);
    double total = 0, mx = 0, my = 0;
    uint16_t peak = 0;
    int px = 0, py = 0;
    for (int y = 2; y <= 70; ++y)
        for (int x = 3; x <= 199; ++x) {
            const uint16_t v = img.Pixel(x, y);
            ++hist[v];
            cols[x] += v;
            rows[y] += v;
            moments[y] += uint64_t(x - 3) * v;
            total += v;
            mx += double(x) * v;
            my += double(y) * v;
            if (v > peak) peak = v, px = x, py = y;
        }
    EXPECT_EQ(std::memcmp(hist.data(), img.rec.Histogram, 65536 * 4), 0);
    EXPECT_EQ(cols, b.cols);
    EXPECT_EQ(rows, b.rows);
    EXPECT_EQ(moments, b.moments);
    EXPECT_NEAR(img.rec.TotalCounts, total, total * 1e-6);
    EXPECT_NEAR(img.rec.CentroidX / 4.0, mx / total, 0.01);
    EXPECT_NEAR(img.rec.CentroidY / 3.0, my / total, 0.01);
    EXPECT_EQ(img.rec.PeakValue, peak);
    EXPECT_EQ(img.rec.PeakX, px * 4.0f);
    EXPECT_EQ(img.rec.PeakY, py * 3.0f);
    EXPECT_EQ(img.rec.RoiPixelCount, 197 * 69);
    calcImageLevels(img.rec);
    EXPECT_EQ(img.rec.MeanLevel, int(std::trunc(float(total) / float(197 * 69) + 0.5f)));
}

const char* CountPathName(CountPath path) {
    switch (path) {
    case CountPath::Plain: return "Plain";
    case CountPath::Avx2: return "Avx2";
    case CountPath::Avx512: return "Avx512";
    case CountPath::Avx512Packed: return "Avx512Packed";
    case CountPath::Widest: break;
    }
    return "Widest";
}

}  // namespace
}  // namespace calctest

namespace kscalc {
void PrintTo(CountPath path, std::ostream* os) { *os << calctest::CountPathName(path); }
}  // namespace kscalc

namespace calctest {
namespace {

// Each way of counting the histogram, the portable one first. A path this
// processor cannot run (or this build left out) is skipped under its name.
class CountingPath : public ::testing::TestWithParam<CountPath> {
protected:
    void SetUp() override {
        if (!calcUseCountPath(GetParam()))
            GTEST_SKIP() << CountPathName(GetParam()) << ": not run by this processor or left out of this build";
    }
    void TearDown() override { EXPECT_TRUE(calcUseCountPath(CountPath::Widest)); }
};

INSTANTIATE_TEST_SUITE_P(ImageStatistics, CountingPath,
                         ::testing::Values(CountPath::Plain, CountPath::Avx2, CountPath::Avx512,
                                           CountPath::Avx512Packed),
                         [](const ::testing::TestParamInfo<CountPath>& info) { return CountPathName(info.param); });

// Every way of counting the histogram gives the counts of a plain count, and
// the same row and column sums and moments:
// rows of zeros, of low levels with and without zeros between them, equal
// runs, a beam over a low floor, rows whose blocks straddle kinds, and rows
// whose sides hold one level each.
TEST_P(CountingPath, CountsTheSame) {
    constexpr int kW = 1270, kH = 45;
    TestImage img(kW, kH, 5.0f, 5.0f);
    std::mt19937 rng(11);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const int r = int(rng() % 1000);
            uint16_t v = 0;
            switch (y % 11) {
            case 0: v = 0; break;                                    // all zeros
            case 1: v = uint16_t(r % 3 == 0 ? 0 : r % 64); break;    // low levels and zeros
            case 2: v = uint16_t(r % 64); break;                     // low levels
            case 3: v = 777; break;                                  // one level
            case 4: v = uint16_t(x < 600 ? r % 64 : 40000 + r); break;  // low floor, then a beam
            case 5: v = uint16_t(x % 97 == 0 ? 64 : r % 2 ? 63 : 0); break;  // the first level above the low ones
            case 6: v = uint16_t((x / 40) % 2 ? 65535 : 1); break;   // equal runs that straddle blocks
            case 7: v = uint16_t(1000 + x / 7 + (x % 50 == 3 ? 9 : 0)); break;  // a smooth slope, runs of seven
            case 8: v = uint16_t(x < 300 ? 100 : x >= 1000 ? 5000 : 40000 + r); break;  // flat sides of two levels
            case 9: v = uint16_t(x < 700 ? 65535 : 200); break;      // two flat levels, across a chunk's end
            default: v = uint16_t(rng()); break;                     // anything
            }
            img.SetPixel(x, y, v);
        }
    std::vector<uint32_t> expected(65536, 0), cols(1280, 0), rows(1024, 0);
    std::vector<uint64_t> moments(1024, 0);
    for (int y = 1; y < kH; ++y)
        for (int x = 3; x < kW; ++x) {
            const uint16_t v = img.Pixel(x, y);
            ++expected[v];
            cols[x] += v;
            rows[y] += v;
            moments[y] += uint64_t(x - 3) * v;
        }
    SetRegion(img, 3, 1, kW - 1, kH - 1);
    Buffers b;
    ASSERT_EQ(calcImageStatistics(img.rec, b.w), 1);
    EXPECT_EQ(std::memcmp(expected.data(), img.rec.Histogram, 65536 * 4), 0);
    EXPECT_EQ(cols, b.cols);
    EXPECT_EQ(rows, b.rows);
    EXPECT_EQ(moments, b.moments);
    EXPECT_EQ(img.rec.PeakValue, 65535);
    // The same once more: nothing of one pass may stay behind in the next.
    ASSERT_EQ(calcImageStatistics(img.rec, b.w), 1);
    EXPECT_EQ(std::memcmp(expected.data(), img.rec.Histogram, 65536 * 4), 0);
}

// Frames made mostly of blocks below 64 (the floor of a background-subtracted
// frame), which the widest path counts apart from the tables in batches:
// every path gives the plain count, sums and moments, for floors that end
// just before, at and after a round, a batch or a widening of the low counters, whole
// frames of one low level (the most any counter takes), floors broken by
// bright blocks, and widths that leave a short last block; frames of bright
// blocks whose counts pass 16 bits; and frames taller than the 16-bit column
// sums it keeps of blocks below 256 hold.
TEST_P(CountingPath, CountsFloorsTheSame) {
    struct Case {
        const char* name;
        int w, h;
        // 0 zeros, 1 level 63, 2 random below 64, 3 floor with bright blocks, 4 floor with bright
        // pixels, 5 two bright levels in turn (the higher a whole number of 32), 6 the two highest
        // levels in turn, 7 two levels in turn, brighter from the fifth row on, 8 level 255, 9 random
        // from 64 to 255, 10 zeros and random from 1 to 63 in turn
        int kind;
    };
    const Case cases[] = {
        {"zeros", 1280, 160, 0},          {"level 63", 1250, 77, 1},        {"one block", 32, 1, 2},
        {"three blocks", 96, 1, 2},       {"four blocks", 128, 1, 2},       {"five blocks", 160, 1, 2},
        {"63 blocks", 32 * 63, 1, 2},     {"64 blocks", 32 * 64, 1, 2},     {"65 blocks", 32 * 65, 1, 2},
        {"123 blocks", 32 * 41, 3, 1},    {"124 blocks", 32 * 62, 2, 1},    {"125 blocks", 32 * 125, 1, 1},
        {"15 blocks", 32 * 15, 1, 2},     {"16 blocks", 32 * 16, 1, 2},     {"17 blocks", 32 * 17, 1, 2},
        {"495 blocks", 32 * 33, 15, 1},   {"496 blocks", 32 * 62, 8, 1},    {"497 blocks", 32 * 71, 7, 1},
        {"3969 blocks", 32 * 63, 63, 1},  {"floor", 1270, 90, 2},           {"broken floor", 1279, 70, 3},
        // Low pixels just before, at and after a widening of the 256-bit
        // counting's byte counters (63 rounds of 256 pixels).
        {"16112 low pixels", 16112, 1, 1}, {"16128 low pixels", 16128, 1, 1}, {"16144 low pixels", 16144, 1, 1},
        {"32256 low pixels", 16128, 2, 2},
        {"bright pixels", 1000, 50, 4},   {"short rows", 45, 300, 2},
        // Bright blocks whose counts pass 16 bits, before and after a
        // widening of the bright tables, and one that comes mid-row after
        // the row has gone brighter than the rows before.
        {"bright pairs, 4095 blocks", 32 * 63, 65, 5}, {"bright pairs, 4096 blocks", 32 * 64, 64, 5},
        {"bright pairs, whole frame", 1280, 1024, 5},  {"top pairs", 1280, 1024, 6},
        {"brighter rows", 32000, 9, 7},
        // Column sums of low and dim blocks past 16 bits: folded into the
        // sums on the way.
        {"level 63, 1040 rows", 96, 1040, 1}, {"level 63, 2100 rows", 70, 2100, 1},
        {"level 255, 257 rows", 40, 257, 8},  {"level 255, 600 rows", 96, 600, 8},
        {"dim levels, 700 rows", 200, 700, 9},
        // Floors of zeros and nonzero pixels, of which only the nonzero
        // wait to be counted where zeros are passed over: a batch filled
        // within a block, exactly, and over many batches.
        {"half zeros, 4064 pixels", 32 * 127, 1, 10}, {"half zeros, 4096 pixels", 32 * 128, 1, 10},
        {"half zeros, 4128 pixels", 32 * 129, 1, 10}, {"half zeros, floor", 1280, 300, 10},
    };
    for (const Case& c : cases) {
        TestImage img(c.w, c.h, 5.0f, 5.0f);
        std::mt19937 rng(uint32_t(c.w * 7 + c.h));
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const uint32_t r = rng();
                uint16_t v = 0;
                switch (c.kind) {
                case 0: v = 0; break;
                case 1: v = 63; break;
                case 2: v = uint16_t(r % 64); break;
                case 3: v = uint16_t((x / 32 + y) % 5 == 0 ? 64 + r % 3000 : r % 64); break;
                case 4: v = uint16_t(r % 401 == 0 ? 64 + r % 60000 : r % 64); break;
                case 5: v = uint16_t(1023 + x % 2); break;
                case 6: v = uint16_t(65534 + x % 2); break;
                case 7: v = uint16_t((y < 4 ? 100 : 200) + x % 2); break;
                case 8: v = 255; break;
                case 10: v = uint16_t((x + y) % 2 == 0 ? 0 : 1 + r % 63); break;
                default: v = uint16_t(64 + r % 192); break;
                }
                img.SetPixel(x, y, v);
            }
        const int columns = std::max(c.w, 1280), lines = std::max(c.h, 1024);
        std::vector<uint32_t> expected(65536, 0), cols(columns, 0), rows(lines, 0);
        std::vector<uint64_t> moments(lines, 0);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const uint16_t v = img.Pixel(x, y);
                ++expected[v];
                cols[x] += v;
                rows[y] += v;
                moments[y] += uint64_t(x) * v;
            }
        SetRegion(img, 0, 0, c.w - 1, c.h - 1);
        for (int pass = 0; pass < 2; ++pass) {
            Buffers b(columns, lines);
            ASSERT_EQ(calcImageStatistics(img.rec, b.w), 1);
            for (int v = 0; v < 65536; ++v) ASSERT_EQ(img.rec.Histogram[v], expected[v]) << c.name << ", level " << v;
            EXPECT_EQ(cols, b.cols) << c.name;
            EXPECT_EQ(rows, b.rows) << c.name;
            EXPECT_EQ(moments, b.moments) << c.name;
        }
    }
}

// Beam frames as the instrument meets them, counted by the portable pass
// and then by the path under test: every figure the pass gives, floats
// included, must be the same bit for bit. The regions start and end off a
// vector's width, and the narrow frames are narrower than one.
struct BeamFrame {
    const char* name;
    sim::BeamSpec beam;
    int subtract;  // the background map's level taken off, clipped at 0
    int x0, y0;    // region corner; the region runs to the frame's end
    std::vector<uint16_t> pixels = {};
};

// The frames, made once for every path.
const std::vector<BeamFrame>& BeamFrames() {
    static const std::vector<BeamFrame> frames = [] {
        const auto noisy = [](sim::BeamSpec s, double offset) {
            s.Offset = offset;
            s.GaussianNoise = 12;
            s.PoissonNoise = true;
            return s;
        };
        const auto saturated = [](sim::BeamSpec s) {
            s.Peak = 250000;
            return s;
        };
        std::vector<BeamFrame> made = {
            {"smooth", GaussianBeam(1280, 1024, 610, 500, 150, 90, 30), 0, 0, 0},
            {"smooth, region off the vector width", GaussianBeam(1280, 1024, 610, 500, 150, 90, 30), 0, 3, 1},
            {"noisy with offset", noisy(GaussianBeam(1280, 1024, 600, 520, 120, 70, 25), 200), 0, 0, 0},
            {"noisy, background subtracted", noisy(GaussianBeam(1280, 1024, 600, 520, 120, 70, 25), 200), 200, 0, 0},
            {"saturated", saturated(GaussianBeam(1280, 1024, 640, 512, 200, 160, 10)), 0, 0, 0},
            {"saturated, background subtracted", noisy(saturated(GaussianBeam(1280, 1024, 640, 512, 200, 160)), 150),
             150, 5, 7},
            {"all zero", DarkBeam(1280, 1024), 0, 0, 0},
            {"1279 wide, subtracted", noisy(GaussianBeam(1279, 40, 640, 20, 300, 10), 100), 100, 0, 0},
            {"33 wide, subtracted", noisy(GaussianBeam(33, 200, 16, 100, 8, 40), 100), 100, 0, 0},
            {"31 wide", noisy(GaussianBeam(31, 200, 15, 100, 8, 40), 100), 0, 0, 0},
            {"17 wide, subtracted", noisy(GaussianBeam(17, 300, 8, 150, 4, 60), 100), 100, 1, 0},
            {"one column", noisy(GaussianBeam(1, 500, 0, 250, 1, 80), 100), 100, 0, 0},
            {"1000 wide from column 1", saturated(GaussianBeam(1001, 64, 500, 32, 200, 20)), 0, 1, 0},
        };
        for (BeamFrame& f : made) {
            f.beam.Supersample = 1;
            f.pixels = sim::Generate(f.beam).Pixels;
            for (uint16_t& v : f.pixels) v = v > f.subtract ? uint16_t(v - f.subtract) : 0;
        }
        return made;
    }();
    return frames;
}

TEST_P(CountingPath, GivesThePortableFiguresOnBeamFrames) {
    const auto count = [](TestImage& img, Buffers& b) {
        EXPECT_EQ(calcImageStatistics(img.rec, b.w), 1);
        calcImageLevels(img.rec);
        return std::vector<uint32_t>(img.rec.Histogram, img.rec.Histogram + kHistogramLevels);
    };
    for (const BeamFrame& f : BeamFrames()) {
        TestImage img(f.beam.Width, f.beam.Height, 5.0f, 4.0f);
        std::copy(f.pixels.begin(), f.pixels.end(), img.pixels.begin());
        SetRegion(img, f.x0, f.y0, f.beam.Width - 1, f.beam.Height - 1);

        ASSERT_TRUE(calcUseCountPath(CountPath::Plain));
        Buffers portable;
        const std::vector<uint32_t> histogram = count(img, portable);
        const ImageRecord expected = img.rec;

        ASSERT_TRUE(calcUseCountPath(GetParam()));
        for (int pass = 0; pass < 2; ++pass) {
            Buffers b;
            EXPECT_TRUE(count(img, b) == histogram) << f.name << ", pass " << pass;
            EXPECT_EQ(b.cols, portable.cols) << f.name;
            EXPECT_EQ(b.rows, portable.rows) << f.name;
            EXPECT_EQ(b.moments, portable.moments) << f.name;
            EXPECT_EQ(std::memcmp(&img.rec.TotalCounts, &expected.TotalCounts, sizeof(float)), 0) << f.name;
            EXPECT_EQ(std::memcmp(&img.rec.CentroidX, &expected.CentroidX, sizeof(float)), 0) << f.name;
            EXPECT_EQ(std::memcmp(&img.rec.CentroidY, &expected.CentroidY, sizeof(float)), 0) << f.name;
            EXPECT_EQ(img.rec.PeakX, expected.PeakX) << f.name;
            EXPECT_EQ(img.rec.PeakY, expected.PeakY) << f.name;
            EXPECT_EQ(img.rec.PeakValue, expected.PeakValue) << f.name;
            EXPECT_EQ(img.rec.MinLevel, expected.MinLevel) << f.name;
            EXPECT_EQ(img.rec.MaxLevel, expected.MaxLevel) << f.name;
            EXPECT_EQ(img.rec.MeanLevel, expected.MeanLevel) << f.name;
        }
    }
}

TEST(ImageStatistics, RowMomentsExactAtFullScaleAndAtZero) {
    // Whole rows at the extremes of the 16-bit range, 1280 columns (ten
    // chunks of 128) and 1250 (a short last one): the sums of column offset
    // times value must come out exact.
    for (const int width : {1280, 1250}) {
        TestImage img(width, 4);
        for (int x = 0; x < width; ++x) {
            img.SetPixel(x, 0, 65535);
            img.SetPixel(x, 1, 0);
            img.SetPixel(x, 2, x % 2 ? 65535 : 0);
            img.SetPixel(x, 3, 32768);
        }
        Buffers b;
        ASSERT_EQ(calcImageStatistics(img.rec, b.w), 1);
        uint64_t offsets = 0, odd = 0;
        for (int x = 0; x < width; ++x) {
            offsets += uint64_t(x);
            if (x % 2) odd += uint64_t(x);
        }
        EXPECT_EQ(b.moments[0], 65535 * offsets) << width;
        EXPECT_EQ(b.moments[1], 0u) << width;
        EXPECT_EQ(b.moments[2], 65535 * odd) << width;
        EXPECT_EQ(b.moments[3], 32768 * offsets) << width;
        EXPECT_EQ(b.rows[0], 65535u * uint32_t(width)) << width;
    }
}

// ---- aperture masks

struct Spans {
    int16_t start[kMaxSpanRows] = {};
    int16_t length[kMaxSpanRows] = {};
    int RowsWithSpans() const {
        int n = 0;
        for (int i = 0; i < kMaxSpanRows; ++i) n += length[i] != 0;
        return n;
    }
};

ApertureSpec Aperture(int shape, float x, float y, float w, float h, float angle = 0) {
    ApertureSpec a{};
    a.Shape = int16_t(shape);
    a.X = x;
    a.Y = y;
    a.Angle = angle;
    a.ShapeBlock.Width = w;
    a.ShapeBlock.Height = h;
    return a;
}

TEST(ApertureSpans, CircleUsesItsHeightOnly) {
    Spans s;
    const Roi roi{0, 0, 99, 99};
    calcCircleSpans(Aperture(0, 500, 500, 1, 100), 10, 10, roi, s.start, s.length, 100);
    EXPECT_EQ(s.RowsWithSpans(), 11);
    EXPECT_EQ(s.start[50], 45);
    EXPECT_EQ(s.length[50], 11);
    // The outermost rows still get a short span.
    EXPECT_GT(s.length[45], 0);
    EXPECT_GT(s.length[55], 0);
    EXPECT_EQ(s.length[44], 0);
}

TEST(ApertureSpans, CircleCrossingTheRegionEdgeCountsItsLastColumn) {
    Spans s;
    const Roi roi{0, 0, 52, 99};
    calcCircleSpans(Aperture(0, 500, 500, 100, 100), 10, 10, roi, s.start, s.length, 100);
    EXPECT_EQ(s.start[50] + s.length[50] - 1, 52);
    TestImage img(100, 100, 10, 10);
    for (int y = 0; y < 100; ++y) img.SetPixel(52, y, 7);
    std::vector<uint32_t> hist(65536);
    calcApertureHistogram(img.pixels.data(), 100, roi, s.start, s.length, 100, hist.data());
    EXPECT_EQ(hist[7], 9u);  // the rows whose half-width reaches two columns
}

TEST(ApertureSpans, RectangleAtAngleZero) {
    Spans s;
    const Roi roi{0, 0, 199, 199};
    calcRectangleSpans(Aperture(3, 1000, 1000, 106, 50), 10, 10, roi, s.start, s.length, 200);
    EXPECT_EQ(s.length[100], 11);  // 10.6 pixels: right = left + 10
    EXPECT_EQ(s.start[100], 95);
    EXPECT_EQ(s.RowsWithSpans(), 6);
}

// Pixels inside a turned rectangle, counted by the spans and by testing
// every pixel centre.
TEST(ApertureSpans, TurnedRectangleCoversItsArea) {
    for (float angle : {15.0f, 30.0f, -40.0f, 60.0f, 120.0f}) {
        SCOPED_TRACE(angle);
        Spans s;
        const Roi roi{0, 0, 299, 299};
        const ApertureSpec a = Aperture(3, 1500, 1500, 800, 400, angle);
        calcRectangleSpans(a, 10, 10, roi, s.start, s.length, 300);
        int counted = 0;
        for (int r = 0; r < 300; ++r) counted += s.length[r];
        EXPECT_NEAR(counted, 80 * 40, 80 * 40 * 0.06);
        // Each span is one run in its row, inside the true rectangle up to a pixel.
        const double t = angle * M_PI / 180, c = std::cos(t), sn = std::sin(t);
        for (int r = 0; r < 300; ++r)
            for (int k = 0; k < s.length[r]; k += 7) {
                const double dx = (s.start[r] + k) - 150.0, dy = -(r - 150.0);
                const double u = dx * c + dy * sn, v = -dx * sn + dy * c;
                EXPECT_LE(std::fabs(u), 40 + 1.5);
                EXPECT_LE(std::fabs(v), 20 + 1.5);
            }
    }
}

TEST(ApertureSpans, EllipseIsFilledRowByRow) {
    for (float angle : {0.0f, 30.0f, 75.0f}) {
        SCOPED_TRACE(angle);
        Spans s;
        const Roi roi{0, 0, 299, 299};
        calcEllipseSpans(Aperture(1, 1500, 1500, 1200, 400, angle), 10, 10, roi, s.start, s.length, 300);
        int top = -1, bottom = -1, counted = 0;
        for (int r = 0; r < 300; ++r)
            if (s.length[r]) {
                if (top < 0) top = r;
                bottom = r;
                counted += s.length[r];
            }
        ASSERT_GE(top, 0);
        // No row between the top and the bottom is left without a span.
        for (int r = top; r <= bottom; ++r) EXPECT_GT(s.length[r], 0) << r;
        EXPECT_NEAR(counted, M_PI * 60 * 20, M_PI * 60 * 20 * 0.08);
    }
}

TEST(ApertureSpans, EllipseSpansStayInsideTheRegion) {
    Spans s;
    const Roi roi{20, 30, 80, 90};
    calcEllipseSpans(Aperture(1, 500, 600, 2000, 900, 30), 10, 10, roi, s.start, s.length, 100);
    for (int r = 0; r < 100; ++r) {
        if (!s.length[r]) continue;
        EXPECT_GE(r, 30);
        EXPECT_LE(r, 90);
        EXPECT_GE(s.start[r], 20);
        EXPECT_LE(s.start[r] + s.length[r] - 1, 80);
    }
}

// Apertures far outside the image (a crosshair or a tracked size gone wild)
// give no spans in the image's rows, and no overflow on the way: centres
// and sizes saturate, products stay in range.
TEST(ApertureSpans, FarAwayAndHugeAperturesGiveNoSpansOrOverflow) {
    const Roi roi{0, 0, 99, 99};
    struct Case {
        int shape;
        float x, y, w, h, angle, pitch;
    };
    const Case cases[] = {
        {0, 500, 1e12f, 1, 1e13f, 0, 1e4f},       // circle: row offsets of 2^31 rows, pitch of 1e5 tenths
        {1, 1e12f, 500, 1e3f, 800, 30, 10},       // turned ellipse whose axis column is 2^31
        {1, -1e12f, 500, 1e3f, 800, -30, 10},
        {3, 500, -1e12f, 1e13f, 1e13f, 1, 10},    // turned rectangle with corners beyond 2^31 rows
        {2, 1e12f, 1e12f, 1e13f, 1e13f, 45, 10},
        // Far above the image, very wide and barely turned: edges that rise
        // a few rows over 2^32 columns.
        {3, 500, -1e12f, 1e11f, 100, 1e-6f, 10},
        {3, 500, -1e12f, 1e11f, 100, 1e-5f, 10},
        {3, 500, -1e12f, 1e11f, 100, 1e-4f, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.shape << " " << c.x << " " << c.y);
        Spans s;
        const ApertureSpec a = Aperture(c.shape, c.x, c.y, c.w, c.h, c.angle);
        if (c.shape == 0)
            calcCircleSpans(a, c.pitch, c.pitch, roi, s.start, s.length, 100);
        else if (c.shape == 1)
            calcEllipseSpans(a, c.pitch, c.pitch, roi, s.start, s.length, 100);
        else
            calcRectangleSpans(a, c.pitch, c.pitch, roi, s.start, s.length, 100);
        for (int r = 0; r < 100; ++r) {
            if (!s.length[r]) continue;
            EXPECT_GE(s.start[r], 0) << r;
            EXPECT_LE(s.start[r] + s.length[r] - 1, 99) << r;
        }
    }
}

TEST(ApertureLevels, ShapesAndRefusals) {
    TestImage img(100, 100, 10, 10);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) img.SetPixel(x, y, uint16_t(x + y));
    LevelStats st;
    st.Count = 12345;
    img.aperture = Aperture(4, 500, 500, 100, 100);
    EXPECT_EQ(calcApertureLevels(img.rec, st), 0);
    EXPECT_EQ(st.Count, 12345u);
    img.aperture.Shape = 5;
    EXPECT_EQ(calcApertureLevels(img.rec, st), 5);
    EXPECT_EQ(st.Count, 12345u);
    img.rec.Aperture = nullptr;
    EXPECT_EQ(calcApertureLevels(img.rec, st), 5);
    img.rec.Aperture = &img.aperture;

    img.aperture = Aperture(2, 500, 500, 90, 90);
    ASSERT_EQ(calcApertureLevels(img.rec, st), 0);
    EXPECT_EQ(st.Count, 100u);  // 9 pixels: left = 50 - 4, right = left + 9
    EXPECT_EQ(st.MinLevel, 92);
    EXPECT_EQ(st.MaxLevel, 110);
    EXPECT_EQ(st.MeanLevel, 101);
    EXPECT_EQ(SpanLength()[50], 10);
}

// The library's aperture histogram is cleared only where the aperture
// before counted: each aperture in turn, moved, resized, on other pixels and
// a refused one between, gives the histogram and figures of a fresh count;
// the second round counts without the level statistics.
TEST(ApertureLevels, EachApertureCountsAsIfTheFirst) {
    TestImage img(120, 100, 10, 10);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 120; ++x) img.SetPixel(x, y, uint16_t((x * 523 + y * 211) % 4000 + 30 * x));
    const ApertureSpec apertures[] = {Aperture(0, 600, 500, 400, 400), Aperture(2, 200, 200, 150, 90, 30),
                                      Aperture(5, 200, 200, 150, 90), Aperture(1, 1000, 700, 300, 200, 10),
                                      Aperture(3, 300, 800, 60, 60), Aperture(0, 600, 500, 1, 1)};
    for (int round = 0; round < 2; ++round) {
        for (const ApertureSpec& a : apertures) {
            img.aperture = a;
            LevelStats st;
            const int16_t status = round == 0 ? calcApertureLevels(img.rec, st) : calcCountAperture(img.rec);
            if (a.Shape > 4) {
                EXPECT_EQ(status, 5);
                continue;
            }
            ASSERT_EQ(status, 0);
            if (round == 1) calcLevelStats(ApertureHistogram(), st);
            // The spans the library just drew, counted afresh.
            Spans s;
            std::copy_n(SpanStart(), kMaxSpanRows, s.start);
            std::copy_n(SpanLength(), kMaxSpanRows, s.length);
            std::vector<uint32_t> fresh(65536, 7);
            const uint32_t counted =
                calcApertureHistogram(img.pixels.data(), img.rec.Stride, {0, 0, 119, 99}, s.start, s.length, 100,
                                      fresh.data());
            const uint32_t* kept = ApertureHistogram();
            EXPECT_TRUE(std::equal(fresh.begin(), fresh.end(), kept)) << a.Shape << " " << round;
            LevelStats expected;
            calcLevelStats(fresh.data(), expected);
            const auto figures = [](const LevelStats& l) {
                return std::tuple(l.Count, l.MinLevel, l.MaxLevel, l.MeanLevel, l.FirstMoment, l.SecondMoment);
            };
            EXPECT_EQ(st.Count, counted);
            EXPECT_EQ(figures(st), figures(expected));
            const OccupiedLevels occupied = ApertureOccupiedLevels();
            EXPECT_EQ(occupied.Lo, expected.MinLevel);
            EXPECT_EQ(occupied.Hi, expected.MaxLevel);
        }
        // The second round on other pixels.
        for (uint16_t& v : img.pixels) v = uint16_t(65535 - v);
    }
}

// The span arrays hold 1,024 rows: a taller image is refused, not overrun.
TEST(ApertureLevels, TallImagesAreRefused) {
    TestImage img(4, 1100, 10, 10);
    img.aperture = Aperture(0, 20, 10500, 40, 40);
    LevelStats st;
    EXPECT_EQ(calcApertureLevels(img.rec, st), 5);
    TestImage fits(4, 1024, 10, 10);
    fits.aperture = Aperture(0, 20, 10200, 40, 40);
    EXPECT_EQ(calcApertureLevels(fits.rec, st), 0);
    EXPECT_GT(st.Count, 0u);
}

TEST(Histograms, LevelStatsRangeSumAndMoment) {
    std::vector<uint32_t> h(65536, 0);
    LevelStats st;
    calcLevelStats(h.data(), st);
    EXPECT_EQ(st.Count, 0u);
    EXPECT_EQ(st.MinLevel, 0);
    EXPECT_EQ(st.MaxLevel, 0);
    EXPECT_EQ(st.MeanLevel, 0);
    h[10] = 3;
    h[20] = 1;
    h[65535] = 2;
    calcLevelStats(h.data(), st);
    EXPECT_EQ(st.Count, 6u);
    EXPECT_EQ(st.MinLevel, 10);
    EXPECT_EQ(st.MaxLevel, 65535);
    EXPECT_FLOAT_EQ(st.FirstMoment, 30 + 20 + 131070);
    EXPECT_DOUBLE_EQ(st.SecondMoment, 300.0 + 400.0 + 2.0 * 65535.0 * 65535.0);
    EXPECT_EQ(st.MeanLevel, uint16_t((30 + 20 + 131070) / 6.0 + 0.5));
    float moment = -1;
    EXPECT_EQ(calcHistogramRangeSum(h.data(), 300, 200, moment), 0u);
    EXPECT_EQ(moment, 0.0f);
    EXPECT_EQ(calcHistogramRangeSum(h.data(), 10, 20, moment), 4u);
    EXPECT_EQ(moment, 50.0f);
    EXPECT_EQ(calcHistogramRangeSum(h.data(), 15, -1, moment), 3u);  // -1 is level 65535
    h[0] = 1000;
    EXPECT_EQ(calcHistogramMoment(h.data()), 131120.0f);
}

TEST(Helpers, PhysToPixel) {
    int16_t c = 0, r = 0;
    calcPhysToPixel(640 * 5.0f, 12.4f, 5, 5, 640, 480, c, r);
    EXPECT_EQ(c, 639);
    EXPECT_EQ(r, 2);
    calcPhysToPixel(12.5f, 5000 * 5.0f, 5, 5, 640, 480, c, r);
    EXPECT_EQ(c, 3);
    EXPECT_EQ(r, 479);
    calcPhysToPixel(-20, -2, 5, 5, 640, 480, c, r);  // negative results are kept
    EXPECT_EQ(c, -3);
    EXPECT_EQ(r, 0);
    calcPhysToPixel(100, 100, 0, 0, 640, 480, c, r);  // no pitch: a defined result, never past the image
    EXPECT_LE(c, 639);
    EXPECT_LE(r, 479);
}

TEST(Helpers, ApertureMinimumSize) {
    TestImage img(10, 10, 5, 6);
    ApertureSpec a = Aperture(2, 0, 0, 40, 100);
    a.ShapeBlock.EqualSides = 1;
    calcApertureMinimumSize(img.rec, a);
    EXPECT_EQ(a.ShapeBlock.Width, 50.0f);
    EXPECT_EQ(a.ShapeBlock.Height, 50.0f);
    a = Aperture(3, 0, 0, 40, 100);
    calcApertureMinimumSize(img.rec, a);
    EXPECT_EQ(a.ShapeBlock.Width, 50.0f);
    EXPECT_EQ(a.ShapeBlock.Height, 100.0f);
    a = Aperture(1, 0, 0, -5555, 20);
    calcApertureMinimumSize(img.rec, a);
    EXPECT_EQ(a.ShapeBlock.Width, 50.0f);
    EXPECT_EQ(a.ShapeBlock.Height, 60.0f);
}

TEST(Helpers, SafeConversions) {
    EXPECT_EQ(TruncToInt32(NAN), 0);
    EXPECT_EQ(TruncToInt32(1e30), 2147483647);
    EXPECT_EQ(TruncToInt32(-1e30), -2147483647 - 1);
    EXPECT_EQ(TruncToInt32(-2.7), -2);
    EXPECT_EQ(TruncToInt16(70000.0), 4464);
}

}  // namespace
}  // namespace calctest
