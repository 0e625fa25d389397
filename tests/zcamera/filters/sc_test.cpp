// Software image correction: offset and gain by one rule on every path, the
// two bad-pixel passes, the dark model, windows and mirroring, and the
// private messages with the files they save.
#include <gtest/gtest.h>
#include <wx/image.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "FilterRig.h"
#include "VectorTargets.h"
#include "zcamera/ZUiThread.h"
#include "zcamera/filters/ZSoftwareCorrection.h"

namespace {

using Frame = std::vector<uint16_t>;
using ftest::ReadText;
using ftest::WriteText;
using zcam::ZCorrectionPath;

constexpr uint16_t M = 16383;  // 14 bits

// A check on each path, the vector one once on every vector target the build
// made and the processor runs, with the step seen to run on it.
template <class Check>
void OnEveryPath(Check&& check) {
    check(ZCorrectionPath::PerPixel, std::string("per pixel"));
    kstest::ForEachVectorTarget([&](const std::string& target) {
        ASSERT_EQ(std::string(zcam::OffsetGainTarget()), target);
        check(ZCorrectionPath::Vector, target);
    });
}

std::string Join(const std::vector<int>& v) {
    std::string s;
    for (int x : v) s += std::to_string(x) + ";";
    return s;
}

// The calibration files of a width x height sensor; bad pixels are black in
// the unsaturated map.
void WriteCalibration(int width, int height, const std::vector<int>& offsets, const std::vector<int>& greys,
                      int greyLevel, const std::vector<int>& bad = {}) {
    zcam::EnsureImageHandlers();
    wxImage white(width, height, false), unsaturated(width, height, false);
    std::memset(white.GetData(), 255, size_t(width) * height * 3);
    std::memset(unsaturated.GetData(), 255, size_t(width) * height * 3);
    for (int i : bad) unsaturated.SetRGB(i % width, i / width, 0, 0, 0);
    ASSERT_TRUE(white.SaveFile("data/rej2_noisy.png", wxBITMAP_TYPE_PNG));
    ASSERT_TRUE(unsaturated.SaveFile("data/rej1_unsaturated.png", wxBITMAP_TYPE_PNG));
    WriteText("data/rej2_average.csv", Join(offsets));
    WriteText("data/rej3_gainfactors.csv", Join(greys));
    WriteText("data/rej3_greylevel.csv", std::to_string(greyLevel) + "\n");
}

// Of a bad pixel's good neighbours, row by row, the one nearest their mean
// (rounded down); of equally near ones the first.
uint16_t NearestToMean(const std::vector<uint16_t>& good) {
    uint32_t sum = 0;
    for (uint16_t v : good) sum += v;
    const int mean = int(sum / good.size());
    uint16_t best = good[0];
    for (uint16_t v : good)
        if (std::abs(v - mean) < std::abs(best - mean)) best = v;
    return best;
}

std::vector<int> Same(int n, int v) { return std::vector<int>(size_t(n), v); }

class Correction : public ::testing::Test {
protected:
    Correction() : rig_("zcam-sc", 4, 3) {}
    ZCamera* C() { return rig_.Camera(); }
    uint32_t Queue() {
        id_ = QueueSoftwareCorrection(C());
        return id_;
    }
    double Ask(uint32_t message, int32_t x, int32_t y, double value = 0, uint32_t* result = nullptr) {
        ZC_FltGetValueRecord r{x, y, value};
        const uint32_t code = C()->MsgImageFilter(id_, message, reinterpret_cast<intptr_t>(&r));
        if (result) *result = code;
        return r.Result;
    }
    ftest::SensorCamera rig_;
    uint32_t id_ = 0;
};

TEST_F(Correction, AMissingMapLeavesFramesUnchanged) {
    WriteCalibration(4, 3, Same(12, 100), Same(12, 1000), 1000);
    std::filesystem::remove("data/rej2_noisy.png");
    EXPECT_NE(ZC_FLT_QueueSoftwareCorrection(C()), 0u);
    id_ = rig_.Camera()->Chain().Ids().back();
    char name[zcam::kFilterTextSize];
    C()->MsgImageFilter(id_, FltGetName, reinterpret_cast<intptr_t>(name));
    EXPECT_STREQ(name, "Software image correction");
    EXPECT_EQ(rig_.Run(id_, Frame(12, 500)), Frame(12, 500));
    EXPECT_EQ(C()->MsgImageFilter(id_, FltFrameDone, 0), uint32_t{ZC_ERR_NOT_SUPPORTED});
    EXPECT_EQ(C()->MsgImageFilter(id_, FltTimeout, 0), uint32_t{ZC_ERR_NOT_SUPPORTED});
}

TEST_F(Correction, MapsOfDifferentSizesDisableUntilAReload) {
    WriteCalibration(4, 3, Same(12, 100), Same(12, 1000), 1000);
    wxImage wider(5, 3, false);
    std::memset(wider.GetData(), 255, 45);
    ASSERT_TRUE(wider.SaveFile("data/rej1_unsaturated.png", wxBITMAP_TYPE_PNG));
    Queue();
    EXPECT_EQ(rig_.Run(id_, Frame(12, 500)), Frame(12, 500));
    WriteCalibration(4, 3, Same(12, 100), Same(12, 1000), 1000);
    C()->MsgImageFilter(id_, FltGeometryChanged, 0);
    EXPECT_EQ(rig_.Run(id_, Frame(12, 500)), Frame(12, 400));
}

TEST_F(Correction, OffsetAndGainByThePixelRule) {
    // gains 1024 (grey = G), 2048 (grey = G / 2), 512, and a grey of 0 (factor 0)
    WriteCalibration(4, 3, {100, 100, 100, 100, 0, 0, 0, 0, 16000, 50, 50, 50},
                     {1000, 500, 2000, 0, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000}, 1000);
    Queue();
    // r = M stays M, also above its offset of 16000; r not above o gives 0
    EXPECT_EQ(rig_.Run(id_, {1100, 1100, 1100, 1100, 0, M, 16384, 65535, M, 50, 49, 9000}),
              (Frame{1000, 2000, 500, 0, 0, M, M, M, M, 0, 0, 8950}));
}

TEST(CorrectionPaths, EveryPathFollowsThePerPixelRuleOnOddSizes) {
    std::mt19937 random(44);
    for (size_t n : {1u, 3u, 7u, 8u, 9u, 13u, 31u, 32u, 33u, 63u, 95u, 1001u, 1057u, 2085u}) {
        for (uint16_t m : {uint16_t(4095), uint16_t(16383), uint16_t(65535)}) {
            Frame r(n), o(n), g(n);
            for (size_t i = 0; i < n; ++i) {
                r[i] = random() % 5 == 0 ? m : uint16_t(random());
                o[i] = uint16_t(random() % (random() % 2 ? 70000 : 2000));
                g[i] = uint16_t(random() % 3 == 0 ? 1024 : random());
                if (i % 11 == 0) o[i] = r[i];
                // (r - o) x g >> 10 just past 16 bits, and the largest one within them
                if (i % 13 == 5) r[i] = 2048, o[i] = 0, g[i] = 32768;
                if (i % 13 == 6) r[i] = 2047, o[i] = 0, g[i] = 32784;
            }
            Frame plain = r;
            zcam::CorrectOffsetGain(ZCorrectionPath::PerPixel, plain.data(), o.data(), g.data(), n, m);
            for (size_t i = 0; i < n; ++i) {
                const uint16_t expect = r[i] <= o[i] ? 0
                                        : r[i] == m  ? m
                                                     : uint16_t(std::min<uint32_t>((uint32_t(r[i] - o[i]) * g[i]) >> 10, m));
                ASSERT_EQ(plain[i], expect) << n << " " << i;
            }
            kstest::ForEachVectorTarget([&](const std::string& target) {
                ASSERT_EQ(std::string(zcam::OffsetGainTarget()), target);
                Frame out = r;
                zcam::CorrectOffsetGain(ZCorrectionPath::Vector, out.data(), o.data(), g.data(), n, m);
                EXPECT_EQ(out, plain) << n << " " << m << " " << target;
            });
        }
    }
}

TEST(CorrectionPaths, PackedWordsHoldEveryPairExactlyOrAreNotUsed) {
    struct Case {
        std::vector<uint16_t> o, g;
        bool fits;
        uint8_t offsetBits;
    };
    const std::vector<Case> cases = {
        {{7, 7, 7}, {1024, 1024, 1024}, true, 0},
        {{100, 136, 120}, {930, 1137, 1000}, true, 6},  // spans of 36 and 207: 6 and 8 bits
        {{0, 255}, {5, 260}, true, 8},                  // 8 and 8 bits, the word full
        {{0, 255}, {0, 256}, false, 0},                 // 8 and 9 bits
        {{0, 65535}, {3, 3}, true, 16},
        {{65535, 0}, {0, 1}, false, 0},
        {{9, 9}, {0, 65535}, true, 0},
    };
    for (const Case& c : cases) {
        const auto layout = zcam::FitPacked(c.o.data(), c.g.data(), c.o.size());
        ASSERT_EQ(layout.has_value(), c.fits) << int(c.o.back()) << " " << int(c.g.back());
        if (!layout) continue;
        EXPECT_EQ(layout->OffsetBits, c.offsetBits);
        EXPECT_EQ(layout->OffsetBase, *std::min_element(c.o.begin(), c.o.end()));
        EXPECT_EQ(layout->GainBase, *std::min_element(c.g.begin(), c.g.end()));
    }
}

TEST(CorrectionPaths, EveryPathReadsPackedWordsAsThePerPixelRuleOnOddSizes) {
    std::mt19937 random(4404);
    // offset bits; offsets from a base, gains from a base in the bits left;
    // low: every offset below every M (the widest steps then take r = M alone
    // as the pixel that stays M)
    for (int bits : {0, 3, 6, 10, 16}) {
        for (size_t n : {1u, 5u, 8u, 15u, 31u, 33u, 47u, 65u, 999u, 1089u}) {
            for (const auto& [m, low] : {std::pair{uint16_t(4095), false}, std::pair{uint16_t(16383), false},
                                         std::pair{uint16_t(65535), false}, std::pair{uint16_t(4095), true},
                                         std::pair{uint16_t(16383), true}, std::pair{uint16_t(65535), true}}) {
                if (low && (1u << bits) > 4000) continue;
                const uint32_t oBase = random() % (low ? 4096 - (1u << bits) : 65536 - (1u << bits) + 1);
                const uint32_t gSpan = 1u << (16 - bits), gBase = random() % (65536 - gSpan + 1);
                Frame r(n), o(n), g(n);
                for (size_t i = 0; i < n; ++i) {
                    o[i] = uint16_t(oBase + random() % (1u << bits));
                    g[i] = uint16_t(gBase + random() % gSpan);
                    r[i] = random() % 5 == 0 ? m : uint16_t(random());
                    if (i % 11 == 0) r[i] = o[i];
                    if (i % 7 == 3) r[i] = uint16_t(o[i] + 1);
                }
                // both ends of each span, so the layout is the one chosen above
                o[0] = uint16_t(oBase), o[n - 1] = uint16_t(oBase + (1u << bits) - 1);
                g[0] = uint16_t(gBase), g[n - 1] = uint16_t(gBase + gSpan - 1);
                const auto layout = zcam::FitPacked(o.data(), g.data(), n);
                ASSERT_TRUE(layout.has_value()) << bits << " " << n;
                if (n > 1) {
                    ASSERT_EQ(layout->OffsetBits, bits) << n;
                }
                Frame packed(n);
                zcam::PackMaps(*layout, o.data(), g.data(), packed.data(), n);
                Frame plain = r;
                zcam::CorrectOffsetGain(ZCorrectionPath::PerPixel, plain.data(), o.data(), g.data(), n, m);
                OnEveryPath([&](ZCorrectionPath path, const std::string& on) {
                    Frame out = r;
                    zcam::CorrectOffsetGain(path, out.data(), packed.data(), *layout, n, m);
                    ASSERT_EQ(out, plain) << "bits " << bits << " n " << n << " m " << m << " on " << on;
                });
            }
        }
    }
}

// Given M, the layout may also let the widest steps multiply shifted gains:
// only where every shifted gain fits in 16 bits, with at least as many
// offset bits as the shift; the answers stay the per-pixel rule's, also for
// pixels above M, at M, and when the frames' M needs more bits than the one
// the maps were packed for.
TEST(CorrectionPaths, ShiftedGainsFollowThePerPixelRule) {
    struct Case {
        uint16_t packedFor;
        uint32_t offsetSpan, gainLow, gainHigh;
        std::optional<uint8_t> shift;
        uint8_t offsetBits;
    };
    const std::vector<Case> cases = {
        {16383, 37, 930, 1137, 4, 6},   // 14 bits: gains up to 4095 shifted by 4
        {16383, 2, 1000, 1010, 4, 4},   // offset bits widened to the shift
        {16383, 2, 1000, 4095, 4, 4},   // the largest gain that fits shifted
        {16383, 2, 1000, 4096, {}, 1},  // one past it
        {4095, 1000, 0, 63, 2, 10},     // 12 bits
        {65535, 200, 800, 1023, 6, 8},  // 16 bits: gains below 1024 only
        {65535, 200, 800, 1024, {}, 8},
        {16383, 4000, 0, 15, 4, 12},
        {1023, 3, 60000, 65535, 0, 2},  // 10 bits or fewer: gains unshifted
    };
    std::mt19937 random(4405);
    // also a frame larger than the steps take as just cached, whose data
    // they ask for ahead
    for (const size_t n : {size_t(1089), size_t(100003)}) {
        for (const Case& c : cases) {
            Frame o(n), g(n);
            for (size_t i = 0; i < n; ++i) {
                o[i] = uint16_t(300 + random() % c.offsetSpan);
                g[i] = uint16_t(c.gainLow + random() % (c.gainHigh - c.gainLow + 1));
            }
            o[0] = 300, o[1] = uint16_t(300 + c.offsetSpan - 1), g[0] = uint16_t(c.gainLow), g[1] = uint16_t(c.gainHigh);
            const auto layout = zcam::FitPacked(o.data(), g.data(), n, c.packedFor);
            ASSERT_TRUE(layout.has_value()) << c.packedFor << " " << c.gainHigh;
            EXPECT_EQ(layout->GainShift, c.shift) << c.packedFor << " " << c.gainHigh;
            EXPECT_EQ(layout->OffsetBits, c.offsetBits) << c.packedFor << " " << c.gainHigh;
            Frame packed(n);
            zcam::PackMaps(*layout, o.data(), g.data(), packed.data(), n);
            for (const uint16_t m : {c.packedFor, uint16_t(65535)}) {
                Frame r(n);
                // runs of vectors below M, and single pixels at M or above it
                for (size_t i = 0; i < n; ++i) r[i] = uint16_t(random() % (uint32_t(m) + 1));
                for (size_t i = 0; i < n; ++i) {
                    if (i % 97 == 5) r[i] = m;
                    if (i % 89 == 7) r[i] = uint16_t(m + 1 + random() % (65536 - m));
                    if (i % 5 == 0) r[i] = uint16_t(std::min<uint32_t>(o[i] + 1, m));
                }
                Frame plain = r;
                zcam::CorrectOffsetGain(ZCorrectionPath::PerPixel, plain.data(), o.data(), g.data(), n, m);
                OnEveryPath([&](ZCorrectionPath path, const std::string& on) {
                    Frame out = r;
                    zcam::CorrectOffsetGain(path, out.data(), packed.data(), *layout, n, m);
                    ASSERT_EQ(out, plain) << c.packedFor << " " << c.gainHigh << " m " << m << " on " << on;
                });
            }
        }
    }
}

TEST(CorrectionPaths, ANewFilterTakesTheVectorPath) {
    EXPECT_EQ(zcam::ZSoftwareCorrection().Path(), ZCorrectionPath::Vector);
}

// The first bad-pixel pass alone, on both paths: bad pixels away from the
// edges and on them, any set of good neighbours, values over all 16 bits or
// a few of them (so many neighbours are equally near the mean).
TEST(CorrectionPaths, BadPixelsTakeTheGoodNeighbourNearestTheMean) {
    std::mt19937 random(4441);
    for (auto [w, h] : {std::pair{3, 3}, {13, 9}, {4, 17}}) {
        for (int round = 0; round < 60; ++round) {
            const size_t n = size_t(w * h);
            const bool few = round % 2 == 0;
            Frame frame(n);
            for (auto& v : frame) v = few ? uint16_t(random() % 4 * 21845) : uint16_t(random());
            std::vector<bool> bad(n);
            for (size_t i = 0; i < n; ++i) bad[i] = random() % 4 == 0;
            std::vector<zcam::ZBadPixel> inner, edge;
            Frame expect = frame;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const size_t i = size_t(y * w + x);
                    if (!bad[i]) continue;
                    // neighbours in the frame and not bad; some of them left out, or none
                    uint8_t good = 0;
                    std::vector<uint16_t> values;
                    const uint32_t keep = random() % 3 == 0 ? 0xFF : uint32_t(random());
                    int k = 0;
                    for (int yy = y - 1; yy <= y + 1; ++yy)
                        for (int xx = x - 1; xx <= x + 1; ++xx) {
                            if (yy == y && xx == x) continue;
                            const bool in = yy >= 0 && yy < h && xx >= 0 && xx < w;
                            if (in && !bad[size_t(yy * w + xx)] && (keep >> k & 1)) {
                                good = uint8_t(good | 1u << k);
                                values.push_back(frame[size_t(yy * w + xx)]);
                            }
                            ++k;
                        }
                    if (good == 0) continue;
                    expect[i] = NearestToMean(values);
                    const bool away = x > 0 && x < w - 1 && y > 0 && y < h - 1;
                    (away ? inner : edge).push_back({uint32_t(i), good});
                }
            for (ZCorrectionPath path : {ZCorrectionPath::PerPixel, ZCorrectionPath::Vector}) {
                Frame out = frame;
                zcam::ReplaceBadPixels(path, out.data(), size_t(w), inner.data(), inner.size(), true);
                zcam::ReplaceBadPixels(path, out.data(), size_t(w), edge.data(), edge.size(), false);
                ASSERT_EQ(out, expect) << w << " x " << h << " round " << round << " path " << int(path);
            }
        }
    }
}

