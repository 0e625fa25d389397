/*
 * Takes whole frames from the link library, one blocking of the lock per call: Detect opens the
 * link and leaves it open, SetBlockSize and Fetch use it, and Close ends it.
 */
#include "zcamera/grabbers/ZFrameGrabberPleora.h"

#include "zcamera/ZCameraImpl.h"

namespace zcam {

// Library precedes the pointers in the class, so it is constructed before Bind is called on it.
ZPluginPleora::ZPluginPleora()
    : Library("GrbPleora.dll"),
      Open(Library.Bind<CY_OpenFn>("CY_Open")),
      SetWOI(Library.Bind<CY_SetWOIFn>("CY_SetWOI")),
      GetWidth(Library.Bind<CY_GetSizeFn>("CY_GetWidth")),
      GetHeight(Library.Bind<CY_GetSizeFn>("CY_GetHeight")),
      GetFrameSizeInBytes(Library.Bind<CY_GetSizeFn>("CY_GetFrameSizeInBytes")),
      GrabImage(Library.Bind<CY_GrabImageFn>("CY_GrabImage")),
      Close(Library.Bind<CY_CloseFn>("CY_Close")) {}

ZFrameGrabberPleora::ZFrameGrabberPleora(ZCameraImpl* camera)
    : camera_(camera), binding_(std::make_unique<ZPluginPleora>()) {}

bool ZFrameGrabberPleora::Detect() {
    ZPluginPleora& b = *binding_;
    if (!b.Library.Loaded() || !b.Open || !b.SetWOI || !b.Close) return false;
    std::lock_guard lock(b.Lock);
    b.Link = b.Open("grbpleora.xml");
    return b.Link != 0;
}

uint32_t ZFrameGrabberPleora::Close() {
    ZPluginPleora& b = *binding_;
    std::lock_guard lock(b.Lock);
    if (b.Close && b.Link) b.Close(b.Link);
    // Clearing the handle makes a second Close harmless and lets Fetch fail early instead of using
    // a closed link.
    b.Link = 0;
    return 0;
}

void ZFrameGrabberPleora::SetBlockSize(uint32_t) {
    ZPluginPleora& b = *binding_;
    std::lock_guard lock(b.Lock);
    // The byte count is ignored; the window follows the camera's current width and height.
    if (b.SetWOI && b.Link) b.SetWOI(b.Link, camera_->GetWidth(), camera_->GetHeight());
}

// A grab that did not fill the destination is a failed fetch.
uint32_t ZFrameGrabberPleora::Fetch(int32_t, void* destination, uint32_t bytes, uint32_t) {
    ZPluginPleora& b = *binding_;
    std::lock_guard lock(b.Lock);
    if (!b.GrabImage || !b.Link || !destination) return ZC_ERR_FAILED;
    return b.GrabImage(b.Link, destination, bytes) != 0 ? 0 : ZC_ERR_FAILED;
}

}  // namespace zcam
