// The dark analysis: its frame count with and without the sweep, the noise
// and dark-level rejection against the simulator's truth, the status
// texts, the files, interactive mode, the integration time around the
// sweep, and the fit's darkpoly.bin.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "CalibRig.h"
#include "zcamera/ZDataFiles.h"
#include "zcamera/filters/ZRgbMap.h"

namespace {

using ctest::CalibCamera;
using zcam::ZCalcStdDev;
using zcam::ZRgbMap;

// Drives the dark analysis by hand, one frame per Process call with the capture stopped, so that
// each test knows exactly which frame the filter is on. Record makes the parameters, CalibCamera
// fills the frames, and the tests then read the status text, the statistics and the files the
// filter writes to the data directory. The Sweep fixture adds the integration time, which the
// filter changes between frames and which the next frame has to follow. The parameter record is
// passed by address, so it has to outlive the filter.
ParmsImageAnalysis Record(double darkThreshold = 250) {
    ParmsImageAnalysis p{};
    p.darkThreshold = darkThreshold;
    return p;
}

TEST(DarkAnalysis, FinishesOnItsHundredAndThirtyFourthFrame) {
    CalibCamera cam("zcal-dark-count");
    ParmsImageAnalysis p = Record();
    auto f = cam.Make<ZCalcStdDev>(&p);
    char name[256] = {};
    f->Send(FltGetName, reinterpret_cast<intptr_t>(name));
    EXPECT_STREQ(name, "Dark image analysis");
    EXPECT_EQ(f->Status(), "no status");
    // The first 133 frames return 0 and the next one ends the analysis. The text's count lags by
    // one: after frame 132 it says 131.
    for (int frame = 1; frame <= 133; ++frame) {
        cam.FillDark();
        ASSERT_EQ(f->Process(), 0u) << "frame " << frame;
        if (frame == 132) {
            EXPECT_EQ(f->Status(), "Averaging frame 131");
        }
    }
    cam.FillDark();
    EXPECT_EQ(f->Process(), uint32_t(ZC_ERR_FILTER_DONE));
    f->Remove();
}

// The run must appear in order and without gaps; a foreign word in between makes the search fail.
bool Contains(const std::vector<uint16_t>& words, const std::vector<uint16_t>& run) {
    return std::search(words.begin(), words.end(), run.begin(), run.end()) != words.end();
}

TEST(DarkAnalysis, OnTheModelWithAShutterItClosesItAndOpensItWhenDone) {
    CalibCamera cam("zcal-dark-shutter", 0x8600);
    // Without this, words sent while the camera was opened could pass for those of the analysis.
    cam.Rig().Sim->Bus.ClearRecord();
    // Making the wrapper sends FltAdd, so the shutter is closed before any frame is processed.
    auto f = cam.Make<ZCalcStdDev>(nullptr);
    // 7 is neither open nor closed, which shows up a call that leaves the value unwritten.
    uint32_t closed = 7;
    EXPECT_EQ(ZC_GetShutter(cam.Cam, &closed), 0u);
    EXPECT_EQ(closed, 1u) << "closed while the analysis runs";
    EXPECT_TRUE(Contains(cam.Rig().Words(), {0xFCC9, 0xFD00, 0xFCC8, 0xFDC8, 0xFCC8, 0xFD05})) << "closing";
    int frames = 0;
    // The limit of 200 turns a filter that never finishes into a failed count instead of a hang.
    // The finishing frame is counted too, hence 134.
    for (uint32_t r = 0; r != ZC_ERR_FILTER_DONE && frames < 200; ++frames) {
        cam.FillDark();
        r = f->Process();
    }
    EXPECT_EQ(frames, 134);
    EXPECT_EQ(ZC_GetShutter(cam.Cam, &closed), 0u);
    EXPECT_EQ(closed, 0u) << "open when it has finished";
    EXPECT_TRUE(Contains(cam.Rig().Words(), {0xFCC8, 0xFD00, 0xFCC9, 0xFDC8, 0xFCC9, 0xFD05})) << "opening";
}

TEST(DarkAnalysis, NoisyAndHotPixelsAsTheSensorHasThem) {
    CalibCamera cam("zcal-dark-truth");
    ParmsImageAnalysis p = Record(250);
    auto f = cam.Make<ZCalcStdDev>(&p);
    // All 134 frames are needed, because the files read below belong to a finished analysis.
    for (int frame = 0; frame < 134; ++frame) {
        cam.FillDark();
        f->Process();
    }
    const uint32_t n = cam.Pixels();
    std::vector<double> mean(n), deviation(n);
    ASSERT_TRUE(zcam::ReadRealMatrix(".\\data\\rej2_average.csv", mean.data(), n));
    ASSERT_TRUE(zcam::ReadRealMatrix(".\\data\\rej2_deviation.csv", deviation.data(), n));
    ZRgbMap map;
    ASSERT_TRUE(map.LoadPng(".\\data\\rej2_noisy.png"));
    ASSERT_EQ(map.Width(), 320u);
    ASSERT_EQ(map.Height(), 256u);
    int red = 0, yellow = 0, quiet = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const auto& t = cam.Truth;
        // The mean of some 130 frames strays by about noise / 11.4: about 0.2 for a noise of 2 and
        // 5 for a noise of 60, hence the two tolerances.
        ASSERT_NEAR(mean[i], t.Offset[i], t.Noisy[i] ? 20 : 1.5) << i;
        // Noise is asked first, as red takes precedence over yellow for a pixel that is both.
        if (t.Noisy[i]) {
            EXPECT_EQ(map.At(i), zcam::kMapRed) << i;
            ++red;
        } else if (t.Hot[i]) {
            EXPECT_EQ(map.At(i), zcam::kMapYellow) << i;
            ++yellow;
        } else {
            ASSERT_EQ(map.At(i), zcam::kMapWhite) << i << " deviation " << deviation[i];
        }
        if (t.Quiet[i]) {
            // Exact equality holds because the pixel has the same value in each frame, so no
            // rounding enters.
            EXPECT_EQ(deviation[i], 0.0) << "a constant pixel";
            ++quiet;
        }
    }
    // The counts are those set in Pattern(); they also keep the loop from passing on a truth
    // without any bad pixels.
    EXPECT_EQ(red, 12);
    EXPECT_EQ(yellow, 9);
    EXPECT_EQ(quiet, 3);
    // 21 bad of 81920: 57% noisy, 42% above the threshold, 0% fallout.
    EXPECT_EQ(f->Status(), "21 bad (57% too noisy, 42% > 250 ADU's), 81899 good (0% fallout)");
    ZRgbMap deviationMap;
    ASSERT_TRUE(deviationMap.LoadPng(".\\data\\deviationmap.png"));
    // Starts at pixel 0 and moves only to a larger deviation, so the first of equals wins.
    size_t noisiest = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (deviation[i] > deviation[noisiest]) noisiest = i;
    // The noisiest pixel is the brightest red (255, short of it by rounding).
    EXPECT_GE(deviationMap.At(noisiest).R, 254);
    EXPECT_EQ(deviationMap.At(noisiest).G, 0);
    EXPECT_TRUE(ctest::Exists("data/darkimage.zcf"));
    EXPECT_TRUE(ctest::Exists("data/darkimage.png"));
    EXPECT_FALSE(ctest::Exists("data/darkpoly_info.csv")) << "only with the sweep";
    f->Remove();
}

