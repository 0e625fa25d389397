#include "UsbHost.h"

#include <cstdlib>
#include <filesystem>

#include "LibusbBus.h"
#include "SimulatedBus.h"
#include "UsbCamera.h"

namespace usbhost {
namespace {
constexpr kernel::NTSTATUS kAccessDenied = kernel::Status(0xC0000022);

struct Simulated {
    std::unique_ptr<sim::UsbCamera> camera;
    std::unique_ptr<usb::SimulatedBus> bus;
    ~Simulated() { bus.reset(); }
};
}  // namespace

std::vector<CameraBus> FindCameras(std::string* problem) {
    std::vector<CameraBus> found;
    if (const char* path = std::getenv("KS_USB_SIM"); path && *path) {
        sim::UsbCamDescription description;
        std::string error;
        if (!sim::LoadDescription(path, description, &error)) {
            if (problem) *problem = "the simulated camera KS_USB_SIM names cannot be used: " + error;
            return found;
        }
        // A camera whose presence file is missing is not attached.
        std::error_code missing;
        if (!description.presencePath.empty() && !std::filesystem::exists(description.presencePath, missing))
            return found;
        auto s = std::make_shared<Simulated>();
        s->camera = std::make_unique<sim::UsbCamera>(description);
        s->camera->SetClock([] { return kernel::clock::Now(); });
        s->bus = std::make_unique<usb::SimulatedBus>(*s->camera, usb::SimulatedBus::Mode::Thread);
        s->bus->InstanceName = "sim-" + description.serial;
        CameraBus bus;
        bus.owner = s;
        bus.bus = s->bus.get();
        bus.simulated = true;
        usb::SimulatedBus* simulated = s->bus.get();
        if (description.silentRemoval)
            bus.gone = [simulated] { return simulated->Watch().Gone(); };
        else
            bus.gone = [simulated] { return simulated->Unplugged(); };
        bus.simulator = s->camera.get();
        bus.simulatedBus = simulated;
        found.push_back(bus);
        return found;
    }
    const char* vendor = std::getenv("KS_USB_VENDOR");
    if (!vendor || !*vendor) return found;
    char* end = nullptr;
    unsigned long id = std::strtoul(vendor, &end, 16);
    if (*end || id == 0 || id > 0xFFFF) {
        if (problem) *problem = "KS_USB_VENDOR is not a 16-bit hexadecimal number";
        return found;
    }
    auto devices = usb::LibusbBus::Enumerate(static_cast<uint16_t>(id));
    for (size_t i = 0; i < devices.size(); ++i) {
        std::unique_ptr<usb::LibusbBus> bus;
        kernel::NTSTATUS status = usb::LibusbBus::Open(static_cast<uint16_t>(id), static_cast<int>(i), &bus);
        if (!kernel::NT_SUCCESS(status)) {
            if (problem) {
                const std::string where = "the camera on USB bus " + std::to_string(devices[i].bus) + " device " +
                                          std::to_string(devices[i].address) + " could not be opened: ";
                *problem = where + (status == kAccessDenied ? "no permission on its device node"
                                                            : "it did not answer") +
                           " (see the README on device access)";
            }
            continue;
        }
        std::shared_ptr<usb::LibusbBus> shared(std::move(bus));
        CameraBus real;
        real.owner = shared;
        real.bus = shared.get();
        usb::LibusbBus* lower = shared.get();
        real.gone = [lower] { return lower->Gone(); };
        found.push_back(real);
    }
    return found;
}

}  // namespace usbhost
