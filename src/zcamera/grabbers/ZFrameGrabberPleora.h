// Whole frames through the Ethernet video link's library "GrbPleora.dll",
// configured by "grbpleora.xml"; no ring of frames.
#pragma once

#include <cstdint>
#include <mutex>

#include "zcamera/grabbers/ZBoardEnvironment.h"
#include "zcamera/devices/ZCameraDev.h"

namespace zcam {

class ZCameraImpl;

// The link library's calls: a handle, 0 when the link did not open; the
// grab answers non-zero when it filled the destination.
extern "C" {
using CY_OpenFn = uintptr_t(const char* configuration);
using CY_SetWOIFn = int32_t(uintptr_t link, uint32_t width, uint32_t height);
using CY_GetSizeFn = uint32_t(uintptr_t link);
using CY_GrabImageFn = int32_t(uintptr_t link, void* destination, uint32_t bytes);
using CY_CloseFn = int32_t(uintptr_t link);
}

class ZPluginPleora {
public:
    ZPluginPleora();
    virtual ~ZPluginPleora() = default;
    ZBoardLibrary Library;
    uintptr_t Link = 0;
    std::mutex Lock;
    CY_OpenFn* Open;
    CY_SetWOIFn* SetWOI;
    CY_GetSizeFn *GetWidth, *GetHeight, *GetFrameSizeInBytes;
    CY_GrabImageFn* GrabImage;
    CY_CloseFn* Close;
};

class ZFrameGrabberPleora : public ZFrameGrabber {
public:
    explicit ZFrameGrabberPleora(ZCameraImpl* camera);
    bool Detect() override;
    uint32_t Open() override { return 0; }
    uint32_t Close() override;
    void SetBlockSize(uint32_t bytes) override;
    uint32_t SetMaxBlocks(uint32_t) override { return 0; }
    uint32_t BurstStart() override { return 0; }
    uint32_t BurstWait() override { return 0; }
    uint32_t BurstAbort() override { return 0; }
    uint32_t Fetch(int32_t index, void* destination, uint32_t bytes, uint32_t timeoutMs) override;

private:
    ZCameraImpl* const camera_;
    std::unique_ptr<ZPluginPleora> binding_;
};

}  // namespace zcam
