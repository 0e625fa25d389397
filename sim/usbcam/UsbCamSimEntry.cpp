// The entry of libusbcamsim.so that usbhost binds when KS_USB_SIM names a
// camera description.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "SimulatedCameraEntry.h"
#include "UsbCamera.h"

namespace {
// The offer holds the device as a plain usb::WireDevice, so it is cast back to the type it was
// made as and deleted by the library that allocated it.
void Release(usb::WireDevice* device) { delete static_cast<sim::UsbCamera*>(device); }
}  // namespace

// A false return leaves its reason in error, cut to errorSize. A true return may still mean that
// no camera is there: attached, release and device are set only at the end.
extern "C" __attribute__((visibility("default"))) bool UsbCamSimCreateCamera(const char* path, int64_t (*now)(),
                                                                             usbhost::SimulatedCameraOffer* offer,
                                                                             char* error, size_t errorSize) {
    auto fail = [&](const std::string& text) {
        if (error && errorSize) std::snprintf(error, errorSize, "%s", text.c_str());
        return false;
    };
    if (!offer) return fail("no offer to fill");
    try {
        sim::UsbCamDescription description;
        std::string problem;
        if (!sim::LoadDescription(path ? path : "", description, &problem)) return fail(problem);
        *offer = usbhost::SimulatedCameraOffer{};
        offer->silentRemoval = description.silentRemoval;
        offer->realBus = description.realBus;
        std::snprintf(offer->serial, sizeof offer->serial, "%s", description.serial.c_str());
        // A camera whose presence file is missing is not attached.
        std::error_code missing;
        // The form of exists that takes an error code does not throw, so a lookup that fails
        // counts as a missing file too. The serial is already filled in by then.
        if (!description.presencePath.empty() && !std::filesystem::exists(description.presencePath, missing))
            return true;
        auto camera = std::make_unique<sim::UsbCamera>(description);
        if (now) camera->SetClock([now] { return now(); });
        offer->attached = true;
        offer->release = &Release;
        // Ownership passes in the last step: if SetClock throws before it, the unique_ptr still
        // frees the camera.
        offer->device = camera.release();
        return true;
    } catch (const std::exception& e) {
        return fail(e.what());
    } catch (...) {
        return fail("the simulated camera could not be made");
    }
}
