// The lists of format ranges the two pins offer, built from the camera's
// size, format and rate registers when the device is initialised.
#pragma once

#include <cstdint>

#include "mqcam1/DeviceContext.h"
#include "mqcam1/stream/Ranges.h"

namespace mqcam1 {

// One pin's list, in the order the stream class shows it (current code
// first); `formats` point into the ranges.
struct RangeList {
    uint32_t count;
    streamclass::KSDATAFORMAT* formats[24];
};

RangeList* PinRanges(DeviceContext* context, uint32_t pin);
FormatRange* RangeOf(streamclass::KSDATAFORMAT* format);

// Builds both pins' lists; a register that cannot be read fails with its
// status, a capability code without bits per pixel with
// STATUS_NOT_SUPPORTED, a list that cannot be allocated with
// STATUS_INSUFFICIENT_RESOURCES (no list is left then).
NTSTATUS BuildFormatRanges(DeviceContext* context);
void FreeFormatRanges(DeviceContext* context);

}  // namespace mqcam1
