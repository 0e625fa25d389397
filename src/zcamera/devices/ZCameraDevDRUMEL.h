// The DRUMEL family ("Drumel" 0x8500, "CEMVO" 0x8501): the area-sensor
// frame path with the family's own start-up, data modes, gain, precharge,
// offset, unity gain and flash, CEMVO's extended integration code and its
// cooler (temperature table, set-point word, loop constants, PWM read-back).
#pragma once

#include <optional>
#include <string>

#include "zcamera/devices/ZCameraDevFPA.h"

namespace zcam {

class ZCameraDevDRUMEL : public ZCameraDevFPA {
public:
    explicit ZCameraDevDRUMEL(ZCameraImpl* camera);

    uint32_t InitCamera() override;
    uint32_t CloseCamera() override;
    void StartCapture() override;
    void InitCapture() override;
    uint32_t GetTemperature(double* kelvin) override;
    uint32_t SetImageSource(int32_t source) override;
    uint32_t SetFan(bool) override { return ZC_ERR_NOT_SUPPORTED; }
    uint32_t GetFan(bool*) override { return ZC_ERR_NOT_SUPPORTED; }
    uint32_t SetPID(uint16_t p, uint16_t i, uint16_t d) override;
    uint32_t GetPID(uint16_t* p, uint16_t* i, uint16_t* d) override;
    uint32_t SetIntegrationTime(uint32_t us) override;
    uint32_t GetIntegrationTime(uint32_t* us) override;
    uint32_t SetADCVIN(uint16_t) override { return ZC_ERR_NOT_SUPPORTED; }
    uint32_t GetADCVIN(uint16_t*) override { return ZC_ERR_NOT_SUPPORTED; }
    uint32_t SetADCVREF(uint16_t) override { return ZC_ERR_NOT_SUPPORTED; }
    uint32_t GetADCVREF(uint16_t*) override { return ZC_ERR_NOT_SUPPORTED; }
    uint32_t SetVDETCOM(uint16_t) override { return ZC_ERR_NOT_SUPPORTED; }
    uint32_t GetVDETCOM(uint16_t*) override { return ZC_ERR_NOT_SUPPORTED; }
    uint32_t SetPWM(uint16_t) override { return ZC_ERR_NOT_SUPPORTED; }
    uint32_t GetPWM(uint16_t* value) override;
    uint32_t SetCaptureMode(int32_t mode) override;
    uint32_t SetCoolingTemperature(uint16_t kelvin) override;
    uint32_t GetCoolingTemperature(uint16_t* kelvin) override;
    uint32_t SetWindowOfInterest(uint16_t x, uint16_t y, uint16_t width, uint16_t height) override;
    uint32_t SetImageInvert(bool) override { return ZC_ERR_NOT_SUPPORTED; }
    uint32_t GetImageInvert(bool*) override { return ZC_ERR_NOT_SUPPORTED; }
    uint32_t SetOffset(uint32_t value) override;
    uint32_t GetOffset(uint32_t* value) override;
    uint32_t DRUMELSetPrecharge(uint32_t value) override;
    uint32_t DRUMELGetPrecharge(uint32_t* value) override;
    uint32_t DRUMELSetUnityGain(uint32_t on) override;
    uint32_t DRUMELGetUnityGain(uint32_t* on) override;
    uint32_t DRUMELSetFlash(uint32_t on) override;
    uint32_t DRUMELGetFlash(uint32_t* on) override;
    uint32_t SetGainCamera(double gain) override;
    uint32_t GetGainCamera(double* gain) override;

    virtual uint32_t LoadLogic(const std::string& file);

    // The whole kelvin of the CEMVO temperature table for a sensor reading.
    static uint32_t TableKelvin(uint16_t reading);
    // The set-point word of the table row for a whole kelvin; none outside 203..303.
    static std::optional<uint16_t> SetPointWord(int32_t kelvin);
    // CEMVO's extended integration code for a time in microseconds.
    static uint32_t ExtendedIntegrationCode(uint32_t us);

private:
    bool Cemvo() const { return Product() == 0x8501; }
    void Send(uint32_t parameter, uint32_t value, const char* description, uint16_t word);
    // CEMVO's analogue settings are written between the setting mode and the read-out mode.
    void SettingMode();
    void ReadOutMode();

    struct Window {
        uint16_t X, Y, Width, Height;
        bool operator==(const Window&) const = default;
    };
    struct Loop {
        uint16_t P, I, D, SetPoint;
        bool operator==(const Loop&) const = default;
    };

    uint16_t gain_ = 0, precharge_ = 0, offset_ = 102, setPointWord_ = 0;
    uint8_t unityGain_ = 0, flash_ = 0;
    // What this camera was last sent; nothing before the first send.
    std::optional<Window> lastWindow_;
    std::optional<Loop> lastLoop_;
};

}  // namespace zcam
