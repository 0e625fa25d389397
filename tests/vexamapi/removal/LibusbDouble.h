// A stand-in for libusb-1.0 linked into a test program in place of the
// library: one device on one bus, a simulated camera answering on its wire,
// transfers completed from the caller's event loop. A test makes the device
// leave in either of the ways a real system shows it: its transfers end
// with "no device", or the hot-plug watch reports it left.
#pragma once

#include "Wire.h"

namespace libusbdouble {

// The camera that is attached (null: none). Configures it as the system
// does when a device arrives.
void Attach(usb::WireDevice* camera);
// From now on every transfer ends for want of the device; nothing else is
// said.
void FailTransfers();
// The hot-plug watch reports the device left (transfers still go through).
void ReportLeft();
// Opening the device fails with this libusb error from now on (0: opens).
void RefuseOpen(int error);

}  // namespace libusbdouble
