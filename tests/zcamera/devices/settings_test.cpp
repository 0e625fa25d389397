// The area-sensor device's settings as tables of the cases that matter:
// limits, the words each sends, the readout chips' command words, the
// temperature conversions, the regulation and the settings operations.
#include <gtest/gtest.h>

#include <future>

#include "SystemRig.h"
#include "zcamera/devices/ZCameraDevFPA.h"
#include "zcamera/devices/ZFPAReadOut.h"
#include "zcamera.h"

namespace {

using zcam::ZCameraDevFPA;
using zcam::ZCameraImpl;
using ztest::Eventually;
using ztest::SystemRig;

// A camera of one product, opened on its own simulated bus.
struct Open {
    // Runs after the camera has opened, so the start-up conversation is dropped and a test sees
    // just the words its own calls cause.
    explicit Open(const char* name, uint16_t product = 0x8640)
        : rig(name, {simtest::CameraOn(0, product)}), camera(0, nullptr, 0) {
        rig.Sim->Bus.ClearRecord();
    }
    // Reads and clears in one go: a call returns what was sent since the last Take, or since the
    // constructor. Tests compare whole lists, so a leftover word from an earlier step would fail
    // the next comparison.
    std::vector<uint16_t> Take() {
        auto w = rig.Words();
        rig.Sim->Bus.ClearRecord();
        return w;
    }
    // Returned by value, so the copy is made while the bus is still locked and can be read after
    // the lock is gone.
    std::vector<sim::zcam::DacWrite> Dac() {
        auto lock = rig.Sim->Bus.Lock();
        return rig.Sim->Bus.Camera(0).DacWrites();
    }
    // Must stay declared before the camera: members are built in this order and destroyed in
    // reverse, so the camera opens on a bus that exists and closes before it goes.
    SystemRig rig;
    ZCameraImpl camera;
};

using Words = std::vector<uint16_t>;

TEST(AreaSensor, IntegrationFrameRateAndTriggerDelayOnTheSystemCamera) {
    Open o("zcam-limits");
    ASSERT_TRUE(o.camera.IsInitialised());
    // 100 Hz as a period: 1000000 / 100 = 10000 us = 0x2710, the high byte 0x27 sent first, then
    // 0x10. The frame rate words follow the integration time words below.
    const Words rate100{0xFCC3, 0xFD27, 0xFCC2, 0xFD10, 0xFCC1, 0xFD01};
    EXPECT_EQ(o.camera.SetIntegrationTime(26000), 0u);
    // The tick count goes out a byte at a time, highest first, with the byte's place in the second
    // digit: 00, 0F, DE, 80 become E300, E20F, E1DE, E080.
    Words expect{0xE300, 0xE20F, 0xE1DE, 0xE080};  // 26000 x 40 = 0x0FDE80
    expect.insert(expect.end(), rate100.begin(), rate100.end());
    EXPECT_EQ(o.Take(), expect);
    EXPECT_EQ(o.camera.SetIntegrationTime(26001), uint32_t(ZC_ERR_RANGE));
    // The refusal comes before anything is stored or sent: the setting keeps the last accepted
    // 26000.
    EXPECT_EQ(o.camera.S.IntegrationTime, 26000u);
    EXPECT_TRUE(o.Take().empty());

    // Above the default: default + 2 = 102 Hz, 1000000 / 102 = 9803 us (0x264B).
    EXPECT_EQ(ZC_SetCameraRate(&o.camera, 150), 0u);
    EXPECT_EQ(o.Take(), (Words{0xFCC3, 0xFD26, 0xFCC2, 0xFD4B, 0xFCC1, 0xFD01}));
    EXPECT_EQ(o.rig.Traced("Setting camera rate to 102hz (delay=9803)"), 1u);
    // A rate of 0 has no period: refused, nothing sent.
    EXPECT_EQ(ZC_SetCameraRate(&o.camera, 0), uint32_t(ZC_ERR_RANGE));
    EXPECT_TRUE(o.Take().empty());
    uint32_t rate = 0;
    EXPECT_EQ(ZC_GetCameraRate(&o.camera, &rate), 0u);
    // The getter answers the default of 100, not the 102 Hz whose period went out last.
    EXPECT_EQ(rate, 100u);

    // Four different bytes show the order: the lowest, 04, goes to register B2 and the highest,
    // 01, to B5.
    EXPECT_EQ(o.camera.SetTriggerDelay(0x01020304), 0u);
    EXPECT_EQ(o.Take(), (Words{0xFCB2, 0xFD04, 0xFCB3, 0xFD03, 0xFCB4, 0xFD02, 0xFCB5, 0xFD01}));
    EXPECT_EQ(o.camera.SetTriggerDelay(20000002), uint32_t(ZC_ERR_RANGE));
    EXPECT_TRUE(o.Take().empty());
    // Unlike the refused integration time above, a refused delay is what the getter then returns,
    // although no word of it reached the camera.
    uint32_t delay = 0;
    EXPECT_EQ(o.camera.GetTriggerDelay(&delay), 0u);
    EXPECT_EQ(delay, 20000002u) << "the camera object keeps what it was given";
}

TEST(AreaSensor, WindowFitAlignAndRefusal) {
    Open o("zcam-window");
    // The system camera's output factor is 2: steps of 16, at least 64 x 16.
    EXPECT_EQ(o.camera.SetWindowOfInterest(5, 3, 100, 50), 0u);
    int32_t x = -1, y = -1;
    uint32_t w = 0, h = 0;
    EXPECT_EQ(o.camera.GetWindowOfInterest(&x, &y, &w, &h), 0u);
    // Rounded down to steps of 16: 5 and 3 become 0, 100 becomes 96 and 50 becomes 48.
    EXPECT_EQ(std::vector<uint32_t>({uint32_t(x), uint32_t(y), w, h}), (std::vector<uint32_t>{0, 0, 96, 48}));
    const Words sent = o.Take();
    // Starts and last positions, not sizes: 0x2F is row 47 (48 - 1) and 0x5F is column 95 (96 -
    // 1).
    const Words window{0x8000, 0x902F, 0xA000, 0xB05F, 0xC001, 0xD001};
    // A window change may send other words too, so the six are looked for as one unbroken run
    // anywhere in what was sent.
    EXPECT_NE(std::search(sent.begin(), sent.end(), window.begin(), window.end()), sent.end());
    EXPECT_EQ(o.camera.GetFrameSizeInBytes(), 96u * 48 * 2);
    // Near the edge the window is moved back inside the sensor.
    EXPECT_EQ(o.camera.SetWindowOfInterest(300, 250, 64, 16), 0u);
    EXPECT_EQ(o.camera.GetWindowOfInterest(&x, &y, &w, &h), 0u);
    // 300 + 64 passes the 320 columns, so x becomes 320 - 64 = 256; 250 + 16 passes the 256 rows,
    // so y becomes 256 - 16 = 240. The size is kept.
    EXPECT_EQ(std::vector<uint32_t>({uint32_t(x), uint32_t(y), w, h}), (std::vector<uint32_t>{256, 240, 64, 16}));

    // The width of 1 is under the least width of 64. It is refused, not raised to 64.
    EXPECT_EQ(o.camera.SetWindowOfInterest(0, 0, 1, 50), uint32_t(ZC_ERR_RANGE));
    // Another thread gets the lock (the capture thread may hold it a moment).
    auto free = std::async(std::launch::async, [&] {
        // Trying from the test's own thread would prove nothing: if that thread still held the
        // lock, a recursive lock would let it in again, and on a plain mutex try_lock would be
        // undefined.
        return Eventually([&] {
            if (!o.camera.CameraLock().try_lock()) return false;
            o.camera.CameraLock().unlock();
            return true;
        }, 1000);
    });
    EXPECT_TRUE(free.get()) << "a refused window leaves the camera lock free";
}

TEST(AreaSensor, SetPwmZeroSendsTheLoopClearAndLeavesTheFan) {
    Open o("zcam-pwm0");
    EXPECT_EQ(o.camera.SetPWM(0), 0u);
    // The whole list is compared, so an added fan word such as 0xFFC1, which the 0x8110 camera
    // sends to switch its fan on, would fail here.
    EXPECT_EQ(o.Take(), (Words{0xF0FF, 0xFFC9, 0xFFCB, 0xEE00, 0xE800, 0xE900, 0xEE00, 0xEA00, 0xEB00, 0xEE01, 0xE800,
                               0xE900, 0xEE01, 0xEA00, 0xEB00, 0xEEFF, 0xFFC8, 0xFFCB, 0xE800, 0xE900, 0xFFC9, 0xFFCB}));
    EXPECT_EQ(o.rig.Traced("*** WARNING: Activating fan! PWM set."), 0u);
}

// 0x8110: an area camera with a fan, its own analogue values and converter kind 0.
// The regulation steps on a tick the test moves (0: never due).
struct Ticks {
    Ticks() {
        // The hook keeps a pointer to this object, so a Ticks has to be declared before the camera
        // that asks for the time: it is then destroyed after the camera, and the hook is removed
        // with nobody left to call it.
        zcam::SetTickHook([this] { return Now.load(); });
    }
    ~Ticks() { zcam::SetTickHook(nullptr); }
    // Atomic because the hook may be called from the camera's threads while the test moves the
    // tick.
    std::atomic<uint32_t> Now{0};
};

TEST(AreaSensor, CoolerFanAndAnalogueOnACameraThatHasThem) {
    Ticks ticks;
    Open o("zcam-cooler", 0x8110);
    ASSERT_TRUE(o.camera.IsInitialised());
    // Starts at 1 so that reading 0 shows that the getter really wrote its answer.
    uint32_t fan = 1;
    ASSERT_EQ(o.camera.GetFan(&fan), 0u);
    ASSERT_EQ(fan, 0u);
    // A drive above the 12-bit range is cut to 4095 and accepted, whereas SetADCVIN below refuses
    // 4096.
    EXPECT_EQ(o.camera.SetPWM(5000), 0u);
    EXPECT_EQ(o.Dac().back().Target, "PWM");
    EXPECT_EQ(o.Dac().back().Value, 4095);
    const Words sent = o.Take();
    EXPECT_EQ(sent.back(), 0xFFC1) << "the fan goes on after the drive";
    EXPECT_EQ(o.camera.GetFan(&fan), 0u);
    EXPECT_EQ(fan, 1u);

    // 159 and 331 are refused without a word being sent; the range check comes before the
    // conversion to a raw value.
    EXPECT_EQ(o.camera.SetCoolingTemperature(159), uint32_t(ZC_ERR_RANGE));
    EXPECT_EQ(o.camera.SetCoolingTemperature(331), uint32_t(ZC_ERR_RANGE));
    EXPECT_TRUE(o.Take().empty());
    // Kind 0: (300 x 8 - 6145) x 4096 x -0.00032 x 0.0625 = 306.79
    o.camera.S.TemperatureConverter = 0;
    EXPECT_EQ(o.camera.SetCoolingTemperature(300), 0u);
    EXPECT_EQ(o.Dac().back().Target, "settle");
    // The fraction is dropped, not rounded: 306.79 becomes 306. The traced product is taken from
    // the whole number, 306 x 16 = 4896.
    EXPECT_EQ(o.Dac().back().Value, 306);
    EXPECT_EQ(o.rig.Traced("[T] Sent raw settle temperature 306 (*16=4896)"), 1u);

    EXPECT_EQ(o.camera.SetVDETCOM(3000), uint32_t(ZC_ERR_RANGE));
    EXPECT_EQ(o.camera.SetVDETCOM(4000), 0u);
    EXPECT_EQ(o.Dac().back().Target, "VDETCOM");
    EXPECT_EQ(o.Dac().back().Value, 4000);
    EXPECT_EQ(o.camera.SetADCVIN(4096), uint32_t(ZC_ERR_RANGE));
    EXPECT_EQ(o.camera.SetADCVIN(2830), 0u);
    EXPECT_EQ(o.Dac().back().Target, "ADCVIN");

    // Fan off with loop constants set and no drive changes nothing.
    EXPECT_EQ(o.camera.SetPWM(0), 0u);
    // The constants are set after the drive has gone to 0, which gives the state meant here. The
    // Take that follows drops the words of both calls, so the next check sees SetFan alone.
    EXPECT_EQ(o.camera.SetPID(10, 20, 30), 0u);
    o.Take();
    EXPECT_EQ(o.camera.SetFan(0), 0u);
    EXPECT_TRUE(o.Take().empty());
    // SetFan reported success, yet the fan still reads on: neither the drive of 0 nor the call
    // switched it off.
    EXPECT_EQ(o.camera.GetFan(&fan), 0u);
    EXPECT_EQ(fan, 1u);
}

TEST(AreaSensor, VdetcomOfANineSevenOhTwoCameraIsFixed) {
    Open o("zcam-9702", 0x8301);
    ASSERT_TRUE(o.camera.IsInitialised());
    // The 0x8110 camera refuses 3000; this one accepts the call but writes its own 1309 in place
    // of the value asked for.
    EXPECT_EQ(o.camera.SetVDETCOM(3000), 0u);
    EXPECT_EQ(o.Dac().back().Target, "VDETCOM");
    EXPECT_EQ(o.Dac().back().Value, 1309);
}

TEST(Temperature, ConversionsOfEachKind) {
    // Kelvin is compared exactly, wrap included. For kind 0 and raw 32768, 1133 - 5000 wraps to
    // 4294963429; times 250 wraps again to 4294000546; / 400 is 10735001, plus 60 gives 10735061.
    // Raw 7000 stays in range: 65 x 250 / 400 = 40, plus 60 is 100. Kind 2 hands the raw value
    // through, and the unknown kind 9 gives 0.
    struct Case {
        int32_t Kind;
        uint32_t Product;
        uint16_t Raw;
        uint32_t Kelvin;
    };
    // Kinds 0 and 1 as the converters count (unsigned, truncating).
    for (const Case& c : {Case{0, 0x8110, 32768, 60 + (1133 - 5000u) * 250 / 400},
                          Case{0, 0x8110, 7000, 60 + (1133 - 1068) * 250 / 400},
                          Case{1, 0x8110, 0, 50 + (1133 - 623) * 250 / 400}, Case{2, 0x8612, 297, 297},
                          Case{3, 0x8610, 1000, 297}, Case{3, 0x8711, 50000, 82}, Case{4, 0x8640, 30000, 296},
                          Case{4, 0x8640, 0, 0}, Case{3, 0x8105, 5, 0}, Case{9, 0x8640, 5, 0}})
        EXPECT_EQ(ZCameraDevFPA::ConvertTemperature(c.Kind, c.Product, c.Raw), c.Kelvin)
            << c.Kind << " " << c.Raw;
}

TEST(Temperature, KindZeroSwitchesToKindOneAboveFiveHundredAndAFailedReadIsNoReading) {
    Ticks ticks;
    Open o("zcam-kinds", 0x8110);
    o.camera.S.TemperatureConverter = 0;
    {
        // The bus is locked just for the change and released before the camera reads its status
        // over it.
        auto lock = o.rig.Sim->Bus.Lock();
        o.rig.Sim->Bus.Camera(0).SetRawTemperature(0);
    }
    double t = 0;
    auto* device = o.camera.Device();
    EXPECT_EQ(device->GetTemperature(&t), 0u);
    // The call that switches already answers with kind 1's value for the same raw 0: 50 + (1133 -
    // 623) x 250 / 400 = 50 + 318 = 368.
    EXPECT_EQ(t, 368.0);
    EXPECT_EQ(o.camera.S.TemperatureConverter, 1);
    EXPECT_EQ(o.rig.Traced("[T] Switching to LTC1865 temperature conversion (Raw = 0)"), 1u);
    EXPECT_EQ(device->GetTemperature(&t), 0u);
    EXPECT_EQ(o.camera.S.TemperatureConverter, 1) << "kind 1 stays";
    // Kind 1 reading beyond its range goes back to kind 0.
    {
        auto lock = o.rig.Sim->Bus.Lock();
        o.rig.Sim->Bus.Camera(0).SetRawTemperature(65535);
    }
    EXPECT_EQ(device->GetTemperature(&t), 0u);
    EXPECT_EQ(o.camera.S.TemperatureConverter, 0);
    EXPECT_EQ(o.rig.Traced("[T] Switching to AD7894 temperature conversion (Raw = 65535)"), 1u);

    // A failed status read is not 0 kelvin.
    o.rig.Sim->Bus.FailControl(0, 0xA9, sim::zcam::Fault::Fail, 1);
    // A value no reading here would give: if it is still there afterwards, the failed call left
    // the caller's variable alone.
    t = 5;
    EXPECT_EQ(device->GetTemperature(&t), uint32_t(ZC_ERR_FAILED));
    EXPECT_EQ(t, 5.0);
    // The failure is armed for one request and the read above used it up, so the camera's own
    // getter needs a new one.
    o.rig.Sim->Bus.FailControl(0, 0xA9, sim::zcam::Fault::Fail, 1);
    int32_t kelvin = 7;
    EXPECT_EQ(o.camera.GetTemperature(&kelvin), uint32_t(ZC_ERR_FAILED));
    EXPECT_EQ(kelvin, 7);
}

TEST(Readout, NineEightOhEightWordsAndRanges) {
    Open o("zcam-9808");
    // The cast is unchecked and relies on the 0x8640 camera having a 9808 readout.
    auto* readout = static_cast<zcam::ZFPAReadOut9808*>(o.camera.Readout());
    EXPECT_EQ(readout->LastCommandWord(), 0x9FFC0010u);
    // Low gain is already part of the start-up word 0x9FFC0010, so the word built again is the
    // same and is not sent.
    EXPECT_EQ(o.camera.SetLowGain(1), 0u);
    EXPECT_TRUE(o.Take().empty()) << "an unchanged word is not sent again";
    // Forgets what was last sent; without this SendCommandWord would find the word unchanged and
    // send nothing.
    readout->InvalidateCommandWord();
    readout->SendCommandWord();
    // The word's bytes 9F, FC, 00, 10 travel as F99F, F8FC, F700, F610, and the group goes out
    // twice between the opening and closing pairs.
    EXPECT_EQ(o.Take(), (Words{0xFFCC, 0xFFC6, 0xF99F, 0xF8FC, 0xF700, 0xF610, 0xF99F, 0xF8FC, 0xF700, 0xF610, 0xFFCD,
                               0xFFC6}));
    // 50 is not in this chip's bias table and is refused, not moved to a neighbour. 56 is entry 2,
    // and that index is what the word carries in bits 20 to 22. The start-up word has 7 there, so
    // the 2 comes from this call.
    EXPECT_EQ(o.camera.SetBias(50), uint32_t(ZC_ERR_RANGE));
    EXPECT_EQ(o.camera.SetBias(56), 0u);
    EXPECT_EQ((readout->LastCommandWord() >> 20) & 7, 2u);
    uint32_t bias = 0;
    EXPECT_EQ(o.camera.GetBias(&bias), 0u);
    EXPECT_EQ(bias, 56u);
    EXPECT_EQ(o.camera.SetOutputFactor(3), uint32_t(ZC_ERR_RANGE));
    ASSERT_EQ(readout->GetBiasCount(), 8);
    EXPECT_EQ(readout->GetBiasTable()[7], 167);
    ASSERT_EQ(readout->GetCurrentCount(), 8);
    EXPECT_EQ(readout->GetCurrentTable()[0], 73);
    // Currents work the same way: 80 is refused, while 79 is entry 1 and goes into bits 23 to 25.
    EXPECT_EQ(o.camera.SetCurrent(80), uint32_t(ZC_ERR_RANGE));
    EXPECT_EQ(o.camera.SetCurrent(79), 0u);
    EXPECT_EQ((readout->LastCommandWord() >> 23) & 7, 1u);
    // Polarity 1: the direction bits are set for inversion on.
    EXPECT_EQ(o.camera.SetXInvert(1), 0u);
    // Of the two direction bits, both clear in the start-up word, X sets bit 7 and leaves bit 6
    // alone.
    EXPECT_EQ(readout->LastCommandWord() & 0xC0, 0x80u);
    {
        auto lock = o.rig.Sim->Bus.Lock();
        EXPECT_EQ(o.rig.Sim->Bus.Camera(0).ReadoutWords().back(), readout->LastCommandWord());
    }
}

TEST(Readout, NineSevenOhTwoBiasSteps) {
    Open o("zcam-9702b", 0x8301);
    EXPECT_EQ(o.camera.SetBias(509), uint32_t(ZC_ERR_RANGE));
    // Here a bias between steps is rounded down, where the 9808 refuses it: 10 / 4 = 2 goes into
    // the word, and 2 x 4 = 8 is read back. The last table entry fits the same step: 126 x 4 =
    // 504.
    EXPECT_EQ(o.camera.SetBias(10), 0u);
    uint32_t bias = 0;
    EXPECT_EQ(o.camera.GetBias(&bias), 0u);
    EXPECT_EQ(bias, 8u);
    auto* readout = static_cast<zcam::ZFPAReadOutChip*>(o.camera.Readout());
    EXPECT_EQ((readout->LastCommandWord() >> 16) & 0x7F, 2u);
    EXPECT_EQ(readout->GetBiasCount(), 127);
    EXPECT_EQ(readout->GetBiasTable()[126], 504);
    const Words sent = o.Take();
    // Counts the word carrying the register's lowest byte; the 9808 sends its own twice.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 0xF600 | (readout->LastCommandWord() & 0xFF)), 1)
        << "the 9702 writes its register once";
}

TEST(Readout, ANineNineOhOneStopsAndRestartsCaptureAroundAChangedWord) {
    SystemRig rig("zcam-9901", {simtest::CameraOn(0, 0x8640)});
    // Has to be registered before the camera is built, which is when it gets its readout. It is
    // taken back after the inner block has destroyed the camera, so later tests get the usual
    // chip.
    zcam::RegisterReadoutFactory(0, [](ZCameraImpl* c) { return std::make_unique<zcam::ZFPAReadOut9901>(c); });
    {
        ZCameraImpl camera(0, nullptr, 0);
        camera.SetCaptureMode(1);
        camera.StartCapture();
        ASSERT_TRUE(camera.IsCapturing());
        // Opening and starting have left traces already, so the checks compare with these counts
        // and not with zero.
        const size_t stops = rig.Traced("> ZCameraImpl::StopCapture"), starts = rig.Traced("StartCapture() called");
        EXPECT_EQ(camera.SetGain(1), 0u);
        EXPECT_EQ(rig.Traced("> ZCameraImpl::StopCapture"), stops + 1);
        EXPECT_EQ(rig.Traced("StartCapture() called"), starts + 1);
        EXPECT_TRUE(camera.IsCapturing());
        // The same gain again leaves the word unchanged, but the stop comes before that is known.
        EXPECT_EQ(camera.SetGain(1), 0u);
        EXPECT_EQ(rig.Traced("> ZCameraImpl::StopCapture"), stops + 2) << "a capturing 9901 always stops first";
        camera.StopCapture();
    }
    zcam::RegisterReadoutFactory(0, nullptr);
}

TEST(Grabber, UsbGrabberByModel) {
    struct Case {
        uint16_t Product;
        bool Grabber;
    };
    // The 0x8620 camera has no USB grabber and still initialises, so a null Grabber() is a normal
    // state that callers must expect.
    for (const Case& c : {Case{0x8640, true}, Case{0x8106, true}, Case{0x8620, false}}) {
        Open o("zcam-grabber", c.Product);
        ASSERT_TRUE(o.camera.IsInitialised()) << std::hex << c.Product;
        EXPECT_EQ(o.camera.Grabber() != nullptr, c.Grabber) << std::hex << c.Product;
    }
}

// Inverts the conversion by trying raw values upwards. Several raw values share one kelvin and the
// lowest is returned. The product is fixed, so this fits tests on the 0x8110 camera. If no raw
// value gives the temperature the test is marked failed and 0 comes back.
uint16_t RawFor(uint32_t kelvin, int32_t kind) {
    for (uint32_t raw = 0; raw <= 0xFFFF; ++raw)
        if (ZCameraDevFPA::ConvertTemperature(kind, 0x8110, static_cast<uint16_t>(raw)) == kelvin)
            return static_cast<uint16_t>(raw);
    ADD_FAILURE() << kelvin;
    return 0;
}

// The camera reads `kelvin` from now on (its running average started afresh).
void SetKelvin(ZCameraImpl& camera, SystemRig& rig, uint32_t kelvin) {
    {
        auto lock = rig.Sim->Bus.Lock();
        // Uses the converter kind in force now, since a reading may have switched it; a raw value
        // made for the other kind would mean another temperature.
        rig.Sim->Bus.Camera(0).SetRawTemperature(RawFor(kelvin, camera.S.TemperatureConverter));
    }
    camera.SetTemperatureOffset(0);
}

std::vector<uint16_t> PwmWrites(Open& o) {
    std::vector<uint16_t> v;
    for (const auto& d : o.Dac())
        if (d.Target == "PWM") v.push_back(d.Value);
    return v;
}

TEST(Regulation, TheSystemCameraRegulatesItself) {
    Ticks ticks;
    Open o("zcam-reg8640");
    ticks.Now = 100000;
    o.camera.RegulateTemperature();
    // Gives a command sent late or from another thread time to show up before the conversation is
    // found empty.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(o.rig.Conversation().empty());
}

TEST(Regulation, SoftwareLoopStepsTheDrive) {
    Ticks ticks;
    Open o("zcam-regsw", 0x8110);
    ASSERT_EQ(o.camera.SetCoolingTemperature(280), 0u);
    ASSERT_EQ(o.camera.SetPWM(4040), 0u);  // the fan comes on with it
    // Gives the loop the same starting drive as the camera, so that its first step counts from
    // 4040.
    o.camera.SetRegulatedPwm(4040);
    SetKelvin(o.camera, o.rig, 292);
    const size_t before = PwmWrites(o).size();
    // Steps fall due at ticks 600, 1200 and 1800. At 12 K above the set point the drive goes from
    // 4040 to 4090, then to 4095, where it is capped. The third step has nothing left to change,
    // hence two writes for three steps.
    for (uint32_t step = 1; step <= 3; ++step) {
        ticks.Now = step * 600;
        o.camera.RegulateTemperature();
        // A second call 300 ms later does nothing.
        ticks.Now = step * 600 + 300;
        o.camera.RegulateTemperature();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto writes = PwmWrites(o);
    EXPECT_EQ(std::vector<uint16_t>(writes.begin() + before, writes.end()), (std::vector<uint16_t>{4090, 4095}));

    // 3 K below the set point with the drive at 0: nothing changes.
    ASSERT_EQ(o.camera.SetPWM(0), 0u);
    o.camera.SetRegulatedPwm(0);
    SetKelvin(o.camera, o.rig, 277);
    const size_t low = PwmWrites(o).size();
    // Well over 600 ms after the last step, so a step is due and the missing write comes from the
    // loop's decision, not from the clock.
    ticks.Now = 5000;
    o.camera.RegulateTemperature();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(PwmWrites(o).size(), low);
}

TEST(Regulation, OverheatShutsDownOnlyASettledCamera) {
    Ticks ticks;
    Open o("zcam-regpid", 0x8110);
    ASSERT_EQ(o.camera.SetCoolingTemperature(280), 0u);
    ASSERT_EQ(o.camera.SetPID(100, 50, 5), 0u);
    const std::string warning = "[T] WARNING: Camera overheating, automatically shutting down cooling system.";
    // Not settled: 25 K above ten times, no shut-down.
    SetKelvin(o.camera, o.rig, 305);
    for (uint32_t step = 1; step <= 10; ++step) {
        ticks.Now = step * 600;
        o.camera.RegulateTemperature();
    }
    EXPECT_EQ(o.rig.Traced(warning), 0u);
    EXPECT_FALSE(o.camera.Settled());
    // Settled, then hot: one warning, everything off.
    SetKelvin(o.camera, o.rig, 281);
    // The step numbers run on through the three phases because the tick must keep rising for steps
    // to fall due. Settling may take up to 20 steps; the loop ends as soon as it is reached.
    for (uint32_t step = 11; step <= 30 && !o.camera.Settled(); ++step) {
        ticks.Now = step * 600;
        o.camera.RegulateTemperature();
    }
    ASSERT_TRUE(o.camera.Settled());
    SetKelvin(o.camera, o.rig, 310);
    // Ten steps at 30 K above the set point, yet the warning is traced once: the shut-down clears
    // the loop constants, the set point and the drive.
    for (uint32_t step = 31; step <= 40; ++step) {
        ticks.Now = step * 600;
        o.camera.RegulateTemperature();
    }
    EXPECT_EQ(o.rig.Traced(warning), 1u);
    EXPECT_EQ(o.camera.S.P + o.camera.S.I + o.camera.S.D, 0u);
    EXPECT_EQ(o.camera.S.CoolingSetPoint, 0u);
    EXPECT_EQ(o.camera.S.Pwm, 0u);
}

TEST(SettingsOperations, TriggerOutLineScanRowsOffsetAndFastCapture) {
    {
        Open o("zcam-ops8640");
        EXPECT_EQ(ZC_SetTriggerOut(&o.camera, 1), 0u);
        EXPECT_EQ(o.Take(), (Words{0xFCB6, 0xFD01}));
        // Just the low byte reaches the register: 0x100 is accepted and sends 0x00.
        EXPECT_EQ(ZC_SetTriggerOut(&o.camera, 0x100), 0u);
        EXPECT_EQ(o.Take(), (Words{0xFCB6, 0xFD00}));
        uint32_t v = 0, a = 0, b = 0, c = 0, d = 0;
        int32_t lines = 0;
        const uint32_t n = ZC_ERR_NOT_SUPPORTED;
        // Setters and getters of what this camera lacks both answer not supported, and the Take at
        // the end shows that no setter sent a word before refusing.
        EXPECT_EQ(ZC_SetSampleTime(&o.camera, 1), n);
        EXPECT_EQ(ZC_GetSampleTime(&o.camera, &v), n);
        EXPECT_EQ(ZC_SetClockTime(&o.camera, 1), n);
        EXPECT_EQ(ZC_GetClockTime(&o.camera, &v), n);
        EXPECT_EQ(ZC_SetResetTime(&o.camera, 1), n);
        EXPECT_EQ(ZC_GetResetTime(&o.camera, &v), n);
        EXPECT_EQ(ZC_SetAutoZeroTime(&o.camera, 1), n);
        EXPECT_EQ(ZC_GetAutoZeroTime(&o.camera, &v), n);
        EXPECT_EQ(ZC_SetShortWaitTime(&o.camera, 1), n);
        EXPECT_EQ(ZC_GetShortWaitTime(&o.camera, &v), n);
        EXPECT_EQ(ZC_SetVCommon16BitADC(&o.camera, 1), n);
        EXPECT_EQ(ZC_GetVCommon16BitADC(&o.camera, &v), n);
        EXPECT_EQ(ZC_SetPixelSelection(&o.camera, 1, 2, 3, 4), n);
        EXPECT_EQ(ZC_GetPixelSelection(&o.camera, &a, &b, &c, &d), n);
        EXPECT_EQ(ZC_SetSelectedADC(&o.camera, 16), n);
        EXPECT_EQ(ZC_GetSelectedADC(&o.camera, &v), n);
        EXPECT_EQ(ZC_SetNumberOfLines(&o.camera, 1), n);
        EXPECT_EQ(ZC_GetNumberOfLines(&o.camera, &lines), n);
        EXPECT_EQ(ZC_SetDoubleSamplingNoiseDeduction(&o.camera, 1), n);
        EXPECT_EQ(ZC_GetDoubleSamplingNoiseDeduction(&o.camera, &v), n);
        EXPECT_EQ(ZC_SetVrefTopBottom(&o.camera, 1, 2), n);
        EXPECT_EQ(ZC_GetVrefTopBottom(&o.camera, &a, &b), n);
        EXPECT_EQ(ZC_SetOffset(&o.camera, 5), n);
        EXPECT_EQ(ZC_QUNOSetOffset(&o.camera, 5), n);
        EXPECT_TRUE(o.Take().empty());
        // The USB grabber has no ring: no frames, the index still kept.
        EXPECT_EQ(ZC_GetFastCaptureFrameCount(&o.camera), 0u);
        // -2 is the lowest index accepted.
        EXPECT_EQ(ZC_SetFastCaptureFrameIndex(&o.camera, -3), uint32_t(ZC_ERR_RANGE));
        EXPECT_EQ(ZC_SetFastCaptureFrameIndex(&o.camera, -2), 0u);
        EXPECT_EQ(ZC_StartFastCapture(&o.camera), 0u);
    }
    {
        Open o("zcam-ops8110", 0x8110);
        EXPECT_EQ(ZC_SetTriggerOut(&o.camera, 1), uint32_t(ZC_ERR_NOT_SUPPORTED));
        EXPECT_TRUE(o.Take().empty());
        // A timing logic: both names of the offset send the timing block alike.
        EXPECT_EQ(ZC_SetOffset(&o.camera, 5), 0u);
        const Words first = o.Take();
        EXPECT_EQ(ZC_QUNOSetOffset(&o.camera, 5), 0u);
        // The offset is unchanged, yet the block is sent again in full: it is not held back like
        // an unchanged readout word.
        EXPECT_EQ(o.Take(), first);
        EXPECT_EQ(first.front(), 0xFCB3);
        EXPECT_EQ(first.back(), 0xFE01);
        uint32_t offset = 0, qunoOffset = 0;
        EXPECT_EQ(ZC_GetOffset(&o.camera, &offset), 0u);
        EXPECT_EQ(ZC_QUNOGetOffset(&o.camera, &qunoOffset), 0u);
        EXPECT_EQ(offset, 1u);
        EXPECT_EQ(qunoOffset, 1u);
        EXPECT_EQ(ZC_SetOffset(&o.camera, 0), uint32_t(ZC_ERR_RANGE));
    }
}

}  // namespace

namespace {

// A new window on a capturing camera stops the stream, drains, sends the
// window and starts again: the frames that follow have the new size.
TEST(AreaSensor, AWindowChangeWhileCapturingRestartsTheStream) {
    Open o("zcam-window-live");
    // With a capture timeout set, a pause in the frames while the stream restarts is not taken for
    // a lost camera.
    o.camera.SetCaptureTimeout(2000);
    o.camera.SetCaptureMode(1);
    o.camera.StartCapture();
    ASSERT_TRUE(Eventually([&] { return o.camera.GetFrameCount() >= 2; }));
    EXPECT_EQ(o.camera.SetWindowOfInterest(64, 32, 160, 128), 0u);
    EXPECT_TRUE(o.camera.IsCapturing());
    EXPECT_EQ(o.camera.GetFrameSizeInBytes(), 160u * 128 * 2);
    // Asks the simulator which area its latest frame covered, as frames of the old window may have
    // been recorded before the change.
    ASSERT_TRUE(Eventually([&] {
        auto lock = o.rig.Sim->Bus.Lock();
        const auto& frames = o.rig.Sim->Bus.Camera(0).Frames();
        return !frames.empty() && frames.back().Area == sim::zcam::Window{64, 32, 160, 128};
    }));
    // Counted from here, the next frames show that the host also takes the new size of 160 x 128 x
    // 2 = 40960 bytes, and not just that the camera sends it.
    const double before = o.camera.GetFrameCount();
    EXPECT_TRUE(Eventually([&] { return o.camera.GetFrameCount() > before + 2; }));
    o.camera.StopCapture();
}

// The host sets the drive (switching the fan on) while the regulation steps
// it: the fan is switched after the camera lock is released, so the two
// orders of the temperature and camera locks never meet.
TEST(Regulation, HostDriveAndRegulationTogether) {
    // The hook refers to this local, so it is removed at the end, after the inner block has closed
    // the camera.
    std::atomic<uint32_t> now{0};
    zcam::SetTickHook([&] { return now.load(); });
    {
        Open o("zcam-reg-locks", 0x8110);
        ASSERT_EQ(o.camera.SetCoolingTemperature(280), 0u);
        auto done = std::async(std::launch::async, [&] {
            for (int i = 0; i < 200; ++i) {
                // Asks for the fan to go off first, so that SetPWM has it to switch on again and
                // goes through the locking order under test in round after round.
                o.camera.SetFan(0);
                o.camera.SetPWM(4000);
            }
        });
        std::atomic<bool> stop{false};
        std::thread regulation([&] {
            while (!stop) {
                // Makes a step due on each pass, so the regulation contends with the host without
                // pause.
                now += 600;
                o.camera.RegulateTemperature();
            }
        });
        // A bounded wait, so that two threads stuck on each other's lock are reported with a
        // message.
        EXPECT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "deadlocked";
        // Stopped after the host is done, so both run side by side throughout; the join must come
        // before the camera goes, as the thread still uses it.
        stop = true;
        regulation.join();
        if (done.valid()) done.get();
    }
    zcam::SetTickHook(nullptr);
}

}  // namespace