TEST_F(Correction, ACornerLooksAtItsThreeNeighbours) {
    WriteCalibration(4, 3, Same(12, 0), Same(12, 1000), 1000, {0});
    Queue();
    // neighbours 10, 20 and 60: mean 30, nearest 20; the 30 two columns away does not count
    EXPECT_EQ(rig_.Run(id_, {500, 10, 30, 30, 20, 60, 0, 0, 0, 0, 0, 0})[0], 20);
}

TEST_F(Correction, ATieGoesToTheUpperRowThenTheLeft) {
    // bad: the centre (1, 1) and the four corners of its block
    WriteCalibration(4, 3, Same(12, 0), Same(12, 1000), 1000, {5, 0, 2, 8, 10});
    Queue();
    // good neighbours above 18, left 10, right 34, below 26: mean 22, 18 and 26 tie
    EXPECT_EQ(rig_.Run(id_, {0, 18, 0, 0, 10, 999, 34, 0, 0, 26, 0, 0})[5], 18);
    // left 25, right 15, above 10, below 30: mean 20, 25 and 15 tie in one row
    EXPECT_EQ(rig_.Run(id_, {0, 10, 0, 0, 25, 999, 15, 0, 0, 30, 0, 0})[5], 25);
}

TEST_F(Correction, AllBadNeighboursAtZero) {
    std::vector<int> all(12);
    for (int i = 0; i < 12; ++i) all[size_t(i)] = i;
    WriteCalibration(4, 3, Same(12, 0), Same(12, 1000), 1000, all);
    Queue();
    const Frame out = rig_.Run(id_, {0, 0, 0, 0, 0, 77, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(out[5], 77);  // keeps its own value
    EXPECT_EQ(out[0], 77);  // the first neighbour not 0, column by column
    EXPECT_EQ(out[3], 77);  // in place: from its left neighbour, replaced just before
}

// The correction of a whole frame written out plainly: the pixel rule, then
// the first pass over every bad pixel, then the second in pixel order.
Frame PlainCorrection(Frame r, int w, int h, const std::vector<int>& o, const std::vector<int>& g,
                      const std::vector<bool>& bad) {
    for (size_t i = 0; i < r.size(); ++i)
        r[i] = r[i] <= o[i] ? 0 : r[i] == M ? M : uint16_t(std::min<uint32_t>((uint32_t(r[i] - o[i]) * g[i]) >> 10, M));
    std::vector<size_t> lonely;
    const Frame corrected = r;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!bad[size_t(y * w + x)]) continue;
            std::vector<uint16_t> good;
            for (int yy = std::max(y - 1, 0); yy <= std::min(y + 1, h - 1); ++yy)
                for (int xx = std::max(x - 1, 0); xx <= std::min(x + 1, w - 1); ++xx)
                    if (!bad[size_t(yy * w + xx)]) good.push_back(corrected[size_t(yy * w + xx)]);
            if (good.empty()) {
                lonely.push_back(size_t(y * w + x));
                continue;
            }
            r[size_t(y * w + x)] = NearestToMean(good);
        }
    for (size_t i : lonely) {
        const int y = int(i) / w, x = int(i) % w;
        bool found = false;
        for (int xx = std::max(x - 1, 0); xx <= std::min(x + 1, w - 1) && !found; ++xx)
            for (int yy = std::max(y - 1, 0); yy <= std::min(y + 1, h - 1) && !found; ++yy)
                if (const uint16_t v = r[size_t(yy * w + xx)]) r[i] = v, found = true;
    }
    return r;
}

