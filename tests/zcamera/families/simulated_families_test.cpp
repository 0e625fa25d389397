// The DRUMEL, line-scan and QUNO devices against the simulated cameras of
// their families: images composed from the raw lines the camera streams,
// the QUNO shutter closing and opening on the scene, the DRUMEL's frames
// triggered, running free and in the data modes of its bit depths and
// gains, the temperatures the sensors read, and the cooler's drive read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "FamilyRig.h"
#include "zcamera/devices/ZCameraDevLin.h"

namespace {

using sim::zcam::SimCamera;
using ztest::Eventually;
using ztest::FamilyRig;
using ztest::Contains;

// A camera whose scene fills the sensor so that every row differs.
sim::zcam::DeviceSpec Camera(uint16_t product, double peak, double centreX, double centreY) {
    auto d = simtest::CameraOn(0, product);
    d.Camera->Beam.CenterX = centreX;
    d.Camera->Beam.CenterY = centreY;
    d.Camera->Beam.SigmaX = 150;
    d.Camera->Beam.SigmaY = 200;
    d.Camera->Beam.Peak = peak;
    return d;
}

// The frame after at least `more` further frames than now.
std::vector<uint16_t> NextFrame(zcam::ZCameraImpl& c, size_t pixels, double more = 3) {
    const double start = c.GetFrameCount();
    EXPECT_TRUE(Eventually([&] { return c.GetFrameCount() >= start + more; })) << "no frames came";
    std::vector<uint16_t> frame(pixels);
    EXPECT_EQ(c.CopyFrameBuffer(frame.data(), static_cast<uint32_t>(pixels * 2)), 0u);
    return frame;
}

// The scene row of the frame's first line when its lines are the raw lines
// of consecutive scene rows as `expected` gives them, or -1.
template <typename Expected>
int FirstRow(const std::vector<uint16_t>& frame, size_t width, Expected expected) {
    const size_t lines = frame.size() / width;
    for (int first = 0; first < sim::zcam::kLinePixels; ++first) {
        bool same = true;
        for (size_t e = 0; e < lines && same; ++e)
            for (size_t k = 0; k < width && same; ++k)
                same = frame[e * width + k] == expected((first + int(e)) % sim::zcam::kLinePixels, k);
        if (same) return first;
    }
    return -1;
}

TEST(SimulatedLineScan, GroupsOneAndThreeComposedFromTriggeredLines) {
    FamilyRig r("zcam-simlin-groups", FamilyRig::Described{{Camera(0x8200, 2500, 256, 256)}});
    auto& c = r.Camera();
    ASSERT_TRUE(c.IsInitialised());
    ASSERT_EQ(c.SetPixelSelection(1, 0, 1, 0), 0u);
    ASSERT_EQ(c.SetNumberOfLines(16), 0u);
    ASSERT_EQ(c.SetCaptureMode(2), 0u);
    c.StartCapture();
    ASSERT_TRUE(c.IsCapturing());
    const auto frame = NextFrame(c, 256 * 16);
    c.StopCapture();
    SimCamera& cam = r.Sim();
    {
        auto lock = r.rig.Sim->Bus.Lock();
        EXPECT_EQ(cam.LinesPerFrame(), 16) << "the Y-end word of the sixteen lines";
        EXPECT_EQ(cam.LineMode(), 0) << "blocked again after the capture";
        EXPECT_GE(cam.LinesMade(), 16u * 3);
    }
    // Groups 1 and 3 are the phases 0 and 1: raw pixels 0, 1, 4, 5, ...
    auto expected = [&](int row, size_t k) { return cam.LineValue(row, static_cast<int>(k / 2 * 4 + k % 2), 0); };
    EXPECT_GE(FirstRow(frame, 256, expected), 0) << "the lines are consecutive raw lines of the scene";
    // The scene is in it: the lines are not the dark level alone.
    EXPECT_GT(*std::max_element(frame.begin(), frame.end()), 2000);
}

TEST(SimulatedLineScan, DoubleSamplingStreamedWithAndWithoutNoiseDeduction) {
    FamilyRig r("zcam-simlin-double", FamilyRig::Described{{Camera(0x8202, 1500, 256, 256)}});
    auto& c = r.Camera();
    ASSERT_TRUE(c.IsInitialised());
    ASSERT_EQ(c.SetNumberOfLines(8), 0u);
    ASSERT_EQ(c.SetCaptureMode(1), 0u);
    c.StartCapture();
    ASSERT_TRUE(c.IsCapturing());
    // Without the deduction each pixel is its first sample: the dark level and its pattern.
    auto frame = NextFrame(c, 512 * 8);
    for (size_t i = 0; i < frame.size(); ++i) ASSERT_EQ(frame[i], 1000 + i % 512 % 32) << i;
    ASSERT_EQ(c.SetDoubleSamplingNoiseDeduction(1), 0u);
    ASSERT_TRUE(c.IsCapturing());
    frame = NextFrame(c, 512 * 8);
    c.StopCapture();
    SimCamera& cam = r.Sim();
    {
        auto lock = r.rig.Sim->Bus.Lock();
        EXPECT_EQ(cam.LineMode(), 0);
    }
    // With it, the second sample less the first: the scene alone.
    auto scene = [&](int row, size_t f) {
        return static_cast<uint16_t>(cam.LineValue(row, int(f), 1) - cam.LineValue(row, int(f), 0));
    };
    EXPECT_GE(FirstRow(frame, 512, scene), 0) << "the lines are consecutive raw lines of the scene";
    EXPECT_GT(*std::max_element(frame.begin(), frame.end()), 500);
    EXPECT_LT(*std::max_element(frame.begin(), frame.end()), 1600);
}

TEST(SimulatedLineScan, TemperatureFollowsThePwmAndTheSetPoint) {
    FamilyRig r("zcam-simlin-cooler", {0x8200});
    auto& c = r.Camera();
    ASSERT_TRUE(c.IsInitialised());
    r.Sim().SetTemperature(sim::zcam::kLineScanSensor, 250, 40);
    double kelvin = 0;
    ASSERT_EQ(c.Device()->GetTemperature(&kelvin), 0u);
    EXPECT_NEAR(kelvin, 250, 0.05);
    // The full drive cools by 40 K. Loop constants first: without them the
    // capture thread steps the drive toward the default set point (300 K)
    // once the fan is on, which would undo the drive under test.
    ASSERT_EQ(c.SetPID(100, 10, 10), 0u);
    ASSERT_EQ(c.SetPWM(4095), 0u);
    EXPECT_EQ(r.Sim().CoolerDrive(), 4095);
    uint32_t pwm = 0;
    EXPECT_EQ(c.GetPWM(&pwm), 0u);
    EXPECT_EQ(pwm, 4095u);
    ASSERT_EQ(c.Device()->GetTemperature(&kelvin), 0u);
    EXPECT_NEAR(kelvin, 210, 0.05);
    // The camera's loop holds the settle temperature the set point became.
    ASSERT_EQ(c.SetPWM(0), 0u);
    ASSERT_EQ(c.SetCoolingTemperature(230), 0u);
    ASSERT_EQ(c.Device()->GetTemperature(&kelvin), 0u);
    EXPECT_NEAR(kelvin, 230, 0.1);
    EXPECT_NEAR(r.Sim().CoolerDrive(), 4095 / 2, 10);
}

TEST(SimulatedQuno, TemperatureOfThermistorAndDiode) {
    struct Case {
        uint16_t Product;
        int Sensor;
        double Kelvin;
    };
    for (const Case& k : {Case{0x8117, sim::zcam::kQunoThermistor, 300}, Case{0x8117, sim::zcam::kQunoThermistor, 285},
                          Case{0x8118, sim::zcam::kQunoDiode, 310}, Case{0x8118, sim::zcam::kQunoDiode, 260}}) {
        FamilyRig r("zcam-simquno-temperature", {k.Product});
        auto& c = r.Camera();
        ASSERT_TRUE(c.IsInitialised());
        r.Sim().SetTemperature(k.Sensor, k.Kelvin);
        double kelvin = 0;
        ASSERT_EQ(c.Device()->GetTemperature(&kelvin), 0u) << k.Product;
        EXPECT_NEAR(kelvin, k.Kelvin, 0.05) << k.Product;
    }
}

TEST(SimulatedQuno, ShutterClosesOnTheSceneAndOpensAgain) {
    FamilyRig r("zcam-simquno-shutter", {0x8117});
    auto& c = r.Camera();
    ASSERT_TRUE(c.IsInitialised());
    EXPECT_EQ(c.GetWidth(), 320u);
    EXPECT_EQ(c.GetHeight(), 240u);
    {
        auto lock = r.rig.Sim->Bus.Lock();
        EXPECT_TRUE(r.Sim().ShutterOpen()) << "the start-up opens it";
    }
    ASSERT_EQ(c.SetCaptureMode(1), 0u);
    c.StartCapture();
    ASSERT_TRUE(c.IsCapturing());
    // The signal above the dark level over the frame.
    auto signal = [&] {
        const auto frame = NextFrame(c, 320 * 240);
        double sum = 0;
        for (uint16_t v : frame) sum += std::max(0.0, double(v) - 1000.0);
        return sum;
    };
    auto power = [&] {
        auto lock = r.rig.Sim->Bus.Lock();
        return r.Sim().Frames().back().Answer.Power;
    };
    const double open = signal();
    EXPECT_GT(open, 1e5);
    EXPECT_NEAR(open, power(), 0.01 * power());
    ASSERT_EQ(c.SetShutter(0), 0u);
    {
        auto lock = r.rig.Sim->Bus.Lock();
        EXPECT_FALSE(r.Sim().ShutterOpen());
    }
    EXPECT_EQ(signal(), 0) << "a closed shutter leaves the dark level";
    ASSERT_EQ(c.SetShutter(1), 0u);
    EXPECT_NEAR(signal(), open, 0.01 * open);
    c.StopCapture();
}

// A DRUMEL whose beam lies well inside the 320 x 256 window at (320, 256),
// with its peak as given at the integration time `referenceUs`.
sim::zcam::DeviceSpec Drumel(uint16_t product, double referenceUs) {
    auto d = simtest::CameraOn(0, product);
    d.Camera->Beam.CenterX = 470;
    d.Camera->Beam.CenterY = 380;
    d.Camera->Beam.SigmaX = 30;
    d.Camera->Beam.SigmaY = 22;
    d.Camera->Beam.Peak = 2000;
    d.Camera->ReferenceIntegrationUs = referenceUs;
    return d;
}

constexpr size_t kWindowPixels = 320 * 256;
const sim::zcam::Window kDrumelWindow{320, 256, 320, 256};

// The signal of a 320-wide frame above the dark level and its centroid.
struct Moments {
    double Power = 0, X = 0, Y = 0;
};
Moments Measure(const std::vector<uint16_t>& frame) {
    Moments m;
    for (size_t i = 0; i < frame.size(); ++i) {
        const double v = std::max(0.0, double(frame[i]) - 1000.0);
        m.Power += v, m.X += v * double(i % 320), m.Y += v * double(i / 320);
    }
    if (m.Power > 0) m.X /= m.Power, m.Y /= m.Power;
    return m;
}

// The frames the camera made and the start words it received, counted together.
struct Counts {
    size_t Frames = 0, Starts = 0;
};
Counts Count(FamilyRig& r) {
    auto lock = r.rig.Sim->Bus.Lock();
    const auto& words = r.Sim().ReceivedWords();
    return {r.Sim().Frames().size(), size_t(std::count(words.begin(), words.end(), uint16_t{0xFF80}))};
}

void ExpectTheBeam(FamilyRig& r, const std::vector<uint16_t>& frame) {
    sim::BeamAnswer a;
    {
        auto lock = r.rig.Sim->Bus.Lock();
        a = r.Sim().Frames().back().Answer;
    }
    const Moments m = Measure(frame);
    EXPECT_NEAR(m.Power, a.Power, 0.01 * a.Power);
    EXPECT_NEAR(m.X, a.CentroidX, 0.01 * a.CentroidX);
    EXPECT_NEAR(m.Y, a.CentroidY, 0.01 * a.CentroidY);
    EXPECT_LE(*std::max_element(frame.begin(), frame.end()), 4095) << "12-bit words";
}

TEST(SimulatedDrumel, TriggeredFramesComeOnePerStartOrPulseAndContinuousOnesRunFree) {
    FamilyRig r("zcam-simdrumel-trigger", FamilyRig::Described{{Drumel(0x8500, 15000)}});
    auto& c = r.Camera();
    ASSERT_TRUE(c.IsInitialised());
    {
        auto lock = r.rig.Sim->Bus.Lock();
        EXPECT_TRUE(r.Sim().DrumelTriggered()) << "the start-up leaves it triggered";
        EXPECT_EQ(r.Sim().DataMode(), 0xE788) << "the 12-bit data mode";
        EXPECT_EQ(r.Sim().IntegrationUs(), 15000);
        EXPECT_EQ(r.Sim().CurrentWindow(), (sim::zcam::Window{0, 0, 1280, 1024}));
    }
    ASSERT_EQ(c.SetWindowOfInterest(kDrumelWindow.X, kDrumelWindow.Y, kDrumelWindow.Width, kDrumelWindow.Height), 0u);
    ASSERT_EQ(c.GetWidth(), 320u);
    ASSERT_EQ(c.GetHeight(), 256u);
    {
        auto lock = r.rig.Sim->Bus.Lock();
        EXPECT_EQ(r.Sim().CurrentWindow(), kDrumelWindow);
    }

    // Software trigger: each frame the camera made answers a start word of the capture.
    ASSERT_EQ(c.SetCaptureMode(2), 0u);
    Counts before = Count(r);
    c.StartCapture();
    ASSERT_TRUE(c.IsCapturing());
    auto frame = NextFrame(c, kWindowPixels);
    c.StopCapture();
    Counts after = Count(r);
    EXPECT_GE(after.Frames - before.Frames, 3u);
    EXPECT_EQ(after.Frames - before.Frames, after.Starts - before.Starts);
    ExpectTheBeam(r, frame);

    // External trigger: no start words; a frame for each pulse.
    ASSERT_EQ(c.SetCaptureMode(0), 0u);
    before = Count(r);
    c.StartCapture();
    ASSERT_TRUE(c.IsCapturing());
    const double start = c.GetFrameCount();
    size_t pulses = 0;
    EXPECT_TRUE(Eventually([&] {
        r.rig.Sim->Bus.InjectTrigger(0);
        ++pulses;
        return c.GetFrameCount() >= start + 3;
    })) << "the pulses brought no frames";
    c.StopCapture();
    after = Count(r);
    EXPECT_EQ(after.Starts, before.Starts);
    EXPECT_EQ(after.Frames - before.Frames, pulses);

    // Continuous: bit 7 clear, the sensor runs at its 16 frames a second with no start word.
    ASSERT_EQ(c.SetCaptureMode(1), 0u);
    before = Count(r);
    c.StartCapture();
    ASSERT_TRUE(c.IsCapturing());
    frame = NextFrame(c, kWindowPixels);
    {
        auto lock = r.rig.Sim->Bus.Lock();
        EXPECT_FALSE(r.Sim().DrumelTriggered());
        const auto& made = r.Sim().Frames();
        ASSERT_GE(made.size(), 2u);
        EXPECT_EQ(made.back().TimeUs - made[made.size() - 2].TimeUs, 62500u);
    }
    c.StopCapture();
    after = Count(r);
    EXPECT_EQ(after.Starts, before.Starts);
    EXPECT_GE(after.Frames - before.Frames, 3u);
    ExpectTheBeam(r, frame);

    // Closing leaves it triggered: the sensor stops.
    c.CloseCamera();
    auto lock = r.rig.Sim->Bus.Lock();
    EXPECT_TRUE(r.Sim().DrumelTriggered());
    EXPECT_EQ(r.Sim().NextFrameDue(), UINT64_MAX);
    EXPECT_TRUE(r.Sim().UnknownWords().empty()) << "every word is the DRUMEL logic's";
}

TEST(SimulatedDrumel, EightBitFramesInTheDataModesOfTheGain) {
    FamilyRig r("zcam-simdrumel-modes", FamilyRig::Described{{Drumel(0x8500, 15000)}});
    auto& c = r.Camera();
    ASSERT_TRUE(c.IsInitialised());
    ASSERT_EQ(c.SetWindowOfInterest(kDrumelWindow.X, kDrumelWindow.Y, kDrumelWindow.Width, kDrumelWindow.Height), 0u);
    ASSERT_EQ(c.SetCaptureMode(2), 0u);
    c.StartCapture();
    const auto twelve = NextFrame(c, kWindowPixels);
    c.StopCapture();
    ExpectTheBeam(r, twelve);

    // In 8 bits the capture start chooses data mode 3: the top 8 of the 12 bits.
    c.SetBitSize(8);
    EXPECT_EQ(c.GetMaxPixelValue(), 255u);
    ASSERT_EQ(c.SetCaptureMode(2), 0u);
    c.StartCapture();
    ASSERT_TRUE(c.IsCapturing());
    struct Case {
        double Gain;
        uint16_t Mode;
        int Shift;
    };
    // Gains 0-3, 8-11 and 12-15 choose data modes 3, 2 and 1, set while the capture runs.
    for (const Case& k : {Case{-1, 0xE7F8, 4}, Case{9.5, 0xE7E8, 3}, Case{12, 0xE7C8, 2}, Case{3.9, 0xE7F8, 4}}) {
        SCOPED_TRACE(k.Gain);
        if (k.Gain >= 0) {
            ASSERT_EQ(c.SetGainCamera(k.Gain), 0u);
        }
        {
            auto lock = r.rig.Sim->Bus.Lock();
            EXPECT_EQ(r.Sim().DataMode(), k.Mode);
        }
        const auto eight = NextFrame(c, kWindowPixels);
        size_t held = 0;
        for (size_t i = 0; i < eight.size(); ++i) {
            const uint16_t expected = uint16_t(std::min(twelve[i] >> k.Shift, 255));
            ASSERT_EQ(eight[i], expected) << i;
            held += expected == 255;
        }
        EXPECT_LT(held, eight.size() / 2) << "the frame is not all held at 255";
    }
    c.StopCapture();
}

TEST(SimulatedDrumel, CemvoFramesFollowTheExtendedIntegration) {
    FamilyRig r("zcam-simdrumel-cemvo", FamilyRig::Described{{Drumel(0x8501, 80000)}});
    auto& c = r.Camera();
    ASSERT_TRUE(c.IsInitialised());
    {
        auto lock = r.rig.Sim->Bus.Lock();
        EXPECT_EQ(r.Sim().IntegrationUs(), 80000) << "the start-up's shortest time";
    }
    ASSERT_EQ(c.SetWindowOfInterest(kDrumelWindow.X, kDrumelWindow.Y, kDrumelWindow.Width, kDrumelWindow.Height), 0u);
    ASSERT_EQ(c.SetCaptureMode(1), 0u);
    c.StartCapture();
    const Moments shortest = Measure(NextFrame(c, kWindowPixels));
    c.StopCapture();
    // 123456 us as the code e = 3, m = 1234: the camera integrates 123400 us
    // and runs a frame each integration.
    ASSERT_EQ(c.SetIntegrationTime(123456), 0u);
    ASSERT_EQ(c.SetCaptureMode(1), 0u);
    c.StartCapture();
    const auto frame = NextFrame(c, kWindowPixels);
    c.StopCapture();
    {
        auto lock = r.rig.Sim->Bus.Lock();
        EXPECT_EQ(r.Sim().IntegrationUs(), 123400);
        const auto& made = r.Sim().Frames();
        EXPECT_EQ(made.back().TimeUs - made[made.size() - 2].TimeUs, 123400u);
    }
    ExpectTheBeam(r, frame);
    EXPECT_NEAR(Measure(frame).Power, shortest.Power * 123400 / 80000, 0.01 * shortest.Power);
}

TEST(SimulatedDrumel, CemvoTemperatureAndItsLoopsDriveReadBack) {
    FamilyRig r("zcam-simdrumel", {0x8501});
    auto& c = r.Camera();
    ASSERT_TRUE(c.IsInitialised());
    uint32_t pwm = 1;
    ASSERT_EQ(c.GetPWM(&pwm), 0u);
    EXPECT_EQ(pwm, 0u) << "the loop is off after the start-up";
    for (double t : {273.0, 253.0, 213.0}) {
        r.Sim().SetTemperature(sim::zcam::kCemvoSensor, t, 60);
        double kelvin = 0;
        ASSERT_EQ(c.Device()->GetTemperature(&kelvin), 0u);
        EXPECT_EQ(kelvin, t);
    }
    r.Sim().SetTemperature(sim::zcam::kCemvoSensor, 273, 60);
    ASSERT_EQ(c.SetPID(100, 10, 10), 0u);
    ASSERT_EQ(c.SetCoolingTemperature(243), 0u);
    // Half the full drive lifts the 30 K to the set point; the drive is read from the camera.
    ASSERT_EQ(c.GetPWM(&pwm), 0u);
    EXPECT_NEAR(pwm, 2047, 2);
    EXPECT_EQ(pwm, r.Sim().CoolerDrive());
    double kelvin = 0;
    ASSERT_EQ(c.Device()->GetTemperature(&kelvin), 0u);
    EXPECT_EQ(kelvin, 243);
    // Closing switches the cooling off. The camera closes as the library
    // closes it: no longer initialised and its capture thread joined, so
    // only the device's own switch-off words go out.
    r.Take();
    r.cameras[0].reset();
    EXPECT_TRUE(Contains(r.Take(), {0xF001, 0xE800, 0xE900}));
}

}  // namespace
