// The area sensor's analogue values, its cooler (PWM, the camera's own PID
// loop and its settle temperature, the fan) and its temperature reading.
#include <cmath>
#include <mutex>

#include "zcamera/devices/ZCameraDevFPA.h"
#include "zcamera/ZCameraImpl.h"
#include "zcamera/ZPause.h"

namespace zcam {

namespace {

// Base words for the two output channels. Channel A goes out with parameter 24 and channel B with
// 25 in each call here. Which quantity a channel write lands on depends on the select bits or
// register chosen just before it, so a select and its write must stay together.
constexpr uint16_t kChannelA = 0xE800, kChannelB = 0xEA00;

// Shared tail of the getters: a null target gives ZC_ERR_FAILED and nothing is written.
template <typename T>
uint32_t Copy(T* out, T value) {
    if (!out) return ZC_ERR_FAILED;
    *out = value;
    return 0;
}

bool ImageSourceSwitch(const ZCameraImpl* c) { return c->S.Row().ImageSourceSwitch != 0; }

}  // namespace

// Works as a bracket: select the target, write the value on channel A, then deselect so that a
// later channel write does not land on ADCVIN. Board-link cameras select through Anasel, the
// others through two command bits. The value is kept in Camera->S, which is where GetADCVIN reads
// it.
uint32_t ZCameraDevFPA::SetADCVIN(uint16_t v) {
    if (FixedAnalogue()) return ZC_ERR_NOT_SUPPORTED;
    if (v > 4095) return ZC_ERR_RANGE;
    OpenBatch();
    Camera->S.AdcVin = v;
    if (BoardLink()) Anasel(1, "Select Anasel");
    else CmdBit(0x400, "Select ADCVIN"), CmdBit(0x500, "Select ADCVIN");
    Channel(kChannelA, v, 24, "Set ADCVIN");
    if (BoardLink()) Anasel(255, "Deselect Anasel");
    else CmdBit(0x401, "Desel bits"), CmdBit(0x501, "Desel bits");
    return 0;
}

// Same bracket and the same select bits as SetADCVIN; only channel B instead of A makes this the
// reference voltage.
uint32_t ZCameraDevFPA::SetADCVREF(uint16_t v) {
    if (FixedAnalogue()) return ZC_ERR_NOT_SUPPORTED;
    if (v > 4095) return ZC_ERR_RANGE;
    OpenBatch();
    Camera->S.AdcVref = v;
    if (BoardLink()) Anasel(1, "Select Anasel");
    else CmdBit(0x400, "Select VREF"), CmdBit(0x500, "Select VREF");
    Channel(kChannelB, v, 25, "Set VREF");
    if (BoardLink()) Anasel(255, "Deselect Anasel");
    else CmdBit(0x401, "Desel bits"), CmdBit(0x501, "Desel bits");
    return 0;
}

uint32_t ZCameraDevFPA::SetVDETCOM(uint16_t v) {
    if (FixedAnalogue() || Product() == 0x8615) return ZC_ERR_NOT_SUPPORTED;
    OpenBatch();
    const int32_t selector = Camera->S.ReadoutSelector;
    // Only selector 0 limits the value, to 3100..4095, so 3000 is refused there but accepted with
    // selector 1.
    if (selector == 0 && (v < 3100 || v > 4095)) return ZC_ERR_RANGE;
    // Selectors 3 and 4 ignore the caller's value. The replacement happens before the store, so
    // GetVDETCOM reports 1309 as well.
    if (selector == 3 || selector == 4) v = 1309;
    Camera->S.VdetCom = v;
    if (BoardLink()) Anasel(0, "Select Anasel");
    else CmdBit(0x401, "Select VDETCOM"), CmdBit(0x500, "Select VDETCOM");
    // Both channels carry VDETCOM. A board link sends the stored pair, one value per channel,
    // while other cameras get the same v on both.
    Channel(kChannelA, BoardLink() ? dualVdetcom_[0] : v, 24, "Set VDETCOM");
    Channel(kChannelB, BoardLink() ? dualVdetcom_[1] : v, 25, "Set VDETCOM");
    if (BoardLink()) Anasel(255, "Deselect Anasel");
    else CmdBit(0x401, "Desel bits"), CmdBit(0x501, "Desel bits");
    return 0;
}

uint32_t ZCameraDevFPA::SetDualVDETCOM(uint16_t first, uint16_t second) {
    if (!BoardLink()) return ZC_ERR_NOT_SUPPORTED;
    // The pair must be stored before SetVDETCOM runs, because on a board link that method takes
    // the channel values from here and not from its argument.
    dualVdetcom_[0] = first;
    dualVdetcom_[1] = second;
    return SetVDETCOM(0);
}

uint32_t ZCameraDevFPA::GetDualVDETCOM(uint16_t* first, uint16_t* second) {
    if (!BoardLink()) return ZC_ERR_NOT_SUPPORTED;
    if (!Camera->IsInitialised()) return ZC_ERR_NOT_INITIALISED;
    if (!first || !second) return ZC_ERR_FAILED;
    *first = dualVdetcom_[0];
    *second = dualVdetcom_[1];
    return 0;
}

// The fan is not switched here: the camera object switches it once its
// camera lock is released (the fan takes the temperature lock, which the
// regulation takes before the camera lock).
uint32_t ZCameraDevFPA::SetPWM(uint16_t p) {
    if (Product() == 0x8615) return ZC_ERR_NOT_SUPPORTED;
    // Too large a drive is clamped, not refused: 5000 becomes 4095.
    if (p > 4095) p = 4095;
    ZCameraState& s = Camera->S;
    s.Pwm = p;
    if (!BoardLink()) {
        Anasel(255, "Deselect Anasel");
        CmdBit(0x401, "Desel bits");
        CmdBit(0x501, "Desel bits");
        PauseMs(10);
        SelectRegister(0, "SetPID");
        Channel(kChannelA, 0, 24, "SetPID");
        SelectRegister(0, "SetPID");
        Channel(kChannelB, 0, 25, "SetPID");
        SelectRegister(1, "SetPID");
        Channel(kChannelA, 0, 24, "SetPID");
        SelectRegister(1, "Settle temperature");
        Channel(kChannelB, 0, 25, "Set cooling temperature");
        SelectRegister(255, "Reset active register");
    }
    if (BoardLink()) Anasel(2, "Set PWM");
    else CmdBit(0x400, "Set PWM"), CmdBit(0x501, "Set PWM");
    Camera->Trace().Trace("*** PWM = %d", p);
    PauseMs(10);
    Channel(kChannelA, p, 24, "Set PWM");
    PauseMs(10);
    if (BoardLink()) Anasel(255, "Deselect Anasel");
    else CmdBit(0x401, "Desel bits"), CmdBit(0x501, "Desel bits");
    if (p != 0 && !s.Fan) {
        Camera->Trace().Trace("*** WARNING: Activating fan! PWM set.");
        FanRequested = true;
    }
    return 0;
}

uint32_t ZCameraDevFPA::SetPID(uint16_t p, uint16_t i, uint16_t d) {
    ZCameraState& s = Camera->S;
    Camera->SetCoolingTemperature(s.CoolingSetPoint);
    if (p > 4095 || i > 4095 || d > 4095) return ZC_ERR_RANGE;
    if (FixedAnalogue()) return ZC_ERR_NOT_SUPPORTED;
    s.P = p, s.I = i, s.D = d;
    SelectRegister(0, "SetPID");
    Channel(kChannelA, p, 24, "SetPID");
    SelectRegister(0, "SetPID");
    Channel(kChannelB, i, 25, "SetPID");
    PauseMs(10);
    SelectRegister(1, "SetPID");
    Channel(kChannelA, d, 24, "SetPID");
    PauseMs(10);
    SelectRegister(255, "SetPID");
    PauseMs(10);
    // Sends the settle code again after the constants, which also restores it when SetPWM has
    // zeroed that register.
    Camera->SetCoolingTemperature(s.CoolingSetPoint);
    return 0;
}

uint32_t ZCameraDevFPA::SetCoolingTemperature(uint16_t kelvin) {
    if (FixedAnalogue() || Product() == 0x8615) return ZC_ERR_NOT_SUPPORTED;
    if (kelvin < 160 || kelvin > 330) return ZC_ERR_RANGE;
    ZCameraState& s = Camera->S;
    // GetTemperature adds the offset to its reading, so it is subtracted here to get back to the
    // converter's own scale: with offset 5, a request for 250 K is converted as 245.
    const double t = double(kelvin) - s.TemperatureOffset;
    const int32_t kind = s.TemperatureConverter;
    double c = 0;
    // Each branch inverts the matching formula of ConvertTemperature, giving a code on the raw
    // status scale. Kind 0 at 250 K without offset gives (2000 - 6145) * 4096 * -0.00032, about
    // 5432.9.
    if (kind == 0) c = (t * 8 - 6145) * 4096 * (-0.00032);
    else if (kind == 1) c = (t * 184 - 67845) * 0.000064 * (-16384);
    else if (kind == 3 && ProductIn({0x8610, 0x8611})) c = (t - 302.5) * (-211.2);
    else if (kind == 3 && ProductIn({0x8711, 0x8712}))
        c = ((t - 557.95) * (-0.002160293799956794) - 0.553) * 216265.5 * 0.48828125;
    // Brings the raw scale down to the channel's 0..4095 by dividing by 16: 5432.9 becomes 339.6
    // and is sent as 339.
    c *= 0.0625;
    // Negative codes are refused for all kinds. On 0x8610 that means any target above 302.5 K
    // after the offset. A code that is too high is refused too, except for kind 3, which is
    // clamped below.
    if (c < 0 || (kind != 3 && c > 4095)) {
        Camera->Trace().Trace("Value out of range in settle temperature conversion");
        return ZC_ERR_RANGE;
    }
    if (c > 4095) c = 4095;
    const auto code = static_cast<uint16_t>(c);
    // Stored only once the request has passed the checks, so a refused one leaves the old set
    // point for SetPID to send again.
    s.CoolingSetPoint = kelvin;
    SelectRegister(1, "Settle temperature");
    Channel(kChannelB, code, 25, "Set cooling temperature");
    Camera->Trace().Trace("[T] Sent raw settle temperature %u (*16=%u)", unsigned{code}, unsigned{code} * 16u);
    SelectRegister(255, "Reset active register");
    return 0;
}

// Switching on is unconditional, but switching off depends on the cooler, which must not lose its
// airflow while it is working.
uint32_t ZCameraDevFPA::SetFan(bool on) {
    if (FixedAnalogue() || Product() == 0x8615 || ImageSourceSwitch(Camera)) return ZC_ERR_NOT_SUPPORTED;
    ZCameraState& s = Camera->S;
    if (on) {
        s.Fan = 1;
        CmdBit(1, "Set Fan On");
        return 0;
    }
    // The flags are copied out so that the camera lock is released before Camera->SetPWM and the
    // fan command below.
    bool loop = false, drive = false;
    {
        // The loop constants and the drive are written under the camera lock.
        std::lock_guard lock(Camera->CameraLock());
        loop = s.P || s.I || s.D;
        drive = s.Pwm != 0;
    }
    // With loop constants set and no manual drive, the camera's loop may be cooling, so the fan
    // stays on and the call still returns 0.
    if (loop && !drive) return 0;
    // The drive goes to 0 before the fan stops; the other order would leave the cooler powered
    // without airflow.
    if (drive) Camera->SetPWM(0);
    s.Fan = 0;
    CmdBit(0, "Set Fan Off");
    return 0;
}

uint32_t ZCameraDevFPA::GetFan(bool* on) {
    if (ProductIn({0x080C, 0x140A, 0x140B, 0x8612, 0x8613, 0x8615, 0x8631, 0x8632, 0x8636, 0x8638, 0x8640}) ||
        ImageSourceSwitch(Camera))
        return ZC_ERR_NOT_SUPPORTED;
    return Copy(on, Camera->S.Fan != 0);
}

uint32_t ZCameraDevFPA::GetPID(uint16_t* p, uint16_t* i, uint16_t* d) {
    if (ProductIn({0x080C, 0x140A, 0x140B, 0x8612, 0x8613, 0x8615, 0x8631, 0x8632, 0x8636, 0x8638, 0x8640}))
        return ZC_ERR_NOT_SUPPORTED;
    if (!p || !i || !d) return ZC_ERR_FAILED;
    *p = static_cast<uint16_t>(Camera->S.P), *i = static_cast<uint16_t>(Camera->S.I),
    *d = static_cast<uint16_t>(Camera->S.D);
    return 0;
}

uint32_t ZCameraDevFPA::GetADCVIN(uint16_t* v) {
    if (FixedAnalogue()) return ZC_ERR_NOT_SUPPORTED;
    return Copy(v, static_cast<uint16_t>(Camera->S.AdcVin));
}

uint32_t ZCameraDevFPA::GetADCVREF(uint16_t* v) {
    if (FixedAnalogue()) return ZC_ERR_NOT_SUPPORTED;
    return Copy(v, static_cast<uint16_t>(Camera->S.AdcVref));
}

uint32_t ZCameraDevFPA::GetVDETCOM(uint16_t* v) {
    if (ProductIn({0x080C, 0x140A, 0x140B, 0x8600, 0x8610, 0x8611, 0x8612, 0x8613, 0x8615, 0x8631, 0x8632, 0x8636,
                   0x8638, 0x8640, 0x8711, 0x8712}) ||
        ImageSourceSwitch(Camera))
        return ZC_ERR_NOT_SUPPORTED;
    return Copy(v, static_cast<uint16_t>(Camera->S.VdetCom));
}

uint32_t ZCameraDevFPA::GetPWM(uint16_t* v) {
    if (ProductIn({0x080C, 0x140A, 0x140B, 0x8600, 0x8612, 0x8613, 0x8615, 0x8631, 0x8632, 0x8636, 0x8638, 0x8640}) ||
        ImageSourceSwitch(Camera))
        return ZC_ERR_NOT_SUPPORTED;
    return Copy(v, Camera->S.Pwm);
}

// Returns the last accepted set point from the host's state, not a measurement; GetTemperature
// does the measuring.
uint32_t ZCameraDevFPA::GetCoolingTemperature(uint16_t* kelvin) {
    if (ProductIn({0x080C, 0x140A, 0x140B, 0x8600, 0x8612, 0x8613, 0x8615, 0x8631, 0x8632, 0x8636, 0x8638, 0x8640}) ||
        ImageSourceSwitch(Camera))
        return ZC_ERR_NOT_SUPPORTED;
    return Copy(kelvin, Camera->S.CoolingSetPoint);
}

uint32_t ZCameraDevFPA::ConvertTemperature(int32_t kind, uint32_t product, uint16_t raw) {
    const uint32_t r = raw;
    double t = 0;
    switch (kind) {
        case 0: {
            // Raw 5243 gives a = 800 and then 60 + 333 * 250 / 400 = 268 K. When a exceeds 1133
            // the unsigned subtraction wraps to a huge result, which GetTemperature takes as a
            // sign of the other converter. Signed arithmetic would hide that.
            const uint32_t a = r * 10000u / 65536u;
            return 60u + (1133u - a) * 250u / 400u;
        }
        case 1: {
            // Raw 32768 gives a = 894 and 199 K. This wraps above 1133 in the same way as kind 0.
            const uint32_t a = (r * 2500u / 65536u + 2866u) * 10u / 46u;
            return 50u + (1133u - a) * 250u / 400u;
        }
        case 2:
            return r;
        case 3:
            // Counterpart of the settle formula: 250 K is sent as code 693, and 693 * 16 = 11088
            // converts back to about 250 here.
            if (product == 0x8610 || product == 0x8611) t = 295 - ((r * 9.46969696969697e-06 + 0.553) - 0.568) * 500;
            else if (product == 0x8711 || product == 0x8712)
                t = (r * 2.048 * 4.623946029301946e-06 + 0.553) * (-462.9) + 557.95;
            break;
        case 4: {
            // Raw 32768 makes the ratio 1 and its logarithm 0, giving about 293 K. Raw 0 gives a
            // logarithm of minus infinity and ends as 0.
            const double ratio = (double(r) * 4700) / ((65536.0 - r) * 4700);
            t = 1 / (std::log(ratio) * 0.00025157232704402514 + 0.0034129692832764505);
            break;
        }
        default:
            break;
    }
    // A reading the formula cannot turn into kelvin (no signal) is 0.
    if (!std::isfinite(t) || t < 0 || t > 4294967295.0) return 0;
    return static_cast<uint32_t>(t);
}

// A failed status read is no reading: 10000, and nothing is reported.
uint32_t ZCameraDevFPA::GetTemperature(double* kelvin) {
    if (ImageSourceSwitch(Camera) || ProductIn({0x8600, 0x8615, 0x8612, 0x8613})) return ZC_ERR_NOT_SUPPORTED;
    if (!kelvin) return ZC_ERR_FAILED;
    ZCameraState& s = Camera->S;
    uint16_t raw = 0;
    if (!s.Transport || ZCC_GetStatus(s.Transport, &raw) != 0) return ZC_ERR_FAILED;
    uint32_t t = ConvertTemperature(s.TemperatureConverter, Product(), raw);
    // More than 500 K is implausible and suggests the wrong one of kinds 0 and 1. The kind is
    // flipped at most once per call and the status read again, so two bad readings cannot loop.
    if ((s.TemperatureConverter == 0 || s.TemperatureConverter == 1) && t > 500) {
        const bool toLtc = s.TemperatureConverter == 0;
        Camera->Trace().Trace(toLtc ? "[T] Switching to LTC1865 temperature conversion (Raw = %ld)"
                                    : "[T] Switching to AD7894 temperature conversion (Raw = %ld)",
                              static_cast<long>(raw));
        // The new kind stays in the camera state, so later readings and SetCoolingTemperature use
        // it too.
        s.TemperatureConverter = toLtc ? 1 : 0;
        if (ZCC_GetStatus(s.Transport, &raw) != 0) return ZC_ERR_FAILED;
        t = ConvertTemperature(s.TemperatureConverter, Product(), raw);
    }
    const long result = static_cast<long>(t) + s.TemperatureOffset;
    Camera->Trace().Trace("[T] Raw T = %ld | Con T = %ld", static_cast<long>(raw), result);
    *kelvin = static_cast<double>(result);
    return 0;
}

}  // namespace zcam
