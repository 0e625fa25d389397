// The camera object's family settings: the operations that check the
// camera's state and pass on to its device or readout, the fast-capture
// operations on a ring grabber, and the few settings the object handles
// itself (trigger output, camera rate, the line-scan overrides).
#include <algorithm>
#include <filesystem>
#include <utility>

#include "zcamera/ZCameraImpl.h"
#include "zcamera/ZPaths.h"

namespace zcam {

namespace {

// Compared with the low 16 bits of the model row's ProductId, so upper bits of that field play no
// part in the match.
constexpr uint32_t kSystemProduct = 0x8640;

// A device getter of a narrower type, written to the caller's 32-bit
// variable only when the device answers 0; a null pointer reaches the device.
template <typename T, typename Out, typename F>
uint32_t Widened(Out* out, F&& get) {
    // The cast gives the null the getter's own pointer type. The device's answer comes back
    // unchanged, which lets a caller probe for support without a variable.
    if (!out) return get(static_cast<T*>(nullptr));
    T value{};
    const uint32_t r = get(&value);
    // Widening keeps the value: a bool true arrives as 1 and a 16-bit 0xFFFF as 65535. On any
    // other answer the caller's variable keeps what it held.
    if (r == 0) *out = static_cast<Out>(value);
    return r;
}

// Cuts without a range check: 0x12345 becomes 0x2345 rather than an error.
uint32_t Low16(uint32_t value) { return value & 0xFFFF; }

}  // namespace

// Asks with a null pointer on purpose: the error code alone tells the families apart, and no line
// count is read. SetImageSource and GetImageSource use the same probe but look for
// ZC_ERR_NOT_SUPPORTED.
bool ZCameraImpl::LineSensor() { return device_->GetNumberOfLines(nullptr) == ZC_ERR_FAILED; }

// ---- not initialised: 10001 (some with a trace naming the operation) ----

#define ZC_INIT(name)                                                     \
    do {                                                                  \
        if (!initialised_) {                                              \
            if (*name) S.Trace.Trace("!%s! Camera not initialised", name); \
            return ZC_ERR_NOT_INITIALISED;                                \
        }                                                                 \
    } while (0)

uint32_t ZCameraImpl::SetImageSource(int32_t source) {
    // Comes before the state check, so a model with the switch whose device has no line setting
    // gets ZC_ERR_NOT_SUPPORTED even while not initialised. GetImageSource tests in the opposite
    // order and answers ZC_ERR_NOT_INITIALISED there.
    if (S.Row().ImageSourceSwitch && device_->GetNumberOfLines(nullptr) == ZC_ERR_NOT_SUPPORTED)
        return ZC_ERR_NOT_SUPPORTED;
    ZC_INIT("");
    return device_->SetImageSource(source);
}

uint32_t ZCameraImpl::GetImageSource(int32_t* source) {
    ZC_INIT("");
    if (S.Row().ImageSourceSwitch && device_->GetNumberOfLines(nullptr) == ZC_ERR_NOT_SUPPORTED)
        return ZC_ERR_NOT_SUPPORTED;
    // These products are refused by number, whatever their row says about the switch. Only reading
    // is refused here; SetImageSource has no such list and leaves the answer to the device.
    switch (S.Row().ProductId & 0xFFFF) {
        case 0x8117: case 0x8118: case 0x8119: case 0x8120: case 0x8636: return ZC_ERR_NOT_SUPPORTED;
        default: break;
    }
    // Tested after the support checks, so a null pointer gives ZC_ERR_FAILED only on a model that
    // can report its source. The value itself comes from the stored state, without a call to the
    // device.
    if (!source) return ZC_ERR_FAILED;
    *source = S.ImageSource;
    return 0;
}

// No state check: the device is asked even before initialisation and decides the answer itself.
uint32_t ZCameraImpl::GetFan(uint32_t* on) {
    return Widened<bool>(on, [&](bool* v) { return device_->GetFan(v); });
}

// The device holds this as 16 bits, hence the widening; the 16BitADC variants below pass the full
// 32 bits through in both directions.
uint32_t ZCameraImpl::GetADCVIN(uint32_t* value) {
    ZC_INIT("");
    return Widened<uint16_t>(value, [&](uint16_t* v) { return device_->GetADCVIN(v); });
}

uint32_t ZCameraImpl::SetADCVIN16BitADC(uint32_t value) {
    ZC_INIT("");
    return device_->SetADCVIN16BitADC(value);
}

uint32_t ZCameraImpl::GetADCVIN16BitADC(uint32_t* value) {
    ZC_INIT("");
    return device_->GetADCVIN16BitADC(value);
}

uint32_t ZCameraImpl::GetADCVREF(uint32_t* value) {
    ZC_INIT("");
    return Widened<uint16_t>(value, [&](uint16_t* v) { return device_->GetADCVREF(v); });
}

uint32_t ZCameraImpl::SetADCVREF16BitADC(uint32_t value) {
    ZC_INIT("");
    return device_->SetADCVREF16BitADC(value);
}

uint32_t ZCameraImpl::GetADCVREF16BitADC(uint32_t* value) {
    ZC_INIT("");
    return device_->GetADCVREF16BitADC(value);
}

uint32_t ZCameraImpl::GetDualVDETCOM(uint16_t* first, uint16_t* second) { return device_->GetDualVDETCOM(first, second); }
uint32_t ZCameraImpl::SetDualVDETCOM(uint16_t first, uint16_t second) { return device_->SetDualVDETCOM(first, second); }

// A non-empty name makes the refusal leave a trace line; the operations that pass an empty one
// refuse silently. The cast keeps the low 16 bits, so 0x10001 reaches the device as 1.
uint32_t ZCameraImpl::SetVDETCOM(uint32_t value) {
    ZC_INIT("SetVDETCOMA");
    return device_->SetVDETCOM(static_cast<uint16_t>(value));
}

uint32_t ZCameraImpl::GetVDETCOM(uint32_t* value) {
    ZC_INIT("");
    return Widened<uint16_t>(value, [&](uint16_t* v) { return device_->GetVDETCOM(v); });
}

uint32_t ZCameraImpl::GetCoolingTemperature(uint32_t* kelvin) {
    ZC_INIT("");
    return Widened<uint16_t>(kelvin, [&](uint16_t* v) { return device_->GetCoolingTemperature(v); });
}

// The fan the device asks for is switched after the camera lock is
// released: the fan takes the temperature lock, which is taken first.
uint32_t ZCameraImpl::SetPWM(uint32_t value) {
    // Both results live outside the locked block because they are needed after the lock is gone.
    // The early return for an uninitialised camera leaves from inside the block, and the guard
    // releases the lock on that path too.
    uint32_t r = 0;
    bool fan = false;
    {
        std::lock_guard lock(cameraLock_);
        ZC_INIT("SetPWM");
        // Stored before the device is called, so the state holds the new value even when the
        // device answers with an error.
        S.Pwm = static_cast<uint16_t>(value);
        r = device_->SetPWM(static_cast<uint16_t>(value));
        // Reads and clears the request while the lock is still held, so one request switches the
        // fan once and does not linger for the next call.
        fan = std::exchange(device_->FanRequested, false);
    }
    // The fan's own result is dropped; the caller gets the device's answer to the PWM value.
    if (fan) SetFan(1);
    return r;
}

uint32_t ZCameraImpl::GetPWM(uint32_t* value) {
    ZC_INIT("");
    return Widened<uint16_t>(value, [&](uint16_t* v) { return device_->GetPWM(v); });
}

uint32_t ZCameraImpl::GetPID(uint32_t* p, uint32_t* i, uint32_t* d) {
    ZC_INIT("");
    uint16_t a = 0, b = 0, c = 0;
    // Each null argument is passed on as null, so the device sees exactly which of the three
    // values the caller left out.
    const uint32_t r = device_->GetPID(p ? &a : nullptr, i ? &b : nullptr, d ? &c : nullptr);
    // The outputs are written together or not at all: after an error the caller's three variables
    // are unchanged.
    if (r == 0) {
        if (p) *p = a;
        if (i) *i = b;
        if (d) *d = c;
    }
    return r;
}

// Any non-zero value counts as on, including 0x100, unlike SetTriggerOut, which looks at the low
// byte only.
uint32_t ZCameraImpl::SetImageInvert(uint32_t on) { return device_->SetImageInvert(on != 0); }

uint32_t ZCameraImpl::GetImageInvert(uint32_t* on) {
    return Widened<bool>(on, [&](bool* v) { return device_->GetImageInvert(v); });
}

uint32_t ZCameraImpl::SetTriggerModeOut(uint32_t mode) {
    ZC_INIT("");
    return device_->SetTriggerModeOut(static_cast<uint16_t>(mode));
}

uint32_t ZCameraImpl::GetTriggerModeOut(uint32_t* mode) {
    ZC_INIT("");
    return Widened<uint16_t>(mode, [&](uint16_t* v) { return device_->GetTriggerModeOut(v); });
}

uint32_t ZCameraImpl::GetSensorFrameRate(uint32_t* rate) { return device_->GetSensorFrameRate(rate); }
uint32_t ZCameraImpl::SetSensorFrameRate(uint32_t rate) { return device_->SetSensorFrameRate(rate); }

// ---- the readout chip ----

// The scan directions change the frame's geometry, which the filters learn.
uint32_t ZCameraImpl::SetXInvert(uint32_t on) {
    const uint32_t r = readout_->SetXInvert(on);
    // Sent whatever the readout answered, so a filter can be notified although the direction did
    // not change. The call comes after the readout's, so filters that look at the geometry see the
    // new state.
    chain_->Notify(FltGeometryChanged);
    return r;
}

uint32_t ZCameraImpl::SetYInvert(uint32_t on) {
    const uint32_t r = readout_->SetYInvert(on);
    chain_->Notify(FltGeometryChanged);
    return r;
}

// Pass is an expression over the parameter named value, which lets a line of the list narrow the
// argument before the readout sees it. An uninitialised camera is refused before the readout is
// touched.
#define ZC_READOUT(Name, Type, Pass)              \
    uint32_t ZCameraImpl::Name(Type value) {      \
        ZC_INIT("");                              \
        return readout_->Name(Pass);              \
    }

// Switches go through whole, while levels such as power, bias and gain are cut to 16 bits: a gain
// of 0x10002 reaches the readout as 2. Getters hand the caller's pointer on as it is, null
// included.
ZC_READOUT(SetLineRepeatEnabled, uint32_t, value)
ZC_READOUT(SetRefOutEnabled, uint32_t, value)
ZC_READOUT(SetResetEnabled, uint32_t, value)
ZC_READOUT(SetSkimEnabled, uint32_t, value)
ZC_READOUT(SetPower, uint32_t, Low16(value))
ZC_READOUT(SetCurrent, uint32_t, Low16(value))
ZC_READOUT(SetOutputFactor, uint32_t, Low16(value))
ZC_READOUT(SetBias, uint32_t, Low16(value))
ZC_READOUT(SetITR, uint32_t, value)
ZC_READOUT(SetLowGain, uint32_t, value)
ZC_READOUT(SetNonDestructiveReadout, uint32_t, value)
ZC_READOUT(SetBandwidth, uint32_t, Low16(value))
ZC_READOUT(SetGain, uint32_t, Low16(value))
ZC_READOUT(SetColumnBuffer, uint32_t, value)
ZC_READOUT(GetXInvert, uint32_t*, value)
ZC_READOUT(GetYInvert, uint32_t*, value)
ZC_READOUT(GetLineRepeatEnabled, uint32_t*, value)
ZC_READOUT(GetRefOutEnabled, uint32_t*, value)
ZC_READOUT(GetResetEnabled, uint32_t*, value)
ZC_READOUT(GetSkimEnabled, uint32_t*, value)
ZC_READOUT(GetPower, uint32_t*, value)
ZC_READOUT(GetCurrent, uint32_t*, value)
ZC_READOUT(GetOutputFactor, uint32_t*, value)
ZC_READOUT(GetBias, uint32_t*, value)
ZC_READOUT(GetITR, uint32_t*, value)
ZC_READOUT(GetLowGain, uint32_t*, value)
ZC_READOUT(GetMultipleReadouts, uint32_t*, value)
ZC_READOUT(GetNonDestructiveReadout, uint32_t*, value)
ZC_READOUT(GetBandwidth, uint32_t*, value)
ZC_READOUT(GetPixelCorrection, uint32_t*, value)
ZC_READOUT(GetGain, uint32_t*, value)
ZC_READOUT(GetColumnBuffer, uint32_t*, value)

uint32_t ZCameraImpl::SetMultipleReadouts(uint32_t on) {
    ZC_INIT("");
    // This refusal is why the setter is written out instead of listed above. The matching getter
    // has no such test and still asks the readout on this product.
    if ((S.Row().ProductId & 0xFFFF) == 0x8636) return ZC_ERR_NOT_SUPPORTED;
    return readout_->SetMultipleReadouts(on);
}

uint32_t ZCameraImpl::SetPixelCorrection(uint32_t on) {
    ZC_INIT("");
    if ((S.Row().ProductId & 0xFFFF) == 0x8636) return ZC_ERR_NOT_SUPPORTED;
    return readout_->SetPixelCorrection(on);
}

// ---- straight to the family's device: no lock, no state check ----

#define ZC_DEVICE(Name, Type)                               \
    uint32_t ZCameraImpl::Name(Type value) { return device_->Name(value); }

// Null pointers and error codes pass through untouched, so each device method must cope with both
// a null argument and a camera that is not initialised. QUNOSetOffset and QUNOGetOffset end in the
// SetOffset and GetOffset defined here.
ZC_DEVICE(SetShutter, uint32_t)
ZC_DEVICE(GetShutter, uint32_t*)
ZC_DEVICE(SetOffset, uint32_t)
ZC_DEVICE(GetOffset, uint32_t*)
ZC_DEVICE(QUNOSetFID, uint32_t)
ZC_DEVICE(QUNOGetFID, uint32_t*)
ZC_DEVICE(QUNOSetEBAS, uint32_t)
ZC_DEVICE(QUNOGetEBAS, uint32_t*)
ZC_DEVICE(QUNOSetGain, double)
ZC_DEVICE(QUNOGetGain, double*)
ZC_DEVICE(DRUMELSetPrecharge, uint32_t)
ZC_DEVICE(DRUMELGetPrecharge, uint32_t*)
ZC_DEVICE(DRUMELSetUnityGain, uint32_t)
ZC_DEVICE(DRUMELGetUnityGain, uint32_t*)
ZC_DEVICE(DRUMELSetFlash, uint32_t)
ZC_DEVICE(DRUMELGetFlash, uint32_t*)
ZC_DEVICE(SetGainCamera, double)
ZC_DEVICE(GetGainCamera, double*)
ZC_DEVICE(SetSampleTime, uint32_t)
ZC_DEVICE(GetSampleTime, uint32_t*)
ZC_DEVICE(SetClockTime, uint32_t)
ZC_DEVICE(GetClockTime, uint32_t*)
ZC_DEVICE(SetResetTime, uint32_t)
ZC_DEVICE(GetResetTime, uint32_t*)
ZC_DEVICE(SetAutoZeroTime, uint32_t)
ZC_DEVICE(GetAutoZeroTime, uint32_t*)
ZC_DEVICE(SetShortWaitTime, uint32_t)
ZC_DEVICE(GetShortWaitTime, uint32_t*)
ZC_DEVICE(SetVCommon16BitADC, uint32_t)
ZC_DEVICE(GetVCommon16BitADC, uint32_t*)
ZC_DEVICE(GetSelectedADC, uint32_t*)
ZC_DEVICE(GetNumberOfLines, int32_t*)
ZC_DEVICE(SetDoubleSamplingNoiseDeduction, uint32_t)
ZC_DEVICE(GetDoubleSamplingNoiseDeduction, uint32_t*)

uint32_t ZCameraImpl::SetVrefTopBottom(uint32_t top, uint32_t bottom) { return device_->SetVrefTopBottom(top, bottom); }
uint32_t ZCameraImpl::GetVrefTopBottom(uint32_t* top, uint32_t* bottom) { return device_->GetVrefTopBottom(top, bottom); }
uint32_t ZCameraImpl::SetPixelSelection(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return device_->SetPixelSelection(a, b, c, d);
}
uint32_t ZCameraImpl::GetPixelSelection(uint32_t* a, uint32_t* b, uint32_t* c, uint32_t* d) {
    return device_->GetPixelSelection(a, b, c, d);
}

// A line sensor behind a ring grabber whose buffers are set up reads one
// line from converter 12.
uint32_t ZCameraImpl::SetSelectedADC(uint32_t adc) {
    // The caller's choice is replaced without an error: asking for 3 sends 12, and the result is
    // the device's answer to 12. The grabber pointer is tested first because a camera may have
    // none.
    if (LineSensor() && grabber_ && grabber_->GetBlockSize() != 0) adc = 12;
    return device_->SetSelectedADC(adc);
}

uint32_t ZCameraImpl::SetNumberOfLines(int32_t lines) {
    // Same condition as for the converter: a request for 8 lines is sent as 1 once the ring's
    // block size is set.
    if (LineSensor() && grabber_ && grabber_->GetBlockSize() != 0) lines = 1;
    return device_->SetNumberOfLines(lines);
}

// The device's frame-rate reading and setting.
uint32_t ZCameraImpl::GetCameraRate(uint32_t* rate) { return device_->GetFrameRate(rate); }

uint32_t ZCameraImpl::SetCameraRate(uint32_t rate) {
    const uint32_t r = device_->SetFrameRate(rate);
    // Averages taken at the old rate would distort the new one. They are cleared even when the
    // device refused the rate.
    ClearStatistics();
    return r;
}

uint32_t ZCameraImpl::SetTriggerOut(uint32_t on) {
    // The product test comes first, so other models answer ZC_ERR_NOT_SUPPORTED whether
    // initialised or not.
    if ((S.Row().ProductId & 0xFFFF) != kSystemProduct) return ZC_ERR_NOT_SUPPORTED;
    ZC_INIT("");
    // The second word is sent only after this one was accepted; a missing transport or a failed
    // send ends the operation here.
    if (!S.Transport || ZCC_CmdFPGA(S.Transport, 0xFCB6) != 0) return ZC_ERR_FAILED;
    // Only the low byte decides: 1 sends 0xFD01, while 0x100 sends 0xFD00.
    return ZCC_CmdFPGA(S.Transport, (on & 0xFF) ? 0xFD01 : 0xFD00) == 0 ? 0 : uint32_t(ZC_ERR_FAILED);
}

// ---- fast capture into a ring grabber ----

uint32_t ZCameraImpl::StartFastCapture() {
    std::lock_guard lock(cameraLock_);
    if (!grabber_) return ZC_ERR_NOT_SUPPORTED;
    // Set again on every start, so the ring's blocks match the current frame: 640 by 480 pixels
    // give 614400 bytes. It has to precede the burst, which fills blocks of that size.
    grabber_->SetBlockSize(GetFrameSizeInBytes());
    grabber_->BurstStart();
    return 0;
}

uint32_t ZCameraImpl::GetFastCaptureFrameCount() {
    std::lock_guard lock(cameraLock_);
    // The return value is a count, so a camera without a ring grabber reports 0 frames instead of
    // an error code.
    if (!grabber_) return 0;
    // Even this query changes the grabber: with a non-empty frame the block size is no longer 0,
    // which is what SetSelectedADC and SetNumberOfLines test on a line sensor.
    grabber_->SetBlockSize(GetFrameSizeInBytes());
    return grabber_->GetMaxBlocks();
}

uint32_t ZCameraImpl::GetGrabberFrameCount() { return GetFastCaptureFrameCount(); }

uint32_t ZCameraImpl::SetFastCaptureFrameCount(uint32_t frames) {
    std::lock_guard lock(cameraLock_);
    if (!grabber_) return ZC_ERR_NOT_SUPPORTED;
    grabber_->SetBlockSize(GetFrameSizeInBytes());
    return grabber_->SetMaxBlocks(frames);
}

uint32_t ZCameraImpl::SetFastCaptureFrameIndex(int32_t index) {
    std::lock_guard lock(cameraLock_);
    if (!grabber_) return ZC_ERR_NOT_SUPPORTED;
    // Both sides are widened to 64 bits because a plain comparison with the unsigned count would
    // turn -1 into 4294967295 and refuse it. The count is fetched by a method that takes the
    // camera lock again, which works only because that lock is recursive.
    if (index < -2 || int64_t{index} > int64_t{GetFastCaptureFrameCount()}) return ZC_ERR_RANGE;
    ClearStatistics();
    // Only the mode is stored, nothing is sent to the grabber; a refused index leaves the earlier
    // mode and the statistics as they were.
    bufferMode_ = index;
    return 0;
}

// The wait and the abort take no lock: a grab pass may be waiting in the
// ring for the frame the burst delivers.
uint32_t ZCameraImpl::WaitFastCapture() {
    if (!grabber_) return ZC_ERR_NOT_SUPPORTED;
    // Blocks the calling thread. The 0 that follows says the wait returned, not how the burst
    // ended.
    grabber_->BurstWait();
    return 0;
}

uint32_t ZCameraImpl::StopFastCapture() {
    if (!grabber_) return ZC_ERR_NOT_SUPPORTED;
    // Because neither side holds the camera lock, another thread can call this while
    // WaitFastCapture is still waiting.
    grabber_->BurstAbort();
    return 0;
}

// ---- display ----

uint32_t ZCameraImpl::LoadColourProfile(const char* path) {
    if (!path) return ZC_ERR_FAILED;
    std::error_code ec;
    // The error-code overload does not throw: a directory, a missing file or a failed lookup all
    // end as ZC_ERR_NOT_FOUND, and the current profile stays.
    if (!std::filesystem::is_regular_file(MapPath(path), ec)) return ZC_ERR_NOT_FOUND;
    // The frame lock is taken before the camera lock; code that needs both must keep this order or
    // two threads can block each other.
    std::lock_guard frame(frameLock_);
    std::lock_guard lock(cameraLock_);
    display_.SetProfilePath(MapPath(path));
    // Setting the active mode again makes the display take up the new path at once. In any other
    // mode only the path is stored.
    if (display_.ColourMode() == ZColourProfile) display_.SetColourMode(ZColourProfile, GetMaxPixelValue());
    return 0;
}

uint32_t ZCameraImpl::SetBitSize(uint32_t bits) {
    std::lock_guard lock(cameraLock_);
    // Cut to 8 bits, so 268 is stored as 12.
    S.BitsPerPixel = static_cast<uint8_t>(bits);
    S.Shift = S.BitsPerPixel - 8;
    // The return value is the shift down to 8 bits, not a status: 12 bits give 4 and 16 bits give
    // 8, so a non-zero answer is no error.
    return static_cast<uint32_t>(S.Shift);
}

double ZCameraImpl::GetFrameTime() {
    // The capture passes run under this lock, so the call may wait for a running pass to finish
    // before it reads the last frame's time.
    std::lock_guard lock(cameraLock_);
    return lastFrameTime_;
}

double ZCameraImpl::GetTransferTime() {
    std::lock_guard lock(cameraLock_);
    return lastTransferTime_;
}

}  // namespace zcam