TEST(CorrectionFrames, EveryPathCorrectsAWholeFrameAsThePlainRulesDo) {
    // odd sizes, more rows than are corrected at a time, bad pixels alone, in
    // pairs, in blocks without a good neighbour, on the edges and in the corners;
    // offsets and gains of wide spans (two tables) and of narrow ones (packed)
    std::mt19937 random(4444);
    for (bool narrow : {false, true}) {
        for (auto [w, h] : {std::pair{37, 29}, {9, 17}, {1, 11}, {23, 1}, {7, 71}}) {
            const int n = w * h;
            const size_t count = size_t(n);
            std::vector<int> o(count), g(count), bad;
            std::vector<bool> isBad(count);
            for (int i = 0; i < n; ++i) {
                o[size_t(i)] = narrow ? int(200 + random() % 64) : int(random() % 3000);
                g[size_t(i)] = narrow ? int(1000 + random() % 100) : int(600 + random() % 900);
                if (random() % 9 == 0 || i == 0 || i == n - 1) bad.push_back(i);
            }
            if (w > 6 && h > 6)
                for (int y = 2; y < 5; ++y)
                    for (int x = 2; x < 5; ++x) bad.push_back(y * w + x);
            for (int i : bad) isBad[size_t(i)] = true;
            Frame frame(count);
            for (auto& v : frame) v = random() % 7 == 0 ? M : random() % 5 == 0 ? 0 : uint16_t(random() % 20000);
            OnEveryPath([&](ZCorrectionPath path, const std::string& on) {
                ftest::SensorCamera rig("zcam-sc-frames", uint32_t(w), uint32_t(h));
                WriteCalibration(w, h, o, g, 1024, bad);
                auto filter = std::make_unique<zcam::ZSoftwareCorrection>();
                filter->SetPath(path);
                filter->SetBandPixels(0);  // bands of 32 rows
                const zcam::ZSoftwareCorrection* held = filter.get();
                const uint32_t id = zcam::QueueFilterObject(rig.Camera(), std::move(filter));
                std::vector<int> gains(count);
                for (int i = 0; i < n; ++i) gains[size_t(i)] = 1024 * 1024 / g[size_t(i)];
                const Frame expect = PlainCorrection(frame, w, h, o, gains, isBad);
                EXPECT_EQ(rig.Run(id, frame), expect) << w << " x " << h << " on " << on;
                EXPECT_EQ(held->Packed(), narrow) << w << " x " << h;
                // a pixel marked good again, one marked bad: the next frame follows
                ZC_FltGetValueRecord good{0, 0, 0.0}, worse{w - 1, 0, 1.0};
                rig.Camera()->MsgImageFilter(int32_t(id), 24205, reinterpret_cast<intptr_t>(&good));
                rig.Camera()->MsgImageFilter(int32_t(id), 24205, reinterpret_cast<intptr_t>(&worse));
                isBad[0] = false;
                isBad[size_t(w - 1)] = true;
                EXPECT_EQ(rig.Run(id, frame), PlainCorrection(frame, w, h, o, gains, isBad)) << w << " x " << h;
                // an offset raised past what a packed word holds, then back: the
                // next frames follow it either way
                const int x = (w - 1) / 2, y = (h - 1) / 2;
                const size_t at = size_t(y * w + x);
                for (double step : {9000.0, -9000.0}) {
                    ZC_FltGetValueRecord add{x, y, step};
                    rig.Camera()->MsgImageFilter(int32_t(id), 24204, reinterpret_cast<intptr_t>(&add));
                    o[at] += int(step);
                    EXPECT_EQ(rig.Run(id, frame), PlainCorrection(frame, w, h, o, gains, isBad)) << w << " x " << h;
                    EXPECT_EQ(held->Packed(), narrow && step < 0) << w << " x " << h;
                }
                isBad[0] = true;
                for (int i : bad) isBad[size_t(i)] = true;
                isBad[size_t(w - 1)] = std::find(bad.begin(), bad.end(), w - 1) != bad.end();
            });
        }
    }
}

