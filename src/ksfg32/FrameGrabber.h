// The library's one frame grabber: all its state and the command functions
// behind the exports. Each command function decodes its code in one switch
// and calls a function named for what it does.
//
// The program calls in from one thread; the acquisition workers run beside
// it (see Acquisition.h).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ksfg32/Acquisition.h"
#include "ksfg32/BufferRing.h"
#include "ksfg32/CameraList.h"
#include "ksfg32/QuorixCamera.h"
#include "ksfg32/CaptureGeometry.h"
#include "ksfg32.h"

namespace ksfg {

// The background-map library's entry that takes the level table (command 18).
using LevelTableHandler = int16_t (*)(int32_t command, intptr_t table, intptr_t arg);

class FrameGrabber {
public:
    FrameGrabber();
    ~FrameGrabber();
    FrameGrabber(const FrameGrabber&) = delete;
    FrameGrabber& operator=(const FrameGrabber&) = delete;

    uint16_t Init(int32_t command, intptr_t mode, void* record);
    uint16_t Config(int32_t command, intptr_t mode, void* record);
    uint16_t Capture(int32_t command, intptr_t mode, void* record);
    uint16_t Timing(int32_t command, intptr_t mode, void* record);
    uint16_t Xfr(int32_t command, intptr_t mode, FrameTransfer* record);
    int32_t NumOpenCameras() const;
    // Why cameras that are there were not opened at the last initialisation.
    const std::string& CameraProblem() const { return cameraProblem_; }

    // Seams for tests and for the later camera kinds.
    void SetCameraSource(CameraSource* source);
    // Folder holding the demo frame file (default: the folder of this library).
    void SetProgramFolder(const std::string& folder) { programFolder_ = folder; }
    // Receiver of the level table (default: ksimg32's bgmHandler).
    void SetLevelTableHandler(LevelTableHandler handler) { levelTableHandler_ = handler; }

    // Read-only views for tests.
    const BufferRing& Ring() const { return ring_; }
    const CaptureGeometry& Geometry() const { return geometry_; }
    const Acquisition& Workers() const { return acquisition_; }
    CameraList* Cameras() const { return cameras_.get(); }
    const uint16_t* WorkingFrame() const { return workingFrame_.empty() ? nullptr : workingFrame_.data(); }
    const CaptureConfig& StoredConfig() const { return config_; }
    int32_t VirtualMode() const { return virtualMode_; }
    bool Closed() const { return closed_; }
    const std::string& VirtualFramePath() const { return virtualFramePath_; }

private:
    // ---- initialisation and close (fgInit)
    uint16_t Initialise(intptr_t modeAddress, const char* envPath);
    uint16_t OpenCameras();
    void PrepareCurrentCamera();
    void HandOverLevelTable(CameraDevice* camera);
    void Close();
    uint16_t VideoStandardCommand(intptr_t mode, void* record);
    uint16_t BoardInfoCommand(intptr_t mode, void* record);
    uint16_t VirtualModeCommand(intptr_t mode, const char* path);

    // ---- acquisition settings and the current camera (fgConfig)
    uint16_t LoadConfig(const char* path);
    uint16_t AcqConfigCommand(intptr_t mode, void* record);
    uint16_t GetAcqConfig(CaptureConfig* record);
    uint16_t SetAcqConfig(const CaptureConfig* record);
    uint16_t LevelsCommand(intptr_t mode, void* record);
    uint16_t RoiCommand(intptr_t mode, void* record);
    uint16_t CurrentBufferCommand(intptr_t mode, void* record);
    uint16_t ResolutionCommand(intptr_t mode, void* record);
    uint16_t GeometryCommand(intptr_t mode, void* record);
    uint16_t LockAllCommand(intptr_t mode, void* record);
    uint16_t SettingsFileCommand(intptr_t mode, const char* path);
    uint16_t SerialCommand(intptr_t mode, void* record);
    uint16_t SelectCameraCommand(intptr_t index);
    uint16_t OutputLineCommand(intptr_t state);
    uint16_t CameraTextCommand(intptr_t count, void* record);
    uint16_t ModelCodeCommand(void* record);
    uint16_t GainCommand(intptr_t mode, void* record);
    uint16_t ExposureCommand(intptr_t mode, void* record);
    uint16_t ModelNameCommand(intptr_t code, void* record);
    uint16_t PixelPitchCommand(intptr_t code, void* record);
    uint16_t LimitsCommand(bool optimal, intptr_t modeAddress, void* record);
    void SetGrabMode(int32_t mode);

