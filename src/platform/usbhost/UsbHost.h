// Where the camera driver finds its cameras: the simulated camera of the
// description file KS_USB_SIM names, or else the real cameras of vendor
// KS_USB_VENDOR (hexadecimal) through libusb. Each answer is a lower
// device the driver sends its URBs to.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Irp.h"

namespace usbhost {

struct CameraBus {
    std::shared_ptr<void> owner;          // keeps what the bus runs on alive
    kernel::DeviceObject* bus = nullptr;  // the lower device
    bool simulated = false;
};

// The cameras attached now; an empty list without a simulator description
// or a vendor, and when nothing answers.
std::vector<CameraBus> FindCameras(std::string* problem = nullptr);

}  // namespace usbhost
