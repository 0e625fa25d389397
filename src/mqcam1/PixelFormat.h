// Bits per pixel of the camera's pixel-format codes, the bytes of one frame
// and the clamp of a pin's binning and start to the sensor.
#pragma once

#include <cstdint>

#include "mqcam1/DeviceContext.h"

namespace mqcam1 {

// 0, 8, 16, 24 or 48; only the code's low byte counts.
uint32_t BitsPerPixel(uint32_t code);

// Bytes of one frame; 0 for an empty window and when the frame would not
// fit 32 bits.
uint32_t ImageSize(DeviceContext* context, uint32_t code, uint32_t width, uint32_t height);

// A window of width x height pixels (after binning) is about to be set on
// the pin: the remembered binning and start are fitted to the sensor and
// become current; when they change, the window size (and for the video pin
// the rates) is forgotten.
void GeometryClamp(DeviceContext* context, bool stillPin, uint32_t width, uint32_t height, uint32_t sensorWidth,
                   uint32_t sensorHeight);

}  // namespace mqcam1
