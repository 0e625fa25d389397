// Whether a camera has left its bus, as its host learns it: a transfer
// that ended because the device is no longer there, or the bus's own word
// that the device left. Nothing else tells the driver of a real unplug.
#pragma once

#include <atomic>

#include "Urb.h"

namespace usb {

class RemovalWatch {
   public:
    void Saw(USBD_STATUS status) {
        if (status == USBD_STATUS_DEVICE_GONE) gone_ = true;
    }
    void Left() { gone_ = true; }
    bool Gone() const { return gone_; }

   private:
    std::atomic<bool> gone_{false};
};

}  // namespace usb
