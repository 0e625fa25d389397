// The one implementation of the camera interface: the camera's parts in
// their order of building and freeing, its capture thread, its frames and
// filter chain, and the operations that check the camera's state and pass
// on to its device or readout.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "zcamera/ZDisplay.h"
#include "zcamera/ZFilterChain.h"
#include "zcamera/ZFrames.h"
#include "zcamera/ZModel.h"
#include "zcamera/ZUiThread.h"
#include "zcamera/devices/ZCameraDev.h"
#include "zcamera/flash/ZSDFDir.h"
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
    uint32_t StartFastCapture() override;
    uint32_t GetFastCaptureFrameCount() override;
    uint32_t SetFastCaptureFrameCount(uint32_t frames) override;
    uint32_t SetFastCaptureFrameIndex(int32_t index) override;
    uint32_t WaitFastCapture() override;
    uint32_t StopFastCapture() override;
    int32_t AddImageFilter(ZC_FilterCallback callback, intptr_t user) override;
    uint32_t MsgImageFilter(int32_t id, uint32_t message, intptr_t parameter) override;
    void RemImageFilter(int32_t id) override;
    void MoveImageFilter(int32_t id, uint32_t position) override;
    bool IsFilterRunning(int32_t id) override;
    void Blit(void* target, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t isContext) override;
    void SetColourMode(uint32_t mode) override;
    uint32_t GetColourMode() override { return display_.ColourMode(); }
    uint32_t LoadColourProfile(const char* path) override;
    uint32_t GetPaletteNdx(uint32_t value, uint8_t* red, uint8_t* green, uint8_t* blue) override;
    uint16_t GetValue(uint32_t x, uint32_t y) override;
    uint8_t GetBitSize() override { return static_cast<uint8_t>(S.BitsPerPixel); }
    uint32_t SetBitSize(uint32_t bits) override;
    uint32_t GetMaxPixelValue() override {
        return S.BitsPerPixel >= 32 ? 0xFFFFFFFFu : (1u << S.BitsPerPixel) - 1;
    }
    uint16_t* GetFrame() override { return buffers_.Frame16(); }
    uint32_t GetFrameSizeInBytes() override { return S.Width * S.Height * 2; }
    uint32_t CopyFrameBuffer(void* destination, uint32_t size) override;
    uint32_t CopyFrameBuffer8(void* destination, uint32_t size) override;
    uint32_t CopyFrameBuffer32(void* destination, uint32_t size) override;
    double GetFrameCount() override;
    double GetFrameRate() override;
    double GetFrameTime() override;
    double GetTransferTime() override;
    uint32_t SaveImageBitmap(const char* file) override;
    uint32_t SaveImageCSV(const char* file) override;
    // The 16-bit frame as raw bytes (little-endian, row by row); 0.
    uint32_t SaveRawFrame(const char* file);
    uint32_t LoadCorrectionFile(const char* file) override;
    uint32_t LoadCorrectionData(const void* data, uint32_t size) override;
    uint32_t LoadFromFile(const char* file) override;
    uint32_t SaveToFile(const char* file) override;
    uint32_t LoadFromCamera(uint32_t mode) override;
    uint32_t SaveToCamera(uint32_t mode) override;
    uint32_t EraseCamera(uint32_t first, uint32_t second) override;
    uint32_t SaveUserDataToCamera(const char* file) override;
    uint32_t LoadUserDataFromCamera(const char* file) override;
    uint32_t SetImageSource(int32_t source) override;
    uint32_t GetImageSource(int32_t* source) override;
    uint32_t GetTemperature(int32_t* kelvin) override;
    uint32_t SetTemperatureOffset(int32_t offset) override;
    uint32_t GetTemperatureOffset(int32_t* offset) override;
    uint32_t SetIntegrationTime(uint32_t us) override;
    uint32_t GetIntegrationTime(uint32_t* us) override;
    uint32_t SetTriggerDelay(uint32_t delay) override;
    uint32_t GetTriggerDelay(uint32_t* delay) override;
    uint32_t SetFan(uint32_t on) override;
    uint32_t GetFan(uint32_t* on) override;
    uint32_t SetCaptureMode(int32_t mode) override;
    uint32_t GetCaptureMode(int32_t* mode) override;
    uint32_t SetWindowOfInterest(int32_t x, int32_t y, uint32_t width, uint32_t height) override;
    uint32_t GetWindowOfInterest(int32_t* x, int32_t* y, uint32_t* width, uint32_t* height) override;
    uint32_t SetADCVIN(uint32_t value) override;
    uint32_t GetADCVIN(uint32_t* value) override;
    uint32_t SetADCVIN16BitADC(uint32_t value) override;
    uint32_t GetADCVIN16BitADC(uint32_t* value) override;
    uint32_t SetADCVREF(uint32_t value) override;
    uint32_t GetADCVREF(uint32_t* value) override;
    uint32_t SetADCVREF16BitADC(uint32_t value) override;
    uint32_t GetADCVREF16BitADC(uint32_t* value) override;
    uint32_t GetDualVDETCOM(uint16_t* first, uint16_t* second) override;
    uint32_t SetDualVDETCOM(uint16_t first, uint16_t second) override;
    uint32_t SetVDETCOM(uint32_t value) override;
    uint32_t GetVDETCOM(uint32_t* value) override;
    uint32_t SetCoolingTemperature(uint32_t kelvin) override;
    uint32_t GetCoolingTemperature(uint32_t* kelvin) override;
    uint32_t LoadVideoLogic(const char* file) override;
    uint32_t GetLogic(char* destination, uint32_t size) override;
    uint32_t SetPWM(uint32_t value) override;
    uint32_t GetPWM(uint32_t* value) override;
    uint32_t SetPID(uint32_t p, uint32_t i, uint32_t d) override;
    uint32_t GetPID(uint32_t* p, uint32_t* i, uint32_t* d) override;
    uint32_t SetImageInvert(uint32_t on) override;
    uint32_t GetImageInvert(uint32_t* on) override;
    uint32_t SetXInvert(uint32_t on) override;
    uint32_t SetYInvert(uint32_t on) override;
    uint32_t SetLineRepeatEnabled(uint32_t on) override;
    uint32_t SetRefOutEnabled(uint32_t on) override;
    uint32_t SetResetEnabled(uint32_t on) override;
    uint32_t SetSkimEnabled(uint32_t on) override;
    uint32_t SetPower(uint32_t value) override;
    uint32_t SetCurrent(uint32_t value) override;
    uint32_t SetOutputFactor(uint32_t value) override;
    uint32_t SetBias(uint32_t value) override;
    uint32_t SetITR(uint32_t on) override;
    uint32_t SetLowGain(uint32_t on) override;
    uint32_t SetMultipleReadouts(uint32_t on) override;
    uint32_t SetNonDestructiveReadout(uint32_t on) override;
    uint32_t SetBandwidth(uint32_t value) override;
    uint32_t SetPixelCorrection(uint32_t on) override;
    uint32_t SetGain(uint32_t value) override;
    uint32_t SetColumnBuffer(uint32_t on) override;
    uint32_t GetXInvert(uint32_t* on) override;
    uint32_t GetYInvert(uint32_t* on) override;
    uint32_t GetLineRepeatEnabled(uint32_t* on) override;
    uint32_t GetRefOutEnabled(uint32_t* on) override;
    uint32_t GetResetEnabled(uint32_t* on) override;
    uint32_t GetSkimEnabled(uint32_t* on) override;
    uint32_t GetPower(uint32_t* value) override;
    uint32_t GetCurrent(uint32_t* value) override;
    uint32_t GetOutputFactor(uint32_t* value) override;
    uint32_t GetBias(uint32_t* value) override;
    uint32_t GetITR(uint32_t* on) override;
    uint32_t GetLowGain(uint32_t* on) override;
    uint32_t GetMultipleReadouts(uint32_t* on) override;
    uint32_t GetNonDestructiveReadout(uint32_t* on) override;
    uint32_t GetBandwidth(uint32_t* value) override;
    uint32_t GetPixelCorrection(uint32_t* on) override;
    uint32_t GetGain(uint32_t* value) override;
    uint32_t GetColumnBuffer(uint32_t* on) override;
    uint32_t SetShutter(uint32_t on) override;
    uint32_t GetShutter(uint32_t* on) override;
    uint32_t QUNOSetOffset(uint32_t value) override { return SetOffset(value); }
    uint32_t QUNOGetOffset(uint32_t* value) override { return GetOffset(value); }
    uint32_t QUNOSetFID(uint32_t value) override;
    uint32_t QUNOGetFID(uint32_t* value) override;
    uint32_t QUNOSetEBAS(uint32_t value) override;
    uint32_t QUNOGetEBAS(uint32_t* value) override;
    uint32_t QUNOSetGain(double gain) override;
    uint32_t QUNOGetGain(double* gain) override;
    uint32_t SetGainCamera(double gain) override;
    uint32_t GetGainCamera(double* gain) override;
    uint32_t SetOffset(uint32_t value) override;
    uint32_t GetOffset(uint32_t* value) override;
    uint32_t DRUMELSetPrecharge(uint32_t value) override;
    uint32_t DRUMELGetPrecharge(uint32_t* value) override;
    uint32_t DRUMELSetUnityGain(uint32_t value) override;
    uint32_t DRUMELGetUnityGain(uint32_t* value) override;
    uint32_t DRUMELSetFlash(uint32_t value) override;
    uint32_t DRUMELGetFlash(uint32_t* value) override;
    uint32_t SetProgressCallback(ZC_ProgressCallback callback, intptr_t user) override;
    uint32_t LoadCalibrationPack(const char* file) override;
    uint32_t SetCalibrationPack(const char* file) override;
    uint32_t SetVrefTopBottom(uint32_t top, uint32_t bottom) override;
    uint32_t GetVrefTopBottom(uint32_t* top, uint32_t* bottom) override;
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
    uint32_t SetPixelSelection(uint32_t a, uint32_t b, uint32_t c, uint32_t d) override;
    uint32_t GetPixelSelection(uint32_t* a, uint32_t* b, uint32_t* c, uint32_t* d) override;
    uint32_t SetSelectedADC(uint32_t adc) override;
    uint32_t GetSelectedADC(uint32_t* adc) override;
    uint32_t SetNumberOfLines(int32_t lines) override;
    uint32_t GetNumberOfLines(int32_t* lines) override;
    uint32_t SetDoubleSamplingNoiseDeduction(uint32_t on) override;
    uint32_t GetDoubleSamplingNoiseDeduction(uint32_t* on) override;
    uint32_t SetCameraRate(uint32_t rate) override;
    uint32_t GetCameraRate(uint32_t* rate) override;
    uint32_t SetTriggerOut(uint32_t on) override;
    uint32_t SetTriggerModeOut(uint32_t mode) override;
    uint32_t GetTriggerModeOut(uint32_t* mode) override;

    // The camera object's own operations after the interface's.
    virtual uint32_t GetGrabberFrameCount();
    virtual uint32_t GetSensorFrameRate(uint32_t* rate);
    virtual uint32_t SetSensorFrameRate(uint32_t rate);
    virtual uint32_t WriteCommandFile(const char* settingsFile, const char* commandFile);
    // One file as one flash entry: 0, also for a missing file or one already
    // stored with the same size; 10000 when the entry could not be written.
    uint32_t WriteFileToFlash(const char* file, uint8_t type, bool force, bool markDefault, uint8_t sequence);
    // Programming with a slot: below 4, -1 standing for 0, only 0 writes.
    uint32_t SaveToCameraSlot(uint32_t mode, int32_t slot);
    // The software correction the last calibration pack installed (0: none).
    int32_t SoftwareCorrectionId() const { return softwareCorrectionId_; }
    // The flash directory, made on first use.
    ZSDFDir& Sdf();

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
    ZFPAReadOut* Readout() const { return readout_.get(); }
    // A window change stops the stream without StopCapture.
    void ClearCapturing() {
        capturing_ = false;
        idlePass_ = false;
    }
    // Where the drains of stale camera data go: never the frame callers copy.
    uint16_t* SpareFrame() const { return buffers_.Spare16(); }
    // Frames that arrived short and were dropped.
    uint32_t DroppedFrames() const { return droppedFrames_; }
    // The cooler's regulation, one step at most every 500 ms (the capture thread).
    void RegulateTemperature();
    bool Settled() const { return settled_; }
    // Test seam: the regulation's current drive value.
    void SetRegulatedPwm(int32_t value) {
        std::lock_guard lock(temperatureLock_);
        regulatedPwm_ = value;
    }
    ZCameraDev* Device() const { return device_.get(); }
    // A family device changed the frame's size or depth: the display and
    // the frame buffers follow, under the camera lock.
    void ApplyGeometry();
    void ClearTimingStatistics() { ClearStatistics(); }
    ZFilterChain& Chain() { return *chain_; }
    // The command log: the words of each transfer while the transport's tap
    // points at the hook, each with its two bytes swapped, at most 256.
    static void CommandLogHook(void* user, const uint8_t* bytes, int32_t count);
    void ClearCommandLog() { commandLogCount_ = 0; }
    const uint16_t* CommandLog() const { return commandLog_.data(); }
    uint16_t CommandLogCount() const { return commandLogCount_; }
    // Test seam: scans done, and a clock for the reconnect's 5 s rule.
    static void ResetReconnectClock();

