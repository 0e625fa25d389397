/*
 * Turns camera settings into command words for two sensor models, told apart by Cemvo(), and loads
 * the logic and sends defaults at start-up. Values last set stay in the fields here and in
 * Camera->S; GetTemperature and GetPWM ask the hardware, while the other getters answer from those
 * copies. Setters such as SetGainCamera hold the camera lock and then call Send, which takes it
 * again, so a thread must be able to enter that lock twice. For the cooler, SetCoolingTemperature
 * works out the set-point word and SetPID sends it with the loop constants.
 */
#include "zcamera/devices/ZCameraDevDRUMEL.h"

#include <array>
#include <cmath>
#include <mutex>

#include "zcamera/ZCameraImpl.h"
#include "zcamera/devices/ZDeviceTrace.h"
#include "zcamera/ZPause.h"

namespace zcam {

namespace {

// The name is joined to its neighbours as adjacent string literals, so it must be a literal
// itself. The object is always called scope_, so a block can hold just one.
#define ZC_SCOPE(name) ZDeviceScope scope_(Camera->Trace(), "ZCameraDevDRUMEL::" name "()")

// Row n of kReadings stands for 203 + n kelvin. TableKelvin relies on the readings falling from
// row to row, so that order has to survive a change to the table.
constexpr int32_t kTableFirstKelvin = 203;
// The CEMVO sensor's reading at each whole kelvin from 203 K to 303 K.
constexpr std::array<uint16_t, 101> kReadings = {
    64540, 64478, 64413, 64343, 64270, 64192, 64110, 64024, 63932, 63836, 63733, 63627, 63514, 63394, 63268,
    63146, 63006, 62858, 62702, 62537, 62363, 62176, 61986, 61785, 61573, 61351, 61107, 60869, 60619, 60356,
    60081, 59787, 59490, 59179, 58853, 58513, 58142, 57783, 57410, 57021, 56616, 56174, 55744, 55298, 54836,
    54356, 53839, 53344, 52833, 52306, 51763, 51163, 50597, 50016, 49419, 48807, 48133, 47515, 46883, 46238,
    45581, 44890, 44221, 43540, 42851, 42151, 41461, 40757, 40046, 39327, 38601, 37834, 37128, 36417, 35703,
    34987, 34255, 33551, 32846, 32140, 31436, 30728, 30042, 29358, 28676, 28001, 27291, 26653, 26020, 25394,
    24772, 24185, 23590, 23002, 22420, 21845, 21356, 20810, 20270, 19738, 19214};

// The data mode an 8-bit "Drumel" uses for the whole part of a gain (0..19).
constexpr std::array<uint8_t, 20> kGainModes = {3, 3, 3, 3, 7, 7, 7, 7, 2, 2, 2, 2, 1, 1, 1, 1, 0, 0, 0, 0};

constexpr uint32_t kCemvoShortestUs = 80000;
constexpr uint32_t kCemvoLongestUs = 660000000;

}  // namespace

// CoolingSetPoint is only a stored value here: setPointWord_ stays 0 until SetCoolingTemperature
// runs.
ZCameraDevDRUMEL::ZCameraDevDRUMEL(ZCameraImpl* camera) : ZCameraDevFPA(camera) {
    ZCameraState& s = Camera->S;
    s.CoolingSetPoint = 273;
    s.P = s.I = s.D = 0;
    s.Pwm = 0;
}

// Takes the last row whose reading is still above the given one. For 64400 that is row 2 (64413),
// since row 3 holds 64343, so the result is 205. A reading of 64540 or more matches no row and
// gives 203; one below 19214 matches them all and gives 303.
uint32_t ZCameraDevDRUMEL::TableKelvin(uint16_t reading) {
    int32_t kelvin = kTableFirstKelvin;
    for (size_t row = 0; row < kReadings.size(); ++row)
        if (kReadings[row] > reading) kelvin = kTableFirstKelvin + static_cast<int32_t>(row);
    return static_cast<uint32_t>(kelvin);
}

// Divides the row's reading by 4, rounded to the nearest whole number: 273 K is row 70 with 38601,
// which gives 9650. The row is signed, so a kelvin below 203 is caught before the cast to size_t.
std::optional<uint16_t> ZCameraDevDRUMEL::SetPointWord(int32_t kelvin) {
    const int32_t row = kelvin - kTableFirstKelvin;
    if (row < 0 || row >= static_cast<int32_t>(kReadings.size())) return std::nullopt;
    return static_cast<uint16_t>((kReadings[static_cast<size_t>(row)] + 2) / 4);
}

// Packs a decimal exponent into the top byte and the four leading digits below it. 80000 has 5
// digits, so e is 2, scale is 10 and the code is 2 << 24 | 8000. Digits cut off by the division
// are lost: 80009 gives the same code. The layout needs a time of at least four digits, which
// SetIntegrationTime's lower limit of 80000 ensures.
uint32_t ZCameraDevDRUMEL::ExtendedIntegrationCode(uint32_t us) {
    uint32_t digits = 1;
    for (uint32_t v = us; v >= 10; v /= 10) ++digits;
    const uint32_t e = digits - 3;
    uint32_t scale = 1;
    // Starts at 1 because e = 1 already stands for a scale of 1, that is, four digits used as they
    // are.
    for (uint32_t i = 1; i < e; ++i) scale *= 10;
    return e << 24 | us / scale;
}

void ZCameraDevDRUMEL::Send(uint32_t parameter, uint32_t value, const char* description, uint16_t word) {
    // The capture thread's regulation reads the temperature over the same
    // link under the camera lock; every word goes out under it.
    std::lock_guard lock(Camera->CameraLock());
    // Announce returns false without a transport, so callers still keep the new value but no word
    // leaves.
    if (Announce(parameter, value, description)) ZCC_CmdFPGA(Camera->S.Transport, word);
}

// The upper byte 0xF0 selects the mode parameter and the lower byte carries its value; CloseCamera
// sends value 1 the same way.
void ZCameraDevDRUMEL::SettingMode() { Send(31, 0, "Set setting mode", 0xF000); }
void ZCameraDevDRUMEL::ReadOutMode() { Send(31, 2, "Set temp-read-out mode", 0xF002); }

// ---- start-up and closing ----

uint32_t ZCameraDevDRUMEL::LoadLogic(const std::string& file) {
    ZC_SCOPE("LoadLogic");
    // The qualified name picks the namespace's free function. An unqualified call would find this
    // one-argument member first and not compile.
    const uint32_t r = zcam::LoadLogic(Camera->S, file);
    if (r == 0 && Camera->S.Transport) Send(36, 0, "sensor reset after load logic", 0xFFFC);
    return r;
}

// Runs the whole sequence whatever the status says: the status is only traced, and a failed read
// shows as 0. The logic load, which ends with a sensor reset, comes before the settings.
uint32_t ZCameraDevDRUMEL::InitCamera() {
    ZC_SCOPE("InitCamera");
    ZCameraState& s = Camera->S;
    uint16_t status = 0;
    if (!s.Transport || ZCC_GetStatus(s.Transport, &status) != 0) status = 0;
    Camera->Trace().Trace("Camera Status = %ld", static_cast<long>(status));
    Camera->Trace().Trace("Camera was in a non initialized state, loading logic and setting defaults.");
    LoadLogic(s.LogicPath);
    Camera->SetImageSource(0);
    Camera->SetCaptureMode(2);
    // CEMVO is left out because SetGainCamera answers it with ZC_ERR_NOT_SUPPORTED.
    if (!Cemvo()) Camera->SetGainCamera(gain_);
    Send(23, 200, "Set parameter 23", 0xEBC8);
    Camera->DRUMELSetPrecharge(Cemvo() ? 0 : 102);
    Camera->SetIntegrationTime(Cemvo() ? kCemvoShortestUs : 15000);
    // Offsets below 16 are spread over 105 to 255 in steps of 10, so 5 becomes 155; larger ones go
    // out unchanged, such as the initial 102 as 0xEA66. Either way the value fits the word's one
    // byte.
    const uint16_t v = offset_ < 16 ? static_cast<uint16_t>(offset_ * 10 + 105) : offset_;
    Send(22, v, "Set offset", static_cast<uint16_t>(0xEA00 | (v & 0xFF)));
    CmdBit(0x701, "set SoftwareTrigger mode");
    Send(35, 0, "CC_PAR_NLIST_OPS to 1 before Set of SetWindowOfInterest", 0xFA00);
    Camera->SetCaptureMode(2);
    SetWindowOfInterest(0, 0, static_cast<uint16_t>(s.Width), static_cast<uint16_t>(s.Height));
    if (s.Transport) {
        ZCC_BeginBatch(s.Transport);
        ZCC_WriteTimer(s.Transport, 0xFC04, 200);
        ZCC_EndBatch(s.Transport);
        ZCC_BeginBatch(s.Transport);
        ZCC_WriteTimer(s.Transport, 0xFC08, 1200);
        ZCC_EndBatch(s.Transport);
    }
    Send(45, 16, "Set parameter 45", 0xD510);
    Camera->SetPID(0, 0, 0);
    Camera->StartCapture();
    Camera->Trace().Trace("Basic DRUMEL initialization complete.");
    Camera->StopCapture();
    return 0;
}

// Capture stops before the cooler is touched. 302 K is the last table row but one, and the zero
// loop constants go out after that set point is in place. The base class's part comes last and
// puts the capture mode back to 2.
uint32_t ZCameraDevDRUMEL::CloseCamera() {
    ZC_SCOPE("CloseCamera");
    Camera->StopCapture();
    if (Cemvo()) {
        Camera->SetCoolingTemperature(302);
        Camera->SetPID(0, 0, 0);
        Camera->SetPWM(0);
        Send(31, 1, "switch off cooling", 0xF001);
        Send(20, 0, "switch off cooling", 0xE800);
        Send(21, 0, "switch off cooling", 0xE900);
    }
    Camera->Trace().Trace("CloseCamera");
    return ZCameraDevFPA::CloseCamera();
}

// Replaces the base class's version, so a capture start does not resend the frame rate and the
// integration time.
void ZCameraDevDRUMEL::StartCapture() { ZC_SCOPE("StartCapture"); }

// The setters below may come from any thread while the capture thread
// sends its start words: each sends its words under the camera lock, so
// that no other word comes between them or shares the queue with them.

void ZCameraDevDRUMEL::InitCapture() {
    ZC_SCOPE("InitCapture");
    std::lock_guard lock(Camera->CameraLock());
    switch (Camera->S.BitsPerPixel) {
        case 12:
            if (Announce(3, 6, "Set data mode 16_11->0")) ZCC_SetDataMode(Camera->S.Transport, 6);
            break;
        case 10:
            if (Announce(3, 4, "Set data mode 16_9->0")) ZCC_SetDataMode(Camera->S.Transport, 4);
            break;
        case 8:
            if (Announce(3, 3, "Set data mode 8->0")) ZCC_SetDataMode(Camera->S.Transport, 3);
            break;
        default:
            break;
    }
}

uint32_t ZCameraDevDRUMEL::SetImageSource(int32_t source) {
    ZC_SCOPE("SetImageSource");
    std::lock_guard lock(Camera->CameraLock());
    // The depth's data mode goes out before the source, the reverse of the base class's order.
    InitCapture();
    // A source outside 0..3 falls back to 0, while the base class would keep the earlier one.
    Camera->S.ImageSource = source >= 0 && source <= 3 ? source : 0;
    if (Announce(5, static_cast<uint32_t>(Camera->S.ImageSource), "Set Image source"))
        ZCC_SetDataMode(Camera->S.Transport, static_cast<uint8_t>(Camera->S.ImageSource));
    return 0;
}

// The external and the software trigger send the same word and differ only in the traced text;
// mode 1 alone clears the bit. The base class uses these two words for the image invert, which
// this family refuses.
uint32_t ZCameraDevDRUMEL::SetCaptureMode(int32_t mode) {
    ZC_SCOPE("SetCaptureMode");
    std::lock_guard lock(Camera->CameraLock());
    if (mode == 0) CmdBit(0x701, "set ExternalTrigger mode");
    else if (mode == 1) CmdBit(0x700, "set Continuous mode");
    else CmdBit(0x701, "set SoftwareTrigger mode");
    return 0;
}

// ---- integration ----

uint32_t ZCameraDevDRUMEL::SetIntegrationTime(uint32_t t) {
    ZC_SCOPE("SetIntegrationTime");
    std::lock_guard lock(Camera->CameraLock());
    ZCameraState& s = Camera->S;
    if (!Cemvo()) {
        if (Announce(0, t, "Set integration time")) ZCC_SetIntegrationTime(s.Transport, static_cast<float>(t));
        s.IntegrationTime = t;
        return 0;
    }
    if (t > kCemvoLongestUs) return ZC_ERR_RANGE;
    const bool tooShort = t < kCemvoShortestUs;
    if (tooShort) t = kCemvoShortestUs;
    if (Announce(55, t, "CC_PAR_EXTENDED_INTEGRATION_TIME, extended_IntegrationTime"))
        ZCC_WriteRegister32(s.Transport, 0xE000, ExtendedIntegrationCode(t));
    s.IntegrationTime = t;
    return tooShort ? ZC_ERR_RANGE : 0;
}

uint32_t ZCameraDevDRUMEL::GetIntegrationTime(uint32_t* us) { return CopyOut(us, Camera->S.IntegrationTime); }

// ---- gain, precharge, offset, switches ----

uint32_t ZCameraDevDRUMEL::SetGainCamera(double g) {
    ZC_SCOPE("SetGainCamera");
    if (Cemvo()) return ZC_ERR_NOT_SUPPORTED;
    if (g < 0) return ZC_ERR_RANGE;
    std::lock_guard lock(Camera->CameraLock());
    if (Camera->S.BitsPerPixel == 8) {
        if (g > 19) return ZC_ERR_RANGE;
        // The cast drops the fraction, and the check against 19 keeps the index inside the 20
        // entries: 5.7 picks entry 5, which is 7. From then on gain_ holds this code, not the gain
        // asked for, and GetGainCamera returns it.
        gain_ = kGainModes[static_cast<size_t>(g)];
        if (Announce(3, gain_, "Set m_usGain")) ZCC_SetDataMode(Camera->S.Transport, static_cast<uint8_t>(gain_));
    } else {
        // At other depths the gain runs from 0 to 3: 2.7 goes out as 2, and 10 as 3.
        gain_ = g > 3 ? 3 : static_cast<uint16_t>(g);
    }
    Send(1, gain_, "Set m_usGain", static_cast<uint16_t>(0xE400 | (gain_ & 0xFF)));
    return 0;
}

uint32_t ZCameraDevDRUMEL::GetGainCamera(double* gain) {
    if (Cemvo()) return ZC_ERR_NOT_SUPPORTED;
    return CopyOut(gain, gain_);
}

uint32_t ZCameraDevDRUMEL::DRUMELSetPrecharge(uint32_t value) {
    ZC_SCOPE("DRUMELSetPrecharge");
    const uint16_t p = static_cast<uint16_t>(value);
    if (p > 254) return ZC_ERR_RANGE;
    std::lock_guard lock(Camera->CameraLock());
    // The lock is held from the setting mode to the read-out mode, so a temperature read cannot
    // fall between them. SetOffset, DRUMELSetUnityGain and DRUMELSetFlash follow the same pattern.
    if (Cemvo()) SettingMode();
    precharge_ = p;
    if (Camera->S.Transport) ZCC_WritePrecharge(Camera->S.Transport, static_cast<uint8_t>(p));
    if (Cemvo()) ReadOutMode();
    return 0;
}

uint32_t ZCameraDevDRUMEL::DRUMELGetPrecharge(uint32_t* value) { return CopyOut(value, precharge_); }

// The offset word carries one byte: an offset above 255 would change the
// command byte and reach another register, so it is refused.
uint32_t ZCameraDevDRUMEL::SetOffset(uint32_t value) {
    ZC_SCOPE("SetOffset");
    const uint16_t v = static_cast<uint16_t>(value);
    if (v >= 2000 || v > 0xFF) return ZC_ERR_RANGE;
    std::lock_guard lock(Camera->CameraLock());
    if (Cemvo()) SettingMode();
    offset_ = v;
    Send(22, v, "Set offset", static_cast<uint16_t>(0xEA00 | v));
    if (Cemvo()) ReadOutMode();
    return 0;
}

uint32_t ZCameraDevDRUMEL::GetOffset(uint32_t* value) { return CopyOut(value, offset_); }

uint32_t ZCameraDevDRUMEL::DRUMELSetUnityGain(uint32_t on) {
    ZC_SCOPE("DRUMELSetUnityGain");
    std::lock_guard lock(Camera->CameraLock());
    unityGain_ = static_cast<uint8_t>(on);
    if (Cemvo()) SettingMode();
    CmdBit(unityGain_ ? 0x201 : 0x200, "set unity gain");
    if (Cemvo()) ReadOutMode();
    return 0;
}

uint32_t ZCameraDevDRUMEL::DRUMELGetUnityGain(uint32_t* on) { return CopyOut(on, unityGain_); }

uint32_t ZCameraDevDRUMEL::DRUMELSetFlash(uint32_t on) {
    ZC_SCOPE("DRUMELSetFlash");
    std::lock_guard lock(Camera->CameraLock());
    flash_ = static_cast<uint8_t>(on);
    if (Cemvo()) SettingMode();
    CmdBit(flash_ ? 0x101 : 0x100, "set flash");
    if (Cemvo()) ReadOutMode();
    return 0;
}

uint32_t ZCameraDevDRUMEL::DRUMELGetFlash(uint32_t* on) { return CopyOut(on, flash_); }

// ---- window ----

uint32_t ZCameraDevDRUMEL::SetWindowOfInterest(uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
    ZC_SCOPE("SetWindowOfInterest");
    const Window w{x, y, width, height};
    // Compares with the last request, not with the window in Camera->S, because the base class
    // rounds and clips what it stores. A repeated request for an odd size therefore still matches.
    if (lastWindow_ == w) return 0;
    Send(35, 0, "CC_PAR_NLIST_OPS to 1 before Set of SetWindowOfInterest", 0xFA00);
    lastWindow_ = w;
    return ZCameraDevFPA::SetWindowOfInterest(x, y, width, height);
}

// ---- CEMVO's cooler ----

uint32_t ZCameraDevDRUMEL::GetTemperature(double* kelvin) {
    if (!Cemvo()) return ZC_ERR_NOT_SUPPORTED;
    if (!kelvin) return ZC_ERR_FAILED;
    std::lock_guard lock(Camera->CameraLock());
    ZCameraState& s = Camera->S;
    Camera->CmdFPGA(0xFCFF, "");
    Camera->CmdFPGA(0xFD00, "");
    PauseMs(90);
    uint16_t reading = 0;
    // Without a reading there is no temperature (a raw 0 would read as 303 K).
    if (!s.Transport || ZCC_GetStatus(s.Transport, &reading) != 0) return ZC_ERR_FAILED;
    *kelvin = TableKelvin(reading);
    return 0;
}

// Works like GetTemperature with another selector, but a failed read counts as 0 and the value is
// capped at 4096.
uint32_t ZCameraDevDRUMEL::GetPWM(uint16_t* value) {
    if (!Cemvo()) return ZC_ERR_NOT_SUPPORTED;
    if (!value) return ZC_ERR_FAILED;
    std::lock_guard lock(Camera->CameraLock());
    ZCameraState& s = Camera->S;
    Camera->CmdFPGA(0xFCFF, "");
    Camera->CmdFPGA(0xFD08, "");
    PauseMs(90);
    uint16_t reading = 0;
    if (!s.Transport || ZCC_GetStatus(s.Transport, &reading) != 0) reading = 0;
    s.Pwm = reading > 4096 ? 4096 : reading;
    *value = s.Pwm;
    return 0;
}

uint32_t ZCameraDevDRUMEL::SetCoolingTemperature(uint16_t t) {
    ZC_SCOPE("SetCoolingTemperature");
    if (!Cemvo()) return ZC_ERR_NOT_SUPPORTED;
    if (t < 203 || t > 303) return ZC_ERR_RANGE;
    ZCameraState& s = Camera->S;
    const uint16_t offset = static_cast<uint16_t>(s.TemperatureOffset);
    // The subtraction wraps at 16 bits, so an offset held as 65534 acts as -2 and turns 250 into
    // 252. With an offset of 10, 210 becomes 200 and is refused although 210 itself is in range.
    const uint16_t d = static_cast<uint16_t>(t - offset);
    // The offset may move d off the table: no set-point word stands for it.
    const auto word = SetPointWord(d);
    if (!word) return ZC_ERR_RANGE;
    s.CoolingSetPoint = d;
    setPointWord_ = *word;
    Camera->SetPID(s.P, s.I, s.D);
    // CoolingSetPoint holds the corrected temperature only while SetPID runs; adding the offset
    // gives back t, which GetCoolingTemperature then reports.
    s.CoolingSetPoint = static_cast<uint16_t>(offset + d);
    return 0;
}

uint32_t ZCameraDevDRUMEL::GetCoolingTemperature(uint16_t* kelvin) {
    if (!Cemvo()) return ZC_ERR_NOT_SUPPORTED;
    return CopyOut(kelvin, Camera->S.CoolingSetPoint);
}

uint32_t ZCameraDevDRUMEL::SetPID(uint16_t p, uint16_t i, uint16_t d) {
    ZC_SCOPE("SetPID");
    if (!Cemvo()) return ZC_ERR_NOT_SUPPORTED;
    if (p > 4095 || i > 4095 || d > 4095) return ZC_ERR_RANGE;
    const Loop loop{p, i, d, setPointWord_};
    // The set-point word is part of the comparison, so a repeat is skipped only if the temperature
    // is unchanged too.
    if (lastLoop_ == loop) return 0;
    std::lock_guard lock(Camera->CameraLock());
    ZCameraState& s = Camera->S;
    s.P = p, s.I = i, s.D = d;
    lastLoop_ = loop;
    // Each value goes as a selecting word, then its low byte, then its high byte: 300 (0x012C) is
    // sent as 0xFE2C and 0xFE01.
    auto reg = [&](uint16_t select, uint16_t value) {
        Camera->CmdFPGA(select, "");
        Camera->CmdFPGA(static_cast<uint16_t>(0xFE00 | (value & 0xFF)), "");
        Camera->CmdFPGA(static_cast<uint16_t>(0xFE00 | (value >> 8)), "");
    };
    reg(0xFC2A, 0);
    reg(0xFCF7, p);
    reg(0xFCF5, i);
    reg(0xFCF3, d);
    reg(0xFCF1, setPointWord_);
    PauseMs(70);
    return 0;
}

uint32_t ZCameraDevDRUMEL::GetPID(uint16_t* p, uint16_t* i, uint16_t* d) {
    if (!Cemvo()) return ZC_ERR_NOT_SUPPORTED;
    // The three pointers are needed together; with one of them null, none is written.
    if (!p || !i || !d) return ZC_ERR_FAILED;
    *p = static_cast<uint16_t>(Camera->S.P), *i = static_cast<uint16_t>(Camera->S.I), *d = static_cast<uint16_t>(Camera->S.D);
    return 0;
}

}  // namespace zcam
