// The maker's USB cameras of the Zentacam-QX family, reached through the
// camera API: model, serial, analogue settings and correction curves from
// the camera's permanent buffer, one settings record for the fast-frame
// stream, and each grabbed frame turned into the 1280 x 1024 working frame
// (crop, byte order, row order, hot pixels, correction, smoothing).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ksfg32/CameraDevice.h"
#include "ksfg32/SmoothingFilter.h"
#include "ksfg32/VexamApi.h"

namespace ksfg {

class PravenkaCamera : public CameraDevice {
public:
    static constexpr size_t kFrameBytes = 1280u * 1024u * 2u;
    static constexpr size_t kRawFrameBytes = 1392u * 1040u * 2u;
    static constexpr uint32_t kExposureMin = 1000, kExposureMax = 1000000;

    // Permanent-buffer layout.
    static constexpr uint32_t kAnalogRegister9 = 0, kAnalogRegister10 = 1, kModelByte = 2, kSerialOffset = 3,
                              kGainByte = 11, kFilterWidthByte = 14, kCurvesFlag = 16, kCurve1 = 16, kCurve2 = 144,
                              kCurveBytes = 128;

    // `index` is the API's camera index, from 1.
    PravenkaCamera(std::shared_ptr<const VexamApi> api, int32_t index);
    ~PravenkaCamera() override;

    static std::string ModelNameByCode(int32_t code);
    // 19 when `pitch` is missing.
    static uint16_t PixelPitchByCode(int32_t code, float* pitch);
    static bool Is1280Family(int32_t code) { return code == 170 || code == 171 || code == 186 || code == 187; }
    static bool IsLowByteFirst(int32_t code) { return code == 173 || code == 190 || code == 191; }
    static bool IsUvModel(int32_t code) { return code == 186 || code == 188 || code == 190; }

    uint16_t Initialize(const std::string& folder) override;
    uint16_t SetSerial(std::string_view serial) override;
    int32_t GetModelCode() override;
    std::string GetModelName() override { return "Zentacam-QX"; }
    uint16_t SelectOutput(int32_t output) override;
    uint16_t WriteOutput(int32_t value) override;
    uint16_t EnableStream(int32_t on) override;
    uint16_t SetTriggerPolarity(int32_t polarity) override;
    uint32_t GetTriggerDelay() override;
    uint16_t SetTriggerDelay(uint32_t microseconds) override;
    int32_t GetBitsPerPixel() override;
    int32_t GetMaxBits() override { return 16; }
    uint16_t SetPixelFormat(int32_t format) override;
    uint32_t GetExposure() override;
    uint16_t SetGain(float gain) override;
    float GetGain() override;
    uint16_t SetExposure(uint32_t microseconds) override;
    uint16_t SetSubsampling(int16_t x, int16_t y) override;
    uint16_t SetBinning(int16_t x, int16_t y) override;
    uint16_t ResetAndTest() override;
    uint16_t TakeFrame(void* buffer) override;
    uint16_t GetAnalogSettings(AnalogSettings* record) override;
    uint16_t GrabFrame(uint16_t* workingFrame) override;
    int32_t IsPresent() override;
    uint16_t SetResolution(int32_t mode) override;
    int16_t GetTriggerMode() override;
    uint16_t SetTriggerMode(int16_t mode) override;

    SnapshotSettings Settings() const;
    int32_t HotPixelThreshold() const { return hotPixelThreshold_; }
    const SmoothingFilter& Smoothing() const { return smoothing_; }
    uint32_t Handle() const { return handle_; }

private:
    // Bytes one frame of the settings takes.
    static size_t FrameBytesOf(const SnapshotSettings& s);
    bool ReadByte(uint32_t offset, uint8_t* value);
    uint16_t StreamOff();
    uint16_t StreamOn();
    // The smoothing of the UV models from byte 14 or "FilterWidth"; 0 when
    // neither gives a width.
    uint16_t FullFilterWidth();
    // The target of a fast frame for the model, and whether the settings'
    // frame fits it.
    uint8_t* FastFrameTarget(size_t* capacity);

    std::shared_ptr<const VexamApi> api_;
    uint32_t handle_ = 0;
    mutable std::mutex settingsLock_;
    SnapshotSettings settings_{};
    SmoothingFilter smoothing_;
    std::vector<uint16_t> scratch_;
    std::vector<uint8_t> raw_;
    std::vector<uint16_t> rows_;  // two rings of three rows of samples in machine order
    int32_t hotPixelThreshold_ = 4800;
    std::atomic<int32_t> model_{0};
    int32_t resolutionMode_ = 0;
    float analog_[7] = {};
    bool serialKnown_ = false;
};

}  // namespace ksfg