private:
    friend class ZCamThread;
    // A calibration pack's files and settings; with the software correction when asked.
    uint32_t ApplyCalibrationPack(const char* file, bool installCorrection);
    int32_t softwareCorrectionId_ = 0;
    void AllocateBuffers();
    // The transport's own lines go to the camera's trace while tracing is on.
    void InstallLogHook();
    void ClearStatistics();
    void ApplyDisplayMode(int32_t x, int32_t y, uint32_t width, uint32_t height);
    // The ring grabber's fetch of one grab pass; its result is always 0.
    uint32_t FetchFromRing(uint16_t* frame, uint32_t bytes, uint32_t timeout);
    void RestartRing();
    // Whether a family of line sensors answers (GetNumberOfLines without a pointer gives 10000).
    bool LineSensor();

    std::recursive_mutex cameraLock_;
    std::mutex frameLock_;
    // Re-entrant: the regulation holds it while SetPWM may switch the fan on.
    std::recursive_mutex temperatureLock_;
    // A reading of the device under the temperature lock, averaged.
    uint32_t ReadTemperature(int32_t* kelvin);
    std::atomic<bool> initialised_{false}, capturing_{false}, closing_{false}, reconnecting_{false};
    std::atomic<bool> idlePass_{false}, timedOut_{false};
    // Capture the caller started and no StopCapture ended: a lost camera resumes it.
    std::atomic<bool> resumeCapture_{false};
    std::atomic<int32_t> captureTimeout_{0};
    // The ring position of a ring grabber: the mode the grab pass reads by
    // (-2 newest, -1 the next, 0 or more that frame) and the index it reads.
    int32_t bufferMode_ = -2;
    uint32_t bufferIndex_ = 0;
    std::array<uint16_t, 256> commandLog_{};
    uint16_t commandLogCount_ = 0;
    std::atomic<uint32_t> droppedFrames_{0};
    // Callers waiting to copy the frame: the capture thread lets them in between passes.
    std::atomic<int32_t> copyWaiting_{0};
    class CopyTurn {
    public:
        explicit CopyTurn(std::atomic<int32_t>& waiting) : waiting_(waiting) { ++waiting_; }
        void Got() {
            if (!got_) --waiting_;
            got_ = true;
        }
        ~CopyTurn() { Got(); }
        CopyTurn(const CopyTurn&) = delete;
        CopyTurn& operator=(const CopyTurn&) = delete;

    private:
        std::atomic<int32_t>& waiting_;
        bool got_ = false;
    };
    // The regulation's state of this camera.
    std::atomic<bool> settled_{false};
    int32_t regulatedPwm_ = 0;
    uint32_t lastRegulation_ = 0;
    ZFrameBuffers buffers_;
    ZDisplay display_;
    std::unique_ptr<ZFilterChain> chain_;
    std::unique_ptr<ZFPAReadOut> readout_;
    std::unique_ptr<ZCameraDev> device_;
    std::unique_ptr<ZFrameGrabber> grabber_;
    std::unique_ptr<ZCamThread> thread_;
    std::unique_ptr<ZSDFDir> sdf_;
    ZRunningAverage<6> temperatureAverage_;
    ZRunningAverage<256> rateAverage_;

    // Timing statistics, guarded by the camera lock.
    using Clock = std::chrono::steady_clock;
    Clock::time_point grabStart_, fetchEnd_, filtersEnd_, captureStart_;
    Clock::time_point grabEnd_;
    bool ringStatistics_ = false;  // this pass read a ring
    double frameCount_ = 0, ringFrameCount_ = 0, frameRate_ = 0, totalFrameTime_ = 0, lastFrameTime_ = 0,
           lastTransferTime_ = 0;
};

}  // namespace zcam
