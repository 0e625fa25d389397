/*
 * Decides which device, readout and frame grabber objects a camera gets: a registered factory if
 * there is one, otherwise the built-in choice. Registration and creation share one registry behind
 * a mutex, and for devices and readouts both reduce their number to a kind first, so they meet at
 * the same map key. Registering affects later creations only.
 */
#include <map>
#include <mutex>

#include "zcamera/devices/ZCameraDev.h"
#include "zcamera/devices/ZCameraDevDRUMEL.h"
#include "zcamera/devices/ZCameraDevFPA.h"
#include "zcamera/devices/ZCameraDevLin.h"
#include "zcamera/devices/ZCameraDevQUNO.h"
#include "zcamera/ZModelTable.h"
#include "zcamera/devices/ZFPAReadOut.h"
#include "zcamera/grabbers/ZFrameGrabberUSB.h"

namespace zcam {

namespace {
struct Registry {
    std::mutex Lock;
    std::map<int32_t, DeviceFactory> Devices;
    std::map<int32_t, ReadoutFactory> Readouts;
    GrabberFactory Grabber;
};
// Built on the first call, so a static initialiser elsewhere can register before main.
Registry& Factories() {
    static Registry r;
    return r;
}
// Families outside 1 to 3 share kind 0: a factory registered for 7 also serves -1.
int32_t DeviceKind(int32_t family) { return family >= 1 && family <= 3 ? family : 0; }
// Selectors 0 to 2 share one entry, 3, 4 and 5 have their own, and the rest, such as -1 or 9, fall
// to 6.
int32_t ReadoutKind(int32_t selector) {
    if (selector >= 0 && selector <= 2) return 0;
    return selector >= 3 && selector <= 5 ? selector : 6;
}
}  // namespace

void RegisterDeviceFactory(int32_t family, DeviceFactory factory) {
    std::lock_guard lock(Factories().Lock);
    // An empty factory removes the entry, which brings the built-in class back.
    if (factory) Factories().Devices[DeviceKind(family)] = std::move(factory);
    else Factories().Devices.erase(DeviceKind(family));
}

void RegisterReadoutFactory(int32_t selector, ReadoutFactory factory) {
    std::lock_guard lock(Factories().Lock);
    if (factory) Factories().Readouts[ReadoutKind(selector)] = std::move(factory);
    else Factories().Readouts.erase(ReadoutKind(selector));
}

void RegisterGrabberFactory(GrabberFactory factory) {
    std::lock_guard lock(Factories().Lock);
    Factories().Grabber = std::move(factory);
}

std::unique_ptr<ZCameraDev> MakeDevice(int32_t family, ZCameraImpl* camera) {
    DeviceFactory f;
    {
        std::lock_guard lock(Factories().Lock);
        auto it = Factories().Devices.find(DeviceKind(family));
        // Copied under the lock but called after it is released: the mutex is not recursive, so a
        // factory that registers or makes something itself would otherwise deadlock.
        if (it != Factories().Devices.end()) f = it->second;
    }
    if (f) return f(camera);
    switch (DeviceKind(family)) {
        case ZFamilyQUNO: return std::make_unique<ZCameraDevQUNO>(camera);
        case ZFamilyDRUMEL: return std::make_unique<ZCameraDevDRUMEL>(camera);
        case ZFamilyLine: return std::make_unique<ZCameraDevLin>(camera);
        default: return std::make_unique<ZCameraDevFPA>(camera);
    }
}

std::unique_ptr<ZFPAReadOut> MakeReadout(int32_t selector, ZCameraImpl* camera) {
    ReadoutFactory f;
    {
        std::lock_guard lock(Factories().Lock);
        auto it = Factories().Readouts.find(ReadoutKind(selector));
        if (it != Factories().Readouts.end()) f = it->second;
    }
    // The fallback gets the raw selector, not its kind, so 0, 1 and 2 stay distinct there.
    return f ? f(camera) : SpawnReadout(selector, camera);
}

std::unique_ptr<ZFrameGrabber> MakeGrabber(ZCameraImpl* camera) {
    GrabberFactory f;
    {
        std::lock_guard lock(Factories().Lock);
        f = Factories().Grabber;
    }
    return f ? f(camera) : CreateFrameGrabber(camera);
}

}  // namespace zcam