TEST_F(Correction, TheDarkModelAndTheIntegrationTime) {
    WriteCalibration(4, 3, Same(12, 0), Same(12, 1000), 1000);
    std::string poly;
    for (int i = 0; i < 12; ++i)
        for (double c : {150.7, 10.0, 0.0, 0.0, 0.0, 0.0}) poly.append(reinterpret_cast<const char*>(&c), 8);
    WriteText("data/darkpoly.bin", poly);
    WriteText("data/darkpoly_info.csv", "1000\n");
    C()->SetIntegrationTime(100);
    Queue();
    // u = 0: the offset is c0, and the gains grow by D = offset / M
    const uint32_t gain0 = uint32_t(1024 * (1 + 150.0 / M));
    EXPECT_EQ(rig_.Run(id_, Frame(12, 1000)), Frame(12, uint16_t(((1000 - 150) * gain0) >> 10)));
    EXPECT_EQ(Ask(24201, 2, 1), 150.0);
    // above the reference: back to it on the next frame, u = trunc(900 / 7.8125) = 115
    C()->SetIntegrationTime(2000);
    const Frame out = rig_.Run(id_, Frame(12, 2000));
    uint32_t t = 0;
    C()->GetIntegrationTime(&t);
    EXPECT_EQ(t, 1000u);
    EXPECT_EQ(Ask(24201, 0, 0), 1300.0);  // 150.7 + 1150, cut
    const uint32_t gain = uint32_t(uint32_t(1024) * (1 + 1300.0 / M));
    EXPECT_EQ(out[0], uint16_t(((2000 - 1300) * gain) >> 10));
}

