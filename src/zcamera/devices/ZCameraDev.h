// The device of one camera family, the readout chip and the factories the
// family classes register with. A family lacking a setting answers 10004.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "zcamera.h"

namespace zcam {

class ZCameraImpl;

class ZCameraDev {
public:
    explicit ZCameraDev(ZCameraImpl* camera) : Camera(camera) {}
    virtual ~ZCameraDev() = default;
    virtual void InvalidateWindow() { WindowPending = true; }
    // True when the transport for the camera's index is open.
    virtual bool Connect() { return false; }
    virtual uint32_t InitCamera() { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t CloseCamera() { return ZC_ERR_NOT_SUPPORTED; }
    virtual void StartCapture() {}
    virtual void InitCapture() {}
    virtual void StopCapture() {}
    virtual uint32_t ClearBuffers() { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t PreGrabFrame() { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t PstGrabFrame(bool) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetTemperature(double*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetImageSource(int32_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetFan(bool) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetFan(bool*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetPID(uint16_t, uint16_t, uint16_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetPID(uint16_t*, uint16_t*, uint16_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetIntegrationTime(uint32_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetIntegrationTime(uint32_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetTriggerDelay(uint32_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetTriggerDelay(uint32_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t ReservedOperation(uint32_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetTriggerModeOut(uint16_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetTriggerModeOut(uint16_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetADCVIN(uint16_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetADCVIN(uint16_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetADCVIN16BitADC(uint32_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetADCVIN16BitADC(uint32_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetADCVREF(uint16_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetADCVREF(uint16_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetADCVREF16BitADC(uint32_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetADCVREF16BitADC(uint32_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetVDETCOM(uint16_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetVDETCOM(uint16_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetPWM(uint16_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetPWM(uint16_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetCaptureMode(int32_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetCaptureMode(int32_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetCoolingTemperature(uint16_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetCoolingTemperature(uint16_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetWindowOfInterest(uint16_t, uint16_t, uint16_t, uint16_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetWindowOfInterest(uint16_t*, uint16_t*, uint16_t*, uint16_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetImageInvert(bool) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetImageInvert(bool*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetShutter(uint32_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetShutter(uint32_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t QUNOSetGain(double) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t QUNOGetGain(double*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t QUNOSetEBAS(uint32_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t QUNOGetEBAS(uint32_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetVrefTopBottom(uint32_t, uint32_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetVrefTopBottom(uint32_t*, uint32_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t QUNOSetFID(uint32_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t QUNOGetFID(uint32_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetOffset(uint32_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetOffset(uint32_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t DRUMELSetPrecharge(uint32_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t DRUMELGetPrecharge(uint32_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t DRUMELSetUnityGain(uint32_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t DRUMELGetUnityGain(uint32_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t DRUMELSetFlash(uint32_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t DRUMELGetFlash(uint32_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetGainCamera(double) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetGainCamera(double*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetSensorFrameRate(uint32_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetSensorFrameRate(uint32_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetFixedSettings() { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetFrameRate(uint32_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetFrameRate(uint32_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetDualVDETCOM(uint16_t*, uint16_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetDualVDETCOM(uint16_t, uint16_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetSampleTime(uint32_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetSampleTime(uint32_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetClockTime(uint32_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetClockTime(uint32_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetResetTime(uint32_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetResetTime(uint32_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetAutoZeroTime(uint32_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetAutoZeroTime(uint32_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetShortWaitTime(uint32_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetShortWaitTime(uint32_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetVCommon16BitADC(uint32_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetVCommon16BitADC(uint32_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetPixelSelection(uint32_t, uint32_t, uint32_t, uint32_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetPixelSelection(uint32_t*, uint32_t*, uint32_t*, uint32_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetSelectedADC(uint32_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetSelectedADC(uint32_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetNumberOfLines(int32_t) { return ZC_ERR_NOT_SUPPORTED; }
    // Only the line-scan family answers a null pointer with 10000.
    virtual uint32_t GetNumberOfLines(int32_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetDoubleSamplingNoiseDeduction(uint32_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetDoubleSamplingNoiseDeduction(uint32_t*) { return ZC_ERR_NOT_SUPPORTED; }
    // Where a line camera's raw lines are fetched when the image is composed
    // from them; none when the fetched frame is the image.
    virtual uint16_t* WorkBuffer() { return nullptr; }

    ZCameraImpl* const Camera;
    bool WindowPending = true;
    // Set by SetPWM when the cooler runs with the fan off: the camera object
    // switches the fan on after releasing its camera lock.
    bool FanRequested = false;
};

// The readout chip; the base stands for a camera without one. Setters
// answer 10003 for a value out of range, getters 10000 for a null pointer.
class ZFPAReadOut {
public:
    explicit ZFPAReadOut(ZCameraImpl* camera) : Camera(camera) {}
    virtual ~ZFPAReadOut() = default;
    // Before the device's initialisation: the next send goes out whatever changed.
    virtual uint32_t Initialise() {
        InvalidateCommandWord();
        return 0;
    }
    virtual void InvalidateCommandWord() {}
    // The chip's own defaults (nothing for a chip without them).
    virtual void SetDefaults() {}
    virtual void ReservedReadoutOperation() {}
    // The values SetBias and SetCurrent take; none without a chip.
    virtual const int32_t* GetBiasTable() { return nullptr; }
    virtual int32_t GetBiasCount() { return 0; }
    virtual const int32_t* GetCurrentTable() { return nullptr; }
    virtual int32_t GetCurrentCount() { return 0; }
    // The chip's command word to the camera when it changed since the last send.
    virtual uint32_t SendCommandWord() { return 0; }
    virtual uint32_t SetXInvert(uint32_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetYInvert(uint32_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetLineRepeatEnabled(uint32_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetRefOutEnabled(uint32_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetResetEnabled(uint32_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetSkimEnabled(uint32_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetPower(uint32_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetCurrent(uint32_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetOutputFactor(uint32_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetBias(uint32_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetITR(uint32_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetLowGain(uint32_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetMultipleReadouts(uint32_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetNonDestructiveReadout(uint32_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetBandwidth(uint32_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetPixelCorrection(uint32_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetGain(uint32_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetColumnBuffer(uint32_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetXInvert(uint32_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetYInvert(uint32_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetLineRepeatEnabled(uint32_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetRefOutEnabled(uint32_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetResetEnabled(uint32_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetSkimEnabled(uint32_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetPower(uint32_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetCurrent(uint32_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetOutputFactor(uint32_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetBias(uint32_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetITR(uint32_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetLowGain(uint32_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetMultipleReadouts(uint32_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetNonDestructiveReadout(uint32_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetBandwidth(uint32_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetPixelCorrection(uint32_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetGain(uint32_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetColumnBuffer(uint32_t*) { return ZC_ERR_NOT_SUPPORTED; }
    ZCameraImpl* const Camera;
};

// A frame grabber. A fetch writes straight into the destination. Ring
// grabbers hold a ring of frames (blocks) that a burst fills and a fetch
// reads by index; the others deliver the next frame and answer the ring
// operations with 0 or 10004.
class ZFrameGrabber {
public:
    virtual ~ZFrameGrabber() = default;
    virtual bool Detect() { return true; }
    virtual uint32_t Open() { return 0; }
    virtual uint32_t Close() { return 0; }
    virtual bool HasFrameRing() { return false; }
    virtual void SetBlockSize(uint32_t frameBytes) { (void)frameBytes; }
    virtual uint32_t GetBlockSize() { return 0; }
    virtual uint32_t GetMaxBlocks() { return 0; }
    virtual uint32_t SetMaxBlocks(uint32_t) { return ZC_ERR_NOT_SUPPORTED; }
    // The index of the newest frame of the ring.
    virtual uint32_t GetBlockProgress() { return 0; }
    virtual uint32_t BurstStart() { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t BurstWait() { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t BurstAbort() { return ZC_ERR_NOT_SUPPORTED; }
    // Index -1: the next frame. 10010 when none came within `timeoutMs`.
    virtual uint32_t Fetch(int32_t index, void* destination, uint32_t bytes, uint32_t timeoutMs) = 0;
    // ZFrameGrabberNationalInstruments: its ring times frames and takes a new size differently.
    virtual bool IsNationalInstruments() const { return false; }
};

// A fetch's answer for a frame that arrived with fewer bytes than asked
// (inside the library only).
constexpr uint32_t ZC_ERR_SHORT_FRAME = 0x80000001u;

using DeviceFactory = std::function<std::unique_ptr<ZCameraDev>(ZCameraImpl*)>;
using ReadoutFactory = std::function<std::unique_ptr<ZFPAReadOut>(ZCameraImpl*)>;
using GrabberFactory = std::function<std::unique_ptr<ZFrameGrabber>(ZCameraImpl*)>;

// Family 1 QUNO, 2 DRUMEL, 3 line scan, any other the area sensor (0);
// readout selectors 0 to 2, 3, 4, 5, above 5 none (6). A registration
// stands in for the library's own class; a null factory removes it. Without
// one the area sensor gets ZCameraDevFPA, the readouts their chips, the
// grabber CreateFrameGrabber's choice; the other families their own devices.
void RegisterDeviceFactory(int32_t family, DeviceFactory factory);
void RegisterReadoutFactory(int32_t selector, ReadoutFactory factory);
// The grabber for the model row's grabber kind; none when unregistered.
void RegisterGrabberFactory(GrabberFactory factory);

std::unique_ptr<ZCameraDev> MakeDevice(int32_t family, ZCameraImpl* camera);
std::unique_ptr<ZFPAReadOut> MakeReadout(int32_t selector, ZCameraImpl* camera);
std::unique_ptr<ZFrameGrabber> MakeGrabber(ZCameraImpl* camera);

}  // namespace zcam
