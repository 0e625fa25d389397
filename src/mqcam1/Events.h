// The device's events: the event tables, the stream class's event routine,
// enabling and disabling the camera's events, and stopping the event pipe.
#pragma once

#include <cstdint>

#include "mqcam1/DeviceContext.h"
#include "StreamClass.h"

namespace mqcam1 {

// KSEVENTSETID_VIDCAPTOSTI and its external-trigger event.
constexpr streamclass::GUID kStillTriggerEventSet{
    0xDB47DE20, 0xF628, 0x11D1, {0xBA, 0x41, 0x00, 0xA0, 0xC9, 0x0D, 0x2B, 0x05}};

constexpr uint32_t kEventRemoval = 32;
constexpr uint32_t kEventTransactionError = 36;
constexpr uint32_t kEventBabble = 37;
constexpr uint32_t kEventShortFrame = 38;
constexpr uint32_t kEventOtherError = 39;

// Builds the device's event sets (register 544 lists the camera's bits).
NTSTATUS BuildEventTables(DeviceContext* context);
NTSTATUS DeviceEventRoutine(streamclass::HW_EVENT_DESCRIPTOR* descriptor);

// Private property 38's set: bit 15 of `control` enables `mask`, else
// disables it.
NTSTATUS SetCameraEvents(DeviceContext* context, uint32_t control, uint32_t mask);

NTSTATUS AbortEventPipe(DeviceContext* context);
NTSTATUS ReleaseEventPipe(DeviceContext* context);
// Abort and release under the event mutex (paging out, removal, tear-down).
void StopEventPipe(DeviceContext* context);

}  // namespace mqcam1