TEST(DarkAnalysis, WithoutBadPixelsTheStatusHasNoInsertAndAConstantFrameAnAllBlackDeviationMap) {
    CalibCamera cam("zcal-dark-clean");
    auto f = cam.Make<ZCalcStdDev>(nullptr);  // threshold 250
    for (int frame = 0; frame < 134; ++frame) {
        // The values 50 to 56 differ between pixels but not between frames, so the deviation over
        // time is 0 and all stay below the threshold.
        cam.Fill([](uint32_t x, uint32_t y) { return uint16_t(50 + (x + y) % 7); });
        f->Process();
    }
    EXPECT_EQ(f->Status(), "0 bad, 81920 good (0% fallout)");
    ZRgbMap deviationMap, noisy;
    ASSERT_TRUE(deviationMap.LoadPng(".\\data\\deviationmap.png"));
    ASSERT_TRUE(noisy.LoadPng(".\\data\\rej2_noisy.png"));
    for (uint32_t i = 0; i < 320u * 256u; ++i) {
        ASSERT_EQ(deviationMap.At(i), (zcam::Rgb{0, 0, 0})) << "no deviation: the map stays black";
        ASSERT_TRUE(noisy.IsWhite(i));
    }
    f->Remove();
}

TEST(DarkAnalysis, InteractiveModeMarksAndCountsEveryFrame) {
    CalibCamera cam("zcal-dark-interactive");
    // The record stays a named local because the filter keeps reading it and the test changes it
    // later.
    ParmsImageAnalysis p = Record(300);
    p.interactive = 1;
    auto f = cam.Make<ZCalcStdDev>(&p);
    struct Case {
        uint16_t Low, High;
        uint32_t HighPixels;
        bool LevelOk;
    } cases[] = {{100, 400, 1000, true}, {100, 301, 50000, false}, {299, 300, 81920, false}, {0, 0, 0, true}};
    // Against a threshold of 300, 301 is bad and 300 is not. The level check is a separate matter:
    // the third case has no bad pixel, yet with the whole frame at 300 the level is not ok, while
    // 1000 bad pixels of 81920 still pass.
    for (const auto& c : cases) {
        // The high pixels are the first ones in row order, so pixel 0 is marked whenever a bad one
        // exists.
        cam.Fill([&](uint32_t x, uint32_t y) { return y * 320 + x < c.HighPixels ? c.High : c.Low; });
        EXPECT_EQ(f->Process(), 0u);
        const bool above = c.High > 300;
        const uint32_t bad = above ? c.HighPixels : 0;
        EXPECT_EQ(f->Send(FltGetStatistic, 2), bad);
        EXPECT_EQ(f->Send(FltGetStatistic, 1), 81920 - bad);
        EXPECT_EQ(f->Send(FltIsLevelOk, 0), c.LevelOk ? 1u : 0u) << c.High;
        if (above) {
            EXPECT_EQ(cam.Frame()[0], 16384) << "marked one above the largest value";
        }
    }
    // The record is read again at every frame.
    p.darkThreshold = 500;
    // 400 was bad under the old threshold of 300, so a count of 0 proves that the new 500 is in
    // use.
    cam.Fill([](uint32_t, uint32_t) { return uint16_t(400); });
    f->Process();
    EXPECT_EQ(f->Send(FltGetStatistic, 2), 0u);
    EXPECT_EQ(f->Send(FltGetStatistic, 0), 400u);
    f->Remove();
}

