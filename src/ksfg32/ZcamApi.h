// The infrared-camera library, bound at run time: libzcamera.so from the
// program's folder and the functions the infrared camera uses, each by
// name. A missing library or name means there is no infrared camera.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "zcamera.h"

namespace ksfg {

struct ZcamApi {
    uint32_t (*RegCam)(uint32_t, uint16_t, uint16_t*, uint32_t*) = nullptr;
    ZCamera* (*OpenCamera)(uint32_t) = nullptr;
    void (*CloseCamera)(ZCamera*) = nullptr;
    uint8_t (*IsInitialised)(ZCamera*) = nullptr;
    uint8_t (*IsCapturing)(ZCamera*) = nullptr;
    uint32_t (*GetWidth)(ZCamera*) = nullptr;
    uint32_t (*GetHeight)(ZCamera*) = nullptr;
    uint8_t (*GetBitSize)(ZCamera*) = nullptr;
    void (*StartCapture)(ZCamera*) = nullptr;
    void (*StopCapture)(ZCamera*) = nullptr;
    uint32_t (*SetCaptureMode)(ZCamera*, int32_t) = nullptr;
    uint32_t (*SetCaptureTimeout)(ZCamera*, int32_t) = nullptr;
    uint32_t (*CopyFrameBuffer)(ZCamera*, void*, uint32_t) = nullptr;
    int32_t (*AddImageFilter)(ZCamera*, ZC_FilterCallback, intptr_t) = nullptr;
    void (*RemImageFilter)(ZCamera*, int32_t) = nullptr;
    uint32_t (*SetIntegrationTime)(ZCamera*, uint32_t) = nullptr;
    uint32_t (*GetIntegrationTime)(ZCamera*, uint32_t*) = nullptr;
    uint32_t (*SetLowGain)(ZCamera*, uint32_t) = nullptr;
    uint32_t (*GetLowGain)(ZCamera*, uint32_t*) = nullptr;
    uint32_t (*SetTriggerDelay)(ZCamera*, uint32_t) = nullptr;
    uint32_t (*GetTriggerDelay)(ZCamera*, uint32_t*) = nullptr;
    uint32_t (*SetTriggerOut)(ZCamera*, uint32_t) = nullptr;
    uint32_t (*SetADCVIN)(ZCamera*, uint32_t) = nullptr;
    uint32_t (*SetADCVREF)(ZCamera*, uint32_t) = nullptr;
    uint32_t (*SetPID)(ZCamera*, uint32_t, uint32_t, uint32_t) = nullptr;
    uint32_t (*SetFan)(ZCamera*, uint32_t) = nullptr;
    uint32_t (*SetCoolingTemperature)(ZCamera*, uint32_t) = nullptr;
    uint32_t (*LoadUserDataFromCamera)(ZCamera*, const char*) = nullptr;
    uint32_t (*SaveUserDataToCamera)(ZCamera*, const char*) = nullptr;

    // Keeps the library loaded while any camera uses it.
    std::shared_ptr<void> Library;
};

// Null when the library or any of its functions is missing.
std::shared_ptr<const ZcamApi> LoadZcamApi(const std::string& folder);

}  // namespace ksfg
