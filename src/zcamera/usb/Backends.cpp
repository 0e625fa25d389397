#include "zcamera/usb/Backends.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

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

using CreateSimulatedBus = UsbBackend* (*)(const char* scenarioPath);
constexpr const char* kSimulatorLibrary = "libzcamsim.so";
constexpr const char* kSimulatorEntry = "ZcamSimCreateBus";

std::mutex gMutex;
UsbBackend* gOverride = nullptr;
std::unique_ptr<UsbBackend> gChosen;

std::unique_ptr<UsbBackend> LoadSimulator(const char* scenario) {
    // Only the simulator beside this library is ever loaded: the variable
    // names a scenario, never code.
    std::string path = ModuleFolder() + "/" + kSimulatorLibrary;
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "zcamera: simulator not loaded: %s\n", dlerror());
        return std::make_unique<NoDeviceBackend>();
    }
    auto create = reinterpret_cast<CreateSimulatedBus>(dlsym(lib, kSimulatorEntry));
    UsbBackend* bus = create ? create(scenario) : nullptr;
    if (!bus) {
        std::fprintf(stderr, "zcamera: simulator scenario not usable: %s\n", scenario);
        dlclose(lib);
        return std::make_unique<NoDeviceBackend>();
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
