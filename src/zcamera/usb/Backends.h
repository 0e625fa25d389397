// Which USB backend the transport uses. The simulated bus is taken only
// when ZCAMERA_SIMULATOR names a scenario file, and then only from
// libzcamsim.so in this library's own folder; otherwise the real one.
#pragma once

#include <string>

#include "zcamera/usb/UsbBackend.h"

namespace zcam::usb {

// The backend in use, chosen at the first call.
UsbBackend& ActiveBackend();

// Puts a backend in place of the chosen one (tests link the simulator and
// hand it in); null makes the next call choose again from the environment.
void SetBackend(UsbBackend* backend);

// The folder of the file that holds this code (the shared library, or the
// program it is linked into).
std::string ModuleFolder();

}  // namespace zcam::usb
