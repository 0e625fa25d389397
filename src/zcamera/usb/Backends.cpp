#include "zcamera/usb/Backends.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "zcamera/ZPrompt.h"
#include "zcamera/usb/LibUsbBackend.h"

namespace zcam::usb {

namespace {

// What the transport sees when the simulator was asked for but cannot be
// had: a machine with no camera, rather than the real bus.
class NoDeviceBackend : public UsbBackend {
public:
    void Init() override {}
    int FindBusses() override { return 0; }
    int FindDevices() override { return 0; }
    std::vector<UsbBus> Busses() override { return {}; }
    std::unique_ptr<UsbDeviceHandle> Open(const UsbDevice&) override { return nullptr; }
    int Close(std::unique_ptr<UsbDeviceHandle>) override { return 0; }
    int SetConfiguration(UsbDeviceHandle&, int) override { return -19; }
    int ClaimInterface(UsbDeviceHandle&, int) override { return -19; }
    int ReleaseInterface(UsbDeviceHandle&, int) override { return -19; }
    int ControlMsg(UsbDeviceHandle&, int, int, int, int, uint8_t*, int, int) override { return -19; }
    int BulkWrite(UsbDeviceHandle&, int, const uint8_t*, int, int) override { return -19; }
    UsbBulkReadResult BulkRead(UsbDeviceHandle&, int, uint8_t*, int, int) override { return {-19, false}; }
    int ResetEndpoint(UsbDeviceHandle&, unsigned) override { return -19; }
    std::string ErrorText() override { return "No such device"; }
};

using CreateSimulatedBus = UsbBackend* (*)(const char* scenarioPath, char* error, size_t errorSize);
constexpr const char* kSimulatorLibrary = "libzcamsim.so";
constexpr const char* kSimulatorEntry = "ZcamSimCreateBus";

std::mutex gMutex;
UsbBackend* gOverride = nullptr;
std::unique_ptr<UsbBackend> gChosen;

// Why the simulated bus cannot be had, as one of the library's message
// boxes: the host finds it in the library's log and shows it, as it shows
// the library's other boxes.
std::unique_ptr<UsbBackend> Refused(const std::string& why) {
    std::fprintf(stderr, "zcamera: %s\n", why.c_str());
    Prompt("The simulated cameras ZCAMERA_SIMULATOR names cannot be used: " + why, "Z-Camera API");
    return std::make_unique<NoDeviceBackend>();
}

std::unique_ptr<UsbBackend> LoadSimulator(const char* scenario) {
    // Only the simulator beside this library is ever loaded: the variable
    // names a scenario, never code.
    std::string path = ModuleFolder() + "/" + kSimulatorLibrary;
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char* why = dlerror();
        return Refused(std::string("the simulator is not loaded: ") + (why ? why : path));
    }
    auto create = reinterpret_cast<CreateSimulatedBus>(dlsym(lib, kSimulatorEntry));
    char error[512] = {};
    UsbBackend* bus = create ? create(scenario, error, sizeof error) : nullptr;
    if (!bus) {
        dlclose(lib);
        return Refused(create ? std::string(error) : std::string("the simulator has no entry ") + kSimulatorEntry);
    }
    // The library stays loaded for the life of the process: the bus's code lives in it.
    return std::unique_ptr<UsbBackend>(bus);
}

}  // namespace

std::string ModuleFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ModuleFolder), &info) == 0 || !info.dli_fname) return ".";
    std::error_code ec;
    auto file = std::filesystem::canonical(info.dli_fname, ec);
    if (ec) file = std::filesystem::absolute(info.dli_fname, ec);
    return file.parent_path().string();
}

UsbBackend& ActiveBackend() {
    std::lock_guard lock(gMutex);
    if (gOverride) return *gOverride;
    if (!gChosen) {
        const char* scenario = std::getenv("ZCAMERA_SIMULATOR");
        if (scenario && *scenario)
            gChosen = LoadSimulator(scenario);
        else
            gChosen = std::make_unique<LibUsbBackend>();
    }
    return *gChosen;
}

void SetBackend(UsbBackend* backend) {
    std::lock_guard lock(gMutex);
    gOverride = backend;
    if (!backend) gChosen.reset();
}

}  // namespace zcam::usb