// The sweep on a small window, so that the fit stays quick.
struct Sweep {
    explicit Sweep(const char* name, uint32_t start) : cam(name) {
        // The window and the starting time must be set before the filter is made, since the tests
        // expect that time to be restored.
        EXPECT_EQ(ZC_SetWindowOfInterest(cam.Cam, 0, 0, 64, 16), 0u);
        EXPECT_EQ(cam.Width(), 64u);
        EXPECT_EQ(cam.Height(), 16u);
        EXPECT_EQ(ZC_SetIntegrationTime(cam.Cam, start), 0u);
        p = Record(250);
        p.tintSweep = 1;
        p.tintSpan = 12800;  // steps of 100 us
    }
    uint32_t Integration() {
        uint32_t us = 0;
        ZC_GetIntegrationTime(cam.Cam, &us);
        return us;
    }
    // Frames until the filter finishes (or `limit`); the dark level grows
    // by one count per 100 us.
    int Run(ctest::Filter& f, int limit = 1000) {
        // The time is read anew for each frame because Process may have moved the sweep on. The
        // result counts from 1 and includes the finishing frame; -1 means the limit came first.
        for (int frame = 1; frame <= limit; ++frame) {
            const uint32_t us = Integration();
            cam.Fill([&](uint32_t x, uint32_t y) {
                // the same small wobble on every pixel: equal residuals
                const uint32_t step = us / 100;
                // The wobble repeats every five steps: 2, 4, 1, 3, 0 for steps 1 to 5. It depends
                // on the step alone, so pixels differ only by x + y.
                uint16_t v = static_cast<uint16_t>(40 + x + y + step + (step * 37 % 5));
                if (x == 7 && y == 5 && (us / 100) % 2) v += 25;  // not a polynomial of the step
                return v;
            });
            if (f.Process() == ZC_ERR_FILTER_DONE) return frame;
        }
        return -1;
    }
    CalibCamera cam;
    // Declared in the fixture so that it outlives a filter made after it.
    ParmsImageAnalysis p;
};

