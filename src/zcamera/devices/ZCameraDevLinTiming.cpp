// The line-scan camera's readout timing, integration time and line rate,
// converter voltages, VREF, VDETCOM, gain, temperature and cooler.
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "zcamera/devices/ZCameraDevLin.h"
#include "zcamera/ZCameraImpl.h"
#include "zcamera/devices/ZDeviceTrace.h"
#include "zcamera/ZPause.h"

namespace zcam {

namespace {

#define ZC_SCOPE(name) ZDeviceScope scope_(Camera->Trace(), "ZCameraDevLin::" name "()")

// Keeps the register value within 32 bits: 107000000 * 40 = 4280000000, just under 4294967295.
constexpr uint32_t kLongestIntegrationUs = 107000000;
// The largest 12-bit value, used as the upper limit of the DAC settings and loop constants.
constexpr uint16_t kDacMost = 4095;

struct TimingRegister {
    uint8_t Select;
    const char* Description;
};
// Rows follow the order of the Timing enum, which indexes them. Selectors 5 and 7 are absent
// because SetTiming writes those registers itself, as 0.
constexpr TimingRegister kTimingRegisters[] = {
    {1, "Select sample time register"}, {2, "Select clock time register"}, {3, "Select reset time register"},
    {4, "Select auto zero time register"}, {6, "Select short wait time register"}};

}  // namespace

// Two interfaces run at 25 cycles per microsecond, all others at 1000 / 33, about 30.3. Every
// timing default and the line period are scaled by this.
double ZCameraDevLin::ClockRate() const {
    const std::string_view name = Camera->S.Row().InterfaceName;
    return name == "BRAMNET USB" || name == "Pelmar2USB-40" ? 25.0 : 1000.0 / 33;
}

// These are both the starting values and the lower limits that SetTiming enforces. Fractions are
// cut: at 30.3 cycles per microsecond, Sample is 30 and Clock16 is 121. At 25 cycles, a model
// without the board gets Reset 250 and AutoZero 500, and one with it 75 and 250.
ZCameraDevLin::Minimums ZCameraDevLin::Defaults() const {
    const double r = ClockRate();
    const bool board = BoardModel();
    auto whole = [](double v) { return static_cast<uint16_t>(v); };
    Minimums m{};
    m.Sample = whole(r);
    m.Clock12 = (Product() == 0x8210 || Product() == 0x8215) ? 16 : whole(r);
    m.Clock16 = whole(4 * r);
    m.Reset = whole((board ? 3 : 10) * r);
    m.AutoZero = whole((board ? 10 : 20) * r);
    m.ShortWait = whole(r);
    return m;
}

// Any converter other than 16 gets the 12-bit value.
uint16_t ZCameraDevLin::ClockDefault(int32_t adc) const { return adc == 16 ? Defaults().Clock16 : Defaults().Clock12; }

// Chooses the register that the next WriteTiming reaches, so the two calls belong together and in
// this order. Selector 2 is sent as 0xED02.
void ZCameraDevLin::SelectTiming(uint8_t n, const char* description) {
    Camera->CmdFPGA(static_cast<uint16_t>(0xED00 + n), description);
}

// Does not go through Param by itself. Without a transport it does nothing, so timing can be set
// before a camera is connected.
void ZCameraDevLin::WriteTiming(uint16_t base, uint32_t value) {
    if (Camera->S.Transport) ZCC_WriteRegister32(Camera->S.Transport, base, value);
}

// Must come before the Dac calls it is meant for: the same two addresses reach different voltages
// in each bank.
void ZCameraDevLin::Bank(uint8_t bank, const char* description) {
    if (Param(16, bank, description)) ZCC_SelectRegister(Camera->S.Transport, bank);
}

// Address 0xE800 is announced as parameter 24 and any other as 25, one for each of the two DAC
// channels.
void ZCameraDevLin::Dac(uint16_t base, uint16_t value, const char* description) {
    if (Param(base == 0xE800 ? 24 : 25, value, description)) ZCC_WriteRegister16(Camera->S.Transport, base, value);
}

// ---- timing ----

uint32_t ZCameraDevLin::SetTiming(Timing which, uint32_t v) {
    const Minimums m = Defaults();
    // In the order of the Timing enum. The clock limit depends on the converter in use, so adc_
    // has to be current when this runs.
    const uint16_t least[] = {m.Sample, ClockDefault(adc_), m.Reset, m.AutoZero, m.ShortWait};
    // A value that is too small is raised and not refused: asking for 0 sets the minimum, and the
    // call still returns 0.
    times_[which] = v <= least[which] ? least[which] : static_cast<uint16_t>(v);
    SelectTiming(kTimingRegisters[which].Select, kTimingRegisters[which].Description);
    PauseMs(10);
    WriteTiming(0xE000, times_[which]);
    // Auto zero and short wait each have a companion register that is held at 0, and short wait
    // also fixes two switches.
    if (which == AutoZero) {
        SelectTiming(5, "Select long wait time register");
        WriteTiming(0xE000, 0);
    } else if (which == ShortWait) {
        SelectTiming(7, "Select store time register");
        WriteTiming(0xE000, 0);
        Bit(1, "Wait1 is fixed to true");
        Bit(0x101, "Wait2 is fixed to true");
    }
    // The shortest line period depends on all of these times, so the rate is worked out again
    // after each change.
    SetFrameRate(0);
    return 0;
}

uint32_t ZCameraDevLin::SetSampleTime(uint32_t v) {
    ZC_SCOPE("SetSampleTime");
    return SetTiming(Sample, v);
}
uint32_t ZCameraDevLin::SetClockTime(uint32_t v) {
    ZC_SCOPE("SetClockTime");
    return SetTiming(Clock, v);
}
uint32_t ZCameraDevLin::SetResetTime(uint32_t v) {
    ZC_SCOPE("SetResetTime");
    return SetTiming(Reset, v);
}
uint32_t ZCameraDevLin::SetAutoZeroTime(uint32_t v) {
    ZC_SCOPE("SetAutoZeroTime");
    return SetTiming(AutoZero, v);
}
uint32_t ZCameraDevLin::SetShortWaitTime(uint32_t v) {
    ZC_SCOPE("SetShortWaitTime");
    return SetTiming(ShortWait, v);
}
// The getters return the value in use, which can be higher than the one asked for.
uint32_t ZCameraDevLin::GetSampleTime(uint32_t* v) { return CopyOut(v, times_[Sample]); }
uint32_t ZCameraDevLin::GetClockTime(uint32_t* v) { return CopyOut(v, times_[Clock]); }
uint32_t ZCameraDevLin::GetResetTime(uint32_t* v) { return CopyOut(v, times_[Reset]); }
uint32_t ZCameraDevLin::GetAutoZeroTime(uint32_t* v) { return CopyOut(v, times_[AutoZero]); }
uint32_t ZCameraDevLin::GetShortWaitTime(uint32_t* v) { return CopyOut(v, times_[ShortWait]); }

uint32_t ZCameraDevLin::SetIntegrationTime(uint32_t t) {
    ZC_SCOPE("SetIntegrationTime");
    if (t > kLongestIntegrationUs) return ZC_ERR_RANGE;
    std::lock_guard lock(Camera->CameraLock());
    SelectTiming(0, "Select Integration register");
    PauseMs(10);
    // The register counts 40 steps per microsecond whatever ClockRate() says: 1000 us is sent as
    // 40000.
    WriteTiming(0xE000, t * 40);
    // Stored before the calls below, since each ends in SetFrameRate, which reads the integration
    // time from here.
    Camera->S.IntegrationTime = t;
    SetClockTime(times_[Clock]);
    SetResetTime(times_[Reset]);
    SetFrameRate(0);
    return 0;
}

uint32_t ZCameraDevLin::GetIntegrationTime(uint32_t* us) { return CopyOut(us, Camera->S.IntegrationTime); }

// Adds up one line in clock cycles, turns it into microseconds and inverts it. With 25 cycles per
// microsecond, 1000 us integration and the 12-bit defaults without a board: 25000 + 1500 + 25 +
// 6425 + 75 = 33025 cycles, or 1321 us, about 757 lines per second.
uint32_t ZCameraDevLin::GetMaximumFrameRate(double* rate) {
    if (!rate) return ZC_ERR_FAILED;
    const double r = ClockRate();
    const double period = r * Camera->S.IntegrationTime + 2.0 * (times_[AutoZero] + times_[Reset]) + times_[Sample] +
                          257.0 * times_[Clock] + 3.0 * times_[ShortWait];
    *rate = 1000000.0 / (period / r);
    return 0;
}

uint32_t ZCameraDevLin::SetFrameRate(uint32_t rate) {
    ZC_SCOPE("SetFrameRate");
    std::lock_guard lock(Camera->CameraLock());
    double most = 0;
    GetMaximumFrameRate(&most);
    const int32_t mode = Camera->S.CaptureMode;
    double limit = most;
    // The self-running and software-triggered modes stay below the maximum: two thirds of it at 12
    // bits, half at 16 bits. A maximum of 757 at 12 bits gives about 504.
    if (mode == 1 || mode == 2 || mode == 4) limit = adc_ == 12 ? most * 2 / 3 : most * 0.5;
    // A rate of 0 or one above the limit means the limit, so callers pass 0 to ask for the fastest
    // rate allowed.
    const double period = rate == 0 || rate > limit ? 1000000.0 / limit : 1000000.0 / rate;
    const auto periodUs = static_cast<uint32_t>(period);
    // Address 0xF600 is shared with the settle temperature, which is written with register 1
    // selected, so the selection has to come first.
    SelectTiming(0, "Select reset time register");
    PauseMs(10);
    // These two models are sent 0 for the full rate, whatever rate was asked for.
    if (Product() == 0x8210 || Product() == 0x8215) {
        if (Param(30, 0, "Set Line Rate to maximum")) WriteTiming(0xF600, 0);
    } else {
        // The period is cut to whole microseconds before it is scaled: 1981.5 us becomes 1981, and
        // 25 * 1981 = 49525 cycles.
        const auto cycles = static_cast<uint32_t>(ClockRate() * periodUs);
        if (Param(30, cycles, "Set Line Rate")) WriteTiming(0xF600, cycles);
    }
    return 0;
}

// ---- analogue settings ----

uint32_t ZCameraDevLin::SetVrefTopBottom(uint32_t top, uint32_t bottom) {
    ZC_SCOPE("SetVrefTopBottom");
    // Both values are checked before either is stored, so a refused call changes nothing.
    if (top > kDacMost || bottom > kDacMost) return ZC_ERR_RANGE;
    vrefTop_ = static_cast<uint16_t>(top), vrefBottom_ = static_cast<uint16_t>(bottom);
    Bank(0, "SetADCVREF");
    Dac(0xE800, vrefTop_, "Set ADC VREF TOP   , dac_vreft");
    Dac(0xEA00, vrefBottom_, "Set ADC VREF BOTTOM, dac_vrefb");
    // The same two addresses now reach the test voltages, so this selection has to stay between
    // the two pairs of writes.
    Bank(1, "Test Voltage");
    Dac(0xE800, kDacMost, "Dac Test Lin Top, Set test voltages to 4095");
    Dac(0xEA00, kDacMost, "Dac Test Lin Bottom, Set test voltages to 4095");
    return 0;
}

uint32_t ZCameraDevLin::GetVrefTopBottom(uint32_t* top, uint32_t* bottom) {
    if (!top || !bottom) return ZC_ERR_FAILED;
    *top = vrefTop_, *bottom = vrefBottom_;
    return 0;
}

// The setters store their value first, so one set for the idle converter is not lost:
// SetSelectedADC sends the stored values when it switches over.
void ZCameraDevLin::SendConverterValue(int32_t adc, uint8_t bank, uint16_t base, uint16_t value,
                                       const char* description) {
    if (adc != adc_) return;
    std::lock_guard lock(Camera->CameraLock());
    if (adc == 12) Bit(0x500, "Select 12 bit ADC");
    else Bit(0x501, "Select 16 bit ADC");
    Bank(bank, "Select range");
    Dac(base, value, description);
}

uint32_t ZCameraDevLin::SetADCVIN(uint16_t v) {
    ZC_SCOPE("SetADCVIN");
    if (v > kDacMost) return ZC_ERR_RANGE;
    Camera->S.AdcVin = v;
    SendConverterValue(12, 3, 0xE800, v, "Set ADCVIN 12 bit (dacOffset)");
    return 0;
}

uint32_t ZCameraDevLin::SetADCVREF(uint16_t v) {
    ZC_SCOPE("SetADCVREF");
    if (v > kDacMost) return ZC_ERR_RANGE;
    Camera->S.AdcVref = v;
    // Shares bank 3 with ADCVIN and differs only in the address.
    SendConverterValue(12, 3, 0xEA00, v, "Set VREF 12 bit ADC (dac range)");
    return 0;
}

uint32_t ZCameraDevLin::SetADCVIN16BitADC(uint32_t v) {
    ZC_SCOPE("SetADCVIN16BitADC");
    if (v > kDacMost) return ZC_ERR_RANGE;
    vin16_ = static_cast<uint16_t>(v);
    SendConverterValue(16, 3, 0xE800, vin16_, "Set ADCVIN 16 bit ADC (dacOffset)");
    return 0;
}

uint32_t ZCameraDevLin::SetADCVREF16BitADC(uint32_t v) {
    ZC_SCOPE("SetADCVREF16BitADC");
    // Unlike the other converter voltages, this one also has a lower limit, 500.
    if (v < 500 || v > kDacMost) return ZC_ERR_RANGE;
    vref16_ = static_cast<uint16_t>(v);
    SendConverterValue(16, 4, 0xEA00, vref16_, "Set VREF 12 bit ADC (dac range)");
    return 0;
}

uint32_t ZCameraDevLin::SetVCommon16BitADC(uint32_t v) {
    ZC_SCOPE("SetVCommon16BitADC");
    if (v > kDacMost) return ZC_ERR_RANGE;
    vcommon16_ = static_cast<uint16_t>(v);
    SendConverterValue(16, 4, 0xE800, vcommon16_, "Set Common 16 bit ADC");
    return 0;
}

uint32_t ZCameraDevLin::GetADCVIN(uint16_t* v) { return CopyOut(v, Camera->S.AdcVin); }
uint32_t ZCameraDevLin::GetADCVREF(uint16_t* v) { return CopyOut(v, Camera->S.AdcVref); }
uint32_t ZCameraDevLin::GetADCVIN16BitADC(uint32_t* v) { return CopyOut(v, vin16_); }
uint32_t ZCameraDevLin::GetADCVREF16BitADC(uint32_t* v) { return CopyOut(v, vref16_); }
uint32_t ZCameraDevLin::GetVCommon16BitADC(uint32_t* v) { return CopyOut(v, vcommon16_); }

uint32_t ZCameraDevLin::SetVDETCOM(uint16_t v) {
    ZC_SCOPE("SetVDETCOM");
    std::lock_guard lock(Camera->CameraLock());
    if (v < 200 || v > 3999) return ZC_ERR_RANGE;
    Camera->S.VdetCom = v;
    // Bank 2 serves two settings: this voltage at 0xEA00 and the PWM at 0xE800.
    Bank(2, "Select the TEC DAC register");
    Dac(0xEA00, v, "Set VDETCOMA");
    return 0;
}

uint32_t ZCameraDevLin::GetVDETCOM(uint16_t* v) { return CopyOut(v, Camera->S.VdetCom); }

uint32_t ZCameraDevLin::SetGainCamera(double g) {
    ZC_SCOPE("SetGain");
    // The sign and the fraction are dropped before the check: -2.7 sets gain 2 and 3.9 sets gain
    // 3, while 4 is refused. Gain 3 is sent as 0xE403.
    const double whole = std::trunc(std::fabs(g));
    if (whole > 3) return ZC_ERR_RANGE;
    std::lock_guard lock(Camera->CameraLock());
    gain_ = static_cast<uint32_t>(whole);
    if (Param(1, gain_, "")) ZCC_CmdFPGA(Camera->S.Transport, static_cast<uint16_t>(0xE400 | gain_));
    return 0;
}

uint32_t ZCameraDevLin::GetGainCamera(double* g) {
    ZC_SCOPE("GetGain");
    return CopyOut(g, gain_);
}

// ---- temperature and cooler ----

uint32_t ZCameraDevLin::GetTemperature(double* kelvin) {
    ZC_SCOPE("GetTemperature");
    if (!kelvin) return ZC_ERR_FAILED;
    std::lock_guard lock(Camera->CameraLock());
    ZCameraState& s = Camera->S;
    // The status word carries other readings too, such as the FIFO state, so it is switched to
    // temperature before it is read.
    Camera->CmdFPGA(0xFCFF, "Get temperature read out mode");
    PauseMs(10);
    Camera->CmdFPGA(0xFD00, "Get temperature read out mode");
    PauseMs(10);
    uint16_t raw = 0;
    // Without a reading there is no temperature (a raw 0 has none in the power laws).
    if (!s.Transport || ZCC_GetStatus(s.Transport, &raw) != 0 || raw == 0) return ZC_ERR_FAILED;
    // The reading is not 0 from here on, so ConvertTemperature returns a value and the result can
    // be dereferenced.
    Camera->Trace().Trace("[T] Temperature to convert (Raw = %ld)", static_cast<long>(raw));
    *kelvin = *ConvertTemperature(Trevalon(), raw) + s.TemperatureOffset;
    return 0;
}

// Higher readings mean lower temperatures. Other models use two power laws and then a straight
// line, which nearly meet at the limits: 6036 gives about 246.9 and 12464 about 227.3. A reading
// of 20000 gives 259.67 - 52 = 207.67.
std::optional<double> ZCameraDevLin::ConvertTemperature(bool trevalon, uint16_t raw) {
    if (raw == 0) return std::nullopt;
    if (trevalon) return 655.23 * std::pow(raw, -0.0974);
    if (raw <= 6036) return 535.34 * std::pow(raw, -0.0889);
    if (raw <= 12464) return 677.3 * std::pow(raw, -0.1158);
    return 259.67 - 0.0026 * raw;
}

uint32_t ZCameraDevLin::SetCoolingTemperature(uint16_t t) {
    ZC_SCOPE("SetCoolingTemperature");
    if (Trevalon()) return ZC_ERR_NOT_SUPPORTED;
    // An empty lastSetPoint_ equals no number, so the first call gets past this test.
    if (lastSetPoint_ == t) return 0;
    ZCameraState& s = Camera->S;
    const auto offset = static_cast<uint16_t>(s.TemperatureOffset);
    // The offset is taken off because GetTemperature adds it to the converted reading; the
    // register needs the sensor's own scale.
    const auto d = static_cast<uint16_t>(t - offset);
    // The settle register is written only while a loop constant or the PWM is nonzero.
    if (s.P != 0 || s.I != 0 || s.D != 0 || s.Pwm != 0) {
        double raw = 0;
        // Inverts ConvertTemperature piece by piece, with the limits given as temperatures, to
        // find the raw reading that belongs to the set point. At 210 the line gives (210 - 259.67)
        // * -384.615, about 19103.8, and a quarter of that is sent as 4775. The constants here and
        // in ConvertTemperature have to be changed together.
        if (d >= 246.6) raw = std::pow(d * 0.001867971756267045, -11.248593925759279);
        else if (d >= 226.9) raw = std::pow(d * 0.0014764506127270044, -8.635578583765112);
        else raw = (d - 259.67) * -384.61538461538464;
        if (raw < 0) raw = 0;
        SelectTiming(1, "Select settle temp register");
        PauseMs(10);
        const auto settle = static_cast<uint32_t>(raw * 0.25);
        if (Param(30, settle, "Set settle temp")) WriteTiming(0xF600, settle);
        s.CoolingSetPoint = static_cast<uint16_t>(offset + d);
    }
    lastSetPoint_ = static_cast<uint16_t>(offset + d);
    return 0;
}

uint32_t ZCameraDevLin::GetCoolingTemperature(uint16_t* kelvin) {
    if (Trevalon()) return ZC_ERR_NOT_SUPPORTED;
    return CopyOut(kelvin, Camera->S.CoolingSetPoint);
}

uint32_t ZCameraDevLin::SetPID(uint16_t p, uint16_t i, uint16_t d) {
    ZC_SCOPE("SetPID");
    // The regulation on the capture thread reads the loop constants under
    // the camera lock.
    std::lock_guard lock(Camera->CameraLock());
    ZCameraState& s = Camera->S;
    if (Trevalon()) {
        s.P = s.I = s.D = 0;
        return ZC_ERR_NOT_SUPPORTED;
    }
    if (p > kDacMost || i > kDacMost || d > kDacMost) return ZC_ERR_RANGE;
    // A zero P is accepted but changes nothing: the earlier constants stay stored and no command
    // is sent.
    if (p == 0) return 0;
    s.P = p, s.I = i, s.D = d;
    Bank(0x80, "SetPID");
    Dac(0xE800, p, "SetPID");
    Dac(0xEA00, i, "SetPID");
    Bank(0x81, "SetPID");
    Dac(0xE800, d, "SetPID");
    return 0;
}

uint32_t ZCameraDevLin::GetPID(uint16_t* p, uint16_t* i, uint16_t* d) {
    if (Trevalon()) return ZC_ERR_NOT_SUPPORTED;
    if (!p || !i || !d) return ZC_ERR_FAILED;
    const ZCameraState& s = Camera->S;
    *p = static_cast<uint16_t>(s.P), *i = static_cast<uint16_t>(s.I), *d = static_cast<uint16_t>(s.D);
    return 0;
}

// The fan is switched on by the camera object once it has released the
// camera lock (the fan takes the temperature lock, which comes first).
uint32_t ZCameraDevLin::SetPWM(uint16_t v) {
    ZC_SCOPE("SetPWM");
    ZCameraState& s = Camera->S;
    // The regulation on the capture thread reads the setting under the
    // camera lock.
    std::lock_guard lock(Camera->CameraLock());
    if (Trevalon()) {
        s.Pwm = 0;
        return ZC_ERR_NOT_SUPPORTED;
    }
    if (v > kDacMost) return ZC_ERR_RANGE;
    s.Pwm = v;
    Bank(2, "");
    Dac(0xE800, v, "");
    // Only a nonzero PWM with the fan off makes the request; a value of 0 leaves FanRequested as
    // it is.
    if (v != 0 && !s.Fan) {
        Camera->Trace().Trace("*** WARNING: Activating fan! PWM set.");
        FanRequested = true;
    }
    return 0;
}

uint32_t ZCameraDevLin::GetPWM(uint16_t* v) {
    if (Trevalon()) return ZC_ERR_NOT_SUPPORTED;
    return CopyOut(v, Camera->S.Pwm);
}

uint32_t ZCameraDevLin::SetFan(bool on) {
    ZC_SCOPE("SetFan");
    ZCameraState& s = Camera->S;
    if (Trevalon()) {
        s.Fan = 0;
        return ZC_ERR_NOT_SUPPORTED;
    }
    if (on) {
        s.Fan = 1;
        Bit(0x401, "Set Fan On");
        // The loop constants are sent again, except when P alone is set. With P at 0, SetPID
        // returns without sending anything.
        if (!(s.P != 0 && s.I == 0 && s.D == 0))
            SetPID(static_cast<uint16_t>(s.P), static_cast<uint16_t>(s.I), static_cast<uint16_t>(s.D));
        return 0;
    }
    // Cooling comes first. A nonzero PWM is set to 0 before the fan goes off. If the PWM is 0 but
    // a loop constant is set, neither branch runs: the fan stays on and the call still returns 0.
    if (s.Pwm != 0) {
        Camera->SetPWM(0);
        s.Fan = 0;
        Bit(0x400, "Set Fan Off");
    } else if (s.P == 0 && s.I == 0 && s.D == 0) {
        s.Fan = 0;
        // Sends 0 to the PWM channel even though the stored value is already 0, before the fan is
        // switched off.
        Bank(2, "Stop cooling");
        Dac(0xE800, 0, "Stop cooling");
        Bit(0x400, "Set Fan Off");
    }
    return 0;
}

uint32_t ZCameraDevLin::GetFan(bool* on) {
    if (Trevalon()) return ZC_ERR_NOT_SUPPORTED;
    // Fan is read with an atomic load, so no camera lock is taken here.
    return CopyOut(on, Camera->S.Fan.load() != 0);
}

}  // namespace zcam
