// Frames straight from the camera's USB bulk end point.
#pragma once

#include "devices/ZCameraDev.h"

namespace zcam {

class ZFrameGrabberUSB : public ZFrameGrabber {
public:
    explicit ZFrameGrabberUSB(ZCameraImpl* camera) : Camera(camera) {}
    bool Detect() override;
    uint32_t Fetch(int32_t index, void* destination, uint32_t bytes, uint32_t timeoutMs) override;

    ZCameraImpl* const Camera;
};

// The grabber that serves the camera, in order of trial, or none. The board
// grabbers join this order when their libraries are supported.
std::unique_ptr<ZFrameGrabber> CreateFrameGrabber(ZCameraImpl* camera);

}  // namespace zcam
