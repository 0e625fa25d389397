// The camera object's model-dependent state: what SetDefaults learns from
// the configuration, the camera's boot memory and the model table, and the
// uploads of the main and the video logic into the camera.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "zcamera/ZLog.h"
#include "zcamera/ZModelTable.h"
#include "zcamera/usb/ZccTransport.h"

namespace zcam {

struct ZCameraState {
    uint32_t CameraIndex = 0;
    ZTrace Trace;
    ZCC_Handle* Transport = nullptr;
    std::atomic<bool> Initialised{false};
    std::atomic<bool> LogicLoading{false};
    uint32_t ProgressKind = 0;
    bool AutoEndPoint = false;

    int ModelRow = 0;
    std::string InstallDir, InterfaceName, LogicPath, VideoLogicPath;
    int32_t BitsPerPixel = 12, Shift = 4, TemperatureConverter = 0, ReadoutSelector = 0, Family = 0;
    int32_t Width = 320, Height = 256, MaxWidth = 320, MaxHeight = 256;
    int32_t CaptureMode = 2, DefaultCaptureMode = 2;
    bool CaptureModeSet = false;
    int32_t TemperatureOffset = 0;
    uint32_t ColourMode = 0;
    int32_t LastFilterId = 0;
    uint32_t P = 0, I = 0, D = 0;
    uint16_t CoolingSetPoint = 300, Pwm = 0;
    int32_t X = 0, Y = 0;
    uint32_t AdcVin = 2650, AdcVref = 2250, VdetCom = 4090;
    uint32_t IntegrationTime = 1000, TriggerDelay = 0;
    std::atomic<uint8_t> Fan{0};
    bool Capturing = false;
    int32_t ImageSource = 0;
    uint32_t SensorFrameRate = 105, CameraRate = 100000;

    const ZModelRow& Row() const { return kModelTable[ModelRow]; }
};

// Configuration, model row and defaults (10004 when the configuration
// cannot be opened, before any model value is set).
uint32_t SetDefaults(ZCameraState& camera);
// The main logic into the camera and the three FPGA resets.
uint32_t LoadLogic(ZCameraState& camera, const std::string& path);
// The video logic: by the transport for the models that take it so, else
// streamed as command words.
uint32_t LoadVideoLogic(ZCameraState& camera, const std::string& file);
// At most `size` characters of the logic path; 10003 when they do not hold it.
uint32_t GetLogic(const ZCameraState& camera, char* destination, uint32_t size);
// The camera's progress kind, and the transport's progress reports passed on with it.
void HookProgress(ZCameraState& camera, uint32_t kind);
// A command word with its traces; true when the transport took it.
bool CmdFPGA(ZCameraState& camera, uint16_t word, const char* description);

}  // namespace zcam
