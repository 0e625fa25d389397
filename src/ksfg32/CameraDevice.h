// The abstract camera of the library. Every camera kind derives from it and
// overrides what its hardware supports; the base answers the rest (3, "not
// supported", for most operations). The camera list owns the devices and
// forwards the frame-grabber commands to the current one.
//
// Calls come from the program's thread (configuration) and from the
// acquisition worker (EnableStream under the camera list's lock, GrabFrame
// without it). The fields GrabFrame reads while the program's thread may set
// them are atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ksfg32/CorrectionCurve.h"
#include "ksfg32.h"

namespace ksfg {

constexpr int kCorrectionEntries = 65536;

// One point of a correction curve.
struct CorrectionPoint {
    uint16_t X;
    uint16_t Y;
};

// Trigger words of the per-camera section, trigger modes 1 to 6.
extern const char* const kTriggerWords[6];

class CameraDevice {
public:
    CameraDevice(int16_t sensorWidth, int16_t sensorHeight);
    virtual ~CameraDevice();
    CameraDevice(const CameraDevice&) = delete;
    CameraDevice& operator=(const CameraDevice&) = delete;

    // Virtual operations, in the order of the family's interface.
    virtual bool IsInfrared();
    virtual uint16_t Initialize(const std::string& folder);
    virtual uint16_t SetSerial(std::string_view serial);
    virtual int32_t GetModelCode();
    virtual std::string GetModelName();
    virtual uint16_t SelectOutput(int32_t output);
    virtual uint16_t WriteOutput(int32_t value);
    virtual uint16_t EnableStream(int32_t on);
    virtual int32_t GetTriggerPolarity();
    virtual uint16_t SetTriggerPolarity(int32_t polarity);
    virtual uint32_t GetTriggerDelay();
    virtual uint16_t SetTriggerDelay(uint32_t microseconds);
    virtual int32_t GetBitsPerPixel();
    virtual int32_t GetMaxBits();
    virtual uint16_t SetPixelFormat(int32_t format);
    virtual uint32_t GetExposure();
    virtual uint16_t SetGain(float gain);
    virtual float GetGain();
    virtual uint16_t SetExposure(uint32_t microseconds);
    virtual uint16_t SetSubsampling(int16_t x, int16_t y);
    virtual uint16_t SetBinning(int16_t x, int16_t y);
    virtual uint16_t ResetAndTest();
    virtual uint16_t TakeFrame(void* buffer);
    virtual uint16_t GetAnalogSettings(AnalogSettings* record);
    // Copies the newest frame into the 1280 x 1024 working frame; 0 when a
    // frame was delivered.
    virtual uint16_t GrabFrame(uint16_t* workingFrame);
    virtual int32_t GetWidth();
    virtual int32_t GetHeight();
    virtual int32_t IsPresent();
    virtual uint16_t SetResolution(int32_t mode);
    virtual int16_t GetTriggerMode();
    virtual uint16_t SetTriggerMode(int16_t mode);
    virtual int32_t GetAutoTrigLevel();
    virtual uint16_t SetAutoTrigLevel(int32_t level);
    virtual uint16_t SetIntervalKind(int16_t kind);
    virtual int16_t GetIntervalKind();

    // Per-camera settings section "MarquellSN_<serial>" (or `section` when
    // given) of <folder>/<fileName>. 0, 16 when a key is missing or empty,
    // or the result of SetExposure.
    uint16_t LoadCameraSection(const std::string& folder, std::string_view fileName, std::string_view section);
    // Writes the section into <folder>/<fileName>; 0, or 19 when a write failed.
    uint16_t SaveCameraSection(const std::string& folder, const std::string& fileName = "camera.ini");

    // Fills table[0 .. scale*count) piecewise linearly from 32 points; the
    // segments written go to `curve` when one is given.
    static int BuildCorrectionTable(const CorrectionPoint* points, uint16_t* table, int32_t scale, int32_t count,
                                    CorrectionCurve* curve = nullptr);
    // 65536 entries each; 1 when a buffer is missing.
    uint16_t CopyCorrectionTables(uint16_t* table1, uint16_t* table2) const;

    std::string GetSerial() const { return serial_; }
    std::string GetMapName() const { return mapName_; }
    int32_t GetResolution() const { return resolution_.load(); }
    int32_t GetFlipY() const { return flipY_.load(); }
    uint16_t SetFlipY(int32_t flip) {
        flipY_.store(flip);
        return 0;
    }
    uint16_t SetApplyCorrection(int32_t apply) {
        applyCorrection_.store(apply);
        return 0;
    }
    int32_t GetApplyCorrection() const { return applyCorrection_.load(); }
    uint32_t GetOptimalExposureLow() const { return optimalExposureLow_; }
    uint32_t GetOptimalExposureHigh() const { return optimalExposureHigh_; }
    uint32_t GetExposureMin() const { return exposureMin_; }
    uint32_t GetExposureMax() const { return exposureMax_; }
    int32_t IsExposureOptimal();

    // <folder>/<fileName> [section] key as a decimal number; 0 when missing or empty.
    static int32_t ReadIniNumber(const std::string& folder, std::string_view fileName, std::string_view section,
                                 std::string_view key);
    // Key of ovtwin.ini in the device's folder: 0 and the text (at most
    // size - 1 characters) when it holds text, 16 when missing or empty.
    uint16_t ReadModelSettingText(std::string_view section, std::string_view key, std::string& out, size_t size);
    // The same as a number; -1 when missing or empty.
    int32_t ReadModelSettingNumber(std::string_view section, std::string_view key);

    const std::string& Folder() const { return folder_; }
    const uint16_t* CorrectionTable1() const { return correctionTable1_.data(); }
    const uint16_t* CorrectionTable2() const { return correctionTable2_.data(); }

protected:
    int32_t triggerPolarity_ = 1;
    std::atomic<int16_t> triggerMode_{1};
    int32_t present_ = 0;
    int32_t streaming_ = 0;
    int16_t sensorWidth_;
    int16_t sensorHeight_;
    std::vector<uint16_t> frame_;
    std::atomic<int32_t> resolution_{0};
    int32_t modelCode_ = 0;
    std::string folder_;
    std::vector<uint16_t> correctionTable1_;
    std::vector<uint16_t> correctionTable2_;
    std::string serial_;
    std::string mapName_;
    int32_t autoTrigLevel_ = 0;
    std::atomic<int32_t> flipY_{0};
    std::atomic<int32_t> applyCorrection_{0};
    uint32_t optimalExposureLow_ = 0;
    uint32_t optimalExposureHigh_ = 0;
    int16_t intervalKind_ = 0;
    uint32_t exposureMax_ = 0;
    uint32_t exposureMin_ = 0;
};

}  // namespace ksfg
