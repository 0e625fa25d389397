// The USB driver stack over libusb-1.0, for a real camera: the same URBs
// the simulated bus takes, carried as control, bulk and interrupt
// transfers. Control requests, selections and pipe resets run at once;
// bulk and interrupt transfers are asynchronous, completed from the
// library's event thread and cancellable.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Irp.h"
#include "Removal.h"
#include "Urb.h"

struct libusb_context;
struct libusb_device;
struct libusb_device_handle;
struct libusb_transfer;

namespace usb {

// libusb error codes (negative) as the driver's status codes.
kernel::NTSTATUS StatusFromLibusbError(int error);
// libusb transfer outcomes (enum libusb_transfer_status) as URB status.
USBD_STATUS UsbdFromTransferStatus(int status);

struct FoundDevice {
    uint8_t bus, address;
    uint16_t vendorId, productId;
};

class LibusbBus : public kernel::DeviceObject {
   public:
    // Cameras of the vendor on the system's buses; empty when there are
    // none or the library cannot start.
    static std::vector<FoundDevice> Enumerate(uint16_t vendorId);
    // Opens the index-th camera of the vendor and claims its interface 0.
    static kernel::NTSTATUS Open(uint16_t vendorId, int index, std::unique_ptr<LibusbBus>* bus);
    ~LibusbBus() override;

    kernel::NTSTATUS Dispatch(kernel::Irp* irp) override;

    // True once a transfer ended for want of the device or the library's
    // hot-plug watch said the device left.
    bool Gone() const { return watch_.Gone(); }
    // The hot-plug watch's report that `device` left.
    void HeardLeft(libusb_device* device);

   private:
    struct PipeState {
        uint8_t endpoint;
        USBD_PIPE_TYPE type;
        uint16_t maxPacket;
        uint32_t maxTransfer;
    };
    LibusbBus(libusb_context* context, libusb_device_handle* handle);
    kernel::NTSTATUS Complete(kernel::Irp* irp, Urb* urb, USBD_STATUS usbd, kernel::NTSTATUS status);
    kernel::NTSTATUS Control(kernel::Irp* irp, Urb* urb);
    kernel::NTSTATUS Select(kernel::Irp* irp, Urb* urb, USBD_INTERFACE_INFORMATION* info, bool configuration);
    kernel::NTSTATUS Data(kernel::Irp* irp, Urb* urb);
    static void TransferDone(libusb_transfer* transfer);
    static void CancelRoutine(kernel::DeviceObject* device, kernel::Irp* irp);

    libusb_context* context_;
    libusb_device_handle* handle_;
    std::atomic<bool> stopping_{false};
    std::thread events_;
    std::mutex lock_;
    std::map<void*, PipeState> pipes_;
    std::map<kernel::Irp*, libusb_transfer*> inFlight_;
    uint64_t handleSerial_ = 0;
    RemovalWatch watch_;
    int hotplug_ = 0;
    bool hotplugRegistered_ = false;
};

}  // namespace usb
