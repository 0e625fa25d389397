// The cameras the library drives, the current one among them, and the
// forwarding of every camera operation the commands need to the current
// camera (with a fixed answer when the list is empty).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ksfg32/CameraDevice.h"

namespace ksfg {

// Camera kinds of the list's scan.
enum CameraKind : int32_t {
    kKindUsbCamera = 2,
    kKindInfraredCamera = 3,
};

// Finds and creates the cameras of each kind. The kinds for real devices
// plug in here; tests give their own.
class CameraSource {
public:
    virtual ~CameraSource() = default;
    virtual int32_t CountCameras(int32_t kind) = 0;
    // kind 2: index 1-based; kind 3: index 0-based. Null when creation fails.
    virtual std::unique_ptr<CameraDevice> CreateCamera(int32_t kind, int32_t index) = 0;
    // Why cameras that are there could not be counted or opened, one cause
    // a line; empty when nothing is known.
    virtual std::string Problems() { return {}; }
};

// The source of a machine with no camera kind installed.
class NoCameraSource : public CameraSource {
public:
    int32_t CountCameras(int32_t) override { return 0; }
    std::unique_ptr<CameraDevice> CreateCamera(int32_t, int32_t) override { return nullptr; }
};

class CameraList {
public:
    explicit CameraList(CameraSource& source);
    // Rewrites camera.ini from the cameras held, then destroys them.
    ~CameraList();
    CameraList(const CameraList&) = delete;
    CameraList& operator=(const CameraList&) = delete;

    int32_t CountCameras(int32_t kind);
    // kind 2 or 3, index 1 to 32.
    uint16_t OpenCamera(int32_t kind, int32_t index);
    // Appends a camera made elsewhere (the demo camera) as OpenCamera does.
    uint16_t AddCamera(std::unique_ptr<CameraDevice> camera);
    uint16_t SelectCamera(int32_t index);
    int32_t Count() const { return static_cast<int32_t>(cameras_.size()); }
    // The cameras held that answer IsPresent.
    int32_t CountPresent() const;
    int16_t CurrentIndex() const { return static_cast<int16_t>(current_.load()); }
    const std::string& Folder() const { return folder_; }
    void SetFolder(const std::string& folder) { folder_ = folder; }
    // The current camera, or null with an empty list.
    CameraDevice* Current() const;

    // Forwarded operations ("locked" ones hold the list's lock: EnableStream,
    // which the grab worker's start calls, and the setters after which the
    // maker's camera switches its stream off and on).
    uint16_t Initialize();
    int32_t GetModelCode();
    std::string GetModelName();
    std::string GetSerial();
    std::string GetMapName();
    uint16_t SetSerial(std::string_view serial);
    uint16_t SelectOutput(int32_t output);
    uint16_t WriteOutput(int32_t value);
    uint16_t EnableStream(int32_t on);  // locked
    int32_t GetTriggerPolarity();
    uint16_t SetTriggerPolarity(int32_t polarity);  // locked
    uint32_t GetTriggerDelay();
    uint16_t SetTriggerDelay(uint32_t microseconds);  // locked
    uint32_t GetExposure();
    uint16_t SetExposure(uint32_t microseconds);  // locked
    float GetGain();
    uint16_t SetGain(float gain);  // locked
    uint16_t GetAnalogSettings(AnalogSettings* record);
    uint16_t GrabFrame(uint16_t* frame);
    int32_t GetResolution();
    uint16_t SetResolution(int32_t mode);  // locked
    int16_t GetTriggerMode();
    // 1 when the camera's trigger mode is 3, 0 otherwise, -1 with no camera.
    int32_t IsTriggerModeExternal();
    uint16_t SetTriggerMode(int16_t mode);  // locked
    int32_t GetAutoTrigLevel();
    uint16_t SetAutoTrigLevel(int32_t level);  // locked
    int16_t GetIntervalKind();
    uint16_t SetIntervalKind(int16_t kind);
    int32_t GetFlipY();
    uint16_t SetFlipY(int32_t flip);
    uint16_t SetApplyCorrection(int32_t apply);
    uint16_t CopyCorrectionTables(uint16_t* table1, uint16_t* table2);
    int32_t IsExposureOptimal();
    uint32_t GetExposureMin();
    uint32_t GetExposureMax();
    uint32_t GetOptimalExposureLow();
    uint32_t GetOptimalExposureHigh();

private:
    uint16_t Append(std::unique_ptr<CameraDevice> camera);

    CameraSource& source_;
    std::vector<std::unique_ptr<CameraDevice>> cameras_;
    std::atomic<int32_t> current_{0};
    std::string folder_;
    std::mutex lock_;
};

}  // namespace ksfg
