// The camera object's family settings as tables: which operations go
// straight to the device, which check the camera first, which reach the
// readout chip and with what value, and the few the object handles itself.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "ZTestDoubles.h"

namespace {

using ztest::Rig;
using zcam::ZCameraImpl;

// What the doubles below were asked, one line per call: the operation and its arguments.
struct Calls {
    // Both Record and Take hold this lock while they touch Lines. Tests set Answer and Line
    // without it, so they do so between operations.
    std::mutex Lock;
    std::vector<std::string> Lines;
    // The result each recorded call returns. Zero means accepted; anything else makes the GET
    // doubles leave the output alone.
    uint32_t Answer = 0;
    bool Line = false;  // a family of line sensors
    template <typename... A>
    uint32_t Record(const char* name, A... args) {
        std::ostringstream s;
        // The arguments follow, each after a space. The unary plus promotes small integer types,
        // so they print as numbers and not as characters.
        s << name;
        ((s << ' ' << +args), ...);
        // The text is built before the lock is taken, which keeps the locked part short.
        std::lock_guard lock(Lock);
        Lines.push_back(s.str());
        return Answer;
    }
    std::vector<std::string> Take() {
        std::lock_guard lock(Lock);
        // The list is emptied as it is handed out, so a test sees only the calls since its last
        // Take.
        return std::exchange(Lines, {});
    }
};

// A getter's double writes 7 (a flag: true) and answers what the test set.
#define SET(Name, T) \
    uint32_t Name(T v) override { return c_.Record(#Name, v); }
// A null pointer is recorded as the name followed by a dash, which matches no expected line and so
// makes such a call visible. For a bool the 7 turns into true, which the caller sees as 1.
#define GET(Name, T)                           \
    uint32_t Name(T* v) override {             \
        if (!v) return c_.Record(#Name, "-"); \
        if (c_.Answer == 0) *v = T(7);         \
        return c_.Record(#Name);               \
    }

// Stands in for the device behind the camera object and writes every setting it is asked for into
// the shared Calls. The macros cover the settings with one argument; those with several are
// written out below.
class RecordingDevice : public zcam::ZCameraDev {
public:
    RecordingDevice(ZCameraImpl* camera, Calls& c, bool connect) : ZCameraDev(camera), c_(c), connect_(connect) {}
    bool Connect() override {
        // Connecting only sets the camera's state, so the constructor flag decides whether a test
        // works with an initialised camera or not.
        Camera->SetInitialised(connect_);
        return connect_;
    }
    uint32_t InitCamera() override { return 0; }
    uint32_t CloseCamera() override { return 0; }
    uint32_t GetNumberOfLines(int32_t* v) override {
        // A null pointer asks whether the family has line counts at all: ZC_ERR_FAILED says yes,
        // ZC_ERR_NOT_SUPPORTED says no. The question is not recorded, so a test that lists the
        // expected calls sees only the setting that follows it.
        if (!v) return c_.Line ? ZC_ERR_FAILED : ZC_ERR_NOT_SUPPORTED;
        *v = 7;
        return c_.Record("GetNumberOfLines");
    }
    // The parameter types follow the device interface. Where one is 16 bits wide, the recorded
    // number shows what is left of a wider value passed to the camera.
    SET(SetImageSource, int32_t)
    GET(GetFan, bool)
    GET(GetADCVIN, uint16_t)
    SET(SetADCVIN16BitADC, uint32_t)
    GET(GetADCVIN16BitADC, uint32_t)
    GET(GetADCVREF, uint16_t)
    SET(SetADCVREF16BitADC, uint32_t)
    GET(GetADCVREF16BitADC, uint32_t)
    SET(SetVDETCOM, uint16_t)
    GET(GetVDETCOM, uint16_t)
    SET(SetPWM, uint16_t)
    GET(GetPWM, uint16_t)
    GET(GetCoolingTemperature, uint16_t)
    SET(SetTriggerModeOut, uint16_t)
    GET(GetTriggerModeOut, uint16_t)
    SET(SetImageInvert, bool)
    GET(GetImageInvert, bool)
    SET(SetShutter, uint32_t)
    GET(GetShutter, uint32_t)
    SET(QUNOSetGain, double)
    GET(QUNOGetGain, double)
    SET(QUNOSetEBAS, uint32_t)
    GET(QUNOGetEBAS, uint32_t)
    SET(QUNOSetFID, uint32_t)
    GET(QUNOGetFID, uint32_t)
    SET(SetOffset, uint32_t)
    GET(GetOffset, uint32_t)
    SET(DRUMELSetPrecharge, uint32_t)
    GET(DRUMELGetPrecharge, uint32_t)
    SET(DRUMELSetUnityGain, uint32_t)
    GET(DRUMELGetUnityGain, uint32_t)
    SET(DRUMELSetFlash, uint32_t)
    GET(DRUMELGetFlash, uint32_t)
    SET(SetGainCamera, double)
    GET(GetGainCamera, double)
    SET(SetSensorFrameRate, uint32_t)
    GET(GetSensorFrameRate, uint32_t)
    SET(SetFrameRate, uint32_t)
    GET(GetFrameRate, uint32_t)
    SET(SetSampleTime, uint32_t)
    GET(GetSampleTime, uint32_t)
    SET(SetClockTime, uint32_t)
    GET(GetClockTime, uint32_t)
    SET(SetResetTime, uint32_t)
    GET(GetResetTime, uint32_t)
    SET(SetAutoZeroTime, uint32_t)
    GET(GetAutoZeroTime, uint32_t)
    SET(SetShortWaitTime, uint32_t)
    GET(GetShortWaitTime, uint32_t)
    SET(SetVCommon16BitADC, uint32_t)
    GET(GetVCommon16BitADC, uint32_t)
    SET(SetSelectedADC, uint32_t)
    GET(GetSelectedADC, uint32_t)
    SET(SetNumberOfLines, int32_t)
    SET(SetDoubleSamplingNoiseDeduction, uint32_t)
    GET(GetDoubleSamplingNoiseDeduction, uint32_t)
    uint32_t GetPID(uint16_t* p, uint16_t* i, uint16_t* d) override {
        *p = 1, *i = 2, *d = 3;
        return c_.Record("GetPID");
    }
    uint32_t SetVrefTopBottom(uint32_t t, uint32_t b) override { return c_.Record("SetVrefTopBottom", t, b); }
    // The outputs are written even when Answer is a refusal; the table entry copies them on only
    // when the result is 0.
    uint32_t GetVrefTopBottom(uint32_t* t, uint32_t* b) override {
        *t = 8, *b = 9;
        return c_.Record("GetVrefTopBottom");
    }
    uint32_t SetPixelSelection(uint32_t a, uint32_t b, uint32_t c, uint32_t d) override {
        return c_.Record("SetPixelSelection", a, b, c, d);
    }
    uint32_t GetPixelSelection(uint32_t* a, uint32_t* b, uint32_t* c, uint32_t* d) override {
        *a = 1, *b = 2, *c = 3, *d = 4;
        return c_.Record("GetPixelSelection");
    }
    uint32_t SetDualVDETCOM(uint16_t a, uint16_t b) override { return c_.Record("SetDualVDETCOM", a, b); }
    // Here too the values are written whatever the answer, and the caller's entry in the table
    // holds them back on a refusal.
    uint32_t GetDualVDETCOM(uint16_t* a, uint16_t* b) override {
        *a = 1950, *b = 2000;
        return c_.Record("GetDualVDETCOM");
    }

private:
    // Held by reference, so the Calls object must outlive the device.
    Calls& c_;
    bool connect_;
};

// The same kind of double for the readout chip, feeding the same list as the device. Calls to
// either therefore appear in the order they were made.
class RecordingReadout : public zcam::ZFPAReadOut {
public:
    RecordingReadout(ZCameraImpl* camera, Calls& c) : ZFPAReadOut(camera), c_(c) {}
    // The readout settings all take 32 bits, so any cut to 16 bits seen in the recorded lines was
    // made by the camera object before the call.
    SET(SetXInvert, uint32_t)
    SET(SetYInvert, uint32_t)
    SET(SetLineRepeatEnabled, uint32_t)
    SET(SetRefOutEnabled, uint32_t)
    SET(SetResetEnabled, uint32_t)
    SET(SetSkimEnabled, uint32_t)
    SET(SetPower, uint32_t)
    SET(SetCurrent, uint32_t)
    SET(SetOutputFactor, uint32_t)
    SET(SetBias, uint32_t)
    SET(SetITR, uint32_t)
    SET(SetLowGain, uint32_t)
    SET(SetMultipleReadouts, uint32_t)
    SET(SetNonDestructiveReadout, uint32_t)
    SET(SetBandwidth, uint32_t)
    SET(SetPixelCorrection, uint32_t)
    SET(SetGain, uint32_t)
    SET(SetColumnBuffer, uint32_t)
    GET(GetXInvert, uint32_t)
    GET(GetYInvert, uint32_t)
    GET(GetLineRepeatEnabled, uint32_t)
    GET(GetRefOutEnabled, uint32_t)
    GET(GetResetEnabled, uint32_t)
    GET(GetSkimEnabled, uint32_t)
    GET(GetPower, uint32_t)
    GET(GetCurrent, uint32_t)
    GET(GetOutputFactor, uint32_t)
    GET(GetBias, uint32_t)
    GET(GetITR, uint32_t)
    GET(GetLowGain, uint32_t)
    GET(GetMultipleReadouts, uint32_t)
    GET(GetNonDestructiveReadout, uint32_t)
    GET(GetBandwidth, uint32_t)
    GET(GetPixelCorrection, uint32_t)
    GET(GetGain, uint32_t)
    GET(GetColumnBuffer, uint32_t)

private:
    Calls& c_;
};

#undef SET
#undef GET

// One operation of the camera: what it is called with, the call the device
// or readout should see, and what a getter should hand back.
struct Op {
    // Compared as the one and only line recorded, so it must match name, order and number format
    // exactly.
    const char* Expected;
    // Getter entries write out only on success; setter entries leave it alone.
    std::function<uint32_t(ZCameraImpl&, uint32_t& out)> Call;
    uint32_t Out = 7;  // a getter's value as the caller sees it; 0: no value
};

// The value is pasted into a lambda without captures, and the final 0 tells ExpectPassed that
// there is no output to compare.
#define SETTER(Name, value, expected) \
    Op { expected, [](ZCameraImpl& c, uint32_t&) { return c.Name(value); }, 0 }
// Usable only where the camera's method and the recorded one share a name and the output is a
// uint32_t. Pairs such as QUNOGetOffset and GetOffset are written out in the tables.
#define GETTER(Name)                                                 \
    Op {                                                             \
        #Name, [](ZCameraImpl& c, uint32_t& out) { return c.Name(&out); } \
    }
// For getters with another output type. The value goes through a local of type T and is copied
// only on success, so a refusal leaves the caller's marker in place.
#define GETTER_OF(Name, T)                                      \
    Op {                                                        \
        #Name, [](ZCameraImpl& c, uint32_t& out) {              \
            T v = 0;                                            \
            const uint32_t r = c.Name(&v);                      \
            if (r == 0) out = static_cast<uint32_t>(v);         \
            return r;                                           \
        }                                                       \
    }

// Straight to the device: no lock, no state check.
std::vector<Op> DeviceOps() {
    // Some names change on the way: QUNOSetOffset arrives as SetOffset and SetCameraRate as
    // SetFrameRate. SetImageInvert is called with 2 and arrives as 1, because the device takes a
    // bool.
    return {
        SETTER(SetShutter, 1, "SetShutter 1"),
        GETTER(GetShutter),
        SETTER(SetOffset, 114, "SetOffset 114"),
        GETTER(GetOffset),
        SETTER(QUNOSetOffset, 115, "SetOffset 115"),
        Op{"GetOffset", [](ZCameraImpl& c, uint32_t& out) { return c.QUNOGetOffset(&out); }},
        SETTER(QUNOSetFID, 2120, "QUNOSetFID 2120"),
        GETTER(QUNOGetFID),
        SETTER(QUNOSetEBAS, 3416, "QUNOSetEBAS 3416"),
        GETTER(QUNOGetEBAS),
        SETTER(QUNOSetGain, 1.5, "QUNOSetGain 1.5"),
        GETTER_OF(QUNOGetGain, double),
        SETTER(DRUMELSetPrecharge, 3, "DRUMELSetPrecharge 3"),
        GETTER(DRUMELGetPrecharge),
        SETTER(DRUMELSetUnityGain, 4, "DRUMELSetUnityGain 4"),
        GETTER(DRUMELGetUnityGain),
        SETTER(DRUMELSetFlash, 5, "DRUMELSetFlash 5"),
        GETTER(DRUMELGetFlash),
        SETTER(SetGainCamera, -2.75, "SetGainCamera -2.75"),
        GETTER_OF(GetGainCamera, double),
        Op{"SetVrefTopBottom 10 20", [](ZCameraImpl& c, uint32_t&) { return c.SetVrefTopBottom(10, 20); }, 0},
        Op{"GetVrefTopBottom",
           [](ZCameraImpl& c, uint32_t& out) {
               // The device writes 8 and 9, giving 8 * 10 + 9 = 89; swapped outputs would give 98.
               uint32_t t = 0, b = 0;
               const uint32_t r = c.GetVrefTopBottom(&t, &b);
               if (r == 0) out = t * 10 + b;
               return r;
           },
           89},
        SETTER(SetSampleTime, 3, "SetSampleTime 3"),
        GETTER(GetSampleTime),
        SETTER(SetClockTime, 33025, "SetClockTime 33025"),
        GETTER(GetClockTime),
        SETTER(SetResetTime, 6, "SetResetTime 6"),
        GETTER(GetResetTime),
        SETTER(SetAutoZeroTime, 8, "SetAutoZeroTime 8"),
        GETTER(GetAutoZeroTime),
        SETTER(SetShortWaitTime, 9, "SetShortWaitTime 9"),
        GETTER(GetShortWaitTime),
        SETTER(SetVCommon16BitADC, 30000, "SetVCommon16BitADC 30000"),
        GETTER(GetVCommon16BitADC),
        Op{"SetPixelSelection 0 1 2 3", [](ZCameraImpl& c, uint32_t&) { return c.SetPixelSelection(0, 1, 2, 3); }, 0},
        Op{"GetPixelSelection",
           [](ZCameraImpl& c, uint32_t& out) {
               // Each output gets its own decimal place, so 1, 2, 3 and 4 in the right order read
               // 1234.
               uint32_t a = 0, b = 0, d = 0, e = 0;
               const uint32_t r = c.GetPixelSelection(&a, &b, &d, &e);
               if (r == 0) out = a * 1000 + b * 100 + d * 10 + e;
               return r;
           },
           1234},
        SETTER(SetSelectedADC, 14, "SetSelectedADC 14"),
        GETTER(GetSelectedADC),
        SETTER(SetNumberOfLines, 512, "SetNumberOfLines 512"),
        GETTER_OF(GetNumberOfLines, int32_t),
        SETTER(SetDoubleSamplingNoiseDeduction, 1, "SetDoubleSamplingNoiseDeduction 1"),
        GETTER(GetDoubleSamplingNoiseDeduction),
        SETTER(SetCameraRate, 150, "SetFrameRate 150"),
        Op{"GetFrameRate", [](ZCameraImpl& c, uint32_t& out) { return c.GetCameraRate(&out); }},
        SETTER(SetImageInvert, 2, "SetImageInvert 1"),
        Op{"GetImageInvert", [](ZCameraImpl& c, uint32_t& out) { return c.GetImageInvert(&out); }, 1},
        Op{"GetFan", [](ZCameraImpl& c, uint32_t& out) { return c.GetFan(&out); }, 1},
        Op{"SetDualVDETCOM 1900 2100", [](ZCameraImpl& c, uint32_t&) { return c.SetDualVDETCOM(1900, 2100); }, 0},
        Op{"GetDualVDETCOM",
           [](ZCameraImpl& c, uint32_t& out) {
               // The two values 1950 and 2000 are added, which gives the expected 3950.
               uint16_t a = 0, b = 0;
               const uint32_t r = c.GetDualVDETCOM(&a, &b);
               if (r == 0) out = a + b;
               return r;
           },
           3950},
        SETTER(SetSensorFrameRate, 105, "SetSensorFrameRate 105"),
        GETTER(GetSensorFrameRate),
    };
}

// Checked first: 10001 and no call while the camera is not initialised.
std::vector<Op> CheckedDeviceOps() {
    // Several values exceed 16 bits on purpose. 0x11234 reaches SetVDETCOM as 0x1234, which is
    // 4660, and 0x10FA0 reaches SetPWM as 0x0FA0, which is 4000. The settings for the 16-bit
    // converter take 32 bits, and 40000 passes unchanged.
    return {
        SETTER(SetImageSource, 3, "SetImageSource 3"),
        Op{"GetADCVIN", [](ZCameraImpl& c, uint32_t& out) { return c.GetADCVIN(&out); }},
        SETTER(SetADCVIN16BitADC, 40000, "SetADCVIN16BitADC 40000"),
        GETTER(GetADCVIN16BitADC),
        GETTER(GetADCVREF),
        SETTER(SetADCVREF16BitADC, 40001, "SetADCVREF16BitADC 40001"),
        GETTER(GetADCVREF16BitADC),
        SETTER(SetVDETCOM, 0x11234, "SetVDETCOM 4660"),
        GETTER(GetVDETCOM),
        SETTER(SetPWM, 0x10FA0, "SetPWM 4000"),
        GETTER(GetPWM),
        GETTER(GetCoolingTemperature),
        Op{"GetPID",
           [](ZCameraImpl& c, uint32_t& out) {
               // The camera hands out 32-bit values although the device writes 16-bit ones; 1, 2
               // and 3 combine to 123.
               uint32_t p = 0, i = 0, d = 0;
               const uint32_t r = c.GetPID(&p, &i, &d);
               if (r == 0) out = p * 100 + i * 10 + d;
               return r;
           },
           123},
        SETTER(SetTriggerModeOut, 0x10002, "SetTriggerModeOut 2"),
        GETTER(GetTriggerModeOut),
    };
}

// The readout chip, after the same check; some pass only the low 16 bits.
std::vector<Op> ReadoutOps() {
    // SetCurrent turns 0x20049 into 0x49, which is 73, while SetITR passes 0x10001 whole as 65537.
    // The setters for X and Y inversion are left out because they also work on a camera that is
    // not initialised; a test of their own covers them.
    return {
        SETTER(SetLineRepeatEnabled, 1, "SetLineRepeatEnabled 1"),
        SETTER(SetRefOutEnabled, 1, "SetRefOutEnabled 1"),
        SETTER(SetResetEnabled, 1, "SetResetEnabled 1"),
        SETTER(SetSkimEnabled, 1, "SetSkimEnabled 1"),
        SETTER(SetPower, 0x10003, "SetPower 3"),
        SETTER(SetCurrent, 0x20049, "SetCurrent 73"),
        SETTER(SetOutputFactor, 0x10002, "SetOutputFactor 2"),
        SETTER(SetBias, 0x10038, "SetBias 56"),
        SETTER(SetITR, 0x10001, "SetITR 65537"),
        SETTER(SetLowGain, 1, "SetLowGain 1"),
        SETTER(SetMultipleReadouts, 1, "SetMultipleReadouts 1"),
        SETTER(SetNonDestructiveReadout, 1, "SetNonDestructiveReadout 1"),
        SETTER(SetBandwidth, 0x10003, "SetBandwidth 3"),
        SETTER(SetPixelCorrection, 1, "SetPixelCorrection 1"),
        SETTER(SetGain, 0x10002, "SetGain 2"),
        SETTER(SetColumnBuffer, 1, "SetColumnBuffer 1"),
        GETTER(GetXInvert), GETTER(GetYInvert), GETTER(GetLineRepeatEnabled), GETTER(GetRefOutEnabled),
        GETTER(GetResetEnabled), GETTER(GetSkimEnabled), GETTER(GetPower), GETTER(GetCurrent),
        GETTER(GetOutputFactor), GETTER(GetBias), GETTER(GetITR), GETTER(GetLowGain),
        GETTER(GetMultipleReadouts), GETTER(GetNonDestructiveReadout), GETTER(GetBandwidth),
        GETTER(GetPixelCorrection), GETTER(GetGain), GETTER(GetColumnBuffer),
    };
}

// A rig whose camera's device and readout record what they are asked.
class Family {
public:
    // A Family has to exist before the ZCameraImpl, whose device and readout come from the
    // factories registered here. They capture this object, so it must also outlive the camera; the
    // tests ensure that by declaring it first.
    explicit Family(const char* name, std::vector<uint16_t> products = {0x8640}, bool connect = true)
        : rig(name, std::move(products)) {
        // All four family numbers get the same double, so the test need not know which one a
        // product belongs to.
        for (int family = 0; family <= 3; ++family)
            zcam::RegisterDeviceFactory(family, [this, connect](ZCameraImpl* c) {
                return std::make_unique<RecordingDevice>(c, calls, connect);
            });
        zcam::RegisterReadoutFactory(0, [this](ZCameraImpl* c) { return std::make_unique<RecordingReadout>(c, calls); });
    }
    Rig rig;
    Calls calls;
};

// Runs each operation twice, first accepted and then refused. It works for any table as long as
// the camera is in a state that lets the operations through.
void ExpectPassed(ZCameraImpl& camera, Calls& calls, const std::vector<Op>& ops) {
    for (const Op& op : ops) {
        // None of the tables expects 99, so this value still standing means that nothing was
        // written.
        uint32_t out = 99;
        calls.Answer = 0;
        EXPECT_EQ(op.Call(camera, out), 0u) << op.Expected;
        // Comparing the whole list also catches an operation that reaches the doubles twice or not
        // at all.
        EXPECT_EQ(calls.Take(), std::vector<std::string>{op.Expected});
        // Setters carry 0 here and have no output to check.
        if (op.Out) {
            EXPECT_EQ(out, op.Out) << op.Expected;
        }
        // A refusal is handed back, and a getter then writes nothing.
        calls.Answer = ZC_ERR_RANGE;
        out = 99;
        EXPECT_EQ(op.Call(camera, out), uint32_t(ZC_ERR_RANGE)) << op.Expected;
        EXPECT_EQ(out, 99u) << op.Expected;
        // The refused call was recorded as well; dropping it lets the next operation start with an
        // empty list.
        calls.Take();
    }
}

TEST(FamilySettings, StraightToTheDeviceEvenWithoutACamera) {
    // With connect false the camera stays uninitialised, and the operations of this table must
    // pass all the same.
    Family f("zcam-ops-device", {0x8640}, false);
    ZCameraImpl camera(0, nullptr, 0);
    ASSERT_FALSE(camera.IsInitialised());
    ExpectPassed(camera, f.calls, DeviceOps());
}

TEST(FamilySettings, AFamilyWithoutTheSettingAnswersNotSupported) {
    Rig rig("zcam-ops-base", {0x8640});
    // The base classes stand for a family that lacks every setting.
    for (int family = 0; family <= 3; ++family)
        zcam::RegisterDeviceFactory(family, [](ZCameraImpl* c) { return std::make_unique<zcam::ZCameraDev>(c); });
    zcam::RegisterReadoutFactory(0, [](ZCameraImpl* c) { return std::make_unique<zcam::ZFPAReadOut>(c); });
    ZCameraImpl camera(0, nullptr, 0);
    // Without this the checked tables would stop at ZC_ERR_NOT_INITIALISED and never reach the
    // base classes.
    camera.SetInitialised(true);  // the base device never connects; its answers are what is asked here
    for (const auto& ops : {DeviceOps(), CheckedDeviceOps(), ReadoutOps()})
        for (const Op& op : ops) {
            uint32_t out = 99;
            EXPECT_EQ(op.Call(camera, out), uint32_t(ZC_ERR_NOT_SUPPORTED)) << op.Expected;
            EXPECT_EQ(out, 99u) << op.Expected;
        }
    // The state is taken back before the camera is destroyed, as no connection stands behind it.
    camera.SetInitialised(false);
}

TEST(FamilySettings, CheckedOperationsNeedTheCamera) {
    Family f("zcam-ops-checked", {0x8640}, false);
    ZCameraImpl camera(0, nullptr, 0);
    // DeviceOps is missing here because those operations do not check the state.
    for (const auto& ops : {CheckedDeviceOps(), ReadoutOps()})
        for (const Op& op : ops) {
            uint32_t out = 99;
            EXPECT_EQ(op.Call(camera, out), uint32_t(ZC_ERR_NOT_INITIALISED)) << op.Expected;
            // A refused getter must leave the output as it was.
            EXPECT_EQ(out, 99u);
        }
    // The check comes before the call, so neither double may have seen anything.
    EXPECT_TRUE(f.calls.Take().empty());
    // The trace names this operation SetVDETCOMA, unlike the method. One line is expected, since
    // the table calls the setter once.
    EXPECT_EQ(f.rig.Traced("!SetVDETCOMA! Camera not initialised"), 1u);
    EXPECT_EQ(f.rig.Traced("!SetPWM! Camera not initialised"), 1u);
    uint32_t x = 0;
    EXPECT_EQ(camera.GetCoolingTemperature(&x), uint32_t(ZC_ERR_NOT_INITIALISED));
    // This getter refuses without a trace line, even after the call in the table and the one just
    // above.
    EXPECT_EQ(f.rig.Traced("!GetCoolingTemperature! Camera not initialised"), 0u);
}

TEST(FamilySettings, CheckedOperationsPassOnAnInitialisedCamera) {
    Family f("zcam-ops-live");
    ZCameraImpl camera(0, nullptr, 0);
    // The tables below would fail at each entry without an initialised camera, so the test stops
    // here if connecting did not work.
    ASSERT_TRUE(camera.IsInitialised());
    ExpectPassed(camera, f.calls, CheckedDeviceOps());
    ExpectPassed(camera, f.calls, ReadoutOps());
    // The camera object keeps the value in its own state too, cut to 16 bits just as the device
    // received it.
    EXPECT_EQ(camera.S.Pwm, 4000);
}

// A filter that counts geometry changes.
uint32_t CountGeometry(ZCamera*, intptr_t user, uint32_t message, intptr_t) {
    // The user value carries the address of the test's counter, which is atomic so that the count
    // holds whichever thread runs the filter.
    if (message == FltGeometryChanged) ++*reinterpret_cast<std::atomic<int>*>(user);
    return 0;
}

TEST(FamilySettings, ScanDirectionsReachTheReadoutAndTellTheFilters) {
    // The camera is not connected, yet both calls below succeed, which sets these two apart from
    // the other readout settings.
    Family f("zcam-ops-invert", {0x8640}, false);
    ZCameraImpl camera(0, nullptr, 0);
    std::atomic<int> changes{0};
    // The filter is added before the calls, so it hears of both changes.
    camera.AddImageFilter(CountGeometry, reinterpret_cast<intptr_t>(&changes));
    EXPECT_EQ(camera.SetXInvert(1), 0u);
    EXPECT_EQ(camera.SetYInvert(0), 0u);
    EXPECT_EQ(f.calls.Take(), (std::vector<std::string>{"SetXInvert 1", "SetYInvert 0"}));
    // Each call tells the filters once, including the one that sets the direction to 0.
    EXPECT_EQ(changes.load(), 2);
}

TEST(FamilySettings, OneModelHasNeitherMultipleReadoutsNorPixelCorrection) {
    Family f("zcam-ops-8636", {0x8636});
    ZCameraImpl camera(0, nullptr, 0);
    // The refusals below depend on the model row, so the test first makes sure the right one was
    // chosen.
    ASSERT_EQ(camera.S.Row().ProductId, 0x8636u);
    EXPECT_EQ(camera.SetMultipleReadouts(1), uint32_t(ZC_ERR_NOT_SUPPORTED));
    EXPECT_EQ(camera.SetPixelCorrection(1), uint32_t(ZC_ERR_NOT_SUPPORTED));
    // The camera object turns these down itself; the readout double would have accepted them.
    EXPECT_TRUE(f.calls.Take().empty());
    // Another readout setting still passes, so the refusal concerns the two settings and not the
    // readout as a whole.
    EXPECT_EQ(camera.SetBias(56), 0u);
    int32_t source = 5;
    EXPECT_EQ(camera.GetImageSource(&source), uint32_t(ZC_ERR_NOT_SUPPORTED));
    EXPECT_EQ(source, 5);
}

TEST(FamilySettings, ImageSourceOfTheModelWithTheSwitch) {
    {
        // The inner block ends this camera and its Family before the next Family registers
        // factories of its own.
        Family f("zcam-ops-source", {0x8102});
        ZCameraImpl camera(0, nullptr, 0);
        int32_t source = 5;
        // The double answers the question about line counts with ZC_ERR_NOT_SUPPORTED while Line
        // is false, and the camera then refuses.
        EXPECT_EQ(camera.SetImageSource(1), uint32_t(ZC_ERR_NOT_SUPPORTED));
        EXPECT_EQ(camera.GetImageSource(&source), uint32_t(ZC_ERR_NOT_SUPPORTED));
        f.calls.Line = true;  // a line sensor of that row has it
        EXPECT_EQ(camera.SetImageSource(1), 0u);
        // Only the setting itself is listed, as the question with a null pointer leaves no line.
        EXPECT_EQ(f.calls.Take(), std::vector<std::string>{"SetImageSource 1"});
    }
    Family f("zcam-ops-source2");
    ZCameraImpl camera(0, nullptr, 0);
    // The getter answers from the object's own state: the device double has no such getter, and
    // the 2 set here comes back.
    camera.S.ImageSource = 2;
    int32_t source = 0;
    EXPECT_EQ(camera.GetImageSource(&source), 0u);
    EXPECT_EQ(source, 2);
    // On a model that has the setting a null pointer gives ZC_ERR_FAILED, not
    // ZC_ERR_NOT_SUPPORTED, so a caller can tell the two apart.
    EXPECT_EQ(camera.GetImageSource(nullptr), uint32_t(ZC_ERR_FAILED));
}

}  // namespace
