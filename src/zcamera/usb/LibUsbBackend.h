// The real USB backend over the libusb 0.1 interface.
#pragma once

#include "zcamera/usb/UsbBackend.h"

namespace zcam::usb {

// Implements the transport's backend interface on a machine's real USB bus. It has no fields: the
// bus and device lists live inside libusb, shared by the whole process, and each open device's
// state lives in the handle that Open returns. That handle is passed to the transfer calls and
// finally given up to Close, which takes ownership of it.
class LibUsbBackend : public UsbBackend {
public:
    void Init() override;
    int FindBusses() override;
    int FindDevices() override;
    std::vector<UsbBus> Busses() override;
    std::unique_ptr<UsbDeviceHandle> Open(const UsbDevice& device) override;
    int Close(std::unique_ptr<UsbDeviceHandle> handle) override;
    int SetConfiguration(UsbDeviceHandle& handle, int configuration) override;
    int ClaimInterface(UsbDeviceHandle& handle, int interface) override;
    int ReleaseInterface(UsbDeviceHandle& handle, int interface) override;
    int ControlMsg(UsbDeviceHandle& handle, int requestType, int request, int value, int index, uint8_t* data,
                   int size, int timeoutMs) override;
    int BulkWrite(UsbDeviceHandle& handle, int endpoint, const uint8_t* data, int size, int timeoutMs) override;
    UsbBulkReadResult BulkRead(UsbDeviceHandle& handle, int endpoint, uint8_t* data, int size,
                               int timeoutMs) override;
    int ResetEndpoint(UsbDeviceHandle& handle, unsigned endpoint) override;
    std::string ErrorText() override;
};

}  // namespace zcam::usb
