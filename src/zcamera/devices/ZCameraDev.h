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
    virtual uint32_t SetADCVREF(uint16_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetADCVREF(uint16_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetPWM(uint16_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetCaptureMode(int32_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetCaptureMode(int32_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetCoolingTemperature(uint16_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetWindowOfInterest(uint16_t, uint16_t, uint16_t, uint16_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetWindowOfInterest(uint16_t*, uint16_t*, uint16_t*, uint16_t*) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetImageInvert(bool) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t SetTriggerOut(uint32_t) { return ZC_ERR_NOT_SUPPORTED; }

    ZCameraImpl* const Camera;
    bool WindowPending = true;
};

// The readout chip; the base stands for a camera without one.
class ZFPAReadOut {
public:
    explicit ZFPAReadOut(ZCameraImpl* camera) : Camera(camera) {}
    virtual ~ZFPAReadOut() = default;
    virtual uint32_t Initialise() { return 0; }
    virtual uint32_t SetLowGain(uint32_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t GetLowGain(uint32_t*) { return ZC_ERR_NOT_SUPPORTED; }
    ZCameraImpl* const Camera;
};

// A frame grabber: a fetch writes straight into the destination.
class ZFrameGrabber {
public:
    virtual ~ZFrameGrabber() = default;
    virtual uint32_t Open() { return 0; }
    virtual void Close() {}
    virtual void Prepare(uint32_t frameBytes) { (void)frameBytes; }
    virtual void StartAcquisition() {}
    virtual void StopAcquisition() {}
    // Index -1: the next frame. 10010 when none came within `timeoutMs`.
    virtual uint32_t Fetch(int32_t index, void* destination, uint32_t bytes, uint32_t timeoutMs) = 0;
};

using DeviceFactory = std::function<std::unique_ptr<ZCameraDev>(ZCameraImpl*)>;
using ReadoutFactory = std::function<std::unique_ptr<ZFPAReadOut>(ZCameraImpl*)>;
using GrabberFactory = std::function<std::unique_ptr<ZFrameGrabber>(ZCameraImpl*)>;

// Family 1 QUNO, 2 DRUMEL, 3 line scan, any other the area sensor (0);
// readout selectors 0 to 2, 3, 4, 5, above 5 none (6). A null factory
// removes the registration. Unregistered kinds get the base classes.
void RegisterDeviceFactory(int32_t family, DeviceFactory factory);
void RegisterReadoutFactory(int32_t selector, ReadoutFactory factory);
// The grabber for the model row's grabber kind; none when unregistered.
void RegisterGrabberFactory(GrabberFactory factory);

std::unique_ptr<ZCameraDev> MakeDevice(int32_t family, ZCameraImpl* camera);
std::unique_ptr<ZFPAReadOut> MakeReadout(int32_t selector, ZCameraImpl* camera);
std::unique_ptr<ZFrameGrabber> MakeGrabber(ZCameraImpl* camera);

}  // namespace zcam
