// Where the camera driver finds its cameras: the simulated camera of the
// description file KS_USB_SIM names (from the simulator's own library,
// libusbcamsim.so, loaded from beside this module), or else the real cameras
// of vendor KS_USB_VENDOR (hexadecimal) through libusb. Each answer is a
// lower device the driver sends its URBs to.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Irp.h"

namespace usb {
class SimulatedBus;
class WireDevice;
}  // namespace usb

namespace usbhost {

struct CameraBus {
    std::shared_ptr<void> owner;          // keeps what the bus runs on alive
    kernel::DeviceObject* bus = nullptr;  // the lower device
    bool simulated = false;
    // True once the camera has left the bus (the client then tells the
    // driver of the removal).
    std::function<bool()> gone;
    // The simulated camera's side of the wire and its bus (null for a real
    // camera).
    usb::WireDevice* simulator = nullptr;
    usb::SimulatedBus* simulatedBus = nullptr;
};

// The cameras attached now; an empty list without a simulator description
// or a vendor, and when nothing answers.
std::vector<CameraBus> FindCameras(std::string* problem = nullptr);

}  // namespace usbhost