TEST(DarkAnalysis, TheSweepFinishesOnFrame394AndFitsEveryPixel) {
    Sweep s("zcal-sweep-100", 100);
    auto f = s.cam.Make<ZCalcStdDev>(&s.p);
    EXPECT_EQ(s.Run(*f), 394);
    EXPECT_EQ(s.Integration(), 100u) << "back to the sweep's start";
    // 12800 us in steps of 100 us makes 128 steps, numbered 0 to 127.
    for (const char* step : {"data/step0.csv", "data/step127.csv"}) EXPECT_TRUE(ctest::Exists(step)) << step;
    EXPECT_FALSE(ctest::Exists("data/step128.csv"));
    const std::string poly = ctest::ReadFile("data/darkpoly.bin");
    // Each pixel has six doubles, 48 bytes, in row order.
    ASSERT_EQ(poly.size(), 64u * 16u * 48u);
    // one value: the first value of a matrix file never ends its row
    EXPECT_EQ(ctest::ReadFile("data/darkpoly_info.csv"), "0000012800;");
    // Pixel (x, y) is pixel (0, 0) raised by x + y: the same polynomial
    // but for c0; pixel (0, 0) climbs one count a step.
    auto coefficients = [&](int x, int y) {
        std::array<double, 6> c;
        // Copying avoids reading doubles through a pointer into a char buffer.
        std::memcpy(c.data(), poly.data() + (size_t(y) * 64 + x) * 48, 48);
        return c;
    };
    const auto origin = coefficients(0, 0);
    // The slope is only near 1 because the wobble is fitted along with the climb.
    EXPECT_NEAR(origin[1], 1, 0.1);
    for (auto [x, y] : {std::pair{63, 15}, std::pair{12, 3}, std::pair{0, 1}}) {
        const auto c = coefficients(x, y);
        EXPECT_NEAR(c[0] - origin[0], x + y, 1e-6);
        for (int k = 1; k < 6; ++k) EXPECT_NEAR(c[k], origin[k], 1e-6 * std::max(1.0, std::fabs(origin[k])));
    }
    ZRgbMap map;
    ASSERT_TRUE(map.LoadPng(".\\data\\rej2_noisy.png"));
    // The one grey pixel is (7, 5), index 5 * 64 + 7 = 327, whose 25 extra counts on odd steps no
    // quintic can follow.
    for (uint32_t i = 0; i < 64u * 16u; ++i)
        EXPECT_EQ(map.At(i), i == 5 * 64 + 7 ? zcam::kMapGrey : zcam::kMapWhite) << i;
    f->Remove();
}

TEST(DarkAnalysis, AnotherStartingTimeCostsOneFrameForTheRestore) {
    Sweep s("zcal-sweep-1000", 1000);
    auto f = s.cam.Make<ZCalcStdDev>(&s.p);
    EXPECT_EQ(s.Run(*f), 395);
    EXPECT_EQ(s.Integration(), 1000u);
    f->Remove();
}

TEST(DarkAnalysis, RemovalBeforeTheRestoreSetsTheStartingTimeBackAfterItKeepsTheSweepsTime) {
    {
        Sweep s("zcal-sweep-remove-early", 1000);
        auto f = s.cam.Make<ZCalcStdDev>(&s.p);
        // -1 is the wanted result: without the sweep the analysis would have finished on this
        // frame.
        EXPECT_EQ(s.Run(*f, 134), -1);  // the sweep has started: 100 us
        EXPECT_EQ(s.Integration(), 100u);
        f->Remove();
        EXPECT_EQ(s.Integration(), 1000u);
    }
    {
        Sweep s("zcal-sweep-remove-late", 1000);
        auto f = s.cam.Make<ZCalcStdDev>(&s.p);
        EXPECT_EQ(s.Run(*f, 160), -1);  // restored, then into the sweep
        const uint32_t during = s.Integration();
        // The sweep's 100 us grid contains 1000 itself, so the frame limit has to stop it at
        // another time for this check to mean anything.
        EXPECT_NE(during, 1000u);
    f->Remove();
        // The starting time was restored once already, so removal leaves the time alone.
        EXPECT_EQ(s.Integration(), during);
    }
}

}  // namespace