    // ---- geometry, capture windows, settings files
    // Selects the table of a video standard; an analogue table replacing
    // another closes the library (false then).
    bool ApplyVideoStandard(uint32_t standard);
    uint16_t ChangeResolution(int32_t resolution);
    void ReadCameraSection(const std::string& path);
    void ReadConfigSection(const std::string& path);
    void WriteConfigSection(const std::string& path);
    void ReadChannelSection(const std::string& path);
    void WriteChannelSection(const std::string& path);
    void ReadTimingKeys(const std::string& path);
    void WriteTimingKeys(const std::string& path);
    void ReadHardwareSection(const std::string& path, int32_t def);
    void WriteHardwareSection(const std::string& path);

    // ---- ring, capture and transfer (fgCapture, fgXfr)
    uint16_t Grab(void* tagOut);
    uint16_t CaptureFrame(int slot, uint32_t* tagOut);
    uint16_t LockCommand(uint32_t tag, bool lock, bool quietUnlockAll);
    void SelectBuffer(int slot);
    uint16_t AutoTriggerScan();
    uint16_t XfrFrame(intptr_t mode, FrameTransfer* record, bool setAllowed);
    uint16_t TransferFrame(FrameTransfer* record);
    void RegisterTag(FrameTransfer* record);
    uint16_t XfrLine(intptr_t mode, FrameTransfer* record);
    uint16_t XfrClear(intptr_t mode, FrameTransfer* record);
    void ClearBuffer(FrameTransfer* record);
    uint16_t XfrPreview(intptr_t mode, FrameTransfer* record);
    size_t ReadVirtualFrame(uint16_t* dest, size_t capacity, int pitch, int samples, int rows, bool flipY);

    // ---- timing (fgTiming)
    uint16_t LoadTiming(const char* path);
    void RaiseZeroDivider();
    uint16_t TimingFileCommand(intptr_t mode, const char* path);
    uint16_t GateCommand(intptr_t mode, void* record);
    uint16_t TriggerTimingCommand(intptr_t mode, void* record);
    uint16_t TimingModeCommand(intptr_t mode, void* record);
    uint16_t FrameAgeCommand(intptr_t mode, void* record);
    uint16_t ThreadStateCommand(intptr_t mode, void* record);
    uint16_t FrameRequestCommand(intptr_t mode);
    uint16_t SetTimingMode(int32_t mode);
    Acquisition::StartValues StartValues() const;

    // ---- state
    uint16_t sticky_ = FG_NO_CAMERA;
    bool closed_ = true;
    SystemCameraSource systemCameras_;
    CameraSource* source_ = &systemCameras_;
    std::string cameraProblem_;
    std::unique_ptr<CameraList> cameras_;
    std::vector<uint16_t> workingFrame_;
    BufferRing ring_;
    CaptureGeometry geometry_;
    Acquisition acquisition_;
    CaptureConfig config_{};
    int32_t configResolution_ = 1;
    int16_t blackLevel_ = 238;
    int16_t whiteLevel_ = 255;
    int32_t grabMode_ = -1;
    uint32_t controlRegister_ = 0;
    int32_t openLimit_ = 0;
    int32_t virtualMode_ = 0;
    int32_t modelCodeAtInit_ = 0;
    int32_t channel_ = 0;
    bool singleFrame_ = false;
    std::string localSettingsPath_;
    std::string programFolder_;
    std::string virtualFramePath_;
    int64_t virtualFrameOffset_ = 0;
    std::array<uint16_t, kWorkFrameWidth> previewLine_{};
    std::array<int, kWorkFrameWidth> previewColumns_{};
    uint16_t hitCounter_ = 0;
    intptr_t notifyWindow_ = 0;
    // [Camera] values used by fgTiming 1.
    int32_t cameraFrameRate_ = 0;
    int32_t cameraTrigOutDivideBy_ = 0;
    int32_t cameraTrigOutDelay_ = 0;
    int32_t cameraTrigOutWidth_ = 0;
    int16_t shutterEnable_ = 0;
    int16_t shutterRate_ = 0;
    GateTiming gate_{{0, 1, 450, 700, 0}};
    TriggerTiming trigger_{60, 6, 1, 1, 240, 0, 1400, 200, 0, 0};
    LevelTableHandler levelTableHandler_ = nullptr;
    std::vector<uint16_t> localTable1_;
    std::vector<uint16_t> localTable2_;
};

// The library's instance.
FrameGrabber& TheFrameGrabber();

}  // namespace ksfg
