#include "UsbHost.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "LibusbBus.h"
#include "SimulatedBus.h"
#include "SimulatedCameraEntry.h"

namespace usbhost {
namespace {
constexpr kernel::NTSTATUS kAccessDenied = kernel::Status(0xC0000022);

struct Simulated {
    SimulatedCameraOffer camera;
    std::unique_ptr<usb::SimulatedBus> bus;
    ~Simulated() {
        bus.reset();
        if (camera.release) camera.release(camera.device);
    }
};

std::string ModuleFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&FindCameras), &info) == 0 || !info.dli_fname) return ".";
    std::error_code ec;
    auto file = std::filesystem::canonical(info.dli_fname, ec);
    if (ec) file = std::filesystem::absolute(info.dli_fname, ec);
    return file.parent_path().string();
}

int64_t KernelNow() { return kernel::clock::Now(); }

// The simulator's entry, from its library beside this module; a program
// built elsewhere (a test program) finds it through its run path. The
// library stays loaded for the life of the process: the camera's code
// lives in it.
CreateSimulatedCamera LoadSimulator(std::string* problem) {
    static std::mutex mutex;
    static CreateSimulatedCamera entry = nullptr;
    std::lock_guard lock(mutex);
    if (entry) return entry;
    const std::string beside = ModuleFolder() + "/" + kSimulatedCameraLibrary;
    std::error_code ec;
    void* library = std::filesystem::exists(beside, ec) ? dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL)
                                                        : dlopen(kSimulatedCameraLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = dlerror();
        if (problem) *problem = std::string("the simulated camera's library is not loaded: ") + (why ? why : "");
        return nullptr;
    }
    entry = reinterpret_cast<CreateSimulatedCamera>(dlsym(library, kSimulatedCameraEntry));
    if (!entry && problem) *problem = "the simulated camera's library has no entry " + std::string(kSimulatedCameraEntry);
    return entry;
}
}  // namespace

std::vector<CameraBus> FindCameras(std::string* problem) {
    std::vector<CameraBus> found;
    if (const char* path = std::getenv("KS_USB_SIM"); path && *path) {
        CreateSimulatedCamera create = LoadSimulator(problem);
        if (!create) return found;
        auto s = std::make_shared<Simulated>();
        char error[512] = {};
        if (!create(path, &KernelNow, &s->camera, error, sizeof error)) {
            if (problem) *problem = std::string("the simulated camera KS_USB_SIM names cannot be used: ") + error;
            return found;
        }
        // A camera whose presence file is missing is not attached.
        if (!s->camera.attached || !s->camera.device) return found;
        s->bus = std::make_unique<usb::SimulatedBus>(*s->camera.device, usb::SimulatedBus::Mode::Thread);
        s->bus->InstanceName = std::string("sim-") + s->camera.serial;
        CameraBus bus;
        bus.owner = s;
        bus.bus = s->bus.get();
        bus.simulated = true;
        usb::SimulatedBus* simulated = s->bus.get();
        if (s->camera.silentRemoval)
            bus.gone = [simulated] { return simulated->Watch().Gone(); };
        else
            bus.gone = [simulated] { return simulated->Unplugged(); };
        bus.simulator = s->camera.device;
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