TEST_F(Correction, AShortOrThreeTermModelIsNoModel) {
    WriteCalibration(4, 3, Same(12, 7), Same(12, 1000), 1000);
    WriteText("data/darkpoly.bin", std::string(12 * 24, '\x40'));
    WriteText("data/darkpoly_info.csv", "1000\n");
    Queue();
    C()->SetIntegrationTime(500);
    EXPECT_EQ(rig_.Run(id_, Frame(12, 1000)), Frame(12, 993));
}

TEST_F(Correction, WindowsMirrorsAndReloads) {
    std::vector<int> offsets(12);
    for (int i = 0; i < 12; ++i) offsets[size_t(i)] = i * 10;
    WriteCalibration(4, 3, offsets, Same(12, 1000), 1000);
    Queue();
    const Frame plain = rig_.Run(id_, Frame(12, 1000));
    EXPECT_EQ(plain[1], 990);
    // mirrored in x: column 0 of the sensor is the frame's last; twice the same
    C()->SetXInvert(1);
    const Frame mirrored = rig_.Run(id_, Frame(12, 1000));
    EXPECT_EQ(mirrored[3], 1000);
    EXPECT_EQ(mirrored[0], 970);
    C()->MsgImageFilter(id_, FltGeometryChanged, 0);
    EXPECT_EQ(rig_.Run(id_, Frame(12, 1000)), mirrored);
    C()->SetXInvert(0);
    // too wide, or partly outside: frames pass until a window that fits reloads the tables
    rig_.BetweenFrames([](ZCamera* c) { c->SetWindowOfInterest(0, 0, 6, 3); });
    EXPECT_EQ(rig_.Run(id_, Frame(18, 1000)), Frame(18, 1000));
    rig_.BetweenFrames([](ZCamera* c) { c->SetWindowOfInterest(3, 0, 2, 2); });
    EXPECT_EQ(rig_.Run(id_, Frame(4, 1000)), Frame(4, 1000));
    rig_.BetweenFrames([](ZCamera* c) { c->SetWindowOfInterest(1, 1, 2, 2); });
    EXPECT_EQ(rig_.Run(id_, Frame(4, 1000)), (Frame{950, 940, 910, 900}));
}

