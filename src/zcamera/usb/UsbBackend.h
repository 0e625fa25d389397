// The seam below the infrared cameras' USB transport: the calls the
// transport makes, in the shape of the libusb 0.1 interface. Two backends
// sit under it: the real one over libusb 0.1, and the simulated bus of
// libzcamsim.so. This header depends on nothing else so that the simulator
// can implement it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zcam {

struct UsbEndpoint {
    uint8_t Address = 0;     // bEndpointAddress, bit 7 set for IN
    uint8_t Attributes = 2;  // bmAttributes (2 = bulk)
    uint16_t MaxPacketSize = 512;
};

struct UsbAltSetting {
    uint8_t InterfaceNumber = 0;
    uint8_t AlternateSetting = 0;
    std::vector<UsbEndpoint> Endpoints;
};

struct UsbInterface {
    std::vector<UsbAltSetting> AltSettings;
};

struct UsbConfiguration {
    uint8_t ConfigurationValue = 1;
    std::vector<UsbInterface> Interfaces;
};

constexpr uint8_t kUsbClassHub = 9;

// One device as the bus walk sees it: its descriptor, its configurations
// and, as libusb 0.1 lists them, its children.
struct UsbDevice {
    uintptr_t Native = 0;  // the backend's own reference to the device
    uint16_t IdVendor = 0;
    uint16_t IdProduct = 0;
    uint8_t DeviceClass = 0;
    std::vector<UsbConfiguration> Configurations;
    std::vector<UsbDevice> Children;
};

struct UsbBus {
    std::vector<UsbDevice> Devices;
};

// An opened device; what it holds is the backend's affair.
struct UsbDeviceHandle {
    virtual ~UsbDeviceHandle() = default;
};

// The result of one bulk read: bytes moved (or a negative error code) and
// whether the call ended by its time limit.
struct UsbBulkReadResult {
    int Count = 0;
    bool TimedOut = false;
};

class UsbBackend {
public:
    virtual ~UsbBackend() = default;
    // usb_init, usb_find_busses, usb_find_devices
    virtual void Init() = 0;
    virtual int FindBusses() = 0;
    virtual int FindDevices() = 0;
    // usb_get_busses: every bus in list order with its devices.
    virtual std::vector<UsbBus> Busses() = 0;
    // usb_open: null when the device cannot be opened.
    virtual std::unique_ptr<UsbDeviceHandle> Open(const UsbDevice& device) = 0;
    // usb_close
    virtual int Close(std::unique_ptr<UsbDeviceHandle> handle) = 0;
    virtual int SetConfiguration(UsbDeviceHandle& handle, int configuration) = 0;
    virtual int ClaimInterface(UsbDeviceHandle& handle, int interface) = 0;
    virtual int ReleaseInterface(UsbDeviceHandle& handle, int interface) = 0;
    // usb_control_msg: bytes moved or a negative error code.
    virtual int ControlMsg(UsbDeviceHandle& handle, int requestType, int request, int value, int index,
                           uint8_t* data, int size, int timeoutMs) = 0;
    virtual int BulkWrite(UsbDeviceHandle& handle, int endpoint, const uint8_t* data, int size, int timeoutMs) = 0;
    virtual UsbBulkReadResult BulkRead(UsbDeviceHandle& handle, int endpoint, uint8_t* data, int size,
                                       int timeoutMs) = 0;
    virtual int ResetEndpoint(UsbDeviceHandle& handle, unsigned endpoint) = 0;
    // usb_strerror: the text of the last failure.
    virtual std::string ErrorText() = 0;
    // The folder of the made-up logic files that the simulated cameras on
    // this bus take in place of the maker's. A bus of real cameras has none:
    // they get only the logic files the operator put in place.
    virtual std::string StandInLogicFolder() { return {}; }
};

}  // namespace zcam
