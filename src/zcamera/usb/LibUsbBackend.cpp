/*
 * Forwards the transport's USB calls to libusb 0.1 and copies libusb's linked lists into plain
 * value trees. Busses reads the lists that FindBusses and FindDevices have filled, so those two
 * come first, after Init. Each copied device keeps libusb's own pointer in Native, which Open
 * hands back to libusb. Open wraps the resulting handle, and the later calls unwrap it again.
 * Result codes pass through as libusb gave them; BulkRead adds a flag for the time limit.
 */
#include "zcamera/usb/LibUsbBackend.h"

#include <usb.h>

#include <cerrno>

namespace zcam::usb {

namespace {

// Destroying this wrapper does not close the libusb handle inside it; only LibUsbBackend::Close
// does, so an opened device must go back through Close.
struct LibUsbHandle : UsbDeviceHandle {
    explicit LibUsbHandle(usb_dev_handle* h) : Handle(h) {}
    usb_dev_handle* Handle;
};

// The cast is unchecked: the handle must come from this backend's Open. A handle made by another
// backend would be read as the wrong type.
usb_dev_handle* Native(UsbDeviceHandle& handle) { return static_cast<LibUsbHandle&>(handle).Handle; }

UsbDevice Describe(struct usb_device* dev, int depth) {
    UsbDevice d;
    // This is a borrowed pointer into libusb's device list. A later usb_find_devices can free a
    // device that has gone, so use the copied tree before searching again.
    d.Native = reinterpret_cast<uintptr_t>(dev);
    d.IdVendor = dev->descriptor.idVendor;
    d.IdProduct = dev->descriptor.idProduct;
    d.DeviceClass = dev->descriptor.bDeviceClass;
    // libusb leaves config null when it could not read the descriptors. The device is then still
    // listed, with no configurations.
    if (dev->config) {
        for (int c = 0; c < dev->descriptor.bNumConfigurations; ++c) {
            const usb_config_descriptor& cfg = dev->config[c];
            UsbConfiguration conf;
            conf.ConfigurationValue = cfg.bConfigurationValue;
            for (int i = 0; cfg.interface && i < cfg.bNumInterfaces; ++i) {
                UsbInterface itf;
                const usb_interface& ui = cfg.interface[i];
                for (int a = 0; ui.altsetting && a < ui.num_altsetting; ++a) {
                    const usb_interface_descriptor& alt = ui.altsetting[a];
                    UsbAltSetting s;
                    s.InterfaceNumber = alt.bInterfaceNumber;
                    s.AlternateSetting = alt.bAlternateSetting;
                    for (int e = 0; alt.endpoint && e < alt.bNumEndpoints; ++e)
                        s.Endpoints.push_back({alt.endpoint[e].bEndpointAddress, alt.endpoint[e].bmAttributes,
                                               alt.endpoint[e].wMaxPacketSize});
                    itf.AltSettings.push_back(std::move(s));
                }
                conf.Interfaces.push_back(std::move(itf));
            }
            d.Configurations.push_back(std::move(conf));
        }
    }
    // libusb 0.1 lists the devices behind a hub as its children; a loop in
    // that list must not recurse without end.
    if (depth < 8) {
        // Busses starts at depth 0, so devices at depths 0 to 8 are copied and anything deeper is
        // left out.
        for (int c = 0; dev->children && c < dev->num_children; ++c)
            if (dev->children[c]) d.Children.push_back(Describe(dev->children[c], depth + 1));
    }
    return d;
}

}  // namespace

void LibUsbBackend::Init() { usb_init(); }
int LibUsbBackend::FindBusses() { return usb_find_busses(); }
int LibUsbBackend::FindDevices() { return usb_find_devices(); }

std::vector<UsbBus> LibUsbBackend::Busses() {
    std::vector<UsbBus> result;
    for (struct usb_bus* bus = usb_get_busses(); bus; bus = bus->next) {
        UsbBus b;
        for (struct usb_device* dev = bus->devices; dev; dev = dev->next) b.Devices.push_back(Describe(dev, 0));
        result.push_back(std::move(b));
    }
    return result;
}

std::unique_ptr<UsbDeviceHandle> LibUsbBackend::Open(const UsbDevice& device) {
    usb_dev_handle* h = usb_open(reinterpret_cast<struct usb_device*>(device.Native));
    if (!h) return nullptr;
    return std::make_unique<LibUsbHandle>(h);
}

// A null handle counts as closed. Otherwise the wrapper is freed on return whatever usb_close
// reports, so a failed close cannot be tried again.
int LibUsbBackend::Close(std::unique_ptr<UsbDeviceHandle> handle) {
    if (!handle) return 0;
    return usb_close(Native(*handle));
}

int LibUsbBackend::SetConfiguration(UsbDeviceHandle& handle, int configuration) {
    return usb_set_configuration(Native(handle), configuration);
}

int LibUsbBackend::ClaimInterface(UsbDeviceHandle& handle, int interface) {
    return usb_claim_interface(Native(handle), interface);
}

int LibUsbBackend::ReleaseInterface(UsbDeviceHandle& handle, int interface) {
    return usb_release_interface(Native(handle), interface);
}

int LibUsbBackend::ControlMsg(UsbDeviceHandle& handle, int requestType, int request, int value, int index,
                              uint8_t* data, int size, int timeoutMs) {
    return usb_control_msg(Native(handle), requestType, request, value, index, reinterpret_cast<char*>(data), size,
                           timeoutMs);
}

int LibUsbBackend::BulkWrite(UsbDeviceHandle& handle, int endpoint, const uint8_t* data, int size, int timeoutMs) {
    // libusb 0.1 does not write through the pointer; its prototype predates const.
    return usb_bulk_write(Native(handle), endpoint, const_cast<char*>(reinterpret_cast<const char*>(data)), size,
                          timeoutMs);
}

UsbBulkReadResult LibUsbBackend::BulkRead(UsbDeviceHandle& handle, int endpoint, uint8_t* data, int size,
                                          int timeoutMs) {
    // The count is passed on unchanged, so a time limit shows up both as a negative count and in
    // the flag.
    int n = usb_bulk_read(Native(handle), endpoint, reinterpret_cast<char*>(data), size, timeoutMs);
    // On Linux libusb 0.1 reports its time limit as -ETIMEDOUT.
    return {n, n == -ETIMEDOUT};
}

int LibUsbBackend::ResetEndpoint(UsbDeviceHandle& handle, unsigned endpoint) {
    return usb_resetep(Native(handle), endpoint);
}

std::string LibUsbBackend::ErrorText() {
    const char* text = usb_strerror();
    return text ? text : "";
}

}  // namespace zcam::usb