TEST_F(Correction, PrivateMessages) {
    WriteCalibration(4, 3, Same(12, 100), {1000, 500, 0, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000}, 2000,
                     {4});
    Queue();
    uint32_t code = 0;
    EXPECT_EQ(Ask(24200, 1, 0), 4.0);
    EXPECT_EQ(Ask(24200, 2, 0), 0.0);  // a grey value of 0 never divides
    EXPECT_EQ(Ask(24201, 3, 2), 100.0);
    EXPECT_EQ(Ask(24202, 0, 1), 1.0);
    EXPECT_EQ(Ask(24202, 1, 1), 0.0);
    // the gain of (0, 0) doubled: grey 1000 / 2 = 500, factor 4096
    Ask(24203, 0, 0, 2.0, &code);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(Ask(24200, 0, 0), 4.0);
    Ask(24203, 0, 0, 0.0, &code);
    EXPECT_EQ(code, uint32_t{ZC_ERR_RANGE});
    Ask(24203, 2, 0, 0.5, &code);  // a grey of 0 becomes 1 first, then 2
    EXPECT_EQ(Ask(24200, 2, 0), 1000.0);
    Ask(24204, 3, 2, -1000.0);
    EXPECT_EQ(Ask(24201, 3, 2), 0.0);
    Ask(24204, 2, 2, 12.9);
    EXPECT_EQ(Ask(24201, 2, 2), 112.0);
    Ask(24205, 1, 1, std::nan(""));
    EXPECT_EQ(Ask(24202, 1, 1), 1.0);
    Ask(24205, 0, 1, 0.0);
    EXPECT_EQ(Ask(24202, 0, 1), 0.0);
    for (auto [x, y] : {std::pair{4, 0}, {0, 3}, {-1, 0}}) {
        Ask(24201, x, y, 5.0, &code);
        EXPECT_EQ(code, uint32_t{ZC_ERR_RANGE}) << x << "," << y;
    }
    EXPECT_EQ(C()->MsgImageFilter(id_, 24201, 0), uint32_t{ZC_ERR_FAILED});
    EXPECT_EQ(C()->MsgImageFilter(id_, 24207, 0), uint32_t{ZC_ERR_NOT_SUPPORTED});
    // 24206: the tables and the repainted maps
    EXPECT_EQ(C()->MsgImageFilter(id_, 24206, 0), 0u);
    EXPECT_EQ(ReadText("data/rej2_average.csv"), "00100;00100;00100;00100\n00100;00100;00100;00100\n00100;00100;00112;00000\n");
    EXPECT_EQ(ReadText("data/rej3_gainfactors.csv").substr(0, 24), "00500;00500;00002;01000\n");
    wxImage unsaturated("data/rej1_unsaturated.png"), noisy("data/rej2_noisy.png");
    ASSERT_TRUE(unsaturated.IsOk());
    // marked bad while white in both: green; marked good while black: white in both
    EXPECT_EQ(unsaturated.GetRed(1, 1), 0);
    EXPECT_EQ(unsaturated.GetGreen(1, 1), 255);
    EXPECT_EQ(unsaturated.GetRed(0, 1), 255);
    EXPECT_EQ(noisy.GetBlue(0, 1), 255);
    EXPECT_EQ(unsaturated.GetRed(2, 2), 255);
}

}  // namespace
