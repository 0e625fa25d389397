/*
 * Loads the infrared camera's library at run time and hands out a table of its functions, looked
 * up by exported name. The table owns the library handle, so a function pointer taken from it is
 * valid only while a shared pointer to the table, or to its Library, is alive.
 */
#include "ksfg32/ZcamApi.h"

#include <dlfcn.h>

#include "ksfg32/LibraryBinding.h"

namespace ksfg {

std::shared_ptr<const ZcamApi> LoadZcamApi(const std::string& folder) {
    // An empty folder means the process's current directory. The slash in the path makes dlopen
    // take it literally instead of searching the system's library folders.
    const std::string path = (folder.empty() ? std::string(".") : folder) + "/libzcamera.so";
    // RTLD_NOW resolves the symbols here, so an unmet dependency fails the load rather than a
    // later call.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    auto api = std::make_shared<ZcamApi>();
    // Ownership is taken before the names are bound, so that the null return below also closes the
    // library.
    api->Library = std::shared_ptr<void>(handle, [](void* h) { dlclose(h); });
    // The chain stops at the first name that does not bind; the pointers after it stay null, which
    // is why a partly filled table is never returned.
    const bool all = Bind(handle, "ZC_RegCam", api->RegCam) && Bind(handle, "ZC_OpenCamera", api->OpenCamera) &&
                     Bind(handle, "ZC_CloseCamera", api->CloseCamera) &&
                     Bind(handle, "ZC_IsInitialised", api->IsInitialised) &&
                     Bind(handle, "ZC_IsCapturing", api->IsCapturing) && Bind(handle, "ZC_GetWidth", api->GetWidth) &&
                     Bind(handle, "ZC_GetHeight", api->GetHeight) && Bind(handle, "ZC_GetBitSize", api->GetBitSize) &&
                     Bind(handle, "ZC_StartCapture", api->StartCapture) &&
                     Bind(handle, "ZC_StopCapture", api->StopCapture) &&
                     Bind(handle, "ZC_SetCaptureMode", api->SetCaptureMode) &&
                     Bind(handle, "ZC_SetCaptureTimeout", api->SetCaptureTimeout) &&
                     Bind(handle, "ZC_CopyFrameBuffer", api->CopyFrameBuffer) &&
                     Bind(handle, "ZC_AddImageFilter", api->AddImageFilter) &&
                     Bind(handle, "ZC_RemImageFilter", api->RemImageFilter) &&
                     Bind(handle, "ZC_SetIntegrationTime", api->SetIntegrationTime) &&
                     Bind(handle, "ZC_GetIntegrationTime", api->GetIntegrationTime) &&
                     Bind(handle, "ZC_SetLowGain", api->SetLowGain) && Bind(handle, "ZC_GetLowGain", api->GetLowGain) &&
                     Bind(handle, "ZC_SetTriggerDelay", api->SetTriggerDelay) &&
                     Bind(handle, "ZC_GetTriggerDelay", api->GetTriggerDelay) &&
                     Bind(handle, "ZC_SetTriggerOut", api->SetTriggerOut) &&
                     Bind(handle, "ZC_SetADCVIN", api->SetADCVIN) && Bind(handle, "ZC_SetADCVREF", api->SetADCVREF) &&
                     Bind(handle, "ZC_SetPID", api->SetPID) && Bind(handle, "ZC_SetFan", api->SetFan) &&
                     Bind(handle, "ZC_SetCoolingTemperature", api->SetCoolingTemperature) &&
                     Bind(handle, "ZC_LoadUserDataFromCamera", api->LoadUserDataFromCamera) &&
                     Bind(handle, "ZC_SaveUserDataToCamera", api->SaveUserDataToCamera);
    if (!all) return nullptr;
    return api;
}

}  // namespace ksfg
