// What tests see of the camera API's host: the cameras its last count
// found (the simulated camera and its bus among them).
#pragma once

#include <cstddef>

#include "UsbHost.h"

namespace vexam {

// Copies `bytes` of a completed read out to the caller's buffer.
void CopyOutOfRead(void* to, const void* from, size_t bytes);

// The camera of index (from 1) of the last count while a camera is open
// (the copy keeps it alive); an empty one outside the list.
usbhost::CameraBus FoundCamera(int32_t index);

// The state of the handle's video pin as the driver answers it (a
// KSSTATE), -1 without an open pin or handle.
int PinState(uint32_t handle);
// Whether the driver raised its removal event for the handle's camera.
bool RemovalSignalled(uint32_t handle);

}  // namespace vexam
