// The area-sensor cameras' device: start-up (from the camera's flash or by
// uploading the logic and every setting), the settings as command words,
// capture modes and frame pacing, the analogue side and the cooler, the
// temperature reading and the draining of stale frame data.
#pragma once

#include <initializer_list>

#include "zcamera/devices/ZCameraDev.h"

namespace zcam {

class ZCameraDevFPA : public ZCameraDev {
public:
    explicit ZCameraDevFPA(ZCameraImpl* camera);

    bool Connect() override;
    uint32_t InitCamera() override;
    uint32_t CloseCamera() override;
    void StartCapture() override;
    void InitCapture() override;
    void StopCapture() override;
    uint32_t ClearBuffers() override;
    uint32_t PreGrabFrame() override;
    uint32_t PstGrabFrame(bool) override { return ZC_ERR_NOT_SUPPORTED; }
    uint32_t GetTemperature(double* kelvin) override;
    uint32_t SetImageSource(int32_t source) override;
    uint32_t SetFan(bool on) override;
    uint32_t GetFan(bool* on) override;
    uint32_t SetPID(uint16_t p, uint16_t i, uint16_t d) override;
    uint32_t GetPID(uint16_t* p, uint16_t* i, uint16_t* d) override;
    uint32_t SetIntegrationTime(uint32_t us) override;
    uint32_t GetIntegrationTime(uint32_t* us) override;
    uint32_t SetTriggerDelay(uint32_t delay) override;
    uint32_t GetTriggerDelay(uint32_t* delay) override;
    uint32_t SetTriggerModeOut(uint16_t mode) override;
    uint32_t GetTriggerModeOut(uint16_t* mode) override;
    uint32_t SetOffset(uint32_t value) override;
    uint32_t GetOffset(uint32_t* value) override;
    uint32_t SetADCVIN(uint16_t value) override;
    uint32_t GetADCVIN(uint16_t* value) override;
    uint32_t SetADCVREF(uint16_t value) override;
    uint32_t GetADCVREF(uint16_t* value) override;
    uint32_t SetVDETCOM(uint16_t value) override;
    uint32_t GetVDETCOM(uint16_t* value) override;
    uint32_t SetPWM(uint16_t value) override;
    uint32_t GetPWM(uint16_t* value) override;
    uint32_t SetCaptureMode(int32_t mode) override;
    uint32_t GetCaptureMode(int32_t* mode) override;
    uint32_t SetCoolingTemperature(uint16_t kelvin) override;
    uint32_t GetCoolingTemperature(uint16_t* kelvin) override;
    uint32_t SetWindowOfInterest(uint16_t x, uint16_t y, uint16_t width, uint16_t height) override;
    uint32_t GetWindowOfInterest(uint16_t* x, uint16_t* y, uint16_t* width, uint16_t* height) override;
    uint32_t SetImageInvert(bool on) override;
    uint32_t GetImageInvert(bool* on) override;
    uint32_t SetShutter(uint32_t closed) override;
    uint32_t GetShutter(uint32_t* closed) override;
    uint32_t SetSensorFrameRate(uint32_t rate) override;
    uint32_t GetSensorFrameRate(uint32_t* rate) override;
    uint32_t SetFixedSettings() override;
    uint32_t SetFrameRate(uint32_t rate) override;
    uint32_t GetFrameRate(uint32_t* rate) override;
    uint32_t GetDualVDETCOM(uint16_t* first, uint16_t* second) override;
    uint32_t SetDualVDETCOM(uint16_t first, uint16_t second) override;

    // The temperature of a raw status word by converter kind (no offset);
    // the kinds 0 and 1 on unsigned integers as the converters' formulas.
    static uint32_t ConvertTemperature(int32_t kind, uint32_t product, uint16_t raw);

    // Whether the camera has the auxiliary registers (worked out by InitCamera).
    bool AuxiliaryRegisters() const { return auxiliary_; }

protected:
    uint32_t Product() const;
    bool ProductIn(std::initializer_list<uint32_t> list) const;
    bool LogicIs(std::initializer_list<const char*> list) const;
    bool FixedAnalogue() const;
    bool BoardLink() const;
    bool FrameRateLogic() const;
    bool TimingLogic() const;
    // Traces a command and answers whether it may be sent (a transport is open).
    bool Announce(uint32_t parameter, uint32_t value, const char* description);
    void CmdBit(uint16_t value, const char* description);
    void Channel(uint16_t base, uint16_t value, uint32_t parameter, const char* description);
    void SelectRegister(uint8_t n, const char* description);
    void Anasel(uint8_t n, const char* description);
    void OpenBatch();
    void WorkOutAuxiliaryRegisters();
    void SendTimingBlock();
    void DrainByFrames();
    void DrainByChunks();

    bool shutterClosed_ = false;
    bool batchOpen_ = false;
    bool auxiliary_ = false;
    uint16_t timingOffset_ = 1, triggerOutMode_ = 0;
    uint16_t dualVdetcom_[2] = {1950, 2000};
    bool invert_ = false;
};

}  // namespace zcam
