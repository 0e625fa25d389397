// The system's infrared camera (model code 202), driven through the
// infrared-camera library: a 320 x 256 sensor of 14-bit samples, each
// sample filling a 4 x 4 block of the working frame.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "ksfg32/CameraDevice.h"
#include "ksfg32/CameraList.h"
#include "ksfg32.h"
#include "ksfg32/VexamApi.h"
#include "ksfg32/ZcamApi.h"

namespace ksfg {

class QuorixCamera : public CameraDevice {
public:
    static constexpr int32_t kModelCode = kFgInfraredModel;
    static constexpr uint16_t kProduct = 0x8640;

    // `index` is the library's camera index (0 to 31); opens and sets up the camera.
    QuorixCamera(std::shared_ptr<const ZcamApi> api, int32_t index);
    ~QuorixCamera() override;

    // Why the library could not start the camera, as its log says (empty
    // when it started or the log says nothing).
    const std::string& OpenProblem() const { return openProblem_; }
    // The messages the library put in its log (data/camera.log below the
    // working folder) in place of message boxes, one a line; those from byte
    // `from` on (all when the log is shorter: it was started afresh).
    static std::string LibraryMessages(const std::string& logPath, uint64_t from = 0);

    // The indexes 0 to 31 at which the library finds a camera of product 0x8640.
    static std::vector<int32_t> FindCameras(const ZcamApi& api);
    static std::string ModelNameByCode(int32_t code);
    static uint16_t PixelPitchByCode(int32_t code, float* pitch);

    bool IsInfrared() override { return true; }
    uint16_t Initialize(const std::string& folder) override;
    int32_t GetModelCode() override { return kModelCode; }
    std::string GetModelName() override { return "Zentacam-QX-InGaAs"; }
    int32_t IsPresent() override;
    uint16_t ResetAndTest() override { return 0; }
    uint16_t EnableStream(int32_t on) override;
    uint16_t SetExposure(uint32_t microseconds) override;
    uint32_t GetExposure() override;
    uint16_t SetGain(float gain) override;
    float GetGain() override;
    uint16_t SetTriggerDelay(uint32_t microseconds) override;
    uint32_t GetTriggerDelay() override;
    uint16_t SetTriggerPolarity(int32_t) override { return FG_NOT_SUPPORTED; }
    uint16_t SelectOutput(int32_t) override { return FG_NOT_SUPPORTED; }
    uint16_t WriteOutput(int32_t value) override;
    uint16_t SetTriggerMode(int16_t mode) override;
    uint16_t SetResolution(int32_t mode) override;
    int32_t GetBitsPerPixel() override { return bitDepth_; }
    int32_t GetMaxBits() override { return 14; }
    int32_t GetWidth() override;
    int32_t GetHeight() override;
    uint16_t TakeFrame(void* buffer) override;
    uint16_t GrabFrame(uint16_t* workingFrame) override;

    // The user data as text in <folder>/<index>QX-InGaAs.nv: 0 or 18.
    uint16_t LoadUserData();
    // 32 points of "LUT" or "BLUT" from the user-data file: 0 or 18.
    uint16_t ReadCurvePoints(const std::string& kind, CorrectionPoint* points);
    // Writes the serial into line 130 and stores the file in the camera: 0 or 19.
    uint16_t SaveUserData();

    const std::string& UserDataPath() const { return userDataPath_; }
    // The library's filter callback; the user value is the camera.
    static uint32_t FilterCallback(ZCamera* camera, intptr_t user, uint32_t message, intptr_t parameter);

private:
    std::string openProblem_;
    void TestCaptures(int count);

    std::shared_ptr<const ZcamApi> api_;
    ZCamera* handle_ = nullptr;
    int32_t index_ = 0;
    std::string userDataPath_;
    int32_t filterId_ = 0;
    int32_t bitDepth_ = 14;
    // What the camera last accepted or reported, answered by the getters
    // once it no longer answers, so that a camera lost while capturing
    // still has its settings saved.
    uint32_t integrationTime_ = 0;
    int32_t lowGain_ = -1;  // -1: never known
    uint32_t triggerDelay_ = 0;
    // Set by the library's capture thread, read and cleared by GrabFrame;
    // each camera has its own.
    std::atomic<bool> frameReady_{false}, timedOut_{false};
};

// The camera kinds of a running program, each bound from the program's
// folder at its first count: kind 2 through the camera API of the maker's
// USB cameras (only in live mode), kind 3 through the infrared-camera
// library.
class SystemCameraSource : public CameraSource {
public:
    void SetProgramFolder(const std::string& folder) { folder_ = folder; }
    // Kind 2 is counted only while the virtual mode is live (0).
    void SetLive(bool live) { live_ = live; }
    // Puts a bound camera API in place of loading one (tests).
    void SetVexamApi(std::shared_ptr<const VexamApi> api) {
        vexam_ = std::move(api);
        vexamLoaded_ = true;
    }
    // Puts a bound library in place of loading one (tests).
    void SetApi(std::shared_ptr<const ZcamApi> api) {
        api_ = std::move(api);
        loaded_ = true;
    }
    int32_t CountCameras(int32_t kind) override;
    // Kind 3 opens the n-th camera the count found (index 0-based).
    std::unique_ptr<CameraDevice> CreateCamera(int32_t kind, int32_t index) override;
    std::string Problems() override;

private:
    std::string folder_;
    bool loaded_ = false;
    std::shared_ptr<const ZcamApi> api_;
    std::vector<int32_t> found_;
    bool live_ = false;
    bool vexamLoaded_ = false;
    std::shared_ptr<const VexamApi> vexam_;
    int32_t usbCount_ = 0;
    std::vector<std::string> infraredProblems_;
    // What the library said while it looked for cameras (its bus cannot be
    // had, say): it says so once, at the first look, and it stays true.
    std::vector<std::string> scanProblems_;
};

}  // namespace ksfg
