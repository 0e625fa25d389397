// The calibration on the simulated camera as a caller runs it: the filters
// in the camera's chain on captured frames. The dark analysis; then the
// whole chain (dark, white, grey, conversion) and the simulated and the
// software correction flattening a sensor with fixed-pattern gains and
// offsets.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "CalibRig.h"
#include "zcamera/ZDataFiles.h"
#include "zcamera_filters.h"
#include "zcamera/filters/ZGenerateFPGA.h"
#include "zcamera/filters/ZRgbMap.h"
#include "zcamera/filters/ZSoftwareCorrection.h"

namespace {

using ctest::CalibCamera;
using sim::zcam::SceneKind;
using zcam::ZRgbMap;

// Runs a filter from the factory over captured frames until it finishes.
bool RunToTheEnd(CalibCamera& cam, uint32_t id) {
    const bool done = ztest::Eventually([&] { return !ZC_IsFilterRunning(cam.Cam, int32_t(id)); }, 60000);
    return done;
}

std::string Status(CalibCamera& cam, uint32_t id) {
    char text[512] = {};
    ZC_MsgImageFilter(cam.Cam, int32_t(id), FltGetStatus, reinterpret_cast<intptr_t>(text));
    return text;
}

void Capture(CalibCamera& cam) {
    ASSERT_EQ(ZC_SetCaptureTimeout(cam.Cam, 2000), 0u);
    ASSERT_EQ(ZC_SetCaptureMode(cam.Cam, 1), 0u);
    ZC_StartCapture(cam.Cam);
    ASSERT_TRUE(ztest::Eventually([&] { return ZC_GetFrameCount(cam.Cam) >= 2; }));
}

TEST(CalibrationOnTheSimulator, DarkAnalysisOnCapturedFrames) {
    CalibCamera cam("zcal-chain-dark");
    ASSERT_NE(cam.Cam, nullptr);
    Capture(cam);
    ParmsImageAnalysis p{};
    p.darkThreshold = 250;
    const uint32_t id = QueueStdDevCalc(cam.Cam, &p);
    ASSERT_GT(id, 0u);
    ASSERT_TRUE(RunToTheEnd(cam, id));
    ZC_StopCapture(cam.Cam);
    ZRgbMap map;
    ASSERT_TRUE(map.LoadPng(".\\data\\rej2_noisy.png"));
    int wrong = 0, red = 0, yellow = 0;
    for (uint32_t i = 0; i < 81920; ++i) {
        const zcam::Rgb expected = cam.Truth.Noisy[i] ? zcam::kMapRed : cam.Truth.Hot[i] ? zcam::kMapYellow : zcam::kMapWhite;
        wrong += !(map.At(i) == expected);
        red += map.At(i) == zcam::kMapRed;
        yellow += map.At(i) == zcam::kMapYellow;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(red, 12);
    EXPECT_EQ(yellow, 9);
    EXPECT_EQ(Status(cam, id), "21 bad (57% too noisy, 42% > 250 ADU's), 81899 good (0% fallout)");
    for (const char* file : {"data/rej2_average.csv", "data/rej2_deviation.csv", "data/deviationmap.png",
                             "data/darkimage.png", "data/darkimage.zcf"})
        EXPECT_TRUE(ctest::Exists(file)) << file;
    ZC_RemImageFilter(cam.Cam, int32_t(id));
}

// Standard deviation over mean of the inner pixels.
double NonUniformity(const std::vector<uint16_t>& frame, uint32_t w, uint32_t h) {
    double sum = 0, squares = 0;
    size_t n = 0;
    for (uint32_t y = 1; y + 1 < h; ++y)
        for (uint32_t x = 1; x + 1 < w; ++x) {
            const double v = frame[size_t(y) * w + x];
            sum += v, squares += v * v, ++n;
        }
    const double mean = sum / n;
    return std::sqrt(std::max(0.0, squares / n - mean * mean)) / mean;
}

std::vector<uint16_t> Copy(CalibCamera& cam) {
    std::vector<uint16_t> frame(cam.Pixels());
    EXPECT_EQ(ZC_CopyFrameBuffer(cam.Cam, frame.data(), uint32_t(frame.size() * 2)), 0u);
    return frame;
}

// A few frames more, so that the copy has been through the chain as it is now.
void Settle(CalibCamera& cam) {
    const double seen = ZC_GetFrameCount(cam.Cam);
    ASSERT_TRUE(ztest::Eventually([&] { return ZC_GetFrameCount(cam.Cam) >= seen + 3; }));
}

TEST(CalibrationOnTheSimulator, TheWholeChainFlattensTheSensor) {
    // The simulated correction's output within 12 bits.
    CalibCamera cam("zcal-chain-whole");
    ASSERT_NE(cam.Cam, nullptr);
    Capture(cam);
    ParmsImageAnalysis p{};
    p.darkThreshold = 250;
    p.whiteThreshold = 1500;
    p.markOutliers = 1;
    p.greyLowTolerance = 200;
    p.greyHighTolerance = 200;

    cam.SetScene(SceneKind::Dark);
    uint32_t id = QueueStdDevCalc(cam.Cam, &p);
    ASSERT_TRUE(RunToTheEnd(cam, id));
    ZC_RemImageFilter(cam.Cam, int32_t(id));

    cam.SetScene(SceneKind::Uniform, 14000);
    Settle(cam);
    id = QueueNoSatCalc(cam.Cam, &p);
    ASSERT_TRUE(RunToTheEnd(cam, id));
    EXPECT_EQ(Status(cam, id).rfind("0 bad, 81920 good", 0), 0u) << Status(cam, id);
    ZC_RemImageFilter(cam.Cam, int32_t(id));

    // The grey window lies in the upper half of the range.
    cam.SetScene(SceneKind::Uniform, 10000);
    Settle(cam);
    id = QueueGreyAnalysis(cam.Cam, &p);
    ASSERT_TRUE(RunToTheEnd(cam, id));
    ZC_RemImageFilter(cam.Cam, int32_t(id));

    // The system camera's own words (the compact coding) are written; the
    // simulated correction decodes the ordinary coding, so the words it
    // applies are made as for a model of that coding.
    ZC_ConvertDataToFPGA(cam.Cam, "");
    ASSERT_EQ(ctest::ReadFile("data/fpga_cordata.bin").size(), 81920u * 4u);
    // Such a model's grey record aims at the histogram's upper edge.
    const std::string system = ctest::ReadFile("data/rej3_greylevel.csv");
    const std::string upper = system.substr(11, 10);
    std::ofstream("data/rej3_greylevel.csv", std::ios::binary) << upper + system.substr(10);
    zcam::ZFpgaCamera ordinary = zcam::ZFpgaCamera::Of(cam.Cam);
    ordinary.Product = 0x8110;
    zcam::ZGenerateFPGA conversion(ordinary);
    ASSERT_TRUE(conversion.Load());
    conversion.Convert();
    ASSERT_TRUE(conversion.Write());
    std::ofstream("data/rej3_greylevel.csv", std::ios::binary) << system;

    // Another light level than the grey one: raw, the pattern shows. The
    // corrections are handed that frame directly (the capture stopped), so
    // that each sees it exactly once.
    cam.SetScene(SceneKind::Uniform, 3000);
    Settle(cam);
    const auto raw = Copy(cam);
    ZC_StopCapture(cam.Cam);
    const double rawSpread = NonUniformity(raw, 320, 256);
    EXPECT_GT(rawSpread, 0.03);
    auto fill = [&](uint32_t x, uint32_t y) { return raw[size_t(y) * 320 + x]; };
    auto level = [](const std::vector<uint16_t>& f) { return std::accumulate(f.begin(), f.end(), 0.0) / double(f.size()); };

    auto simulated = cam.Make<zcam::ZHardwareSimCorrection>();
    cam.Fill(fill);
    EXPECT_EQ(simulated->Process(), 0u);
    const auto hardware = cam.Frame();
    const double hardwareSpread = NonUniformity(hardware, 320, 256);
    EXPECT_LT(hardwareSpread, 0.01) << "raw " << rawSpread;
    EXPECT_GT(level(hardware), 1000);
    EXPECT_LT(level(hardware), 4000) << "within 12 bits";

    auto software = cam.Make<zcam::ZSoftwareCorrection>();
    cam.Fill(fill);
    EXPECT_EQ(software->Process(), 0u);
    const auto soft = cam.Frame();
    const double softwareSpread = NonUniformity(soft, 320, 256);
    EXPECT_LT(softwareSpread, 0.01) << "raw " << rawSpread;
    EXPECT_GT(level(soft), 500);
    EXPECT_LT(level(soft), 16000);
    RecordProperty("raw", std::to_string(rawSpread));
    RecordProperty("simulated", std::to_string(hardwareSpread));
    RecordProperty("software", std::to_string(softwareSpread));
}

}  // namespace
