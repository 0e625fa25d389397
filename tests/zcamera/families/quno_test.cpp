// The QUNO cameras: the words of gain, FID, EBAS, offset and integration,
// the capture modes, the shutter and the temperature of the status word.
#include <gtest/gtest.h>

#include "FamilyRig.h"
#include "zcamera/devices/ZCameraDevQUNO.h"

namespace {

using zcam::ZCameraDevQUNO;
using ztest::Contains;
using ztest::FamilyRig;
using ztest::Words;

// Drives a simulated camera through FamilyRig and compares the exact control words each setter
// sends with literal lists. Take hands over the words gathered since the previous Take, so every
// comparison covers just the calls in between and the order of the statements matters. Refused
// values are checked by their result code and by the words that do or do not follow. The
// temperature conversion is first checked as a plain function and then through a simulated device.
TEST(Quno, StartUpAndSettingWords) {
    FamilyRig r("zcam-quno-words", {0x8117});
    auto& c = r.Camera();
    ASSERT_TRUE(c.IsInitialised());
    // The defaults in their order, after the logic start sequence and the open shutter.
    EXPECT_TRUE(Contains(r.Take(), {0xFFFD, 0xFFCD, 0xFFCC, 0xF004, 0xE800, 0xE9C0, 0xE980, 0xE940, 0xE405, 0xF000,
                                    0xE90A, 0xE846, 0xF000, 0xEB0D, 0xEAA9, 0xE000, 0xE100, 0xF001, 0xE907, 0xE820}));
    struct Case {
        double Gain;
        uint32_t Result;
        Words Sent;
    };
    // Gains are matched against fixed steps, not rounded: 1.5 lies between the accepted 1.4 and
    // 1.8 and is refused without a word being sent.
    for (const Case& k : {Case{1.4, 0, {0xE404}}, Case{1.8, 0, {0xE403}}, Case{0.8, 0, {0xE400}},
                          Case{1.5, ZC_ERR_RANGE, {}}}) {
        EXPECT_EQ(c.QUNOSetGain(k.Gain), k.Result) << k.Gain;
        EXPECT_EQ(r.Take(), k.Sent) << k.Gain;
    }
    EXPECT_EQ(c.QUNOSetFID(2120), 0u);
    // The 12-bit code is the value scaled so that 3300 gives 4095: 2120 * 4095 / 3300 is 2630
    // after truncation, 0xA46. The top digit goes out in 0xE90A and the low byte in 0xE846.
    EXPECT_EQ(r.Take(), (Words{0xF000, 0xE90A, 0xE846}));
    EXPECT_EQ(c.QUNOSetFID(3300), 0u);
    EXPECT_EQ(r.Take(), (Words{0xF000, 0xE90F, 0xE8FF}));
    EXPECT_EQ(c.QUNOSetFID(3301), uint32_t(ZC_ERR_RANGE));
    EXPECT_TRUE(r.Take().empty());
    uint32_t fid = 0;
    EXPECT_EQ(c.QUNOGetFID(&fid), 0u);
    // The refused 3301 has not replaced the last accepted value.
    EXPECT_EQ(fid, 3300u);
    EXPECT_EQ(c.QUNOSetEBAS(3416), 0u);
    // Same split with a full scale of 4000: 3416 * 4095 / 4000 truncates to 3497, 0xDA9.
    EXPECT_EQ(r.Take(), (Words{0xF000, 0xEB0D, 0xEAA9}));
    EXPECT_EQ(c.QUNOSetEBAS(4001), uint32_t(ZC_ERR_RANGE));
    EXPECT_EQ(c.SetOffset(114), 0u);
    // The offset is sent times 16: 114 gives 1824, 0x720. 255 is the last value whose product fits
    // 12 bits.
    EXPECT_EQ(r.Take(), (Words{0xF001, 0xE907, 0xE820}));
    EXPECT_EQ(c.SetOffset(256), uint32_t(ZC_ERR_RANGE));
    EXPECT_EQ(c.Device()->SetIntegrationTime(320), 0u);
    EXPECT_EQ(r.Take(), (Words{0xE000, 0xE100}));
    EXPECT_EQ(c.Device()->SetIntegrationTime(10), 0u);
    // The words carry 320 less the time: 10 gives 310, 0x136, and 320 above gave 0.
    EXPECT_EQ(r.Take(), (Words{0xE036, 0xE101}));
    EXPECT_EQ(c.Device()->SetIntegrationTime(9), uint32_t(ZC_ERR_RANGE));
    EXPECT_EQ(c.SetCaptureMode(0), uint32_t(ZC_ERR_NOT_SUPPORTED));
    EXPECT_TRUE(r.Take().empty());
    EXPECT_EQ(c.Device()->SetCaptureMode(2), 0u);
    EXPECT_EQ(r.Take(), (Words{0xFFC4}));
    EXPECT_EQ(c.SetShutter(0), 0u);
    EXPECT_EQ(r.Take(), (Words{0xF004, 0xE900, 0xE8C0, 0xE880, 0xE840}));
    uint32_t open = 1;
    EXPECT_EQ(c.GetShutter(&open), 0u);
    EXPECT_EQ(open, 0u);
    EXPECT_EQ(c.SetFan(1), uint32_t(ZC_ERR_NOT_SUPPORTED));
}

TEST(Quno, VideoModelIntegrationIsFixed) {
    FamilyRig r("zcam-quno-video", {0x8119});
    auto& c = r.Camera();
    ASSERT_TRUE(c.IsInitialised());
    r.Take();
    EXPECT_EQ(c.Device()->SetIntegrationTime(100), uint32_t(ZC_ERR_NOT_SUPPORTED));
    // The call reports not supported, yet a fixed pair of words still goes out.
    EXPECT_EQ(r.Take(), (Words{0xE0D3, 0xE106}));
    uint32_t us = 0;
    EXPECT_EQ(c.Device()->GetIntegrationTime(&us), uint32_t(ZC_ERR_NOT_SUPPORTED));
    EXPECT_EQ(c.S.IntegrationTime, 64u);
    double gain = 0;
    EXPECT_EQ(c.QUNOGetGain(&gain), uint32_t(ZC_ERR_NOT_SUPPORTED));
}

TEST(Quno, TemperatureOfTheStatusWord) {
    EXPECT_NEAR(ZCameraDevQUNO::ConvertTemperature(0x8118, 0), 30 + 1.73 * 155.03875968992247 + 273.15, 1e-9);
    // This reading all but cancels the 1.73 term of the line above, leaving 30 + 273.15.
    EXPECT_NEAR(ZCameraDevQUNO::ConvertTemperature(0x8118, 55359), 303.15, 0.01);
    // The thermistor model: 1.5 V is 100 kilo-ohms.
    const double c = 100.0;
    EXPECT_NEAR(ZCameraDevQUNO::ConvertTemperature(0x8117, 32768),
                0.0090033392 * c * c * c * c - 0.3185549 * c * c * c + 4.209303 * c * c - 27.554163 * c + 362.831162,
                1e-6);

    FamilyRig r("zcam-quno-temperature", {0x8118});
    r.Sim().SetRawTemperature(55359);
    double kelvin = 0;
    EXPECT_EQ(r.Camera().Device()->GetTemperature(&kelvin), 0u);
    EXPECT_NEAR(kelvin, 303.15, 0.01);
    // No reading, no temperature (a raw 0 would read as 571 K).
    r.rig.Sim->Bus.FailControl(0, 0xA9, sim::zcam::Fault::Fail, -1);
    EXPECT_EQ(r.Camera().Device()->GetTemperature(&kelvin), uint32_t(ZC_ERR_FAILED));
    r.rig.Sim->Bus.FailControl(0, 0xA9, sim::zcam::Fault::Fail, 0);
}

}  // namespace
