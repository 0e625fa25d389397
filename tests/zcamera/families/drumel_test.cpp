// The DRUMEL cameras: the CEMVO extended integration code, the temperature
// table, the gain, offset and image-source words, and what each camera was
// last sent kept per camera.
#include <gtest/gtest.h>

#include "FamilyRig.h"
#include "zcamera/devices/ZCameraDevDRUMEL.h"

namespace {

using zcam::ZCameraDevDRUMEL;
using ztest::Contains;
using ztest::FamilyRig;
using ztest::Words;

constexpr uint16_t kDrumel = 0x8500, kCemvo = 0x8501;

TEST(Drumel, StartUpSendsTheOffsetWordAndTheLoopValuesLeaveTheCamera) {
    FamilyRig r("zcam-drumel-start", {kCemvo});
    ASSERT_TRUE(r.Camera().IsInitialised());
    const Words words = r.Take();
    EXPECT_TRUE(Contains(words, {0xEA66})) << "the initial offset 102 as 0xEA66";
    EXPECT_TRUE(Contains(words, {0xEBC8}));
    EXPECT_TRUE(Contains(words, {0xD510}));
    // The start-up's SetPID(0, 0, 0) is the first loop value this camera gets: it is sent.
    EXPECT_TRUE(Contains(words, {0xFC2A, 0xFE00, 0xFE00, 0xFCF7, 0xFE00, 0xFE00}));
    // 80000 us as the extended code: e = 2, m = 8000 (0x1F40).
    EXPECT_TRUE(Contains(words, {0xE302, 0xE200, 0xE11F, 0xE040}));
}

TEST(Drumel, CemvoIntegrationTimeAsTheExtendedCode) {
    FamilyRig r("zcam-drumel-integration", {kCemvo});
    auto& c = r.Camera();
    r.Take();
    EXPECT_EQ(c.SetIntegrationTime(100000), 0u);
    EXPECT_EQ(r.Take(), (Words{0xE303, 0xE200, 0xE103, 0xE0E8}));
    // Too short: refused, yet the camera runs at the shortest time.
    EXPECT_EQ(c.SetIntegrationTime(1000), uint32_t(ZC_ERR_RANGE));
    EXPECT_EQ(r.Take(), (Words{0xE302, 0xE200, 0xE11F, 0xE040}));
    uint32_t us = 0;
    EXPECT_EQ(c.GetIntegrationTime(&us), 0u);
    EXPECT_EQ(us, 80000u);
    EXPECT_EQ(c.SetIntegrationTime(660000001), uint32_t(ZC_ERR_RANGE));
    EXPECT_TRUE(r.Take().empty());
    EXPECT_EQ(ZCameraDevDRUMEL::ExtendedIntegrationCode(123456), (3u << 24) | 1234u);
    EXPECT_EQ(ZCameraDevDRUMEL::ExtendedIntegrationCode(660000000), (6u << 24) | 6600u);
}

TEST(Drumel, TemperatureTableReadings) {
    struct Case {
        uint16_t Reading;
        uint32_t Kelvin;
    };
    for (const Case& k : {Case{38600, 273}, Case{38601, 272}, Case{38602, 272}, Case{65000, 203}, Case{64540, 203},
                          Case{19213, 303}, Case{19214, 302}, Case{0, 303}})
        EXPECT_EQ(ZCameraDevDRUMEL::TableKelvin(k.Reading), k.Kelvin) << k.Reading;
    EXPECT_EQ(ZCameraDevDRUMEL::SetPointWord(273), uint16_t(9650));  // 38601 / 4 rounded
    EXPECT_FALSE(ZCameraDevDRUMEL::SetPointWord(202));
    EXPECT_FALSE(ZCameraDevDRUMEL::SetPointWord(304));

    FamilyRig r("zcam-drumel-temperature", {kCemvo});
    r.Sim().SetRawTemperature(38600);
    double kelvin = 0;
    EXPECT_EQ(r.Camera().Device()->GetTemperature(&kelvin), 0u);
    EXPECT_EQ(kelvin, 273.0);
    // A failed status read has no temperature (it is not the 303 K of a raw 0).
    r.rig.Sim->Bus.FailControl(0, 0xA9, sim::zcam::Fault::Fail, -1);
    EXPECT_EQ(r.Camera().Device()->GetTemperature(&kelvin), uint32_t(ZC_ERR_FAILED));
    r.rig.Sim->Bus.FailControl(0, 0xA9, sim::zcam::Fault::Fail, 0);
}

TEST(Drumel, GainOffsetAndImageSourceWords) {
    FamilyRig r("zcam-drumel-words", {kDrumel});
    auto& c = r.Camera();
    ASSERT_TRUE(c.IsInitialised());
    r.Take();
    c.S.BitsPerPixel = 8;
    EXPECT_EQ(c.SetGainCamera(5.7), 0u);
    EXPECT_EQ(r.Take(), (Words{0xE788, 0xE407}));
    EXPECT_EQ(c.SetGainCamera(19.0), 0u);
    EXPECT_EQ(r.Take(), (Words{0xE788, 0xE400}));
    EXPECT_EQ(c.SetGainCamera(19.5), uint32_t(ZC_ERR_RANGE));
    EXPECT_EQ(c.SetGainCamera(-0.1), uint32_t(ZC_ERR_RANGE));
    EXPECT_TRUE(r.Take().empty());
    c.S.BitsPerPixel = 12;
    EXPECT_EQ(c.SetGainCamera(7.2), 0u);
    EXPECT_EQ(r.Take(), (Words{0xE403}));
    double gain = 0;
    EXPECT_EQ(c.GetGainCamera(&gain), 0u);
    EXPECT_EQ(gain, 3.0);

    EXPECT_EQ(c.SetOffset(7), 0u);
    EXPECT_EQ(r.Take(), (Words{0xEA07}));
    // An offset above a byte would change the command word: refused, nothing sent.
    for (uint32_t bad : {256u, 1999u, 2000u}) {
        EXPECT_EQ(c.SetOffset(bad), uint32_t(ZC_ERR_RANGE)) << bad;
        EXPECT_TRUE(r.Take().empty()) << bad;
    }
    uint32_t offset = 0;
    EXPECT_EQ(c.GetOffset(&offset), 0u);
    EXPECT_EQ(offset, 7u);
    // The start-up sends a stored offset below 16 as 7 x 10 + 105 = 175.
    c.Device()->InitCamera();
    EXPECT_TRUE(Contains(r.Take(), {0xEAAF}));

    EXPECT_EQ(c.SetImageSource(9), 0u);
    EXPECT_EQ(r.Take(), (Words{0xE788, 0xE788}));
    EXPECT_EQ(c.S.ImageSource, 0);
    EXPECT_EQ(c.DRUMELSetPrecharge(255), uint32_t(ZC_ERR_RANGE));
    EXPECT_EQ(c.DRUMELSetPrecharge(9), 0u);
    EXPECT_EQ(r.Take(), (Words{0xE809, 0xE909}));
    EXPECT_EQ(c.DRUMELSetUnityGain(1), 0u);
    EXPECT_EQ(c.DRUMELSetFlash(0), 0u);
    EXPECT_EQ(r.Take(), (Words{0xFFC5, 0xFFC2}));
    // The plain "Drumel" has no cooler.
    EXPECT_EQ(c.Device()->SetPID(1, 2, 3), uint32_t(ZC_ERR_NOT_SUPPORTED));
    double kelvin = 0;
    EXPECT_EQ(c.Device()->GetTemperature(&kelvin), uint32_t(ZC_ERR_NOT_SUPPORTED));
}

TEST(Drumel, RepeatedWindowsAndLoopValuesAreSilentPerCamera) {
    FamilyRig r("zcam-drumel-repeat", {kCemvo, kCemvo});
    auto& a = r.Camera(0);
    auto& b = r.Camera(1);
    r.Take();
    EXPECT_EQ(a.Device()->SetWindowOfInterest(0, 0, 640, 512), 0u);
    EXPECT_TRUE(Contains(r.Take(), {0xFA00}));
    EXPECT_EQ(a.Device()->SetWindowOfInterest(0, 0, 640, 512), 0u);
    EXPECT_TRUE(r.Take().empty());
    // The other camera was never sent that window: it gets it.
    EXPECT_EQ(b.Device()->SetWindowOfInterest(0, 0, 640, 512), 0u);
    EXPECT_TRUE(Contains(r.Take(), {0xFA00}));

    EXPECT_EQ(a.SetPID(100, 20, 3), 0u);
    EXPECT_TRUE(Contains(r.Take(), {0xFCF7, 0xFE64, 0xFE00, 0xFCF5, 0xFE14, 0xFE00, 0xFCF3, 0xFE03, 0xFE00}));
    EXPECT_EQ(a.SetPID(100, 20, 3), 0u);
    const Words repeated = r.TakeSettings();
    EXPECT_TRUE(repeated.empty()) << std::hex << "first of " << repeated.size() << ": 0x" << repeated[0];
    EXPECT_EQ(b.SetPID(100, 20, 3), 0u);
    EXPECT_FALSE(r.Take().empty());
    // A new set point with the same constants sends the whole sequence with its word.
    EXPECT_EQ(a.SetCoolingTemperature(273), 0u);
    const uint16_t word = *ZCameraDevDRUMEL::SetPointWord(273);
    EXPECT_TRUE(Contains(r.Take(), {0xFCF1, uint16_t(0xFE00 | (word & 0xFF)), uint16_t(0xFE00 | (word >> 8))}));
    EXPECT_EQ(a.SetPID(4096, 0, 0), uint32_t(ZC_ERR_RANGE));
    EXPECT_TRUE(r.TakeSettings().empty());
}

// A window change drains the camera's FIFO at 1 us of integration; the
// camera's own time comes back afterwards, on both models.
TEST(Drumel, AWindowChangeGivesBackTheIntegrationTime) {
    struct Case {
        uint16_t Product;
        uint32_t Us;
        double CameraUs;  // what the camera integrates: the CEMVO's code keeps four digits
    };
    for (const Case& k : {Case{kDrumel, 20000, 20000}, Case{kCemvo, 123456, 123400}}) {
        FamilyRig r("zcam-drumel-drain", {k.Product});
        auto& c = r.Camera();
        ASSERT_TRUE(c.IsInitialised());
        ASSERT_EQ(c.SetIntegrationTime(k.Us), 0u);
        ASSERT_EQ(c.SetWindowOfInterest(320, 256, 320, 256), 0u);
        uint32_t us = 0;
        EXPECT_EQ(c.GetIntegrationTime(&us), 0u);
        EXPECT_EQ(us, k.Us) << k.Product;
        auto lock = r.rig.Sim->Bus.Lock();
        EXPECT_EQ(r.Sim().CurrentWindow(), (sim::zcam::Window{320, 256, 320, 256}));
        EXPECT_EQ(r.Sim().IntegrationUs(), k.CameraUs) << k.Product;
    }
}

TEST(Drumel, SetPointOutsideTheTableAfterTheOffsetIsRefused) {
    FamilyRig r("zcam-drumel-setpoint", {kCemvo});
    auto& c = r.Camera();
    r.Take();
    EXPECT_EQ(c.SetCoolingTemperature(202), uint32_t(ZC_ERR_RANGE));
    EXPECT_EQ(c.SetTemperatureOffset(5), 0u);
    // 205 K less the offset is 200 K: no table row, nothing sent.
    EXPECT_EQ(c.SetCoolingTemperature(205), uint32_t(ZC_ERR_RANGE));
    EXPECT_TRUE(r.Take().empty());
    EXPECT_EQ(c.SetCoolingTemperature(280), 0u);
    uint32_t kelvin = 0;
    EXPECT_EQ(c.GetCoolingTemperature(&kelvin), 0u);
    EXPECT_EQ(kelvin, 280u);
    const uint16_t word = *ZCameraDevDRUMEL::SetPointWord(275);
    EXPECT_TRUE(Contains(r.Take(), {0xFCF1, uint16_t(0xFE00 | (word & 0xFF)), uint16_t(0xFE00 | (word >> 8))}));
}

}  // namespace
