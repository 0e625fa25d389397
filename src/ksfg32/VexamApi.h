// The camera API of the maker's USB cameras, bound at run time:
// libvexamapi.so from the program's folder and each call the camera uses,
// by name. A missing library or name means there is no such camera.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "vexamapi.h"

namespace ksfg {

struct VexamApi {
    int32_t (*NumCameras)() = nullptr;
    uint32_t (*CameraOpen)(int32_t) = nullptr;
    int32_t (*CameraClose)(uint32_t) = nullptr;
    int32_t (*PermanentBufferRead)(uint32_t, void*, uint32_t, uint32_t) = nullptr;
    int32_t (*PermanentBufferWrite)(uint32_t, const void*, uint32_t, uint32_t) = nullptr;
    int32_t (*EnableFastFrames)(uint32_t, const SnapshotSettings*) = nullptr;
    int32_t (*DisableFastFrames)(uint32_t) = nullptr;
    int32_t (*TakeFastFrame)(uint32_t, void*) = nullptr;
    int32_t (*TakeSnapshot)(uint32_t, const SnapshotSettings*, void*) = nullptr;
    int32_t (*CameraReset)(uint32_t) = nullptr;
    int32_t (*GetCameraId)(uint32_t, uint32_t*) = nullptr;
    int32_t (*QueryVersion)(uint32_t, VexamVersion*) = nullptr;
    int32_t (*GetProperty)(uint32_t, int32_t, float*, uint32_t*) = nullptr;
    int32_t (*SetProperty)(uint32_t, int32_t, float, uint32_t) = nullptr;
    int32_t (*WriteRegister)(uint32_t, uint32_t, uint32_t, const uint32_t*) = nullptr;
    int32_t (*GpoSelect)(uint32_t, uint32_t) = nullptr;
    int32_t (*GpioWrite)(uint32_t, uint32_t) = nullptr;
    // Optional: an API without it tells no causes.
    int32_t (*GetProblem)(char*, uint32_t) = nullptr;

    // Keeps the library loaded while any camera uses it.
    std::shared_ptr<void> Library;
};

// Null when the library or any of its calls is missing.
std::shared_ptr<const VexamApi> LoadVexamApi(const std::string& folder);

// The calls of the API linked into the program itself (tests and
// benchmarks that link the API's code): used only where they are called.
inline std::shared_ptr<const VexamApi> LinkedVexamApi() {
    auto api = std::make_shared<VexamApi>();
    api->NumCameras = &VexamNumCameras;
    api->CameraOpen = &VexamCameraOpen;
    api->CameraClose = &VexamCameraClose;
    api->PermanentBufferRead = &VexamPermanentBufferRead;
    api->PermanentBufferWrite = &VexamPermanentBufferWrite;
    api->EnableFastFrames = &VexamEnableFastFrames;
    api->DisableFastFrames = &VexamDisableFastFrames;
    api->TakeFastFrame = &VexamTakeFastFrame;
    api->TakeSnapshot = &VexamTakeSnapshot;
    api->CameraReset = &VexamCameraReset;
    api->GetCameraId = &VexamGetCameraId;
    api->QueryVersion = &VexamQueryVersion;
    api->GetProperty = &VexamGetProperty;
    api->SetProperty = &VexamSetProperty;
    api->WriteRegister = &VexamWriteRegister;
    api->GpoSelect = &VexamGpoSelect;
    api->GpioWrite = &VexamGpioWrite;
    api->GetProblem = &VexamGetProblem;
    return api;
}

}  // namespace ksfg
