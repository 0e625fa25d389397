// What the library of the simulated USB camera offers the host. The host
// loads it by its fixed name, from beside the module that holds the host,
// only when KS_USB_SIM names a camera description: the variable names a
// description, never code, and a program without it never loads the
// simulator.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Wire.h"

namespace usbhost {

struct SimulatedCameraOffer {
    // The camera's side of the wire; given back through Release.
    usb::WireDevice* device = nullptr;
    void (*release)(usb::WireDevice* device) = nullptr;
    // False when the description's presence file is missing: the camera is
    // not attached and no device is made.
    bool attached = false;
    // The camera leaves the bus without a word: only a watch on the bus sees it.
    bool silentRemoval = false;
    // The camera is offered as a real one: the driver sends it nothing
    // made up.
    bool realBus = false;
    char serial[64] = {};
};

// Reads the description at `path` and builds its camera on the clock `now`
// (100 ns ticks). False, with the reason in `error`, when the description
// cannot be used.
using CreateSimulatedCamera = bool (*)(const char* path, int64_t (*now)(), SimulatedCameraOffer* offer, char* error,
                                       size_t errorSize);

inline constexpr const char* kSimulatedCameraLibrary = "libusbcamsim.so";
inline constexpr const char* kSimulatedCameraEntry = "UsbCamSimCreateCamera";

}  // namespace usbhost
