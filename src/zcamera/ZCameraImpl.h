// The one implementation of the camera interface: the camera's parts in
// their order of building and freeing, its capture thread, its frames and
// filter chain, and the operations that check the camera's state and pass
// on to its device or readout.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "ZDisplay.h"
#include "ZFilterChain.h"
#include "ZFrames.h"
#include "ZModel.h"
#include "ZUiThread.h"
#include "devices/ZCameraDev.h"
#include "zcamera.h"

namespace zcam {

class ZCameraImpl;

// The library's unload: every camera of the open-camera table, then the UI thread.
void UnloadCameras();

// The capture thread of one camera.
class ZCamThread {
public:
    explicit ZCamThread(ZCameraImpl& camera) : camera_(camera) {}
    void Start();
    // Waits for the loop to end; the camera's closing flag ends it.
    void Join();
    void Entry();

private:
    ZCameraImpl& camera_;
    std::thread thread_;
};

class ZCameraImpl : public ZCamera {
public:
    ZCameraImpl(uint32_t index, ZC_ProgressCallback callback, intptr_t user);
    ~ZCameraImpl() override;

    uint32_t GetInterfaceVersion() override { return ZC_INTERFACE_VERSION; }
    bool IsInitialised() override { return initialised_; }
    uint32_t GetWidth() override { return S.Width; }
    uint32_t GetHeight() override { return S.Height; }
    uint32_t GetMaxWidth() override { return S.MaxWidth; }
    uint32_t GetMaxHeight() override { return S.MaxHeight; }
    bool IsCapturing() override { return capturing_; }
    void StartCapture() override;
    void CaptureImage() override;
    void StopCapture() override;
    uint32_t SetCaptureTimeout(int32_t ms) override;
    int32_t AddImageFilter(ZC_FilterCallback callback, intptr_t user) override;
    uint32_t MsgImageFilter(int32_t id, uint32_t message, intptr_t parameter) override;
    void RemImageFilter(int32_t id) override;
    void MoveImageFilter(int32_t id, uint32_t position) override;
    bool IsFilterRunning(int32_t id) override;
    void Blit(void* target, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t isContext) override;
    void SetColourMode(uint32_t mode) override;
    uint32_t GetColourMode() override { return display_.ColourMode(); }
    uint32_t GetPaletteNdx(uint32_t value, uint8_t* red, uint8_t* green, uint8_t* blue) override;
    uint16_t GetValue(uint32_t x, uint32_t y) override;
    uint8_t GetBitSize() override { return static_cast<uint8_t>(S.BitsPerPixel); }
    uint32_t GetMaxPixelValue() override { return (1u << S.BitsPerPixel) - 1; }
    uint16_t* GetFrame() override { return buffers_.Frame16(); }
    uint32_t GetFrameSizeInBytes() override { return S.Width * S.Height * 2; }
    uint32_t CopyFrameBuffer(void* destination, uint32_t size) override;
    uint32_t CopyFrameBuffer8(void* destination, uint32_t size) override;
    uint32_t CopyFrameBuffer32(void* destination, uint32_t size) override;
    double GetFrameCount() override;
    double GetFrameRate() override;
    uint32_t GetTemperature(int32_t* kelvin) override;
    uint32_t SetTemperatureOffset(int32_t offset) override;
    uint32_t GetTemperatureOffset(int32_t* offset) override;
    uint32_t SetIntegrationTime(uint32_t us) override;
    uint32_t GetIntegrationTime(uint32_t* us) override;
    uint32_t SetTriggerDelay(uint32_t delay) override;
    uint32_t GetTriggerDelay(uint32_t* delay) override;
    uint32_t SetFan(uint32_t on) override;
    uint32_t SetCaptureMode(int32_t mode) override;
    uint32_t GetCaptureMode(int32_t* mode) override;
    uint32_t SetWindowOfInterest(int32_t x, int32_t y, uint32_t width, uint32_t height) override;
    uint32_t GetWindowOfInterest(int32_t* x, int32_t* y, uint32_t* width, uint32_t* height) override;
    uint32_t SetADCVIN(uint32_t value) override;
    uint32_t SetADCVREF(uint32_t value) override;
    uint32_t SetCoolingTemperature(uint32_t kelvin) override;
    uint32_t LoadVideoLogic(const char* file) override;
    uint32_t GetLogic(char* destination, uint32_t size) override;
    uint32_t SetPID(uint32_t p, uint32_t i, uint32_t d) override;
    uint32_t SetLowGain(uint32_t on) override;
    uint32_t GetLowGain(uint32_t* on) override;
    uint32_t SetProgressCallback(ZC_ProgressCallback callback, intptr_t user) override;
    uint32_t SetTriggerOut(uint32_t on) override;

    // Life-cycle steps.
    uint32_t InitialiseCamera();
    uint32_t CloseCamera();
    bool Reattach();
    void Reconnect();
    uint16_t ReadFPGAValue(uint8_t address);
    bool CmdFPGA(uint16_t word, const char* description) { return zcam::CmdFPGA(S, word, description); }
    bool CaptureArm();

    // Capture passes (the capture thread; the camera lock held).
    uint32_t GrabFrame(bool discard);
    uint32_t ProcessIdleFrame();
    uint32_t FetchTimeoutMs() const;

    // What devices and tests reach: the model state, the trace, the transport.
    ZCameraState S;
    ZTrace& Trace() { return S.Trace; }
    void SetInitialised(bool on) { initialised_ = on; S.Initialised = on; }
    bool Reconnecting() const { return reconnecting_; }
    bool TimedOut() const { return timedOut_; }
    bool Closing() const { return closing_; }
    std::recursive_mutex& CameraLock() { return cameraLock_; }
    ZFrameGrabber* Grabber() const { return grabber_.get(); }
    ZCameraDev* Device() const { return device_.get(); }
    ZFilterChain& Chain() { return *chain_; }
    // Test seam: scans done, and a clock for the reconnect's 5 s rule.
    static void ResetReconnectClock();

private:
    friend class ZCamThread;
    void AllocateBuffers();
    void ClearStatistics();
    void ApplyDisplayMode(int32_t x, int32_t y, uint32_t width, uint32_t height);

    std::recursive_mutex cameraLock_;
    std::mutex frameLock_, temperatureLock_;
    std::atomic<bool> initialised_{false}, capturing_{false}, closing_{false}, reconnecting_{false};
    std::atomic<bool> idlePass_{false}, timedOut_{false};
    // Capture the caller started and no StopCapture ended: a lost camera resumes it.
    std::atomic<bool> resumeCapture_{false};
    std::atomic<int32_t> captureTimeout_{0};
    int32_t bufferMode_ = -2;
    uint32_t bufferIndex_ = 0;
    uint32_t cpuFeatures_ = 0;
    ZFrameBuffers buffers_;
    ZDisplay display_;
    std::unique_ptr<ZFilterChain> chain_;
    std::unique_ptr<ZFPAReadOut> readout_;
    std::unique_ptr<ZCameraDev> device_;
    std::unique_ptr<ZFrameGrabber> grabber_;
    std::unique_ptr<ZCamThread> thread_;
    ZRunningAverage<6> temperatureAverage_;
    ZRunningAverage<256> rateAverage_;

    // Timing statistics, guarded by the camera lock.
    using Clock = std::chrono::steady_clock;
    Clock::time_point grabStart_, fetchEnd_, filtersEnd_, captureStart_;
    double frameCount_ = 0, frameRate_ = 0, totalFrameTime_ = 0, lastFrameTime_ = 0, lastTransferTime_ = 0;
};

}  // namespace zcam
