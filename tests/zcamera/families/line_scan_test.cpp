// The line-scan cameras: the image composed from the raw lines, the frame
// geometry, the timing registers and line rate, the converters' voltages
// and the cooler, with the set point last sent kept per camera.
#include <gtest/gtest.h>

#include <numeric>

#include "FamilyRig.h"
#include "zcamera/devices/ZCameraDevLin.h"

namespace {

using zcam::ZCameraDevLin;
using ztest::Contains;
using ztest::FamilyRig;
using ztest::Words;

// The cast to a reference throws std::bad_cast when the opened product is not a line-scan device,
// so a wrong product number fails the test at once.
ZCameraDevLin& Lin(zcam::ZCameraImpl& c) { return dynamic_cast<ZCameraDevLin&>(*c.Device()); }

// One composition of raw lines whose values are their indexes.
std::vector<uint16_t> Composed(ZCameraDevLin::Composition c, int32_t lines, std::vector<uint16_t>* raw = nullptr) {
    // One raw line takes 512 values per sample, and a line's samples lie one after the other. With
    // two samples the second line therefore starts at 1024 and not at 512.
    std::vector<uint16_t> work(static_cast<size_t>(lines) * 512 * c.Samples);
    // With values equal to their indexes, a frame pixel tells directly which raw pixel it was
    // copied from. The largest case here has 2048 values, which fits 16 bits without wrapping.
    std::iota(work.begin(), work.end(), uint16_t{0});
    // Raw data passed in replaces the ramp completely, so it must hold lines x 512 x Samples
    // values itself.
    if (raw) work = *raw;
    const uint32_t width = ZCameraDevLin::FrameWidth(c.Groups, c.NarrowGroups);
    // The fill of 0xFFFF lies above any index in the ramp, so a pixel that Compose left unwritten
    // stands out.
    std::vector<uint16_t> frame(static_cast<size_t>(lines) * width, 0xFFFF);
    ZCameraDevLin::Compose(c, work.data(), lines, frame.data());
    return frame;
}

TEST(LineScanComposition, GroupsPhasesAndSamples) {
    // Groups 1 and 3 are the phases 0 and 1: raw 0, 1, 4, 5, ...
    auto f = Composed({{true, false, true, false}, false, 1, false}, 2);
    // Two of the four groups keep half of the 512 raw pixels, hence 256 per line.
    ASSERT_EQ(f.size(), 2u * 256);
    EXPECT_EQ(std::vector<uint16_t>(f.begin(), f.begin() + 6), (std::vector<uint16_t>{0, 1, 4, 5, 8, 9}));
    EXPECT_EQ(f[256], 512) << "the second line starts at its own raw line";
    // Pixel 3 of a line comes from raw pixel 5, as in the sequence 0, 1, 4, 5. The second line
    // adds 512, which gives 517.
    EXPECT_EQ(f[256 + 3], 517);
    // The 128-pixel model: groups 1 and 2 of the first 256 raw pixels, 0, 2, ..., 254.
    f = Composed({{true, true, false, false}, true, 1, false}, 3);
    ASSERT_EQ(f.size(), 3u * 128);
    for (uint32_t k = 0; k < 128; ++k) EXPECT_EQ(f[k], 2 * k) << k;
    // The last pixel of the second line: 2 x 127 = 254 within the line, plus 512 for the line
    // before it.
    EXPECT_EQ(f[128 + 127], 512 + 254);
    // Double sampling: the first sample, or the second minus the first.
    f = Composed({{true, true, true, true}, false, 2, false}, 2);
    EXPECT_EQ(f[0], 0);
    EXPECT_EQ(f[1], 1) << "all four groups keep the raw order";
    EXPECT_EQ(f[512], 1024) << "the second line's first sample";
    std::vector<uint16_t> raw(1024, 0);
    // Raw 0 is the first sample of pixel 0, and raw 512 is the second sample of the same pixel.
    raw[0] = 1000, raw[512] = 300;
    f = Composed({{true, true, true, true}, false, 2, true}, 1, &raw);
    // 300 - 1000 is -700, which wraps in 16 bits to 65536 - 700 = 64836. The difference is not
    // clamped at zero.
    EXPECT_EQ(f[0], 64836);
}

TEST(LineScan, StartUpGeometryAndLines) {
    FamilyRig r("zcam-lin-start", {0x8200});
    auto& c = r.Camera();
    ASSERT_TRUE(c.IsInitialised());
    int32_t lines = 0;
    EXPECT_EQ(c.GetNumberOfLines(&lines), 0u);
    EXPECT_EQ(lines, 1) << "one line per frame after the start-up";
    EXPECT_EQ(c.GetNumberOfLines(nullptr), uint32_t(ZC_ERR_FAILED));
    EXPECT_EQ(c.GetWidth(), 512u);
    EXPECT_EQ(c.GetHeight(), 1u);
    EXPECT_EQ(Lin(c).WorkBuffer(), nullptr) << "four groups sampled once need no work buffer";
    // Blocked mode ends the start-up.
    const Words words = r.Take();
    // The next line steps back two words from the end, which needs at least two to be there, so
    // this check has to stop the test.
    ASSERT_GE(words.size(), 2u);
    EXPECT_EQ(Words(words.end() - 2, words.end()), (Words{0xFC00, 0xFD00}));

    // Switching all four groups off would leave no image. The call succeeds but turns the first
    // group on, so the width becomes 128 and not 0.
    EXPECT_EQ(c.SetPixelSelection(0, 0, 0, 0), 0u);
    uint32_t g[4] = {};
    EXPECT_EQ(c.GetPixelSelection(&g[0], &g[1], &g[2], &g[3]), 0u);
    EXPECT_EQ(std::vector<uint32_t>(g, g + 4), (std::vector<uint32_t>{1, 0, 0, 0}));
    EXPECT_EQ(c.GetWidth(), 128u);
    // With a part of the groups selected the raw line no longer equals the image line, and the
    // work buffer must exist.
    EXPECT_NE(Lin(c).WorkBuffer(), nullptr);
    EXPECT_EQ(c.SetNumberOfLines(64), 0u);
    EXPECT_EQ(c.GetHeight(), 64u);
    // The word carries the number of lines less one: 64 - 1 = 63 = 0x3F.
    EXPECT_TRUE(Contains(r.Take(), {0x903F}));

    // Out of range: refused, and a running capture keeps running.
    c.StartCapture();
    ASSERT_TRUE(c.IsCapturing());
    r.Take();
    for (int32_t bad : {0, 513}) {
        EXPECT_EQ(c.SetNumberOfLines(bad), uint32_t(ZC_ERR_RANGE)) << bad;
        EXPECT_TRUE(c.IsCapturing()) << bad;
    }
    // The words of the running capture and of its stop are dropped before the next step, which
    // compares the complete list of words.
    c.StopCapture();
    r.Take();
    // An unknown capture mode is refused after the camera was put in blocked mode.
    EXPECT_EQ(Lin(c).SetCaptureMode(5), uint32_t(ZC_ERR_RANGE));
    EXPECT_EQ(r.Take(), (Words{0xFC00, 0xFD00}));
    EXPECT_EQ(c.SetSelectedADC(14), uint32_t(ZC_ERR_RANGE));
    EXPECT_EQ(c.SetImageSource(2), uint32_t(ZC_ERR_RANGE));
    EXPECT_EQ(c.SetDoubleSamplingNoiseDeduction(1), uint32_t(ZC_ERR_NOT_SUPPORTED));
}

TEST(LineScan, TimingIntegrationAndLineRate) {
    FamilyRig r("zcam-lin-timing", {0x8200});
    auto& c = r.Camera();
    auto& lin = Lin(c);
    r.Take();
    // 3 is below what the camera takes. It is not refused but raised to 25, which both the getter
    // and the words (0x19 in the last one) show.
    EXPECT_EQ(c.SetSampleTime(3), 0u);
    uint32_t v = 0;
    EXPECT_EQ(c.GetSampleTime(&v), 0u);
    EXPECT_EQ(v, 25u);
    EXPECT_TRUE(Contains(r.Take(), {0xED01, 0xE300, 0xE200, 0xE100, 0xE019}));
    EXPECT_EQ(c.SetResetTime(250), 0u);
    EXPECT_EQ(c.GetResetTime(&v), 0u);
    EXPECT_EQ(v, 250u);

    EXPECT_EQ(lin.SetIntegrationTime(107000000), 0u);
    // The four low bytes read together are 0xFF1B9E00 = 4280000000, which is 107000000 x 40. That
    // is just under the 4294967296 at which 32 bits overflow, so the upper limit must not be
    // raised lightly.
    EXPECT_TRUE(Contains(r.Take(), {0xED00, 0xE3FF, 0xE21B, 0xE19E, 0xE000}));
    EXPECT_EQ(lin.SetIntegrationTime(107000001), uint32_t(ZC_ERR_RANGE));
    EXPECT_TRUE(r.Take().empty());

    // The defaults of a USB model with the 12-bit converter and 1000 us.
    ASSERT_EQ(lin.SetIntegrationTime(1000), 0u);
    double most = 0;
    EXPECT_EQ(lin.GetMaximumFrameRate(&most), 0u);
    // 33025 cycles at 25 per us are 1321 us for a line, and 1000000 / 1321 is about 757 lines per
    // second.
    EXPECT_NEAR(most, 1000000.0 / (33025.0 / 25), 1e-9);
    EXPECT_NEAR(most, 757.0, 0.05);
    EXPECT_NEAR(most * 2 / 3, 504.7, 0.05);
    // The mode is written straight into the settings, so no words for a mode change are involved.
    c.S.CaptureMode = 1;
    r.Take();
    // A rate of 0 asks for the fastest line rate, which is two thirds of the maximum: 1321 us x
    // 1.5 = 1981.5 us, used as 1981.
    EXPECT_EQ(lin.SetFrameRate(0), 0u);
    auto last = [&] {
        // The simulated bus is shared with the camera's capture thread, so its lock is held while
        // the readout words are read.
        auto lock = r.rig.Sim->Bus.Lock();
        return r.Sim().ReadoutWords().back();
    };
    EXPECT_EQ(last(), 49525u) << "1981 us at 25 cycles per us";
    EXPECT_EQ(lin.SetFrameRate(100), 0u);
    // 100 lines per second are 10000 us each, and 10000 x 25 = 250000 cycles.
    EXPECT_EQ(last(), 250000u);
    EXPECT_EQ(lin.SetFrameRate(600), 0u);
    EXPECT_EQ(last(), 49525u) << "above the limit counts as the fastest";
}

TEST(LineScan, ConverterRangesGainAndVref) {
    FamilyRig r("zcam-lin-analogue", {0x8200});
    auto& c = r.Camera();
    struct Case {
        const char* Name;
        // A lambda without captures converts to a plain function pointer, so setters of different
        // names fit into one table.
        uint32_t (*Set)(zcam::ZCameraImpl&, uint32_t);
        uint32_t Value, Expect;
    };
    // The rows probe the limits from both sides where they are tight: VDETCOM takes 3999 but
    // refuses 199 and 4000. The two VREF setters have different ranges, since the 16-bit one also
    // has a lower limit that refuses 400.
    const Case cases[] = {
        {"VREF 12", [](zcam::ZCameraImpl& k, uint32_t x) { return k.SetADCVREF(x); }, 5000, ZC_ERR_RANGE},
        {"VREF 12", [](zcam::ZCameraImpl& k, uint32_t x) { return k.SetADCVREF(x); }, 4095, 0},
        {"VREF 16", [](zcam::ZCameraImpl& k, uint32_t x) { return k.SetADCVREF16BitADC(x); }, 400, ZC_ERR_RANGE},
        {"VREF 16", [](zcam::ZCameraImpl& k, uint32_t x) { return k.SetADCVREF16BitADC(x); }, 500, 0},
        {"VIN 16", [](zcam::ZCameraImpl& k, uint32_t x) { return k.SetADCVIN16BitADC(x); }, 4096, ZC_ERR_RANGE},
        {"VDETCOM", [](zcam::ZCameraImpl& k, uint32_t x) { return k.SetVDETCOM(x); }, 199, ZC_ERR_RANGE},
        {"VDETCOM", [](zcam::ZCameraImpl& k, uint32_t x) { return k.SetVDETCOM(x); }, 4000, ZC_ERR_RANGE},
        {"VDETCOM", [](zcam::ZCameraImpl& k, uint32_t x) { return k.SetVDETCOM(x); }, 3999, 0},
    };
    for (const Case& k : cases) EXPECT_EQ(k.Set(c, k.Value), k.Expect) << k.Name << " " << k.Value;
    // The 16-bit converter's value is kept until that converter is selected.
    r.Take();
    EXPECT_EQ(c.SetADCVIN16BitADC(1234), 0u);
    EXPECT_TRUE(r.Take().empty());
    uint32_t vin = 0;
    EXPECT_EQ(c.GetADCVIN16BitADC(&vin), 0u);
    EXPECT_EQ(vin, 1234u);
    EXPECT_EQ(c.SetSelectedADC(16), 0u);
    // Selecting the converter sends the value kept above: 1234 is 0x04D2, with the low byte in
    // 0xE8D2 and the high part in 0xE904.
    EXPECT_TRUE(Contains(r.Take(), {0xFFCB, 0xEE03, 0xE8D2, 0xE904}));
    EXPECT_EQ(c.GetBitSize(), 16);
    uint32_t clock = 0;
    EXPECT_EQ(c.GetClockTime(&clock), 0u);
    EXPECT_EQ(clock, 100u) << "the clock time follows the new converter's default";

    EXPECT_EQ(c.SetVrefTopBottom(4096, 0), uint32_t(ZC_ERR_RANGE));
    EXPECT_EQ(c.SetVrefTopBottom(3000, 1000), 0u);
    // 3000 is 0x0BB8 and 1000 is 0x03E8, each split into a low and a high word. The second half,
    // after 0xEE01, carries 0x0FFF = 4095 twice.
    EXPECT_EQ(r.Take(), (Words{0xEE00, 0xE8B8, 0xE90B, 0xEAE8, 0xEB03, 0xEE01, 0xE8FF, 0xE90F, 0xEAFF, 0xEB0F}));
    // The sign is dropped and the fraction cut off, so -2.7 becomes 2, in the word as well as in
    // the getter.
    EXPECT_EQ(c.SetGainCamera(-2.7), 0u);
    double gain = 0;
    EXPECT_EQ(c.GetGainCamera(&gain), 0u);
    EXPECT_EQ(gain, 2.0);
    EXPECT_EQ(r.Take(), (Words{0xE402}));
    EXPECT_EQ(c.SetGainCamera(4.0), uint32_t(ZC_ERR_RANGE));
}

TEST(LineScan, CoolerSetPointPerCameraLoopConstantsAndFan) {
    FamilyRig r("zcam-lin-cooler", {0x8200, 0x8200});
    auto& a = r.Camera(0);
    auto& b = r.Camera(1);
    EXPECT_EQ(a.SetPID(0, 10, 10), 0u);
    uint32_t p = 9, i = 9, d = 9;
    EXPECT_EQ(a.GetPID(&p, &i, &d), 0u);
    EXPECT_EQ(std::vector<uint32_t>({p, i, d}), (std::vector<uint32_t>{0, 0, 0})) << "P = 0 changes nothing";
    // Both cameras get the same loop constants first, so the set points below differ in nothing
    // but the camera they go to.
    ASSERT_EQ(a.SetPID(10, 10, 10), 0u);
    ASSERT_EQ(b.SetPID(10, 10, 10), 0u);
    r.Take();
    EXPECT_EQ(a.SetCoolingTemperature(250), 0u);
    EXPECT_TRUE(Contains(r.Take(), {0xED01}));
    EXPECT_EQ(a.SetCoolingTemperature(250), 0u);
    // TakeSettings leaves out the temperature readings that the capture thread makes on its own,
    // which would otherwise look like a repeated set point.
    const Words repeated = r.TakeSettings();
    // The message is evaluated only when the check fails. The list then has at least one word, so
    // repeated[0] is valid.
    EXPECT_TRUE(repeated.empty()) << "a repeated set point is silent on the same camera; first of "
                                  << repeated.size() << ": 0x" << std::hex << repeated[0];
    EXPECT_EQ(b.SetCoolingTemperature(250), 0u);
    EXPECT_TRUE(Contains(r.Take(), {0xED01})) << "the other camera was never sent it";

    // Fan off with the loop constants set and no PWM: the fan stays on.
    ASSERT_EQ(a.SetFan(1), 0u);
    ASSERT_EQ(a.SetPWM(0), 0u);
    r.Take();
    // The call reports success although the fan is left running, so a caller has to read the state
    // back to learn it.
    EXPECT_EQ(a.SetFan(0), 0u);
    uint32_t fan = 0;
    EXPECT_EQ(a.GetFan(&fan), 0u);
    EXPECT_EQ(fan, 1u);
    EXPECT_TRUE(r.TakeSettings().empty());
    EXPECT_EQ(b.SetPWM(4096), uint32_t(ZC_ERR_RANGE));
}

TEST(LineScan, PwmSwitchesTheFanOnAndTemperatureNeedsAReading) {
    FamilyRig r("zcam-lin-fan", {0x8200});
    auto& c = r.Camera();
    uint32_t fan = 1;
    ASSERT_EQ(c.GetFan(&fan), 0u);
    // The fan has to be off at first, or the state after SetPWM would prove nothing.
    ASSERT_EQ(fan, 0u);
    r.Take();
    EXPECT_EQ(c.SetPWM(100), 0u);
    EXPECT_EQ(c.GetFan(&fan), 0u);
    EXPECT_EQ(fan, 1u);
    EXPECT_TRUE(Contains(r.Take(), {0xFFC9}));

    r.Sim().SetRawTemperature(20000);
    double kelvin = 0;
    EXPECT_EQ(c.Device()->GetTemperature(&kelvin), 0u);
    // For a raw 20000 this is 259.67 - 52 = 207.67 K.
    EXPECT_NEAR(kelvin, 259.67 - 0.0026 * 20000, 1e-9);
    r.Sim().SetRawTemperature(0);
    EXPECT_EQ(c.Device()->GetTemperature(&kelvin), uint32_t(ZC_ERR_FAILED)) << "a raw 0 has no temperature";
    r.rig.Sim->Bus.FailControl(0, 0xA9, sim::zcam::Fault::Fail, -1);
    // A valid reading is put back first, so the error can come from the failing control request
    // alone and not from the raw 0 above.
    r.Sim().SetRawTemperature(20000);
    EXPECT_EQ(c.Device()->GetTemperature(&kelvin), uint32_t(ZC_ERR_FAILED));
    r.rig.Sim->Bus.FailControl(0, 0xA9, sim::zcam::Fault::Fail, 0);
}

TEST(LineScan, TrevalonHasNoCoolerOperations) {
    FamilyRig r("zcam-lin-trevalon", {0x8210});
    auto& lin = Lin(r.Camera());
    // The arguments are ordinary values and not limits, so the refusals come from the model and
    // not from a range check.
    EXPECT_EQ(lin.SetPID(1, 1, 1), uint32_t(ZC_ERR_NOT_SUPPORTED));
    EXPECT_EQ(lin.SetPWM(1), uint32_t(ZC_ERR_NOT_SUPPORTED));
    EXPECT_EQ(lin.SetFan(true), uint32_t(ZC_ERR_NOT_SUPPORTED));
    EXPECT_EQ(lin.SetCoolingTemperature(280), uint32_t(ZC_ERR_NOT_SUPPORTED));
    uint32_t clock = 0;
    EXPECT_EQ(lin.GetClockTime(&clock), 0u);
    // This model starts with its own timing defaults, 16 here against the 100 that the 16-bit
    // converter gives the other model above.
    EXPECT_EQ(clock, 16u);
    uint32_t reset = 0;
    EXPECT_EQ(lin.GetResetTime(&reset), 0u);
    EXPECT_EQ(reset, 75u);
}

}  // namespace
