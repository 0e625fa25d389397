// The line-scan cameras (0x8200 to 0x8215): a line of 512 pixels read as
// four interleaved groups, frames stacked from 1 to 512 lines, once or
// twice sampled, through a 12-bit or a 16-bit converter; the readout
// timing and line rate, the converters' voltages, gain, temperature,
// cooling, fan, PWM and loop constants.
#pragma once

#include <optional>
#include <vector>

#include "zcamera/devices/ZCameraDev.h"

namespace zcam {

class ZCameraDevLin : public ZCameraDev {
public:
    explicit ZCameraDevLin(ZCameraImpl* camera);
    ~ZCameraDevLin() override;

    bool Connect() override;
    uint32_t InitCamera() override;
    uint32_t CloseCamera() override;
    void StartCapture() override;
    void InitCapture() override;
    void StopCapture() override;
    uint32_t ClearBuffers() override;
    uint32_t PreGrabFrame() override;
    uint32_t PstGrabFrame(bool ok) override;
    uint32_t GetTemperature(double* kelvin) override;
    uint32_t SetImageSource(int32_t source) override;
    uint32_t SetFan(bool on) override;
    uint32_t GetFan(bool* on) override;
    uint32_t SetPID(uint16_t p, uint16_t i, uint16_t d) override;
    uint32_t GetPID(uint16_t* p, uint16_t* i, uint16_t* d) override;
    uint32_t SetIntegrationTime(uint32_t us) override;
    uint32_t GetIntegrationTime(uint32_t* us) override;
    uint32_t SetADCVIN(uint16_t value) override;
    uint32_t GetADCVIN(uint16_t* value) override;
    uint32_t SetADCVIN16BitADC(uint32_t value) override;
    uint32_t GetADCVIN16BitADC(uint32_t* value) override;
    uint32_t SetADCVREF(uint16_t value) override;
    uint32_t GetADCVREF(uint16_t* value) override;
    uint32_t SetADCVREF16BitADC(uint32_t value) override;
    uint32_t GetADCVREF16BitADC(uint32_t* value) override;
    uint32_t SetVDETCOM(uint16_t value) override;
    uint32_t GetVDETCOM(uint16_t* value) override;
    uint32_t SetPWM(uint16_t value) override;
    uint32_t GetPWM(uint16_t* value) override;
    uint32_t SetCaptureMode(int32_t mode) override;
    uint32_t SetCoolingTemperature(uint16_t kelvin) override;
    uint32_t GetCoolingTemperature(uint16_t* kelvin) override;
    uint32_t SetVrefTopBottom(uint32_t top, uint32_t bottom) override;
    uint32_t GetVrefTopBottom(uint32_t* top, uint32_t* bottom) override;
    uint32_t SetGainCamera(double gain) override;
    uint32_t GetGainCamera(double* gain) override;
    uint32_t SetFrameRate(uint32_t rate) override;
    uint32_t SetSampleTime(uint32_t value) override;
    uint32_t GetSampleTime(uint32_t* value) override;
    uint32_t SetClockTime(uint32_t value) override;
    uint32_t GetClockTime(uint32_t* value) override;
    uint32_t SetResetTime(uint32_t value) override;
    uint32_t GetResetTime(uint32_t* value) override;
    uint32_t SetAutoZeroTime(uint32_t value) override;
    uint32_t GetAutoZeroTime(uint32_t* value) override;
    uint32_t SetShortWaitTime(uint32_t value) override;
    uint32_t GetShortWaitTime(uint32_t* value) override;
    uint32_t SetVCommon16BitADC(uint32_t value) override;
    uint32_t GetVCommon16BitADC(uint32_t* value) override;
    uint32_t SetPixelSelection(uint32_t g1, uint32_t g2, uint32_t g3, uint32_t g4) override;
    uint32_t GetPixelSelection(uint32_t* g1, uint32_t* g2, uint32_t* g3, uint32_t* g4) override;
    uint32_t SetSelectedADC(uint32_t bits) override;
    uint32_t GetSelectedADC(uint32_t* bits) override;
    uint32_t SetNumberOfLines(int32_t lines) override;
    uint32_t GetNumberOfLines(int32_t* lines) override;
    uint32_t SetDoubleSamplingNoiseDeduction(uint32_t on) override;
    uint32_t GetDoubleSamplingNoiseDeduction(uint32_t* on) override;
    uint16_t* WorkBuffer() override { return work_.empty() ? nullptr : work_.data(); }

    // Lines per second at the current timing and integration time.
    uint32_t GetMaximumFrameRate(double* rate);
    // The sensor temperature of a raw reading (no offset); none for 0.
    static std::optional<double> ConvertTemperature(bool trevalon, uint16_t raw);
    // The camera's clock cycles per microsecond.
    double ClockRate() const;

    // The image of `lines` raw lines of 512 values per sample, composed in
    // place in `raw` and copied line by line to `frame`.
    struct Composition {
        bool Groups[4];
        bool NarrowGroups;  // the 128-pixel models: 64 pixels of groups 1 and 2
        int32_t Samples;
        bool NoiseDeduction;
    };
    static uint32_t FrameWidth(const bool groups[4], bool narrow);
    static void Compose(const Composition& c, uint16_t* raw, int32_t lines, uint16_t* frame);

private:
    enum Timing { Sample, Clock, Reset, AutoZero, ShortWait };
    struct Minimums {
        uint16_t Sample, Clock12, Clock16, Reset, AutoZero, ShortWait;
    };
    uint32_t Product() const;
    bool BoardModel() const;
    bool NarrowModel() const;
    bool Trevalon() const { return Product() == 0x8210; }
    int32_t Samples() const;
    Minimums Defaults() const;
    uint16_t ClockDefault(int32_t adc) const;
    bool NeedsWorkBuffer() const;
    void AllocateWorkBuffer();
    void BlockedMode();
    bool Param(uint32_t parameter, uint32_t value, const char* description);
    void Bit(uint16_t value, const char* description);
    void Bank(uint8_t bank, const char* description);
    void Dac(uint16_t base, uint16_t value, const char* description);
    void SelectTiming(uint8_t n, const char* description);
    void WriteTiming(uint16_t base, uint32_t value);
    uint32_t SetTiming(Timing which, uint32_t value);
    // Sends a voltage of the 12-bit or 16-bit converter when that converter is selected.
    void SendConverterValue(int32_t adc, uint8_t bank, uint16_t base, uint16_t value, const char* description);
    // Step 4 of every geometry change: clock time, frame size and depth, display and buffers.
    void ApplyGeometry();
    uint32_t Width() const;

    uint16_t times_[5] = {};
    uint16_t vrefTop_ = 3400, vrefBottom_ = 3400;
    uint16_t vcommon16_ = 4095, vin16_ = 2930, vref16_ = 2400;
    uint32_t gain_ = 3;
    bool groups_[4] = {true, true, true, true};
    int32_t adc_ = 12;
    bool noiseDeduction_ = false;
    int32_t lines_ = 512;
    // The raw lines the capture pass fetches when the image is composed from them.
    std::vector<uint16_t> work_;
    // The set point last sent to this camera; nothing before the first.
    std::optional<uint16_t> lastSetPoint_;
};

}  // namespace zcam
