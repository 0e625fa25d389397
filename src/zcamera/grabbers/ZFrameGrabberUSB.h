// Frames straight from the camera's USB bulk end point.
#pragma once

#include "zcamera/devices/ZCameraDev.h"

namespace zcam {

class ZFrameGrabberUSB : public ZFrameGrabber {
public:
    explicit ZFrameGrabberUSB(ZCameraImpl* camera) : Camera(camera) {}
    bool Detect() override;
    uint32_t Fetch(int32_t index, void* destination, uint32_t bytes, uint32_t timeoutMs) override;

    ZCameraImpl* const Camera;
};

// The grabber that serves the camera, or none: the USB grabber for a model
// without a board; for a board model the NI-IMAQ, the link, the PCI-board
// and last the USB grabber, the first that detects.
std::unique_ptr<ZFrameGrabber> CreateFrameGrabber(ZCameraImpl* camera);

}  // namespace zcam
