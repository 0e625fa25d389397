// The six display filters: averaging, deviation, freeze and show, gamma,
// histogram stretch and smoothing, each on a camera's working frame.
#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <random>
#include <thread>

#include "FilterRig.h"
#include "zcamera/filters/ZDisplayFilters.h"

namespace {

using Frame = std::vector<uint16_t>;

std::string Name(ZCamera* c, uint32_t id) {
    char name[zcam::kFilterTextSize] = {};
    c->MsgImageFilter(id, FltGetName, reinterpret_cast<intptr_t>(name));
    return name;
}

Frame Flat(uint16_t v, size_t n = 8) { return Frame(n, v); }

TEST(Averaging, DepthOneAndZeroAndNegativePassFramesUnchanged) {
    ftest::DisplayCamera rig("zcam-avg0", 4, 2);
    for (int32_t depth : {1, 0, -3}) {
        const uint32_t id = QueueAveraging(rig.Camera(), depth);
        EXPECT_EQ(Name(rig.Camera(), id), "Image averaging");
        EXPECT_EQ(rig.Run(id, Flat(10)), Flat(10)) << depth;
        EXPECT_EQ(rig.Run(id, {1, 2, 3, 4, 5, 6, 7, 8}), (Frame{1, 2, 3, 4, 5, 6, 7, 8})) << depth;
        rig.Camera()->RemImageFilter(id);
    }
}

TEST(Averaging, DepthFourAveragesTheFramesSeenAndRestarts) {
    ftest::DisplayCamera rig("zcam-avg4", 4, 2);
    const uint32_t id = ZC_FLT_QueueAveraging(rig.Camera(), 4);
    EXPECT_EQ(rig.Run(id, Flat(10)), Flat(10));
    EXPECT_EQ(rig.Run(id, Flat(20)), Flat(15));
    EXPECT_EQ(rig.Run(id, Flat(31)), Flat(20));  // 61 / 3
    EXPECT_EQ(rig.Run(id, Flat(40)), Flat(25));  // 101 / 4
    EXPECT_EQ(rig.Run(id, Flat(50)), Flat(35));  // frames 2 to 5: 141 / 4
    EXPECT_EQ(rig.Run(id, Flat(16383)), Flat(4126));  // frames 3 to 6
    EXPECT_EQ(rig.Camera()->MsgImageFilter(id, FltGeometryChanged, 0), 0u);
    EXPECT_EQ(rig.Run(id, Flat(7)), Flat(7));
}

// The running average against the rule written out (the mean of the last
// depth frames, or of those seen since the start or a restart, truncated),
// over long runs: equal frames (whole quotients), full-scale frames, random
// ones, a restart, and depths up to 1000.
TEST(Averaging, KeepsTheMeanOfTheFramesHeldOverLongRuns) {
    std::mt19937 random(5);
    for (int32_t depth : {2, 3, 7, 1000}) {
        SCOPED_TRACE(depth);
        ftest::DisplayCamera rig("zcam-avg-long", 5, 3);
        const uint32_t id = QueueAveraging(rig.Camera(), depth);
        std::vector<Frame> seen;
        for (int f = 0; f < 2 * depth + 9; ++f) {
            if (f == depth + 2) {
                rig.Camera()->MsgImageFilter(id, FltGeometryChanged, 0);
                seen.clear();
            }
            Frame in(15);
            for (size_t i = 0; i < in.size(); ++i)
                in[i] = f % 5 == 0 ? uint16_t(65535) : f % 5 == 1 ? uint16_t(3 * depth + 1) : uint16_t(random());
            seen.push_back(in);
            const size_t held = std::min(seen.size(), size_t(depth));
            Frame expected(15);
            for (size_t i = 0; i < in.size(); ++i) {
                uint64_t sum = 0;
                for (size_t k = seen.size() - held; k < seen.size(); ++k) sum += seen[k][i];
                expected[i] = uint16_t(sum / held);
            }
            ASSERT_EQ(rig.Run(id, in), expected) << "frame " << f;
        }
    }
}

// A depth whose full-scale sums pass 2^31: once more than 32768 frames are
// held the quotient is taken by division, and stays the mean of the frames
// held as the ring turns over.
TEST(Averaging, SumsBeyondThirtyOneBitsAsTheRingTurns) {
    constexpr int32_t kDepth = 32770;
    ftest::DisplayCamera rig("zcam-avg-deep", 2, 1, 16);
    const uint32_t id = QueueAveraging(rig.Camera(), kDepth);
    const auto frame = [](int f) { return Frame{uint16_t(65535 - f % 3), uint16_t(f * 7919)}; };
    int64_t sums[2] = {};
    for (int f = 0; f < kDepth + 5; ++f) {
        const Frame in = frame(f);
        for (int i = 0; i < 2; ++i) sums[i] += int64_t{in[i]} - (f >= kDepth ? frame(f - kDepth)[i] : 0);
        const Frame out = rig.Run(id, in);
        if (f < 32760) continue;
        const int64_t held = std::min(f + 1, kDepth);
        ASSERT_EQ(out, (Frame{uint16_t(sums[0] / held), uint16_t(sums[1] / held)})) << "frame " << f;
    }
}

// A working frame made smaller, a restart, and the frame whole again: the
// average of the whole frame is again that of the frames held. (The camera's
// idle pass may run the filter on the new working frame while its window
// changes; only frames after it has left the ring are compared.)
TEST(Averaging, AFrameMadeSmallerARestartAndTheFrameWholeAgain) {
    ftest::DisplayCamera rig("zcam-avg-window", 8, 2);
    const uint32_t id = QueueAveraging(rig.Camera(), 3);
    const auto frame = [](int f, size_t n) {
        Frame in(n);
        for (size_t i = 0; i < n; ++i) in[i] = uint16_t(1000 * (f + 1) + 37 * i);
        return in;
    };
    for (int f = 0; f < 3; ++f) rig.Run(id, frame(f, 16));
    rig.BetweenFrames([](ZCamera* c) { c->SetWindowOfInterest(0, 0, 8, 1); });
    rig.Camera()->MsgImageFilter(id, FltGeometryChanged, 0);
    EXPECT_EQ(rig.Run(id, frame(3, 8)), frame(3, 8));
    rig.BetweenFrames([](ZCamera* c) { c->SetWindowOfInterest(0, 0, 8, 2); });
    for (int f = 4; f < 9; ++f) {
        const Frame out = rig.Run(id, frame(f, 16));
        if (f < 6) continue;
        Frame expected(16);
        for (size_t i = 0; i < 16; ++i) expected[i] = uint16_t(1000 * f + 37 * i);  // frames f - 2 .. f
        ASSERT_EQ(out, expected) << "frame " << f;
    }
}

// A restart asked for on a caller's thread while the frames go by takes
// effect between two frames: the average of equal frames stays theirs.
TEST(Averaging, ARestartFromAnotherThreadWhileTheFramesRun) {
    ftest::DisplayCamera rig("zcam-avg-restart", 4, 2);
    const uint32_t id = QueueAveraging(rig.Camera(), 4);
    std::atomic<bool> done{false};
    std::thread frames([&] {
        for (int k = 0; k < 3000; ++k) EXPECT_EQ(rig.Run(id, Flat(10)), Flat(10));
        done = true;
    });
    while (!done) rig.Camera()->MsgImageFilter(id, FltGeometryChanged, 0);
    frames.join();
}

TEST(Deviation, ReferenceThenSummedDeviationOfThePreviousPeriod) {
    ftest::DisplayCamera rig("zcam-dev", 4, 2);
    ZCamera* c = rig.Camera();
    const uint32_t id = QueueDeviation(c);
    EXPECT_EQ(Name(c, id), "Fermionics MCT correction filter");
    char status[zcam::kFilterTextSize];
    c->MsgImageFilter(id, FltGetStatus, reinterpret_cast<intptr_t>(status));
    EXPECT_STREQ(status, "no status");
    EXPECT_EQ(rig.Run(id, Flat(5)), Flat(5));  // idle: no reference yet
    EXPECT_EQ(c->MsgImageFilter(id, 10, 0), uint32_t{ZC_ERR_NOT_SUPPORTED});
    for (int i = 1; i <= 127; ++i) ASSERT_EQ(rig.Run(id, Flat(i % 2 ? 100 : 103)), Flat(i % 2 ? 100 : 103));
    c->MsgImageFilter(id, FltGetStatus, reinterpret_cast<intptr_t>(status));
    EXPECT_STREQ(status, "Averaging Image A (127)");
    EXPECT_EQ(rig.Run(id, Flat(103)), Flat(101));  // (64 x 100 + 64 x 103) / 128
    for (int i = 1; i <= 12; ++i) ASSERT_EQ(rig.Run(id, Flat(105)), Flat(0)) << i;
    EXPECT_EQ(rig.Run(id, Flat(101)), Flat(48));  // 12 x 4
    for (int i = 2; i <= 11; ++i) ASSERT_EQ(rig.Run(id, Flat(101)), Flat(48)) << i;
    EXPECT_EQ(rig.Run(id, Flat(16383)), Flat(0));  // the period of 101s: nothing
    for (int i = 2; i <= 11; ++i) rig.Run(id, Flat(16383));
    EXPECT_EQ(rig.Run(id, Flat(101)), Flat(16383));  // 11 x 16282, limited
    // a second reference starts from zero
    c->MsgImageFilter(id, 10, 0);
    for (int i = 1; i < 128; ++i) rig.Run(id, Flat(200));
    EXPECT_EQ(rig.Run(id, Flat(200)), Flat(200));
}

TEST(Freeze, TheFirstFrameAndTheModes) {
    ftest::DisplayCamera rig("zcam-freeze", 4, 2);
    ZCamera* c = rig.Camera();
    const uint32_t id = QueueFreeze(c, nullptr, 1);
    EXPECT_EQ(Name(c, id), "Freeze");
    const Frame first{10, 20, 30, 40, 50, 60, 70, 80};
    EXPECT_EQ(rig.Run(id, first), Flat(0));
    EXPECT_EQ(rig.Run(id, {15, 15, 35, 35, 55, 55, 75, 75}), (Frame{5, 0, 5, 0, 5, 0, 5, 0}));

    Frame image(8, 12287);  // three quarters of 14 bits
    struct Case {
        int32_t mode;
        Frame in, out;
    } cases[] = {
        {0, {1, 2, 3, 4, 5, 6, 7, 8}, image},
        {2, Flat(12287), Flat(16383)},
        {3, Flat(12287 ^ 0x0F0F), Flat(0x0F0F)},
        {4, Flat(12280), Flat(7)},
        {9, Flat(3), Flat(3)},
    };
    for (const Case& k : cases) {
        const uint32_t shown = ZC_FLT_QueueFreeze(c, image.data(), k.mode);
        EXPECT_EQ(Name(c, shown), "Show Image");
        EXPECT_EQ(rig.Run(shown, k.in), k.out) << k.mode;
        c->RemImageFilter(shown);
    }
    // another frame size: frames pass unchanged
    rig.BetweenFrames([](ZCamera* c) { c->SetWindowOfInterest(0, 0, 2, 2); });
    EXPECT_EQ(rig.Run(id, {90, 90, 90, 90}), (Frame{90, 90, 90, 90}));
}

uint32_t Send(ZCamera* c, uint32_t id, uint32_t message, double value) {
    return c->MsgImageFilter(id, message, reinterpret_cast<intptr_t>(&value));
}

TEST(Gamma, TheTableActsAfterTheFrame) {
    ftest::DisplayCamera rig("zcam-gamma", 4, 2);
    ZCamera* c = rig.Camera();
    const uint32_t id = QueueGamma(c);
    EXPECT_EQ(Name(c, id), "Gamma correction");
    const Frame in{0, 1, 1000, 8192, 16382, 16383, 5, 6};
    // no table yet: everything below the largest value is 0
    EXPECT_EQ(rig.Run(id, in), (Frame{0, 0, 0, 0, 0, 16383, 0, 0}));
    EXPECT_EQ(Send(c, id, 24200, 1.0), 0u);
    EXPECT_EQ(Send(c, id, 24201, 0.0), 0u);
    EXPECT_EQ(Send(c, id, 24202, 100.0), 0u);
    EXPECT_EQ(rig.Run(id, in), (Frame{100, 100, 100, 100, 100, 16383, 100, 100}));
    // frame 2 only counts: message 11 applies the table
    rig.Fill(in);
    c->MsgImageFilter(id, FltProcess, 0);
    EXPECT_EQ(rig.Frame(), in);
    Send(c, id, 24200, 2.0);
    Send(c, id, 24201, 1.0);
    Send(c, id, 24202, 0.0);
    EXPECT_EQ(rig.Run(id, in), (Frame{0, 0, 61, 4096, 16381, 16383, 0, 0}));
    Send(c, id, 24201, -1.0);
    Send(c, id, 24202, 0.0);
    EXPECT_EQ(rig.Run(id, in), (Frame{0, 0, 0, 0, 0, 16383, 0, 0}));
    EXPECT_EQ(c->MsgImageFilter(id, 24200, 0), uint32_t{ZC_ERR_NOT_SUPPORTED});
}

TEST(HistogramStretch, ManualBounds) {
    ftest::DisplayCamera rig("zcam-stretch", 4, 2);
    ZCamera* c = rig.Camera();
    const uint32_t id = QueueHistoStretch(c);
    EXPECT_EQ(c->MsgImageFilter(id, 24200, 1000), 0u);
    EXPECT_EQ(c->MsgImageFilter(id, 24201, 3000), 0u);
    EXPECT_EQ(rig.Run(id, {2000, 500, 1000, 3000, 3001, 16383, 1500, 0}),
              (Frame{8191, 0, 0, 16383, 16383, 16383, 4095, 0}));
    c->MsgImageFilter(id, 24201, 1000);  // top equal to bottom
    EXPECT_EQ(rig.Run(id, {2000, 500, 1000, 1001, 0, 0, 0, 0}), (Frame{16383, 0, 0, 16383, 0, 0, 0, 0}));
}

TEST(HistogramStretch, TracksThePeaksEdges) {
    ftest::DisplayCamera rig("zcam-stretch-auto", 11, 4);
    ZCamera* c = rig.Camera();
    const uint32_t id = ZC_FLT_QueueHistoStretch(c);
    EXPECT_EQ(Name(c, id), "Histogram stretching");
    // four pixels in each of the bins 100 to 110 (14 bits: a bin is 64 values)
    Frame in(44);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint16_t>((100 + i % 11) << 6);
    const Frame out = rig.Run(id, in);
    int32_t lower = 0, upper = 0;
    EXPECT_EQ(c->MsgImageFilter(id, 24202, reinterpret_cast<intptr_t>(&lower)), 0u);
    EXPECT_EQ(c->MsgImageFilter(id, 24203, reinterpret_cast<intptr_t>(&upper)), 0u);
    EXPECT_EQ(lower, 95 << 6);
    EXPECT_EQ(upper, 116 << 6);
    // first frame: one step (a sixteenth of the edge) beyond: 6460 .. 7888
    EXPECT_EQ(out[6], (106 * 64 - 6460) * 16383 / (7888 - 6460));
    EXPECT_EQ(c->MsgImageFilter(id, 24202, 0), uint32_t{ZC_ERR_FAILED});
}

// The edges found on frames of a narrow peak, a broad spread and pixels
// above maxValue (which count nowhere), of a pixel count that is not a
// multiple of four: those of the histogram counted pixel by pixel.
TEST(HistogramStretch, EdgesOfTheHistogramCountedPixelByPixel) {
    std::mt19937 random(17);
    for (const auto& [w, h] : {std::pair{13u, 7u}, {64u, 7u}, {3u, 1u}}) {
        ftest::DisplayCamera rig("zcam-stretch-count", w, h);
        ZCamera* c = rig.Camera();
        const uint32_t id = QueueHistoStretch(c);
        // every fourth pixel in the one bin of the main peak, the others
        // spread wider, some above maxValue
        Frame in(size_t{w} * h);
        for (size_t i = 0; i < in.size(); ++i) {
            const uint32_t r = random() % 10;
            in[i] = uint16_t(i % 4 == 3 ? 3000
                             : r < 8    ? 6000 + random() % 4000
                             : r < 9    ? 16384 + random() % 49152
                                        : random() % 16384);
        }
        int32_t bins[255] = {};
        for (uint16_t v : in)
            if (v <= 16383) ++bins[v >> 6];
        int32_t peak = 0, upper = 255, lower = 0;
        ZC_PeakDetector(bins, nullptr, peak, upper, lower, 255, 20, -1);
        rig.Run(id, in);
        int32_t lowerSeen = -1, upperSeen = -1;
        c->MsgImageFilter(id, 24202, reinterpret_cast<intptr_t>(&lowerSeen));
        c->MsgImageFilter(id, 24203, reinterpret_cast<intptr_t>(&upperSeen));
        EXPECT_EQ(lowerSeen, lower << 6) << w;
        EXPECT_EQ(upperSeen, upper << 6) << w;
    }
}

// A bit size beyond 16 bits shifts every pixel into the first bin, as the
// display does, not by more than a pixel has.
TEST(HistogramStretch, ABitSizeBeyondSixteenCountsEveryPixelInTheFirstBin) {
    for (uint32_t bits : {24u, 255u}) {
        ftest::DisplayCamera rig("zcam-stretch-wide", 11, 4, bits);
        ZCamera* c = rig.Camera();
        const uint32_t id = QueueHistoStretch(c);
        Frame in(44);
        for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint16_t>((100 + i % 11) << 6);
        rig.Run(id, in);
        int32_t lower = -1, upper = -1;
        c->MsgImageFilter(id, 24202, reinterpret_cast<intptr_t>(&lower));
        c->MsgImageFilter(id, 24203, reinterpret_cast<intptr_t>(&upper));
        EXPECT_EQ(lower, 0) << bits;
        EXPECT_EQ(upper % 65536, 0) << bits;
        EXPECT_GT(upper, 0) << bits;
    }
}

TEST(Smoothing, InPlaceRowByRow) {
    ftest::DisplayCamera rig("zcam-smooth", 9, 9);
    const uint32_t id = QueueSmoothing(rig.Camera());
    EXPECT_EQ(Name(rig.Camera(), id), "Median filter");
    Frame in(81, 0);
    in[4 * 9 + 4] = 9000;
    const Frame out = rig.Run(id, in);
    EXPECT_EQ(out[4 * 9 + 4], 1497);
    EXPECT_EQ(out[3 * 9 + 3], 1000);
    EXPECT_EQ(out[4 * 9 + 3], 1246);
    EXPECT_EQ(out[4 * 9 + 5], 428);
    EXPECT_EQ(out[5 * 9 + 4], 389);
    Frame border(81, 900);
    const Frame smoothed = rig.Run(id, border);
    EXPECT_EQ(smoothed, border);  // a flat frame stays flat, borders included
    ftest::DisplayCamera narrow("zcam-smooth-narrow", 2, 5);
    const uint32_t n = ZC_FLT_QueueSmoothing(narrow.Camera());
    EXPECT_EQ(narrow.Run(n, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), (Frame{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

// Random frames of many sizes against the rule written out: row by row,
// left to right, in place.
TEST(Smoothing, EverySizeAsTheRuleInPlace) {
    std::mt19937 random(9);
    for (uint32_t w : {3u, 4u, 5u, 6u, 7u, 10u, 18u, 19u, 33u, 70u}) {
        for (uint32_t h : {3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 14u}) {
            Frame in(size_t{w} * h);
            for (auto& v : in) v = uint16_t(random() % 2 ? random() : 60000 + random() % 5536);
            Frame expected = in;
            for (size_t r = 1; r + 1 < h; ++r)
                for (size_t c = 1; c + 1 < w; ++c) {
                    uint32_t sum = 0;
                    for (size_t y = r - 1; y <= r + 1; ++y)
                        for (size_t x = c - 1; x <= c + 1; ++x) sum += expected[y * w + x];
                    expected[r * w + c] = uint16_t(sum / 9);
                }
            ftest::DisplayCamera rig("zcam-smooth-sizes", w, h);
            const uint32_t id = QueueSmoothing(rig.Camera());
            ASSERT_EQ(rig.Run(id, in), expected) << w << " x " << h;
        }
    }
}

// A camera without hardware gets a new working frame with its window (a
// loaded data file sizes it too), and its filters are not told: none reads
// or writes past the smaller frame (the sanitizer build catches it), and
// those that run over the whole frame still work on the pixels it holds.
TEST(DisplayFilters, EveryOneStaysWithinAFrameMadeSmaller) {
    using Queue = uint32_t (*)(ZCamera*);
    const std::pair<const char*, Queue> filters[] = {
        {"averaging", [](ZCamera* c) { return QueueAveraging(c, 3); }},
        {"deviation", QueueDeviation},
        {"freeze", [](ZCamera* c) { return QueueFreeze(c, nullptr, 1); }},
        {"gamma", QueueGamma},
        {"stretch", QueueHistoStretch},
        {"smoothing", QueueSmoothing},
    };
    Frame large(64 * 32);
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<uint16_t>(i * 7919 % 16000);
    for (const auto& [name, queue] : filters) {
        SCOPED_TRACE(name);
        ftest::DisplayCamera rig("zcam-display-smaller", 64, 32);
        ZCamera* c = rig.Camera();
        // the deviation starts its reference; the gamma curve maps all to 100;
        // made smaller after two frames, and before the first (the freeze
        // holds the first frame it gets)
        for (int before : {2, 0}) {
            SCOPED_TRACE(before);
            if (before == 0) rig.BetweenFrames([](ZCamera* camera) { camera->SetWindowOfInterest(0, 0, 64, 32); });
            const uint32_t id = queue(c);
            c->MsgImageFilter(id, 10, 0);
            Send(c, id, 24200, 1.0);
            Send(c, id, 24201, 0.0);
            Send(c, id, 24202, 100.0);
            for (int k = 0; k < before; ++k) rig.Run(id, large);
            rig.BetweenFrames([](ZCamera* camera) { camera->SetWindowOfInterest(0, 0, 8, 2); });
            ASSERT_EQ(rig.Pixels(), 16u);
            const Frame small(large.begin(), large.begin() + 16);
            rig.Run(id, small);
            const Frame out = rig.Run(id, small);
            if (std::string(name) == "gamma") {
                EXPECT_EQ(out, Flat(100, 16));
            }
            c->RemImageFilter(id);
        }
    }
}

}  // namespace
