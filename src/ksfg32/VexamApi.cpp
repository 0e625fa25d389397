#include "ksfg32/VexamApi.h"

#include <dlfcn.h>

#include "ksfg32/LibraryBinding.h"

namespace ksfg {

std::shared_ptr<const VexamApi> LoadVexamApi(const std::string& folder) {
    const std::string path = (folder.empty() ? std::string(".") : folder) + "/libvexamapi.so";
    // The camera API holds the driver and the bus below it, with their
    // threads and device objects, for the life of the process: it is never
    // unmapped, even once every binding is gone.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) return nullptr;
    auto api = std::make_shared<VexamApi>();
    api->Library = std::shared_ptr<void>(handle, [](void* h) { dlclose(h); });
    const bool all =
        Bind(handle, "VexamNumCameras", api->NumCameras) && Bind(handle, "VexamCameraOpen", api->CameraOpen) &&
        Bind(handle, "VexamCameraClose", api->CameraClose) &&
        Bind(handle, "VexamPermanentBufferRead", api->PermanentBufferRead) &&
        Bind(handle, "VexamPermanentBufferWrite", api->PermanentBufferWrite) &&
        Bind(handle, "VexamEnableFastFrames", api->EnableFastFrames) &&
        Bind(handle, "VexamDisableFastFrames", api->DisableFastFrames) &&
        Bind(handle, "VexamTakeFastFrame", api->TakeFastFrame) && Bind(handle, "VexamTakeSnapshot", api->TakeSnapshot) &&
        Bind(handle, "VexamCameraReset", api->CameraReset) && Bind(handle, "VexamGetCameraId", api->GetCameraId) &&
        Bind(handle, "VexamQueryVersion", api->QueryVersion) && Bind(handle, "VexamGetProperty", api->GetProperty) &&
        Bind(handle, "VexamSetProperty", api->SetProperty) && Bind(handle, "VexamWriteRegister", api->WriteRegister) &&
        Bind(handle, "VexamGpoSelect", api->GpoSelect) && Bind(handle, "VexamGpioWrite", api->GpioWrite);
    if (!all) return nullptr;
    Bind(handle, "VexamGetProblem", api->GetProblem);
    return api;
}

}  // namespace ksfg
