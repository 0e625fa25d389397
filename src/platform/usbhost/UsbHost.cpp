/*
 * Answers which cameras the driver can use, each as a lower device with an owner that keeps it
 * alive. A simulator description in the environment takes precedence: the simulator's library is
 * found and loaded, its entry builds the camera, and a simulated bus is put on top. Without one,
 * the vendor number is parsed and each matching device is opened through libusb. The raw pointers
 * in an answer, and those its removal check captures, stay valid only while a copy of its owner is
 * held.
 */
#include "UsbHost.h"

#include <dlfcn.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "LibusbBus.h"
#include "SimulatedBus.h"
#include "SimulatedCameraEntry.h"

namespace usbhost {
namespace {
// The status LibusbBus::Open gives for LIBUSB_ERROR_ACCESS, told apart here so the message can
// name missing permission.
constexpr kernel::NTSTATUS kAccessDenied = kernel::Status(0xC0000022);

// Holds the simulated camera and its bus together, so that one shared owner ends both in the right
// order.
struct Simulated {
    SimulatedCameraOffer camera;
    std::unique_ptr<usb::SimulatedBus> bus;
    ~Simulated() {
        // The bus was built on a reference to the device, so it has to go before the device is
        // given back.
        bus.reset();
        if (camera.release) camera.release(camera.device);
    }
};

// Asks the loader which module holds FindCameras, so the answer is this library's folder even when
// another program loaded it. Links are resolved first; if that fails the absolute path serves, and
// "." when the loader knows no file.
std::string ModuleFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&FindCameras), &info) == 0 || !info.dli_fname) return ".";
    std::error_code ec;
    auto file = std::filesystem::canonical(info.dli_fname, ec);
    if (ec) file = std::filesystem::absolute(info.dli_fname, ec);
    return file.parent_path().string();
}

int64_t KernelNow() { return kernel::clock::Now(); }

// Where the simulator's library may lie: beside this module, then the
// folders the running program finds its libraries in (a test program built
// elsewhere reaches the program folder through its run path). The folders
// are named here rather than left to dlopen, which searches the run path of
// its caller, and a sanitizer's runtime that wraps dlopen is the caller.
std::vector<std::string> SimulatorFolders() {
    // The first folder that holds the library wins, so this module's own comes first.
    std::vector<std::string> folders{ModuleFolder()};
    void* program = dlopen(nullptr, RTLD_NOW);
    Dl_serinfo size{};
    if (program && dlinfo(program, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
        // The size is known only at run time, so the buffer is made of max_align_t units to be
        // aligned for Dl_serinfo. The extra unit covers the division's remainder: with 32-byte
        // units, 100 bytes give 100 / 32 + 1 = 4 units, or 128 bytes.
        std::vector<std::max_align_t> buffer(size.dls_size / sizeof(std::max_align_t) + 1);
        auto* info = reinterpret_cast<Dl_serinfo*>(buffer.data());
        *info = size;
        // The size query runs again on the buffer itself, since the path query needs dls_size and
        // dls_cnt set in the structure it fills.
        if (dlinfo(program, RTLD_DI_SERINFOSIZE, info) == 0 && dlinfo(program, RTLD_DI_SERINFO, info) == 0)
            for (unsigned i = 0; i < info->dls_cnt; ++i)
                if (info->dls_serpath[i].dls_name) folders.emplace_back(info->dls_serpath[i].dls_name);
    }
    if (program) dlclose(program);
    return folders;
}

// The simulator's entry, from its library. The library stays loaded for
// the life of the process: the camera's code lives in it.
CreateSimulatedCamera LoadSimulator(std::string* problem) {
    // Only a found entry is remembered; after a failure the next call searches again.
    static std::mutex mutex;
    static CreateSimulatedCamera entry = nullptr;
    std::lock_guard lock(mutex);
    if (entry) return entry;
    void* library = nullptr;
    for (const std::string& folder : SimulatorFolders()) {
        const std::string path = folder + "/" + kSimulatedCameraLibrary;
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) continue;
        library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        // The first copy found decides: if it does not load, later folders are not tried.
        break;
    }
    if (!library) {
        const char* why = dlerror();  // none when no folder holds the library
        if (problem)
            *problem = std::string("the simulated camera's library ") + kSimulatedCameraLibrary +
                       " is not loaded: " + (why ? why : "not found");
        return nullptr;
    }
    entry = reinterpret_cast<CreateSimulatedCamera>(dlsym(library, kSimulatedCameraEntry));
    if (!entry && problem) *problem = "the simulated camera's library has no entry " + std::string(kSimulatedCameraEntry);
    return entry;
}
}  // namespace

// A named simulator that fails gives an empty list, not the real cameras.
std::vector<CameraBus> FindCameras(std::string* problem) {
    std::vector<CameraBus> found;
    if (const char* path = std::getenv("KS_USB_SIM"); path && *path) {
        CreateSimulatedCamera create = LoadSimulator(problem);
        if (!create) return found;
        auto s = std::make_shared<Simulated>();
        char error[512] = {};
        // The offer is filled inside the shared owner, so an early return below still releases the
        // camera through its destructor.
        if (!create(path, &KernelNow, &s->camera, error, sizeof error)) {
            if (problem) *problem = std::string("the simulated camera KS_USB_SIM names cannot be used: ") + error;
            return found;
        }
        // A camera whose presence file is missing is not attached.
        if (!s->camera.attached || !s->camera.device) return found;
        s->bus = std::make_unique<usb::SimulatedBus>(*s->camera.device, usb::SimulatedBus::Mode::Thread);
        s->bus->InstanceName = std::string("sim-") + s->camera.serial;
        // Changes the flag on the bus alone; the answer's own `simulated` stays true.
        if (s->camera.realBus) s->bus->Simulated = false;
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
    // The whole text must be hexadecimal: "12ab" gives 0x12AB, "12abz" stops at the z and is
    // refused, and "12345" exceeds 16 bits.
    if (*end || id == 0 || id > 0xFFFF) {
        if (problem) *problem = "KS_USB_VENDOR is not a 16-bit hexadecimal number";
        return found;
    }
    auto devices = usb::LibusbBus::Enumerate(static_cast<uint16_t>(id));
    for (size_t i = 0; i < devices.size(); ++i) {
        std::unique_ptr<usb::LibusbBus> bus;
        // The index fits because Enumerate and Open both count the vendor's devices in the order
        // of libusb's list.
        kernel::NTSTATUS status = usb::LibusbBus::Open(static_cast<uint16_t>(id), static_cast<int>(i), &bus);
        if (!kernel::NT_SUCCESS(status)) {
            // One camera that fails does not hide the others; `problem` keeps the last failure,
            // even when other cameras are returned.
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
