// The camera's video and still modes: reading the mode and its rates back,
// and programming window, binning, start, pixel format and data rate.
#pragma once

#include <cstdint>

#include "mqcam1/DeviceContext.h"
#include "mqcam1/stream/Ranges.h"

namespace mqcam1 {

// Camera feature flags (register 640) the modes depend on.
constexpr uint32_t kFeatureStartControl = 0x02;
constexpr uint32_t kFeaturePixelRates = 0x20;
constexpr uint32_t kFeatureContinuousRate = 0x100;

// Mode blocks: video at 0x1000, still at 0x4000, mode m 128 bytes further.
constexpr uint16_t kVideoModeBlock = 0x1000;
constexpr uint16_t kStillModeBlock = 0x4000;

// Frame interval (100 ns units) of a w x h frame of `bits` per pixel at
// `rate`, in the rounding mode programming uses; kNoInterval at rate 0.
int64_t ModeFrameInterval(DeviceContext* context, uint32_t width, uint32_t height, uint32_t bits, uint32_t rate);

// The allowed rates of mode `mode` into the device record (count capped).
NTSTATUS ReadRateTable(DeviceContext* context, uint32_t mode);
void ForgetRateTable(DeviceContext* context);

// The camera's current video mode into the device record; the current
// video range becomes the one that matches the camera's word.
NTSTATUS ReadVideoMode(DeviceContext* context);

// The pin's pixel-format word and tap configuration from the camera.
NTSTATUS ReadPinFormat(DeviceContext* context, uint32_t pin);

// Programs the video mode for an output of width x height pixels (after
// binning). `requestedInterval` 0 asks for no rate; `chosenInterval`, when
// given, receives the interval at the chosen rate.
NTSTATUS SetVideoMode(DeviceContext* context, FormatRange* range, uint32_t width, uint32_t height, bool apply,
                      int64_t requestedInterval, int64_t* chosenInterval);
NTSTATUS SetStillMode(DeviceContext* context, FormatRange* range, uint32_t width, uint32_t height);

// The current video range takes the interval and bit rate of the current
// rate.
NTSTATUS UpdateVideoRate(DeviceContext* context);

}  // namespace mqcam1
